#pragma once

#include <juce_core/juce_core.h>
#include <map>

namespace qm
{
    /** One style of the built-in library: one-bar step strings for a 4-beat bar, a 3-beat bar and a
        6/8 bar, each as groove, variation and fill. Built once and never changed. */
    struct DrumStyle
    {
        /** Lane index -> step string ("X" 124, "x" 100, "o" 72, "g" 44, anything else no hit). */
        using LaneSteps = std::map<int, juce::String>;

        struct Sections
        {
            LaneSteps groove, variation, fill;
        };

        juce::String id;            /**< lower-case key for drags and drums::findStyle */
        juce::String name;          /**< display name; also the name of a clip made from the style */
        juce::String description;
        int bpm = 120;              /**< suggested tempo */
        float swing = 0.0f;         /**< not copied into compound (x/8) patterns */
        bool swingEighths = false;
        float humanize = 0.0f;
        Sections fourBeat;          /**< 4 beats x 4 steps */
        Sections threeBeat;         /**< 3 beats x 4 steps */
        Sections compound;          /**< 6 beats x 2 steps, beat unit 8 */
    };
}
