#pragma once

#include "prep/YtDlp.h"

namespace qm::test
{
/** A stand-in for the downloader: a shell script that logs its arguments and process id beside
    itself, prints the bytes of output.bin in one write, then runs the given shell lines (where
    $here is its folder, and the folder it was told to download into is its seventh argument's). */
struct FakeTool
{
    explicit FakeTool (juce::File place = ytdlp::toolsExe(), const juce::String& afterOutput = {})
        : exe (std::move (place))
    {
        exe.getParentDirectory().createDirectory();
        exe.replaceWithText ("#!/bin/sh\n"
                             "here=\"$(dirname \"$0\")\"\n"
                             "printf '%s\\n' \"$@\" > \"$here/args.txt\"\n"
                             "echo $$ > \"$here/pid.txt\"\n"
                             "cat \"$here/output.bin\" 2>/dev/null\n"
                             + afterOutput + "\n", false, false, "\n");
        exe.setExecutePermission (true);
    }

    ~FakeTool()
    {
        for (const auto* name : { "args.txt", "pid.txt", "output.bin" })
            folder().getChildFile (name).deleteFile();

        exe.deleteFile();
    }

    juce::File folder() const                   { return exe.getParentDirectory(); }
    void prints (const juce::String& text) const { folder().getChildFile ("output.bin").replaceWithText (text, false, false, "\n"); }

    void printsBytes (const juce::MemoryBlock& bytes) const
    {
        folder().getChildFile ("output.bin").replaceWithData (bytes.getData(), bytes.getSize());
    }

    bool ran() const                            { return folder().getChildFile ("args.txt").existsAsFile(); }

    juce::StringArray loggedArguments() const
    {
        juce::StringArray lines;
        folder().getChildFile ("args.txt").readLines (lines);
        lines.removeEmptyStrings (false);
        return lines;
    }

    juce::File exe;
};
} // namespace qm::test
