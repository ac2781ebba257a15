#include "engine/core/LogSink.h"

#include <mutex>

namespace qm::eng
{
namespace
{
    std::mutex& sinkLock()
    {
        static std::mutex lock;
        return lock;
    }

    LogSink::Writer& writer()   // under sinkLock()
    {
        static LogSink::Writer current;
        return current;
    }

    struct JuceLines final : public juce::Logger
    {
        void logMessage (const juce::String& line) override     { LogSink::write (line); }
    };
}

void LogSink::setWriter (Writer newWriter)
{
    Writer old;   // let go of outside the lock: it may own what it wrote to
    {
        const std::scoped_lock sl (sinkLock());
        old = std::exchange (writer(), std::move (newWriter));
    }
}

void LogSink::write (const juce::String& line)
{
    const std::scoped_lock sl (sinkLock());

    if (const auto& current = writer())
        current (line);
}

void LogSink::takeJuceLines()
{
    // Never deleted: a thread may still be inside writeToLog while the process ends.
    static JuceLines* const forwarder = new JuceLines();
    static std::once_flag once;
    std::call_once (once, [] { juce::Logger::setCurrentLogger (forwarder); });
}
} // namespace qm::eng
