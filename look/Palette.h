#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qm::palette
{
/** The program's colours; every view paints with these names. */
extern const juce::Colour base;        /**< window background, darkest */
extern const juce::Colour panel;       /**< panels, lists, alert windows */
extern const juce::Colour raised;      /**< buttons, combo boxes, menus */
extern const juce::Colour raisedHover; /**< hovered controls, tooltips, banner, knob bodies, slider tracks */
extern const juce::Colour well;        /**< sunken fields */
extern const juce::Colour lineSoft;    /**< soft outlines and separators */
extern const juce::Colour line;        /**< stronger lines */
extern const juce::Colour grid;        /**< timeline grid lines */
extern const juce::Colour text;
extern const juce::Colour dim;         /**< secondary text */
extern const juce::Colour faint;       /**< disabled and hint text, arrows, menu headers */
extern const juce::Colour accent;
extern const juce::Colour ink;         /**< dark icon colour on white buttons */
extern const juce::Colour pink;        /**< second accent */
extern const juce::Colour record;      /**< record, clipping and delete red */
extern const juce::Colour solo;
extern const juce::Colour mute;
extern const juce::Colour ok;
extern const juce::Colour meterLow;    /**< level meter below -12 dB */
extern const juce::Colour meterMid;    /**< -12 dB to -3 dB */
extern const juce::Colour meterHot;    /**< above -3 dB */
extern const juce::Colour fader;       /**< slider thumbs and fader caps */
extern const juce::Colour teal;
extern const juce::Colour amber;

extern const juce::Colour background;  /**< = base */
extern const juce::Colour panelRaised; /**< = raised */
extern const juce::Colour outline;     /**< = lineSoft */
extern const juce::Colour textDim;     /**< = dim */
} // namespace qm::palette
