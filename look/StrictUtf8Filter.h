#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** A text editor's filter that decodes what comes in again as strict UTF-8. Pasted text comes from
    other programs as bytes that may not be UTF-8; JUCE keeps such bytes as they are, its later
    copies of the text lose everything after the first bad one or write past their buffers. Here
    each byte that is no part of a well-formed character becomes U+FFFD and every valid character
    stays. Stateless: one filter serves every editor. */
class StrictUtf8Filter final : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override;

    /** The one the program's editors share. */
    static StrictUtf8Filter& shared();

    /** While it lives, every text editor without a filter of its own gets the shared one as it
        takes the keyboard focus, before anything can be pasted into it: labels' editors, dialogs'
        boxes and the file chooser's alike. Message thread only. */
    class ForEveryEditor final : private juce::FocusChangeListener
    {
    public:
        ForEveryEditor();
        ~ForEveryEditor() override;

    private:
        void globalFocusChanged (juce::Component* focused) override;

        JUCE_DECLARE_NON_COPYABLE (ForEveryEditor)
    };
};
} // namespace qm
