#pragma once

#include <iostream>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/PrivateJackServer.h"
#include "tests/support/RealInputLock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qm::test
{
/** A program started as a child process under the test run's X server: its windows, pixels and exit. */
class RunningProgram
{
public:
    static constexpr const char* unsetVariable = "\x01unset";

    /** Starts the program with the arguments; environment entries replace or add to this process's, and
        one whose value is unsetVariable leaves that variable out. With an output file, the program's standard output and error go into it;
        without one they go into a file of its own, shown when the test fails. */
    explicit RunningProgram (const juce::File& program, const juce::StringArray& args = {},
                             const juce::StringPairArray& environment = {}, const juce::File& output = {})
    {
        // A window manager makes these atoms; on a bare X server the program would find none of
        // them and could not be asked to close its window.
        display = XOpenDisplay (nullptr);
        if (display != nullptr)
            for (auto name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
                XInternAtom (display, name, False);

        std::vector<std::string> argStrings { program.getFullPathName().toStdString() };
        for (const auto& a : args)
            argStrings.push_back (a.toStdString());

        std::vector<std::string> envStrings;
        for (auto** e = environ; *e != nullptr; ++e)
            if (! environment.containsKey (juce::String (*e).upToFirstOccurrenceOf ("=", false, false)))
                envStrings.emplace_back (*e);
        for (const auto& key : environment.getAllKeys())
            if (environment[key] != unsetVariable)
                envStrings.push_back ((key + "=" + environment[key]).toStdString());

        std::vector<char*> argv, envp;
        for (auto& a : argStrings)
            argv.push_back (a.data());
        for (auto& e : envStrings)
            envp.push_back (e.data());
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto outputPath = (output != juce::File() ? output : ownOutput.getFile()).getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        if (! program.existsAsFile() || posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~RunningProgram()
    {
        if (pid > 0 && ! exited)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        if (display != nullptr)
            XCloseDisplay (display);

        if (::testing::Test::HasFailure())
            printOwnOutput();
    }

    bool started() const { return pid > 0 && display != nullptr; }

    // The top-level window of the child, once it is shown with a name; 0 when the child ends first.
    Window waitForWindow (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline && waitForExit (0) == -1)
        {
            if (auto w = findWindow (DefaultRootWindow (display)))
                return w;
            juce::Thread::sleep (50);
        }
        return 0;
    }

    /** The child's shown top-level window of that name; 0 when the time runs out or the child ends first. */
    Window waitForWindowNamed (const juce::String& name, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline && waitForExit (0) == -1)
        {
            if (auto w = findWindow (DefaultRootWindow (display), name))
                return w;
            juce::Thread::sleep (50);
        }
        return 0;
    }

    /** The child's shown top-level windows, named or not. */
    std::vector<Window> shownWindows()      { return shownChildrenOf (DefaultRootWindow (display)); }

    /** A shown top-level window of the child that is none of those given, named or not (a call-out
        box has no name); 0 when the time runs out or the child ends first. */
    Window waitForWindowOtherThan (const std::vector<Window>& known, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline && waitForExit (0) == -1)
        {
            for (auto w : shownWindows())
                if (std::find (known.begin(), known.end(), w) == known.end())
                    return w;
            juce::Thread::sleep (50);
        }
        return 0;
    }

    bool hasExited() const { return exited; }

    /** The child's process id; -1 when it did not start. */
    pid_t processId() const noexcept { return pid; }

    /** The names of the child's threads as the system lists them (at most 15 characters each). */
    juce::StringArray threadNames() const
    {
        juce::StringArray names;

        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
            names.add (task.getChildFile ("comm").loadFileAsString().trim());

        return names;
    }

    juce::String windowName (Window w) const
    {
        // JUCE writes the title as UTF-8, which XFetchName does not return.
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        juce::String result;
        if (XGetWindowProperty (display, w, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success
            && data != nullptr)
        {
            result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) items);
            XFree (data);
        }
        return result;
    }

    juce::Rectangle<int> windowSize (Window w) const
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, w, &attributes);
        return { 0, 0, attributes.width, attributes.height };
    }

    /** The window's size once it has the expected one, or its last size when the time runs out: a
        window can be found before its first resize reaches the server. */
    juce::Rectangle<int> waitForSize (Window w, juce::Rectangle<int> expected, int timeoutMs) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        auto size = windowSize (w);

        while (size != expected && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::Thread::sleep (50);
            size = windowSize (w);
        }

        return size;
    }

    /** What the window shows now; a null image when it cannot be read. */
    juce::Image windowImage (Window w) const
    {
        const auto size = windowSize (w);

        if (size.isEmpty())
            return {};

        auto* xImage = XGetImage (display, w, 0, 0, (unsigned) size.getWidth(), (unsigned) size.getHeight(), AllPlanes, ZPixmap);

        if (xImage == nullptr)
            return {};

        juce::Image image (juce::Image::RGB, size.getWidth(), size.getHeight(), false);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < size.getHeight(); ++y)
            for (int x = 0; x < size.getWidth(); ++x)
            {
                const auto p = XGetPixel (xImage, x, y);
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p));
            }

        XDestroyImage (xImage);
        return image;
    }

    /** Keeps a picture of the window in the temp folder for people to look at. */
    void saveWindowShot (Window w, const juce::String& name) const
    {
        const auto image = windowImage (w);

        if (! image.isValid())
            return;   // the window has gone: there is nothing to keep

        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    bool waitForPixel (Window w, juce::Point<int> where, unsigned long rgb, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            if (auto* image = XGetImage (display, w, where.x, where.y, 1, 1, AllPlanes, ZPixmap))
            {
                const auto pixel = XGetPixel (image, 0, 0) & 0xFFFFFF;
                XDestroyImage (image);
                if (pixel == rgb)
                    return true;
            }
            juce::Thread::sleep (50);
        }
        return false;
    }

    void askToClose (Window w)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, w, False, NoEventMask, &event);
        XFlush (display);
    }

    /** A left click at the point of the window, sent to the window itself: the pointer stays where
        it is, so windows of tests running beside this one see no hover. */
    void click (Window w, juce::Point<int> where)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (display, w, DefaultRootWindow (display), where.x, where.y, &rootX, &rootY, &child);

        for (const auto type : { MotionNotify, ButtonPress, ButtonRelease })
        {
            XEvent event {};
            auto& b = event.xbutton;
            b.type = type;
            b.display = display;
            b.window = w;
            b.root = DefaultRootWindow (display);
            b.x = where.x;
            b.y = where.y;
            b.x_root = rootX;
            b.y_root = rootY;
            b.same_screen = True;
            b.time = CurrentTime;
            b.button = type == MotionNotify ? 0 : Button1;
            b.state = type == ButtonRelease ? Button1Mask : 0;
            const long mask = type == MotionNotify ? PointerMotionMask : type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
            XSendEvent (display, w, True, mask, &event);
        }

        XFlush (display);
    }

    void signal (int sig) { kill (pid, sig); }

    /** What the child is doing now, for a failure message: each thread's stack when gdb is at hand,
        else each thread's name, state and the kernel call it waits in. A wait that runs out on a
        loaded machine otherwise says nothing of whether the program was stuck or only slow. */
    juce::String describe() const
    {
        if (pid <= 0 || exited)
            return "the program has ended";

        juce::String text;

        if (juce::File ("/usr/bin/gdb").existsAsFile())
        {
            juce::ChildProcess gdb;

            // Bounded by timeout(1): reading gdb's output waits for it to end, so a gdb that hangs
            // would hang the test.
            if (gdb.start (juce::StringArray { "timeout", "-s", "KILL", "120", "/usr/bin/gdb", "-nx", "-batch", "-p", juce::String (pid),
                                               "-ex", "set pagination off", "-ex", "thread apply all bt 16" }))
                text = gdb.readAllProcessOutput();
        }

        if (! text.contains ("Thread "))
        {
            text.clear();

            for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
                text << task.getFileName() << " " << task.getChildFile ("comm").loadFileAsString().trim() << " "
                     << task.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf (" ", false, false)
                     << " " << task.getChildFile ("wchan").loadFileAsString().trim() << "\n";
        }

        // Only the threads' stacks: gdb's notes on libraries and symbols say nothing here.
        juce::StringArray lines;

        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith ("Thread ") || line.startsWith ("#") || line.startsWith ("[Current") || ! text.contains ("Thread "))
                lines.add (line);

        return "the program's threads:\n" + lines.joinIntoString ("\n");
    }

    // The exit code, 1000 + the signal that ended it, or -1 when it did not end in time.
    int waitForExit (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (;;)
        {
            if (exited)
                return exitCode;

            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                exited = true;
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 1000 + WTERMSIG (status);
                return exitCode;
            }
            if (juce::Time::getMillisecondCounter() >= deadline)
                return -1;
            juce::Thread::sleep (50);
        }
    }

