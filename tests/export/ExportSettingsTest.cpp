/*
 * Pins the values an export starts from and the small helpers that shape its names and audio. The
 * first two tests compare presets, default paths and cleaned names with literal text, so a change
 * of wording or order shows up here. The other two build buffers whose samples make the result
 * easy to work out, let the shaping functions change them in place, and check single samples or
 * the new length.
 */
#include <gtest/gtest.h>

#include "export/ExportNames.h"
#include "export/ExportPreset.h"
#include "export/ExportShaping.h"

using namespace qm;

TEST (ExportSettings, PresetsAndDefaults)
{
    struct Row
    {
        const char* name;
        const char* description;
        ExportFormat format;
        bool normalise;
    };

    // Listed in the order `exportPresets` returns them, since the rows are matched by index.
    const Row rows[] = {
        { "For video and Instagram", "WAV, 48 kHz, 24-bit, at -14 LUFS: drop it into your video editor", ExportFormat::wav, true },
        { "To send to people", "MP3, 320 kbps, at -14 LUFS: small enough for messages and email", ExportFormat::mp3, true },
        { "Master", "WAV, 48 kHz, 24-bit, exactly as you mixed it (no loudness change)", ExportFormat::wav, false },
        { "Lossless", "FLAC, 48 kHz, 24-bit, at -14 LUFS: full quality in a smaller file", ExportFormat::flac, true },
    };

    const auto& presets = exportPresets();
    ASSERT_EQ (presets.size(), std::size (rows));

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& p = presets[i];
        EXPECT_EQ (p.name, rows[i].name);
        EXPECT_EQ (p.description, rows[i].description);
        EXPECT_EQ (p.settings.format, rows[i].format);
        EXPECT_EQ (p.settings.normalise, rows[i].normalise);
        // These values are the same in each preset, even where the format has no use for them: the
        // WAV presets hold 320 kbps too. The presets' checked settings differ only in format and
        // `normalise`.
        EXPECT_EQ (p.settings.sampleRate, 48000.0);
        EXPECT_EQ (p.settings.bitDepth, 24);
        EXPECT_EQ (p.settings.mp3Kbps, 320);
        EXPECT_EQ (p.settings.targetLufs, -14.0);
        EXPECT_EQ (p.settings.ceilingDbtp, -1.0);
        EXPECT_FALSE (p.settings.loopRegionOnly || p.settings.stems);
        // A preset carries no destination, so whoever applies one has to supply the file.
        EXPECT_EQ (p.settings.file, juce::File());
    }

    EXPECT_EQ (exportExtension (ExportFormat::wav), ".wav");
    EXPECT_EQ (exportExtension (ExportFormat::mp3), ".mp3");
    EXPECT_EQ (exportExtension (ExportFormat::flac), ".flac");
    // A value outside the enum falls back to WAV instead of giving an empty extension.
    EXPECT_EQ (exportExtension ((ExportFormat) 7), ".wav");

    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    EXPECT_EQ (exportFolder(), music.getChildFile ("Quillmere Exports"));

    // Only the path counts, as no such song is created. The name loses its extension and its colon
    // becomes a dash.
    const auto settings = defaultExportSettings (juce::File ("/songs/Night: take 2.quillmere"));
    EXPECT_EQ (settings.file, exportFolder().getChildFile ("Night- take 2.wav"));
    EXPECT_EQ (settings.format, ExportFormat::wav);
    EXPECT_TRUE (settings.normalise);
}

TEST (ExportSettings, SafeFileNamesAndUniqueStemNames)
{
    // Characters such as / : < > ? turn into dashes, line breaks vanish, and dots and spaces at
    // both ends are cut. If nothing is left the name is "Untitled", and "con", a reserved device
    // name on Windows, gets a dash.
    const std::pair<const char*, const char*> names[] = {
        { "a/b:c", "a-b-c" },
        { "  ..hidden ", "hidden" },
        { "...", "Untitled" },
        { "", "Untitled" },
        { "line\nbreak", "linebreak" },
        { "trailing dots..", "trailing dots" },
        { "con", "con-" },
        { "Mix <final>?", "Mix -final--" },
    };

    for (const auto& [text, expected] : names)
        EXPECT_EQ (safeFileName (text), expected) << text;

    // Names that differ only in case count as equal, as many file systems treat them so. The third
    // stem gets 3 because "Vocal 2" would clash with "vocal 2".
    EXPECT_EQ (stemNames ({ "Vocal", "vocal", "Vocal" }), juce::StringArray ({ "Vocal", "vocal 2", "Vocal 3" }));
    EXPECT_EQ (stemNames ({ "Drums", "drums", "a/b" }), juce::StringArray ({ "Drums", "drums 2", "a-b" }));
    // Names are cleaned before they are compared: the first two both become "Untitled", so the
    // second takes "Untitled 2". The third then finds its own name taken and gets a further
    // number.
    EXPECT_EQ (stemNames ({ "...", "", "Untitled 2" }), juce::StringArray ({ "Untitled", "Untitled 2", "Untitled 2 2" }));
}

