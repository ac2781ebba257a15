// Engine internal: how AudioFileManager and the WAV clip reader open a user's file.
#pragma once

#include <juce_core/juce_core.h>

namespace qm::eng
{

/** A stream over a file that is a regular file at the moment it is opened. The file is opened
    without blocking and its type checked on what was opened, so a named pipe (or a folder) put in
    its place, even between a check and the open, is refused at once instead of blocking or being
    read as audio. Any thread. */
class RegularFileInputStream final : public juce::InputStream
{
public:
    /** The stream, or null when the file cannot be opened or is no regular file. */
    static std::unique_ptr<RegularFileInputStream> open (const juce::File&);

    ~RegularFileInputStream() override;

    /** The file's size now, as juce::FileInputStream gives it (a file still being written grows). */
    juce::int64 getTotalLength() override;
    bool isExhausted() override                 { return position >= getTotalLength(); }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override          { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    explicit RegularFileInputStream (int fileDescriptor);

    const int fd;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (RegularFileInputStream)
};

} // namespace qm::eng