private:
    /** The end of what the program wrote. Its debug build logs every X error JUCE's requests meet on a
        bare X server (hundreds of BadAtom lines, all harmless); left in, they pushed a failure's own
        message out of the part of the output that a test run keeps. */
    void printOwnOutput() const
    {
        juce::StringArray lines;

        for (const auto& line : juce::StringArray::fromLines (ownOutput.getFile().loadFileAsString()))
            if (! line.startsWith ("ERROR: X returned"))
                lines.add (line);

        constexpr int shown = 60;
        lines.removeRange (0, lines.size() - shown);
        std::cerr << "the program's output (its last " << shown << " lines at most, without X errors):\n"
                  << lines.joinIntoString ("\n") << std::endl;
    }

    Window findWindow (Window parent, const juce::String& name = {})
    {
        for (auto w : shownChildrenOf (parent))
            if (windowName (w).isNotEmpty() && (name.isEmpty() || windowName (w) == name))
                return w;

        return 0;
    }

    std::vector<Window> shownChildrenOf (Window parent)
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;
        if (! XQueryTree (display, parent, &root, &parentOut, &children, &count))
            return {};

        std::vector<Window> found;
        const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count; ++i)
        {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
                && data != nullptr)
            {
                XWindowAttributes attributes {};
                if (items == 1 && (pid_t) *reinterpret_cast<long*> (data) == pid
                    && XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable)
                    found.push_back (children[i]);
                XFree (data);
            }
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    juce::TemporaryFile ownOutput { ".log" };
    pid_t pid = -1;
    bool exited = false;
    int exitCode = -1;
    Display* display = nullptr;
};

