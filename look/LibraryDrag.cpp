/*
 * Turns a mouse drag on a list into a JUCE drag and drop; beforeStart runs only after the checks
 * have passed, so a false result means that it was not called.
 */
#include "look/LibraryDrag.h"

namespace qm::libraryDrag
{
bool start (juce::Component& list, const juce::MouseEvent& e, const juce::String& text, const std::function<void()>& beforeStart)
{
    if (e.getDistanceFromDragStart() <= 5)
        return false;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&list);

    if (container == nullptr || container->isDragAndDropActive())
        return false;

    if (beforeStart != nullptr)
        beforeStart();

    container->startDragging (juce::var (text), &list, juce::ScaledImage(), false, nullptr, &e.source);
    return true;
}
} // namespace qm::libraryDrag
