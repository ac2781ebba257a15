#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "tests/app/RunningProgram.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace qm::test
{
/** Rounds of takes in the running program, each started by one press and ended by another some
    seconds later, as a singer does it: what every round left on disk is checked against the presses,
    and whatever went wrong is counted, not stopped at, so that a run tells how often each fault came.

    A round is good when the start press made exactly one new take file, the end press made the
    program keep it (the saved song names it) and no other take began. A round that loses its end is
    ended by more presses, so the next round starts from rest. How far each take's length is from
    the time between its presses is reported with the counts, and counted apart: on a loaded machine
    with the test run's audio server (a dummy without real-time scheduling) the server itself misses
    cycles, and a sanitized build paints slowly enough to hand a press on late, so the length is a
    figure to watch, not a fault of the presses. So are the rounds in which the server called the
    program so little that no sound reached the take: the program keeps no empty take. */
struct TakeRounds
{
    struct Press
    {
        juce::String name;
        std::function<void()> press;
    };

    /** The folder the takes are written to, and the wildcard of their file names. */
    juce::File folder;
    juce::String pattern;
    /** True once the saved song holds the take file: the program has finished with the take. */
    std::function<bool (const juce::File&)> kept;
    /** The seconds of audio the audio server has failed to call its clients for so far (optional). */
    std::function<double()> secondsMissed;
    double seconds = 2.0, tolerance = 0.3;

    int rounds = 0, lostStarts = 0, lostEnds = 0, extraTakes = 0, wrongLengths = 0, unheardRounds = 0;
    /** Per kept take: its length less the time between the presses; the seconds from the start press
        until its file showed; the seconds of audio the server missed between the presses. */
    juce::StringArray lengths, startDelays, missedInRounds;

    juce::Array<juce::File> takes() const
    {
        return folder.findChildFiles (juce::File::findFiles, true, pattern);
    }

    /** A take file that is not among those given; none when there is none. */
    juce::File newTake (const juce::Array<juce::File>& before) const
    {
        for (const auto& f : takes())
            if (! before.contains (f))
                return f;

        return {};
    }

    /** Holds the key down for 1.5 s through the server, with the window given the focus: the server
        repeats it as a keyboard does. A first hold begins one take and a second ends it. */
    void holdTwice (Window window, const char* key)
    {
        const auto hold = [id = windowId (window), key]
        {
            juce::ChildProcess tool;

            if (tool.start (juce::StringArray { "xdotool", "windowfocus", id, "keydown", "--window", id, key, "sleep", "1.5",
                                                "keyup", "--window", id, key }, 0))
                tool.waitForProcessToFinish (60000);

            releaseHeldKeys();
        };

        const auto before = takes();
        hold();
        juce::File take;
        ASSERT_TRUE (pumpUntil ([&] { return (take = newTake (before)) != juce::File(); }, 30000)) << "holding began a take";
        hold();
        EXPECT_TRUE (pumpUntil ([&] { return kept (take); }, 30000)) << "a second hold ended it";
        EXPECT_EQ (takes().size(), before.size() + 1) << "one take for two holds";
    }

    /** No press lost and none acting twice. */
    bool allGood() const { return lostStarts + lostEnds + extraTakes == 0; }

    juce::String summary() const
    {
        return juce::String (rounds) + " rounds: " + juce::String (lostStarts) + " starts lost, " + juce::String (lostEnds)
             + " ends lost, " + juce::String (extraTakes) + " extra takes, " + juce::String (unheardRounds)
             + " with no sound from the server; " + juce::String (wrongLengths) + " more than "
             + juce::String (tolerance) + " s from the time between the presses (take - presses, s: " + lengths.joinIntoString (" ")
             + "; from the start press to the take's file, s: " + startDelays.joinIntoString (" ")
             + "; missed by the server between the presses, s: " + missedInRounds.joinIntoString (" ") + ")";
    }

    void run (const Press& start, const Press& end)
    {
        ++rounds;
        const auto label = "round " + juce::String (rounds) + " (" + start.name + ", " + end.name + "): ";
        const auto before = takes();

        if (expectedTakes < 0)
            expectedTakes = before.size();

        // A take begun unasked by the round before shows only now, as one file too many.
        if (before.size() > expectedTakes)
        {
            std::cout << "[ round ] " << label << before.size() - expectedTakes << " take(s) begun after the last round" << std::endl;
            extraTakes += before.size() - expectedTakes;
            endRunningTakes (start);
            return;
        }

        const auto missedBefore = secondsMissed != nullptr ? secondsMissed() : 0.0;
        start.press();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        juce::File take;

        if (! pumpUntil ([&] { return (take = newTake (before)) != juce::File(); }, 30000))
        {
            std::cout << "[ round ] " << label << "no take began" << std::endl;
            ++lostStarts;
            return;
        }

        const auto startDelay = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        const auto missedAtStart = secondsMissed != nullptr ? secondsMissed() : 0.0;

        // How long the singer sings is what the round measures.
        juce::Thread::sleep (juce::jmax (0, juce::roundToInt (started + seconds * 1000.0 - juce::Time::getMillisecondCounterHiRes())));
        const auto heardBeforeEnd = secondsIn (take);
        end.press();
        const auto ended = juce::Time::getMillisecondCounterHiRes();
        const auto missedInRound = secondsMissed != nullptr ? secondsMissed() - missedAtStart : 0.0;

        if (! pumpUntil ([&] { return kept (take); }, 20000))
        {
            // A take that no sound ever reached is not kept: there is nothing to keep. That is no
            // lost press when the server called the program for less than half the round.
            const auto missed = secondsMissed != nullptr ? secondsMissed() - missedBefore : 0.0;

            if (! take.exists() && heardBeforeEnd == 0.0 && missed >= 0.5 * (ended - started) / 1000.0)
            {
                std::cout << "[ round ] " << label << take.getFileName() << " got no sound: the server missed " << missed
                          << " s of the round" << std::endl;
                ++unheardRounds;
                expectedTakes = before.size();
                return;
            }

            std::cout << "[ round ] " << label << take.getFileName() << " was not ended" << std::endl;
            ++lostEnds;
            endRunningTakes (end);
            return;
        }

        expectedTakes = before.size() + 1;

        if (const auto now = takes(); now.size() > expectedTakes)
        {
            std::cout << "[ round ] " << label << now.size() - expectedTakes << " more take(s) began with the end press" << std::endl;
            extraTakes += now.size() - expectedTakes;
            endRunningTakes (end);
        }

        const auto length = secondsIn (take) - (ended - started) / 1000.0;
        lengths.add (juce::String (length, 2));
        startDelays.add (juce::String (startDelay, 2));
        missedInRounds.add (juce::String (missedInRound, 2));

        if (std::abs (length) > tolerance)
        {
            std::cout << "[ round ] " << label << take.getFileName() << " is " << length << " s off the time between the presses" << std::endl;
            ++wrongLengths;
        }
    }

private:
    int expectedTakes = -1;

    /** Presses until every take in the folder is kept, so that the next round starts from rest. */
    void endRunningTakes (const Press& press)
    {
        const auto allKept = [this]
        {
            for (const auto& f : takes())
                if (! kept (f))
                    return false;

            return true;
        };

        for (int attempt = 0; attempt < 6 && ! allKept(); ++attempt)
        {
            press.press();
            pumpUntil (allKept, 20000);
        }

        expectedTakes = takes().size();
    }

    static double secondsIn (const juce::File& take)
    {
        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (take.createInputStream().release(), true));
        return reader != nullptr && reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
    }
};
} // namespace qm::test
