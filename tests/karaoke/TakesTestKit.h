#pragma once

#include "tests/karaoke/KaraokeTestKit.h"

namespace qm::test
{
/** A karaoke song on the song page; rows of the takes panel start at y 52, 122 apart. */
class KaraokeTakesTest : public KaraokeViewTest
{
protected:
    juce::File song;
    static constexpr int row0 = 52, row1 = 174;

    void SetUp() override
    {
        KaraokeViewTest::SetUp();
        song = makeSong ("Takes", 6.0);
    }

    /** Opens the song with takes of one second each already on it, from 1 s, 2 s, ... */
    void openWithTakes (int count)
    {
        if (count > 0)
            addTakes (song, count);

        view->openSong (song);
        ASSERT_NE (inside().session(), nullptr);
        inside().stopTimer();
        inside().tick();
    }

    Session& session()      { return *inside().session(); }
    TakesPanel& panel()     { return inside().takesPanel(); }

    /** Records a take of the given length from the device's input with R. */
    void recordTake (int samples)
    {
        device().setInputSignal (0, [] (juce::int64 i) { return 0.5f * (float) std::sin ((double) i * 0.05); });
        ASSERT_TRUE (mouse.key (*view, juce::KeyPress ('r', {}, 'r')));
        ASSERT_TRUE (session().isRecording());

        for (int done = 0; done < samples; done += 12000)
        {
            device().pumpSamples (juce::jmin (12000, samples - done));
            pumpMessageLoop (30);
        }

        ASSERT_TRUE (mouse.key (*view, juce::KeyPress ('r', {}, 'r')));
        ASSERT_TRUE (pumpUntil ([this] { return inside().notice().contains ("kept."); }, 20000));
        inside().tick();
    }

    /** Answers the sheet on show with its primary button, after typing the text when given. */
    void answerSheet (const juce::String& typed = {})
    {
        auto shown = shownSheet();

        if (typed.isNotEmpty())
            shown.editor().setText (typed);

        mouse.click (shown.okButton());
        ASSERT_TRUE (pumpUntil ([this] { return inside().sheet() == nullptr; }));
        pumpMessageLoop (10);
    }

    float volumeOf (int track)  { return session().track (track)->getVolumePlugin()->getVolumeDb(); }
};
} // namespace qm::test
