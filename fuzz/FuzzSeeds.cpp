// Fuzzing only: writes the seed corpus of every harness, each seed made by the program's own
// writers where it has one. Usage: qm_fuzz_seeds <folder> (one sub-folder per harness).
#include "audio/TakeRepair.h"
#include "drums/DrumStyleLibrary.h"
#include "engine/core/Engine.h"
#include "engine/core/EngineBehaviour.h"
#include "engine/core/IDs.h"
#include "engine/core/SafePropertiesFile.h"
#include "engine/core/XmlWriter.h"
#include "engine/model/Edit.h"
#include "engine/plugins/OutOfProcessScanner.h"
#include "export/AudioFileWriting.h"
#include "fuzz/DamagedAudio.h"
#include "prep/Lrc.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    juce::File root;
    int written = 0;

    void seed (const juce::String& harness, const juce::String& name, const void* data, size_t size)
    {
        auto folder = root.getChildFile (harness);
        folder.createDirectory();

        if (! folder.getChildFile (name).replaceWithData (data, size))
            throw std::runtime_error ("can't write " + folder.getChildFile (name).getFullPathName().toStdString());

        ++written;
    }

    void seed (const juce::String& harness, const juce::String& name, const juce::String& text)
    {
        seed (harness, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    void seedFile (const juce::String& harness, const juce::String& name, const juce::File& file)
    {
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes) || bytes.isEmpty())
            throw std::runtime_error ("no seed from " + file.getFullPathName().toStdString());

        seed (harness, name, bytes.getData(), bytes.getSize());
    }

    juce::AudioBuffer<float> tone (int channels, int frames, double rate)
    {
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (ch, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (ch + 1) * i / rate));

        return buffer;
    }

    juce::File writeWith (juce::AudioFormat& format, const juce::File& file, int channels, int frames, double rate, int bits)
    {
        file.deleteFile();
        const auto buffer = tone (channels, frames, rate);

        if (auto out = file.createOutputStream())
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), rate, (unsigned) channels, bits, {}, 0));

            if (writer != nullptr)
            {
                out.release();
                writer->writeFromAudioSampleBuffer (buffer, 0, frames);
            }
        }

        return file;
    }

    void mediaSeeds (const juce::File& scratch)
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;

        for (const auto& [channels, bits] : { std::pair { 1, 16 }, std::pair { 2, 24 }, std::pair { 2, 32 } })
        {
            const auto tag = juce::String (channels) + "ch" + juce::String (bits);
            seedFile ("media_wav", tag + ".wav", writeWith (wav, scratch.getChildFile ("s.wav"), channels, 2000, 44100.0, bits));
            seedFile ("media_aiff", tag + ".aiff", writeWith (aiff, scratch.getChildFile ("s.aiff"), channels, 2000, 48000.0, juce::jmin (bits, 24)));

            if (bits <= 24)
                seedFile ("media_flac", tag + ".flac", writeWith (flac, scratch.getChildFile ("s.flac"), channels, 5000, 44100.0, bits));
        }

        // A six-channel WAV is written with a channel mask.
        seedFile ("media_wav", "6ch.wav", writeWith (wav, scratch.getChildFile ("m.wav"), 6, 500, 48000.0, 16));
        seedFile ("media_ogg", "2ch.ogg", writeWith (ogg, scratch.getChildFile ("s.ogg"), 2, 8000, 44100.0, 16));
        seedFile ("media_ogg", "1ch.ogg", writeWith (ogg, scratch.getChildFile ("m.ogg"), 1, 8000, 44100.0, 16));

        juce::String message;
        const auto mp3 = scratch.getChildFile ("s.mp3");

        for (const auto rate : { 44100.0, 32000.0 })
            if (qm::writeMp3 (tone (2, 6000, rate), rate, 128, mp3, message))
                seedFile ("media_mp3", juce::String ((int) rate) + ".mp3", mp3);

        // M4A by FFmpeg's command line, the only writer of it here.
        const auto source = writeWith (wav, scratch.getChildFile ("src.wav"), 2, 8000, 44100.0, 16);
        const auto m4a = scratch.getChildFile ("s.m4a");
        juce::ChildProcess ffmpeg;

        if (ffmpeg.start (juce::StringArray { "ffmpeg", "-v", "quiet", "-y", "-i", source.getFullPathName(), "-c:a", "aac",
                                              "-b:a", "64k", m4a.getFullPathName() }))
            ffmpeg.waitForProcessToFinish (60000);

        if (m4a.existsAsFile())
            seedFile ("media_m4a", "aac.m4a", m4a);

        seedFile ("media_m4a", "wav-named-m4a", source);

        // A take as a crash leaves it: sizes from when recording began.
        auto take = writeWith (wav, scratch.getChildFile ("take.wav"), 1, 3000, 48000.0, 24);
        seedFile ("take_repair", "whole.wav", take);
        {
            juce::FileOutputStream out (take);
            out.setPosition (4);
            out.writeInt (36);
            out.setPosition (40);
            out.writeInt (0);
        }
        seedFile ("take_repair", "crashed.wav", take);
        seedFile ("library", "backing.wav", writeWith (wav, scratch.getChildFile ("b.wav"), 2, 2000, 44100.0, 16));
        seedFile ("drum_kit", "kick.wav", writeWith (wav, scratch.getChildFile ("k.wav"), 1, 2000, 44100.0, 24));
        seedFile ("drum_kit", "kick.flac", writeWith (flac, scratch.getChildFile ("k.flac"), 1, 2000, 44100.0, 16));
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** Inputs that once crashed or stalled a reader, made again here so every smoke run replays them. */
    void regressionSeeds (const juce::File& scratch)
    {
        juce::FlacAudioFormat flac;
        juce::AiffAudioFormat aiff;

        // A mono FLAC whose STREAMINFO says stereo (channels - 1 in bits 1 to 3 of byte 20): a seek
        // into the middle of a frame hands JUCE's reader one channel pointer and leaves the other
        // unset, which it followed.
        {
            auto bytes = bytesOf (writeWith (flac, scratch.getChildFile ("mono.flac"), 1, 9000, 44100.0, 16));
            auto* data = static_cast<juce::uint8*> (bytes.getData());
            data[20] = (juce::uint8) ((data[20] & ~0x0e) | (1 << 1));
            seed ("media_flac", "regression-mono-frames-said-stereo.flac", bytes.getData(), bytes.getSize());
        }

        // A FLAC claiming 2^36 - 1 frames, the most its 36-bit total can say, over a few thousand.
        {
            auto bytes = bytesOf (writeWith (flac, scratch.getChildFile ("long.flac"), 2, 4000, 44100.0, 16));
            auto* data = static_cast<juce::uint8*> (bytes.getData());
            data[21] |= 0x0f;
            std::fill (data + 22, data + 26, (juce::uint8) 0xff);
            seed ("media_flac", "regression-claims-2^36-frames.flac", bytes.getData(), bytes.getSize());
        }

        // An AIFF with thousands of ten-byte marker chunks, each counting 65535 markers it doesn't
        // hold: JUCE's reader read every one of them past the chunk's end, for minutes.
        {
            const auto bytes = qm::damaged::aiffWithMarkerChunks (bytesOf (writeWith (aiff, scratch.getChildFile ("marks.aiff"), 1, 500, 44100.0, 16)), 4000);
            seed ("media_aiff", "regression-many-marker-chunks.aiff", bytes.getData(), bytes.getSize());
        }

        // WAVs whose XML chunks JUCE's reader handed to its parser: one claiming a gigabyte over six
        // bytes, thirty thousand nested elements (stack overflow), a damaged declaration (a loop for
        // good).
        juce::WavAudioFormat wav;

        {
            const auto wavBytes = bytesOf (writeWith (wav, scratch.getChildFile ("xml.wav"), 1, 500, 44100.0, 16));
            juce::MemoryOutputStream nested;

            for (int i = 0; i < 30000; ++i)
                nested << "<a>";

            const struct { const char* name; const char* type; juce::MemoryBlock body; juce::uint32 claimed; } chunks[] = {
                { "claims-a-gigabyte", "iXML", juce::MemoryBlock ("<=<\xff\xff\xff", 6), 1u << 30 },
                { "nested-ixml", "iXML", nested.getMemoryBlock(), (juce::uint32) nested.getDataSize() },
                { "nested-axml", "axml", nested.getMemoryBlock(), (juce::uint32) nested.getDataSize() },
                { "endless-declaration", "iXML", juce::MemoryBlock ("<?\?><R><?\xff?>", 12), 12 },
            };

            for (const auto& c : chunks)
            {
                const auto bytes = qm::damaged::wavWithChunk (wavBytes, c.type, c.body, c.claimed);
                seed ("media_wav", juce::String ("regression-xml-") + c.name + ".wav", bytes.getData(), bytes.getSize());
            }
        }

        // An Ogg Vorbis file whose last page claims hours over a fraction of a second, and a WAV cut
        // short: lengths believed past what the files hold.
        {
            juce::OggVorbisAudioFormat ogg;
            const auto lying = qm::damaged::oggWithLastGranule (bytesOf (writeWith (ogg, scratch.getChildFile ("lying.ogg"), 2, 8000, 44100.0, 16)),
                                                                (juce::int64) 5 * 3600 * 44100);
            seed ("media_ogg", "regression-claims-hours.ogg", lying.getData(), lying.getSize());

            auto cut = bytesOf (writeWith (wav, scratch.getChildFile ("cut.wav"), 2, 4000, 44100.0, 16));
            cut.setSize (cut.getSize() / 2);
            seed ("media_wav", "regression-cut-short.wav", cut.getData(), cut.getSize());
        }
    }

    /** Files whose sizes lied to the readers: RF64 data sizes that JUCE's reader takes as negative or
        that overflow its sum, a WAV whose title follows an artist of odd length, MP3s cut short. */
    void lyingSizeSeeds (const juce::File& scratch)
    {
        for (const auto& [name, bytes] : qm::damaged::rf64sWithLyingDataSizes (500))
            seed ("media_wav", "regression-rf64-data-size-" + name.replace (" ", "-") + ".wav", bytes.getData(), bytes.getSize());

        juce::WavAudioFormat wav;
        const auto list = qm::damaged::infoList ({ { "IART", "Ada Rook" }, { "INAM", "Blue Lantern" } });
        const auto tagged = qm::damaged::wavWithChunk (bytesOf (writeWith (wav, scratch.getChildFile ("info.wav"), 2, 500, 44100.0, 16)),
                                                       "LIST", list, (juce::uint32) list.getSize());
        seed ("media_wav", "odd-artist-then-title.wav", tagged.getData(), tagged.getSize());

        // Half of a constant bit rate's file (an Info header), half of a variable one's (a Xing
        // header), and the first with an APE tag put back after the cut.
        const auto mp3 = scratch.getChildFile ("whole.mp3");
        const auto source = writeWith (wav, scratch.getChildFile ("tone.wav"), 2, 44100, 44100.0, 16);
        juce::String message;
        juce::ChildProcess ffmpeg;
        const auto half = [] (juce::MemoryBlock bytes) { bytes.setSize (bytes.getSize() / 2); return bytes; };

        if (qm::writeMp3 (tone (2, 44100, 44100.0), 44100.0, 128, mp3, message))
        {
            const auto cut = half (bytesOf (mp3));
            const auto apeAfter = qm::damaged::mp3WithApeTag (cut, 4096);
            seed ("media_mp3", "regression-cut-cbr.mp3", cut.getData(), cut.getSize());
            seed ("media_mp3", "regression-cut-then-ape-tag.mp3", apeAfter.getData(), apeAfter.getSize());
        }

        if (mp3.deleteFile() && ffmpeg.start (juce::StringArray { "ffmpeg", "-v", "quiet", "-y", "-i", source.getFullPathName(), "-c:a", "libmp3lame",
                                                                  "-q:a", "2", mp3.getFullPathName() }))
            ffmpeg.waitForProcessToFinish (60000);

        if (mp3.existsAsFile())
        {
            const auto cut = half (bytesOf (mp3));
            seed ("media_mp3", "regression-cut-vbr.mp3", cut.getData(), cut.getSize());
        }
    }

    /** Inputs a long run found, as files in regressions/<harness>/. */
    void foundSeeds()
    {
        const juce::File found (QM_FUZZ_REGRESSIONS);

        for (const auto& entry : juce::RangedDirectoryIterator (found, true, "*", juce::File::findFiles))
            seedFile (entry.getFile().getParentDirectory().getFileName(), "regression-" + entry.getFile().getFileName(), entry.getFile());
    }

    void documentSeeds (const juce::File& scratch)
    {
        // A song as the engine saves it.
        qm::eng::Engine::Options engineOptions;
        engineOptions.storageFolder = scratch.getChildFile ("Engine");
        engineOptions.useDefaultDeviceTypes = false;
        qm::eng::Engine engine ("QuillmereFuzzSeeds", nullptr, std::make_unique<qm::eng::EngineBehaviour>(), engineOptions);
        {
            auto state = qm::eng::createEmptyEditState (engine);
            const auto file = scratch.getChildFile ("Song/Song.quillmereedit");
            qm::eng::Edit::Options options { engine, state, qm::eng::ProjectItemID::fromProperty (state, qm::eng::IDs::projectID) };
            options.editFileRetriever = [file] { return file; };
            options.filePathResolver = [file] (const juce::String& path) { return file.getSiblingFile (path); };
            options.numAudioTracks = 2;
            qm::eng::Edit edit (options);
            seed ("song_file", "two-tracks.xml", edit.state.toXmlString());
        }
        seed ("song_file", "processing-instruction.xml", "<?xml version=\"1.0\"?><!DOCTYPE EDIT [ <?x </TRACK> ?> ]><EDIT><?y ?><TRACK/></EDIT>");

        // Settings as the settings file writes them, values that are XML included.
        {
            const auto file = scratch.getChildFile ("Settings/Quillmere.settings");
            juce::PropertiesFile::Options options;
            qm::eng::SafePropertiesFile settings (file, options);
            settings.setValue ("setupSeen", true);
            settings.setValue ("device", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:0\"/>");
            settings.setValue ("recent", "/music/a.wav\n/music/b.mp3");
            settings.save();
            seedFile ("settings_file", "settings.xml", file);
        }

        // The plug-in list as the plug-in manager stores it, and a scan worker's answer.
        juce::PluginDescription description;
        description.name = "Gain";
        description.pluginFormatName = "VST3";
        description.category = "Fx";
        description.manufacturerName = "Maker";
        description.version = "1.0.0";
        description.fileOrIdentifier = "/usr/lib/vst3/Gain.vst3";
        description.uniqueId = 0x1234;
        description.numInputChannels = 2;
        description.numOutputChannels = 2;

        juce::KnownPluginList list;
        list.addType (description);
        list.addToBlacklist ("/usr/lib/vst3/Crash.vst3");
        seed ("plugin_catalogue", "one.xml", qm::eng::XmlWriter::toSingleLine (*list.createXml()));

        juce::XmlElement answer ("FOUND");
        answer.setAttribute ("id", 3);
        answer.addChildElement (description.createXml().release());
        const auto message = qm::eng::OutOfProcessScanner::messageFor (answer);
        seed ("scan_answer", "found.xml", message.getData(), message.getSize());
    }

    void textSeeds()
    {
        seed ("lrc", "song.lrc", qm::lyrics::toLrc ({ { 1.0, "One" }, { 2.5, "Two" }, { 4.0, {} } }));
        seed ("lrc", "tags.lrc", "[ar:Someone]\n[offset:+250]\n[00:01.00][00:05.00]Again\n[01:02.345]Last\n");

        seed ("lyrics_answer", "two.json", R"([{ "id": 1, "trackName": "Song", "artistName": "Someone", "duration": 201.5,
            "syncedLyrics": "[00:01.00]One", "plainLyrics": "One", "instrumental": false },
            { "trackName": "Other", "duration": 99, "syncedLyrics": null, "plainLyrics": "Two" }])");
        seed ("lyrics_answer", "escapes.json", "[{\"plainLyrics\": \"\\u00e9\\ud83d\\ude00\\n\", \"duration\": 1e3}]");

        seed ("downloader_output", "run.txt", "[youtube] abc: Downloading webpage\n[download]  42.3% of 3.21MiB at 1.00MiB/s ETA 00:02\n"
                                              "[download] 100% of 3.21MiB\nQUILLMERE_FILE:/music/Song.m4a\nERROR: no\n");

        for (const auto& style : qm::drums::allStyles())
            seed ("drum_pattern", style.id.isNotEmpty() ? style.id : juce::String (written),
                  qm::drums::patternForStyle (style, 2, 4, 4).toText());

        seed ("drum_kit", "name", "Kick 01");
        seed ("model_check", "list.txt", juce::String::repeatedString ("0", 64) + "  model.onnx\n"
                                             + juce::String::repeatedString ("a", 64) + " *other.bin\n");
        seed ("song_link", "watch", "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42");
        seed ("song_link", "short", "youtu.be/dQw4w9WgXcQ");
    }

    void bundleSeeds()
    {
        // This program's own code file (ELF), and a universal Mach-O header of two slices.
        juce::MemoryBlock own;
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).createInputStream()->readIntoMemoryBlock (own, 4096);
        seed ("bundle_architecture", "elf", own.getData(), own.getSize());

        juce::MemoryOutputStream fat;
        fat.writeIntBigEndian ((int) 0xcafebabe);
        fat.writeIntBigEndian (2);

        for (const auto cpu : { 0x01000007, 0x0100000c })
            for (const auto field : { cpu, 3, 4096, 64, 12 })
                fat.writeIntBigEndian (field);

        seed ("bundle_architecture", "fat", fat.getData(), fat.getDataSize());
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto scratch = root.getChildFile (".scratch");
    scratch.createDirectory();

    try
    {
        mediaSeeds (scratch);
        regressionSeeds (scratch);
        lyingSizeSeeds (scratch);
        foundSeeds();
        documentSeeds (scratch);
        textSeeds();
        bundleSeeds();
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }

    scratch.deleteRecursively();
    std::printf ("%d seeds in %s\n", written, root.getFullPathName().toRawUTF8());
    return 0;
}
