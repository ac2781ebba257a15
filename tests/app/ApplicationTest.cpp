#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/QuillmereApplication.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The real program started as a child process under the test run's X server and private home.
namespace
{
juce::File programFile()
{
    const auto buildFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    for (const auto& file : buildFolder.getChildFile ("Quillmere_artefacts").findChildFiles (juce::File::findFiles, true, "Quillmere"))
        if (file.hasWriteAccess() && ! file.isDirectory())
            return file;
    return {};
}

class RunningProgram
{
public:
    RunningProgram()
    {
        // A window manager makes these atoms; on a bare X server the program would find none of
        // them and could not be asked to close its window.
        display = XOpenDisplay (nullptr);
        if (display != nullptr)
            for (auto name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
                XInternAtom (display, name, False);

        const auto path = programFile().getFullPathName().toStdString();
        char* argv[] = { const_cast<char*> (path.c_str()), nullptr };
        if (path.empty() || posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid = -1;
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

    bool hasExited() const { return exited; }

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

    void signal (int sig) { kill (pid, sig); }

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
    Window findWindow (Window parent)
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;
        if (! XQueryTree (display, parent, &root, &parentOut, &children, &count))
            return 0;

        Window found = 0;
        const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
                && data != nullptr)
            {
                XWindowAttributes attributes {};
                if (items == 1 && (pid_t) *reinterpret_cast<long*> (data) == pid && windowName (children[i]).isNotEmpty()
                    && XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable)
                    found = children[i];
                XFree (data);
            }
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    pid_t pid = -1;
    bool exited = false;
    int exitCode = -1;
    Display* display = nullptr;
};
// JUCE keeps one instance of the program per machine (a lock file in /var/tmp), so a copy started
// elsewhere, by another test run say, makes ours hand over to it and end. Waits for such a copy to
// go and starts again when ours ended without showing a window.
std::unique_ptr<RunningProgram> startWithWindow (Window& window)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        juce::InterProcessLock otherInstance ("juceAppLock_Quillmere");
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (! otherInstance.enter (0) && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (100);
        otherInstance.exit();

        auto program = std::make_unique<RunningProgram>();
        if (! program->started())
            return nullptr;

        window = program->waitForWindow (60000);
        if (window != 0 || ! program->hasExited())
            return program;
    }
    return nullptr;
}
} // namespace

// One test, because a second program started beside the first would hand over to it and end.
TEST (Application, ShowsTheStartWindowAndQuitsWhenItClosesOrTheSystemAsks)
{
    {
        Window window = 0;
        auto started = startWithWindow (window);
        ASSERT_NE (started, nullptr) << "the program is built next to the tests: " << programFile().getFullPathName();
        auto& program = *started;
        ASSERT_NE (window, 0u);
        EXPECT_EQ (program.windowName (window), "Quillmere");
        EXPECT_EQ (program.windowSize (window), juce::Rectangle<int> (0, 0, 860, 520));

        // Painted in the window background colour once its message loop runs.
        EXPECT_TRUE (program.waitForPixel (window, { 5, 5 }, 0x0D0C12, 60000));

        // On a bare X server JUCE can miss a close request that comes right after the window
        // appears, so it is asked again, as a user would click again.
        auto code = -1;
        for (int attempt = 0; attempt < 15 && code == -1; ++attempt)
        {
            program.askToClose (window);
            code = program.waitForExit (2000);
        }
        EXPECT_EQ (code, 0);

        // The engine opened the test run's audio device, so the one-time buffer rule has run.
        juce::PropertiesFile written (qm::QuillmereApplication::settingsOptions());
        EXPECT_TRUE (written.getBoolValue ("lowLatencyBufferApplied")) << written.getFile().loadFileAsString();
    }

    {
        Window window = 0;
        auto program = startWithWindow (window);
        ASSERT_NE (program, nullptr);
        ASSERT_NE (window, 0u);

        program->signal (SIGTERM);
        EXPECT_EQ (program->waitForExit (30000), 0);
    }
}

TEST (Application, SettingsLiveInTheUsersConfigFolder)
{
    const auto file = qm::QuillmereApplication::settingsOptions().getDefaultFile();
    EXPECT_EQ (file.getFileName(), "Quillmere.settings");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Quillmere");
    EXPECT_TRUE (file.isAChildOf (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)));
    EXPECT_EQ (qm::QuillmereApplication::settingsOptions().millisecondsBeforeSaving, 3000);
}