/** Lets go of every key the X server still holds down. xdotool presses a key through the server
    while the window it is given has the focus, and otherwise sends it to the window as an event:
    when a press opens a window that takes the focus (Ctrl+E and its dialog), the release goes as an
    event, the server keeps the key down and repeats it into whichever window has the focus next,
    the next program's included. */
inline void releaseHeldKeys()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    char keys[32] {};
    XQueryKeymap (display, keys);
    juce::StringArray held;

    for (int code = 8; code < 256; ++code)
        if ((keys[code / 8] & (1 << (code % 8))) != 0)
            if (const auto* name = XKeysymToString (XkbKeycodeToKeysym (display, (KeyCode) code, 0, 0)))
                held.add (name);

    XCloseDisplay (display);

    if (! held.isEmpty())
    {
        juce::ChildProcess tool;
        juce::StringArray command { "xdotool", "keyup" };
        command.addArray (held);
        if (tool.start (command, 0))
            tool.waitForProcessToFinish (30000);
    }
}

/** Held by each test that starts the real program on a display: the program opens the test's JACK
    server as its device, and its windows take the keyboard focus. */
struct ProgramLocks
{
    PrivateJackServer jackServer;
    RealInputLock realInput;
};

/** Runs xdotool with the arguments, and leaves no key held down; true when it ran and succeeded. */
inline bool runXdotool (const juce::StringArray& args)
{
    juce::ChildProcess tool;
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    const auto ran = tool.start (command, 0) && tool.waitForProcessToFinish (30000) && tool.getExitCode() == 0;
    releaseHeldKeys();
    return ran;
}

/** Whether the window comes to the width in time; when not, the failure says the width it has and
    what the program is doing. */
inline ::testing::AssertionResult reachesWidth (const RunningProgram& program, const std::function<Window()>& window, int width,
                                                int timeoutMs)
{
    // The window is found again for each look: one found a moment before may have gone since.
    if (pumpUntil ([&] { return program.windowSize (window()).getWidth() == width; }, timeoutMs))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "the window is " << program.windowSize (window()).getWidth() << " wide, not " << width
                                         << "; " << program.describe();
}

/** A window's id as xdotool takes it. */
inline juce::String windowId (Window w)
{
    return juce::String ((juce::int64) w);
}

