#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::eng
{

/** MIDI for one block: messages with timestamps in seconds from the block start, sorted,
    plus an all-notes-off flag. Capacity is reserved on the message thread. */
class MidiMessageArray
{
public:
    MidiMessageArray() = default;

    bool isAllNotesOff = false;

    void reserve (int numMessages)                      { messages.reserve ((size_t) numMessages); }
    /** Does not allocate while below the reserved capacity. */
    void addMidiMessage (const juce::MidiMessage&, double timeInSeconds);
    void clear() noexcept                               { messages.clear(); isAllNotesOff = false; }
    void sortByTimestamp();

    bool isEmpty() const noexcept                       { return messages.empty(); }
    int size() const noexcept                           { return (int) messages.size(); }

    std::vector<juce::MidiMessage>::const_iterator begin() const noexcept   { return messages.begin(); }
    std::vector<juce::MidiMessage>::const_iterator end() const noexcept     { return messages.end(); }
    const juce::MidiMessage& operator[] (int i) const noexcept              { return messages[(size_t) i]; }

private:
    std::vector<juce::MidiMessage> messages;
};

} // namespace qm::eng
