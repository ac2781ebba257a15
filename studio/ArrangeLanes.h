#pragma once

#include "song/UndoGesture.h"
#include "studio/ArrangeView.h"

#include <map>

namespace qm
{
namespace eng
{
class AudioClipBase;
class AudioTrack;
class SmartThumbnail;
class WaveAudioClip;
}

/** The scrolling content of the arrange view: an 84 px lane per track (the headers sit in its left
    240 px column), and under the last lane a strip that adds a track. Turns mouse gestures into
    Session and Selection operations: every drag on a clip is one named undo step that Escape takes
    back. Draws the clips with their waveforms, kept in a cache of thumbnails per clip and file.
    Reads and writes the arrange view's time axis. Message thread only. */
class ArrangeView::Lanes : public juce::Component
{
public:
    /** What a point on a clip means. */
    enum class ClipZone
    {
        none = 0,
        move = 1,
        body = 2,
        leftEdge = 3,
        rightEdge = 4,
        fadeIn = 5,
        fadeOut = 6
    };

    struct Hit
    {
        eng::Clip* clip = nullptr;
        ClipZone zone = ClipZone::none;
    };

    /** A file on its way into the song, drawn where its clip will be. */
    struct Importing
    {
        int lane = 0;               // its track's; one past the tracks for a file that brings its own
        double start = 0.0;
        double seconds = -1.0;      // negative until known: a short box
        float progress = 0.0f;
        juce::String name;
        juce::Colour colour;

        bool operator== (const Importing&) const = default;
    };

    Lanes (Session&, Selection&, TimeAxis&);
    ~Lanes() override;

    /** The files on their way in; repaints when they changed. */
    void setImporting (std::vector<Importing>);
    const std::vector<Importing>& getImporting() const noexcept     { return importing; }
    /** The tracks' lanes and those of files bringing their own tracks. */
    int laneCount() const;

    std::function<void()> onAddTrack;
    std::function<void (eng::Clip*, int track, double time)> onContextMenu;
    std::function<void()> onViewChanged;

    Hit clipAt (juce::Point<int>) const;
    /** The strip under the last lane that adds a track; empty without tracks. */
    juce::Rectangle<int> addStripBounds() const;

    void paintWaveClip (juce::Graphics&, eng::WaveAudioClip&, juce::Colour trackColour, juce::Rectangle<int> area);
    void paintDrumClip (juce::Graphics&, eng::Clip&, juce::Colour trackColour, juce::Rectangle<int> area);
    void paintLiveRecording (juce::Graphics&, eng::AudioTrack&, juce::Rectangle<int> area);
    /** The clip's cached waveform, made on first use; null when its file is no readable audio file. */
    eng::SmartThumbnail* thumbnailFor (eng::AudioClipBase&);
    /** Drops the waveforms of clips that no longer exist. */
    void pruneThumbnails();
    /** The fade's width in pixels; 0 for a clip without fades. */
    int fadeWidth (const eng::Clip&, bool fadeIn) const;
    /** The cache's keys: clip id, "|", the file's full path. */
    juce::StringArray thumbnailKeys() const;

    /** Ends a clip drag whose mouse-up never came (a modal window took the mouse). */
    void endStrayDrag();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;

private:
    struct RangeDrag
    {
        eng::EditItemID clip;
        int track = -1;
        double anchor = 0.0;
    };

    struct ClipDrag
    {
        eng::EditItemID clip;
        ClipZone zone = ClipZone::none;
        double startAtDown = 0.0;
    };

    Session& session;
    Selection& selection;
    TimeAxis& axis;
    UndoGesture gesture { session };
    RangeDrag rangeDrag;
    ClipDrag clipDrag;
    eng::EditItemID hoveredClip;
    bool hoverAddStrip = false, seeking = false;
    std::map<juce::String, std::unique_ptr<eng::SmartThumbnail>> thumbnails;
    std::vector<Importing> importing;

    double timeAt (int x) const     { return axis.timeAt (x - headerWidth); }
    int xOf (double t) const        { return headerWidth + axis.pixelOf (t); }
    void zoomAround (int x, double newPixelsPerSecond);
    void dragClip (const juce::MouseEvent&);
    void paintGrid (juce::Graphics&, int clipAreaWidth);
    void paintAddStrip (juce::Graphics&);
    void paintImporting (juce::Graphics&, const Importing&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lanes)
};

/** A clip's box: body, title strip, outline (white when selected) and title. */
void paintClipBox (juce::Graphics&, juce::Rectangle<int> box, juce::Colour, const juce::String& title, bool selected);
} // namespace qm
