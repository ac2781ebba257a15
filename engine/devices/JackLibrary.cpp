/*
 * Loads libjack at run time, so the program also starts where JACK isn't installed. The first
 * request opens the library, looks up every function the table needs and routes libjack's messages
 * to the program's log; later requests get the same table. The result is either a complete table
 * or null, so callers test the one pointer and not each function.
 */
#include "engine/devices/JackLibrary.h"

#include "engine/core/LogSink.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>
#include <mutex>

namespace qm::eng
{
namespace
{
    /** libjack's lines, kept out of the terminal. A server that is down makes every look for it print
        the same few lines, so each distinct line is logged at most once a minute. Any thread: libjack
        reports from its own threads too. */
    void logJackLine (const char* text)
    {
        static std::mutex lock;
        static std::array<std::pair<juce::String, juce::uint32>, 32> recent;
        static size_t next = 0;

        const auto line = "JACK: " + juce::String::fromUTF8 (text).trimEnd();
        const auto now = juce::Time::getMillisecondCounter();

        {
            const std::scoped_lock sl (lock);

            // The difference is unsigned, so it survives the counter's wrap: a line seen at
            // 4294967290 and again at 4 is 10 ms old. Suppressed repeats don't renew the time, so
            // a line that keeps coming is logged again after 60000 ms.
            for (const auto& [seen, when] : recent)
                if (seen == line && now - when < 60000)
                    return;

            // Overwrites the oldest of the 32 slots. With more distinct lines than that in a
            // minute, an evicted one can be logged again early.
            recent[next] = { line, now };
            next = (next + 1) % recent.size();
        }

        // Outside the lock, so a slow write doesn't hold up other threads that only need to check
        // their line.
        LogSink::write (line);
    }

    // Fn is deduced from the member being filled, so the cast follows its declared type. A missing
    // symbol leaves null and gives false.
    template <typename Fn>
    bool find (void* handle, Fn& fn, const char* symbol)
    {
        fn = reinterpret_cast<Fn> (dlsym (handle, symbol));
        return fn != nullptr;
    }

    std::unique_ptr<JackLibrary> load()
    {
        // Never unloaded: libjack keeps threads and callbacks that point into it.
        auto* handle = dlopen ("libjack.so.0", RTLD_NOW | RTLD_NODELETE);

        // The versioned name is the one runtime packages install; the plain one often comes only
        // with development files.
        if (handle == nullptr)
            handle = dlopen ("libjack.so", RTLD_NOW | RTLD_NODELETE);

        if (handle == nullptr)
            return nullptr;

        // Needed only during loading, so these two stay out of the table.
        decltype (&jack_set_error_function) setErrorFunction = nullptr;
        decltype (&jack_set_info_function) setInfoFunction = nullptr;
        auto jack = std::make_unique<JackLibrary>();

        // Stops at the first symbol that is missing, and the half-filled table is then dropped.
        const auto complete = find (handle, jack->clientOpen, "jack_client_open")
                           && find (handle, jack->clientClose, "jack_client_close")
                           && find (handle, jack->getClientName, "jack_get_client_name")
                           && find (handle, jack->activate, "jack_activate")
                           && find (handle, jack->deactivate, "jack_deactivate")
                           && find (handle, jack->getSampleRate, "jack_get_sample_rate")
                           && find (handle, jack->getBufferSize, "jack_get_buffer_size")
                           && find (handle, jack->onInfoShutdown, "jack_on_info_shutdown")
                           && find (handle, jack->setProcessCallback, "jack_set_process_callback")
                           && find (handle, jack->setXrunCallback, "jack_set_xrun_callback")
                           && find (handle, jack->portRegister, "jack_port_register")
                           && find (handle, jack->portGetBuffer, "jack_port_get_buffer")
                           && find (handle, jack->portName, "jack_port_name")
                           && find (handle, jack->portGetLatencyRange, "jack_port_get_latency_range")
                           && find (handle, jack->getPorts, "jack_get_ports")
                           && find (handle, jack->connect, "jack_connect")
                           && find (handle, jack->free, "jack_free")
                           && find (handle, setErrorFunction, "jack_set_error_function")
                           && find (handle, setInfoFunction, "jack_set_info_function");

        if (! complete)
            return nullptr;

        // Before any client opens: the first look for a server that is down already complains.
        setErrorFunction (logJackLine);
        setInfoFunction (logJackLine);
        return jack;
    }
}

const JackLibrary* JackLibrary::get()
{
    // Initialised once, even when several threads ask at the same time. A failure is kept as well:
    // if libjack is installed later, the program has to be restarted to find it.
    static const auto library = load();
    return library.get();
}

juce::StringArray JackLibrary::audioPorts (jack_client_t* client, unsigned long flags) const
{
    juce::StringArray names;

    // Null means that no port matched, which gives an empty list. The names are full ones, such as
    // "system:capture_1".
    if (auto** found = getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
    {
        for (auto** port = found; *port != nullptr; ++port)
            names.add (juce::String::fromUTF8 (*port));

        // This is the table's own member, jack_free, and not the C library's free: memory from
        // libjack goes back through libjack. The names were copied into strings above.
        free (found);
    }

    return names;
}
} // namespace qm::eng
