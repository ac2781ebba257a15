/*
 * Checks that out-of-range and non-finite numbers in a song file are replaced by usable ones on
 * loading. One song is saved; each case then changes a single attribute in a fresh parse of that
 * text, loads the result and compares the value read through the model with the expected one. A
 * second of audio is rendered each time too, so a value that turned the output into NaN or
 * infinity would show. At the end a few setters are given non-finite values directly.
 */
#include "tests/engine/PlaybackTestKit.h"

#include "engine/core/Decibels.h"
#include "engine/core/ValueRules.h"
#include "engine/model/MidiClip.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TransportControl.h"

namespace qm::eng::test
{

namespace
{
    // Searches depth first in document order, starting with the root itself; an empty type matches
    // on the tag alone. The result points into the tree of root, so it lives only as long as that
    // tree, and null means that nothing matched.
    juce::XmlElement* findElement (juce::XmlElement& root, const juce::String& tag, const juce::String& type)
    {
        if (root.getTagName() == tag && (type.isEmpty() || root.getStringAttribute ("type") == type))
            return &root;

        for (auto* child : root.getChildIterator())
            if (auto* found = findElement (*child, tag, type))
                return found;

        return nullptr;
    }
}

TEST_F (PlaybackTest, DocumentValuesGoThroughTheSettersRangeRules)
{
    auto songFile = temp.getChildFile ("Song/Song.quillmereedit");
    edit = makeEdit ({}, songFile);
    // The lookups below rely on this layout: track 0 holds the wave clip and the send, track 1 the
    // return and track 2 the MIDI clip.
    auto vocal = addTrack();
    vocal->insertWaveClip ("Take", writeFixture ("take", 2.0), { { 0.0, 1.0 }, 0.25 }, false);
    // Index -1 appends, which is why the send can be found below as the last plug-in of its track.
    vocal->pluginList.insertPlugin (AuxSendPlugin::create(), -1);
    addTrack()->pluginList.insertPlugin (AuxReturnPlugin::create(), 0);
    auto midi = addTrack()->insertMIDIClip ("Beat", { 0.0, 1.0 });
    midi->getSequence().addNote (36, 0.5, 0.25, 100, 0, nullptr);
    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (songFile, false));
    // Kept as text and parsed again for each case, so that changes do not add up from one case to
    // the next.
    const auto original = songFile.loadFileAsString();

    // These functions look their object up in the edit they are given. The edit is replaced for
    // every case, so a pointer kept from an earlier one would dangle.
    auto firstVolume = [] (Edit& e) { return e.getMasterVolumePlugin(); };   // the first in the document
    auto firstClip = [] (Edit& e) { return dynamic_cast<AudioClipBase*> (getAudioTracks (e)[0]->getClips()[0].get()); };
    auto send = [] (Edit& e) { return dynamic_cast<AuxSendPlugin*> (getAudioTracks (e)[0]->pluginList.getPlugins().getLast().get()); };
    auto ret = [] (Edit& e) { return dynamic_cast<AuxReturnPlugin*> (getAudioTracks (e)[1]->pluginList[0]); };
    auto note = [] (Edit& e) { return dynamic_cast<MidiClip*> (getAudioTracks (e)[2]->getClips()[0].get())->getSequence().getNotes()[0]; };
    // A volume that is not a finite number falls back to 0 dB, expressed here as the fader
    // position that getSliderPos returns.
    const auto defaultFader = decibelsToVolumeFaderPosition (0.0f);

    struct Case
    {
        const char* tag;
        const char* type;
        const char* attribute;
        const char* value;
        // Returns double, so that float, integer and double properties can share one comparison.
        std::function<double (Edit&)> read;
        double expected;
    };