/** Clicks the start window's card at a point until the child shows a window of that name: a click
    that comes before the window's message loop runs can be missed, and a user clicks again. Prints
    the time from the last click to the window under the label; 0 when no such window came. */
inline Window clickCardUntilWindow (RunningProgram& program, juce::Point<int> card, const juce::String& windowName,
                                    const juce::String& label)
{
    const auto start = program.waitForWindow (60000);

    if (start == 0 || program.windowName (start) != "Quillmere")
        return 0;

    Window shown = 0;
    double clicked = 0.0;

    for (int attempt = 0; attempt < 12 && shown == 0; ++attempt)
    {
        clicked = juce::Time::getMillisecondCounterHiRes();

        program.click (start, card);
        shown = program.waitForWindowNamed (windowName, 5000);
    }

    if (shown != 0)
        std::cout << "[ timing ] " << label << " click to its window: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - clicked) << " ms" << std::endl;

    return shown;
}

/** Settings in the home in which Setup has been seen, so that it does not open beside the start window. */
/** Ten minutes of quiet noise as a 16-bit WAV: long enough that a separation of it is still running
    when a test ends the program. */
inline bool writeLongNoiseSong (const juce::File& file)
{
    juce::Random random (7);
    juce::AudioBuffer<float> song (2, 600 * 44100);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < song.getNumSamples(); ++i)
            song.setSample (ch, i, 0.1f * (random.nextFloat() - 0.5f));

    return writeWav (file, song, 44100.0, 16);
}

/** True when both pictures are valid, the same size and the same in every pixel. */
inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** The picture once two looks half a second apart agree, or an invalid one when it never settles:
    what a test compares or comes back to later must be a still one. */
inline juce::Image stillImage (const std::function<juce::Image()>& shown, int timeoutMs = 30000)
{
    auto last = shown();

    const auto still = pumpUntil ([&]
    {
        juce::Thread::sleep (500);
        const auto now = shown();
        const auto same = sameImage (now, last);
        last = now;
        return same;
    }, timeoutMs);

    return still ? last : juce::Image();
}

inline bool markSetupSeen (const juce::File& home)
{
    const auto settings = home.getChildFile (".config/Quillmere/Quillmere.settings");
    return settings.getParentDirectory().createDirectory()
        && settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\"/></PROPERTIES>\n");
}

/** The engine's saved device in the home: the test run's JACK server, both channels each way. */
inline bool chooseJack (const juce::File& home)
{
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioInputDeviceName", "system");
    device.setAttribute ("audioDeviceRate", 48000);
    device.setAttribute ("audioDeviceBufferSize", 256);
    device.setAttribute ("audioDeviceInChans", "11");
    device.setAttribute ("audioDeviceOutChans", "11");

    juce::PropertySet engineSettings;
    engineSettings.setValue ("audioDeviceState", device.toString());
    const auto file = home.getChildFile (".config/Quillmere/Settings.xml");
    return file.getParentDirectory().createDirectory() && file.replaceWithText (engineSettings.createXml ("PROPERTIES")->toString());
}

/** A saved edit's track of that name, or an element that is no track. */
inline juce::XmlElement trackIn (const juce::XmlElement& edit, const juce::String& name)
{
    if (edit.hasTagName ("TRACK") && edit.getStringAttribute ("name") == name)
        return edit;

    for (auto* child : edit.getChildIterator())
        if (auto found = trackIn (*child, name); found.hasTagName ("TRACK"))
            return found;

    return juce::XmlElement ("NONE");
}

/** A home folder of its own for a child, with the folders the program writes to, and a runtime
    folder of its own beside it (where libraries write too). */
inline juce::StringPairArray privateHome (const juce::File& home)
{
    home.getChildFile (".config").createDirectory();
    const auto runtime = home.getSiblingFile (home.getFileName() + "-runtime");
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    juce::StringPairArray environment;
    environment.set ("XDG_RUNTIME_DIR", runtime.getFullPathName());
    environment.set ("HOME", home.getFullPathName());
    environment.set ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName());
    environment.set ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName());
    environment.set ("XDG_MUSIC_DIR", home.getChildFile ("Music").getFullPathName());
    return environment;
}
} // namespace qm::test
