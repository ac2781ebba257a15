#include "song/UndoGesture.h"

#include "song/Session.h"

namespace qm
{
UndoGesture::UndoGesture (Session& s) : session (s) {}

UndoGesture::~UndoGesture()
{
    end();
}

void UndoGesture::begin (const juce::String& name)
{
    end();
    session.beginGesture (name);
    open = true;
}

void UndoGesture::end()
{
    if (std::exchange (open, false))
        session.endGesture();
}
} // namespace qm