    // Finite numbers beyond a limit mostly go to that limit: a clip gain of 1e9 becomes 24. NaN
    // and infinity fall back to a default instead, so a volume of 1e30 gives 1.0 but inf gives the
    // 0 dB position. The time signature is different: its denominator 0 becomes 4 and not the
    // smallest allowed value.
    const Case cases[] = {
        { "PLUGIN", "volume", "volume", "1e30",   [&] (Edit& e) { return firstVolume (e)->getSliderPos(); }, 1.0 },
        { "PLUGIN", "volume", "volume", "inf",    [&] (Edit& e) { return firstVolume (e)->getSliderPos(); }, defaultFader },
        { "PLUGIN", "volume", "volume", "nan",    [&] (Edit& e) { return firstVolume (e)->getSliderPos(); }, defaultFader },
        { "PLUGIN", "volume", "pan", "nan",       [&] (Edit& e) { return firstVolume (e)->getPan(); }, 0.0 },
        { "PLUGIN", "volume", "pan", "1e9",       [&] (Edit& e) { return firstVolume (e)->getPan(); }, 1.0 },
        { "PLUGIN", "auxsend", "gainDb", "nan",   [&] (Edit& e) { return send (e)->getGainDb(); }, 0.0 },
        { "PLUGIN", "auxsend", "gainDb", "-1e30", [&] (Edit& e) { return send (e)->getGainDb(); }, -100.0 },
        { "PLUGIN", "auxsend", "busNumber", "2000000000", [&] (Edit& e) { return send (e)->getBusNumber(); }, Edit::maxNumAuxBuses - 1 },
        { "PLUGIN", "auxreturn", "busNumber", "2000000000", [&] (Edit& e) { return ret (e)->getBusNumber(); }, Edit::maxNumAuxBuses - 1 },
        { "PLUGIN", "auxreturn", "busNumber", "-7", [&] (Edit& e) { return ret (e)->getBusNumber(); }, 0 },
        { "AUDIOCLIP", "", "gainDb", "inf",       [&] (Edit& e) { return firstClip (e)->getGainDB(); }, 0.0 },
        { "AUDIOCLIP", "", "gainDb", "1e9",       [&] (Edit& e) { return firstClip (e)->getGainDB(); }, 24.0 },
        { "AUDIOCLIP", "", "fadeIn", "nan",       [&] (Edit& e) { return firstClip (e)->getFadeIn(); }, 0.0 },
        { "AUDIOCLIP", "", "start", "inf",        [&] (Edit& e) { return firstClip (e)->getPosition().getStart(); }, 0.0 },
        { "AUDIOCLIP", "", "start", "-3",         [&] (Edit& e) { return firstClip (e)->getPosition().getStart(); }, 0.0 },
        { "AUDIOCLIP", "", "length", "1e300",     [&] (Edit& e) { return firstClip (e)->getPosition().getLength(); }, valueRules::maximumTime },
        { "AUDIOCLIP", "", "offset", "nan",       [&] (Edit& e) { return firstClip (e)->getPosition().getOffset(); }, 0.0 },
        { "AUDIOCLIP", "", "offset", "-inf",      [&] (Edit& e) { return firstClip (e)->getPosition().getOffset(); }, 0.0 },
        { "TEMPO", "", "bpm", "0",                [&] (Edit& e) { return e.getTempoSequence().getTempo (0)->getBpm(); }, 1.0 },
        { "TEMPO", "", "bpm", "nan",              [&] (Edit& e) { return e.getTempoSequence().getTempo (0)->getBpm(); }, 120.0 },
        { "TEMPO", "", "bpm", "inf",              [&] (Edit& e) { return e.getTempoSequence().getTempo (0)->getBpm(); }, 120.0 },
        { "TIMESIG", "", "denominator", "0",      [&] (Edit& e) { return e.getTempoSequence().getTimeSig (0)->getDenominator(); }, 4.0 },
        { "TRANSPORT", "", "position", "nan",     [&] (Edit& e) { return e.getTransport().getPosition(); }, 0.0 },
        { "TRANSPORT", "", "loopEnd", "inf",      [&] (Edit& e) { return e.getTransport().getLoopRange().getEnd(); }, 0.0 },
        { "NOTE", "", "b", "nan",                 [&] (Edit& e) { return note (e)->getStartBeat(); }, 0.0 },
        { "NOTE", "", "l", "inf",                 [&] (Edit& e) { return note (e)->getLengthBeats(); }, 0.0 },
        { "NOTE", "", "v", "1000",                [&] (Edit& e) { return note (e)->getVelocity(); }, 127.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tag) + " " + c.type + " " + c.attribute + "=" + c.value);
        auto xml = juce::parseXML (original);
        ASSERT_NE (xml, nullptr);
        // Only the first match in document order is changed, so the read function of a case has to
        // look at that same element.
        auto* element = findElement (*xml, c.tag, c.type);
        ASSERT_NE (element, nullptr);
        element->setAttribute (c.attribute, c.value);
        auto crafted = temp.getChildFile ("Crafted/Song.quillmereedit");
        ASSERT_TRUE (crafted.getParentDirectory().createDirectory());
        ASSERT_TRUE (crafted.replaceWithText (xml->toString()));

        // Destroys the old edit first; the assignment alone would build the new one while the old
        // one still existed.
        edit.reset();
        edit = makeEdit (loadEditFromFile (*engine, crafted), crafted);
        EXPECT_DOUBLE_EQ (c.read (*edit), c.expected);

        auto rendered = render (0.0, 1.0);
        // One second at 48 kHz is 48000 samples, even in the case where the clip's length is cut
        // down from 1e300.
        ASSERT_EQ (rendered.getNumSamples(), 48000);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < rendered.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (rendered.getSample (ch, i))) << "sample " << i;
    }

    // The setters follow the same rules.
    firstClip (*edit)->setGainDB (std::numeric_limits<float>::quiet_NaN());
    // The fallbacks match the table: 0 dB for the gain, 120 bpm for the tempo and 0 for pan and
    // start. Infinite pan gives the centre, not the limit of 1 that a large finite number gets.
    EXPECT_EQ (firstClip (*edit)->getGainDB(), 0.0f);
    edit->getTempoSequence().getTempo (0)->setBpm (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (edit->getTempoSequence().getTempo (0)->getBpm(), 120.0);
    firstVolume (*edit)->setPan (std::numeric_limits<float>::infinity());
    EXPECT_EQ (firstVolume (*edit)->getPan(), 0.0f);
    firstClip (*edit)->setStart (std::numeric_limits<double>::infinity(), false, true);
    EXPECT_EQ (firstClip (*edit)->getPosition().getStart(), 0.0);
}

} // namespace qm::eng::test
