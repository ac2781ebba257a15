#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qm::eng
{
/** Where the log's lines go. Lines come from any thread (libjack reports from threads of its own, JUCE
    from whichever thread it is on); each is handed to the logger set here under one lock, so a line
    never meets a logger that is being replaced or deleted. With no logger set, lines are dropped.

    JUCE's global logger is a plain pointer that any thread reads unguarded: JUCE's own lines reach
    this sink through a forwarder that is made JUCE's logger once and never replaced. */
class LogSink
{
public:
    using Writer = std::function<void (const juce::String&)>;

    /** Lines from now on go to this writer (empty: nowhere). Once it returns, no line is being written
        by the writer before, so what it wrote to may be deleted. */
    static void setWriter (Writer);

    /** Hands one line to the writer, if there is one. Any thread. */
    static void write (const juce::String& line);

    /** Makes JUCE's logger (juce::Logger::writeToLog) write here. Safe to call again; call it before
        threads that may log have started. */
    static void takeJuceLines();

private:
    LogSink() = delete;
};
} // namespace qm::eng