TEST (ExportSettings, LoopExportsFadeOutOverTenMilliseconds)
{
    // Filled with 1.0, so each sample read back is the gain itself. The fade covers the last 480
    // of 1,000 samples with gain (1000 - i) / 480: 1 at 520, 240 / 480 = 0.5 at 760 and 1 / 480 at
    // 999.
    juce::AudioBuffer<float> mix (2, 1000);
    mix.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (mix.getWritePointer (ch), 1.0f, 1000);

    exportShaping::fadeOutLoopEnd (mix, 48000.0);  // u = 480

    EXPECT_EQ (mix.getSample (0, 519), 1.0f);
    EXPECT_EQ (mix.getSample (0, 520), 1.0f);
    EXPECT_FLOAT_EQ (mix.getSample (1, 760), 0.5f);
    EXPECT_FLOAT_EQ (mix.getSample (1, 999), 1.0f / 480.0f);

    juce::AudioBuffer<float> tiny (1, 3);
    juce::FloatVectorOperations::fill (tiny.getWritePointer (0), 1.0f, 3);
    exportShaping::fadeOutLoopEnd (tiny, 48000.0);  // u is cut to the buffer
    EXPECT_FLOAT_EQ (tiny.getSample (0, 2), 1.0f / 3.0f);

    // 50 * 0.01 is half a sample, which comes out as a length of 0, so the function must not
    // divide by it.
    exportShaping::fadeOutLoopEnd (tiny, 50.0);  // u = 0: nothing
    EXPECT_FLOAT_EQ (tiny.getSample (0, 0), 1.0f);
}

TEST (ExportSettings, SongTailIsKeptOnlyWhileAudible)
{
    constexpr double rate = 1000.0;

    // Song ends at 10 s; the render runs 4 s further.
    const auto render = [] (int lastAudibleSample)
    {
        juce::AudioBuffer<float> mix (2, 14000);
        mix.clear();
        // 1e-3 is -60 dBFS, well above the -90 dBFS limit, and it sits in the right channel only,
        // so both channels have to be searched.
        if (lastAudibleSample >= 0)
            mix.setSample (1, lastAudibleSample, 1e-3f);
        mix.setSample (0, 13999, 1e-5f);  // below -90 dBFS
        return mix;
    };

    // The length is the last audible index plus one, but never below the song's 10 * 1000 = 10,000
    // samples. Sound ending at 5000, or none at all, therefore gives 10,000.
    const std::pair<int, int> cases[] = { { 11199, 11200 }, { 13999, 14000 }, { 5000, 10000 }, { -1, 10000 } };

    for (const auto& [lastAudible, expectedLength] : cases)
    {
        auto mix = render (lastAudible);
        exportShaping::trimTail (mix, 10.0, rate);
        EXPECT_EQ (mix.getNumSamples(), expectedLength) << lastAudible;
    }

    juce::AudioBuffer<float> empty (2, 0);
    exportShaping::trimTail (empty, 0.0, rate);
    // An empty render still becomes one silent sample, so later steps don't get a buffer of length
    // 0.
    EXPECT_EQ (empty.getNumSamples(), 1);
    EXPECT_EQ (empty.getSample (0, 0), 0.0f);

    // The shorter length wins, whichever argument it is, with 1 as the least.
    EXPECT_EQ (exportShaping::matchedLength (500, 100), 100);
    EXPECT_EQ (exportShaping::matchedLength (100, 300), 100);
    EXPECT_EQ (exportShaping::matchedLength (500, 0), 1);
}
