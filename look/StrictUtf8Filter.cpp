#include "look/StrictUtf8Filter.h"

#include "engine/core/Utf8Text.h"

namespace qm
{
juce::String StrictUtf8Filter::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    return eng::utf8Text::decode (newInput);
}

StrictUtf8Filter& StrictUtf8Filter::shared()
{
    static StrictUtf8Filter filter;
    return filter;
}

StrictUtf8Filter::ForEveryEditor::ForEveryEditor()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

StrictUtf8Filter::ForEveryEditor::~ForEveryEditor()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void StrictUtf8Filter::ForEveryEditor::globalFocusChanged (juce::Component* focused)
{
    // The focus may sit on a child of the editor's; the editor is the first one up.
    auto* editor = dynamic_cast<juce::TextEditor*> (focused);

    if (editor == nullptr && focused != nullptr)
        editor = focused->findParentComponentOfClass<juce::TextEditor>();

    if (editor != nullptr && editor->getInputFilter() == nullptr)
        editor->setInputFilter (&shared(), false);
}
} // namespace qm
