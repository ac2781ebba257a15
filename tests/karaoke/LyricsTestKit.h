/*
 * Sets up karaoke lyrics tests whose expected line times are known in advance. A fixture runs a
 * local HTTP server, points the lyrics lookup at it, and replies to every request with the JSON
 * held in one shared string. Tests write songs whose vocal is loud only at fixed times, set the
 * reply with answerWith, open the song, wait for its jobs to finish and compare the line times
 * with the bursts. The reply can be changed or held back while a request is waiting.
 */
#pragma once

#include "tests/karaoke/KaraokeTestKit.h"

#include <mutex>

namespace qm::test
{
namespace lyricsKit
{
// Seconds at which the vocal turns loud. The timestamps in the two LRC texts below repeat these
// values, so they must change together.
constexpr double burstTimes[] = { 2.0, 5.0, 8.0, 11.0 };
constexpr double songSeconds = 14.0;

/** A result of the lyrics service as JSON. */
inline juce::String resultJson (double duration, const juce::String& synced, const juce::String& plain,
                               const juce::String& track = "Burst Song")
{
    // The var made in the return statement takes a counted reference to this object and frees it,
    // so it needs no delete.
    auto* result = new juce::DynamicObject();
    result->setProperty ("trackName", track);
    result->setProperty ("artistName", "The Pads");
    result->setProperty ("duration", duration);
    // An empty text becomes a void var, which is written as JSON null and not as an empty string.
    result->setProperty ("syncedLyrics", synced.isEmpty() ? juce::var() : juce::var (synced));
    result->setProperty ("plainLyrics", plain.isEmpty() ? juce::var() : juce::var (plain));
    return juce::JSON::toString (juce::var (result), true);
}

const juce::String onTheBursts = "[00:02.00]One\n[00:05.00]Two\n[00:08.00]Three\n[00:11.00]Four\n";
// The same lines with CRLF endings.
const juce::String lrcOnTheBursts = "[00:02.00]One\r\n[00:05.00]Two\r\n[00:08.00]Three\r\n[00:11.00]Four\r\n";
} // namespace lyricsKit

using namespace lyricsKit;

/** Karaoke songs whose vocal is four short bursts at known times over a quiet pad, and a local
    lyrics service whose answer each test sets. */
class KaraokeLyricsTest : public KaraokeViewTest
{
protected:
    std::mutex answerLock;
    juce::String answer = "[]";
    /** While set, the service holds its answers back. */
    std::atomic<bool> holdAnswers { false };
    // The handler uses the lock, the answer and the flag above; declared after them, the server is
    // also destroyed before them.
    std::unique_ptr<LocalHttpServer> server;

    void SetUp() override
    {
        KaraokeViewTest::SetUp();
        server = std::make_unique<LocalHttpServer> ([this] (const LocalHttpServer::Request&)
        {
            // Waits before taking the lock, so answerWith can still change the reply meanwhile; a
            // released request sends the latest one.
            while (holdAnswers.load())
                juce::Thread::sleep (5);

            const std::scoped_lock sl (answerLock);
            return LocalHttpServer::Response::text (answer, 200, "application/json");
        });
        lyrics::setServiceAddressForTesting (server->getBaseUrl());
    }

    void TearDown() override
    {
        // Must come first: a handler still waiting in its loop would otherwise never return.
        holdAnswers = false;
        // The server keeps answering until the base fixture is torn down.
        KaraokeViewTest::TearDown();
        server.reset();
    }

    void answerWith (const juce::String& json)
    {
        const std::scoped_lock sl (answerLock);
        answer = json;
    }

    /** A prepared song whose vocal sings at the burst times; with "Lyrics.lrc" when lrc is given. */
    juce::File makeBurstSong (const juce::String& name, const std::optional<juce::String>& lrc = {}, double seconds = songSeconds)
    {
        const int rate = 44100, n = (int) (seconds * rate);
        juce::AudioBuffer<float> pad (2, n), vocal (2, n);

        for (int i = 0; i < n; ++i)
        {
            const double t = (double) i / rate;
            // Each burst covers 0.8 s with its end excluded: the first is loud from 2.0 s up to
            // just before 2.8 s.
            const bool singing = std::any_of (std::begin (burstTimes), std::end (burstTimes),
                                              [t] (double b) { return t >= b && t < b + 0.8; });
            const auto s = (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * t);

            for (int ch = 0; ch < 2; ++ch)
            {
                pad.setSample (ch, i, 0.01f * s);
                // Between bursts the vocal is 1000 times (60 dB) quieter but not digital silence.
                vocal.setSample (ch, i, singing ? 0.5f * s : 0.0005f * s);
            }
        }

        ProjectFolder song;
        EXPECT_TRUE (songFolder::create (karaokeFolder(), name, song).wasOk());
        const auto backing = temp.getChildFile ("stems/" + name + " (backing).wav");
        const auto vocals = temp.getChildFile ("stems/" + name + " (vocals).wav");
        backing.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeWav (backing, pad, rate));
        EXPECT_TRUE (writeWav (vocals, vocal, rate));

        {
            auto s = openSession (*engine, song);
            EXPECT_GE (s->setUpKaraoke (backing, vocals, name), 0);
            EXPECT_TRUE (s->save());
        }

        // The null line ending leaves the text's own LF or CRLF as given.
        if (lrc.has_value())
            EXPECT_TRUE (lrcOf (song.folder).replaceWithText (*lrc, false, false, nullptr));

        return song.folder;
    }

    static juce::File lrcOf (const juce::File& song)     { return song.getChildFile ("Lyrics.lrc"); }

    /** Opens the song and waits for its lookup to be delivered. */
    void openAndLookUp (const juce::File& song, int timeoutMilliseconds = 60000)
    {
        view->openSong (song);
        ASSERT_EQ (inside().page(), 2) << inside().notice();
        // Times out if holdAnswers keeps the lookup waiting. A failed ASSERT leaves only this
        // helper, and the calling test runs on.
        ASSERT_TRUE (pumpUntil ([this] { return inside().pendingJobs() == 0; }, timeoutMilliseconds));
    }

    void expectLinesOnTheBursts (const std::vector<LyricLine>& lines)
    {
        // Fatal, because the loop indexes burstTimes by line and would read past its end if there
        // were more lines.
        ASSERT_EQ (lines.size(), std::size (burstTimes));

        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_NEAR (lines[i].time, burstTimes[i], 0.02) << lines[i].text;
    }
};
} // namespace qm::test
