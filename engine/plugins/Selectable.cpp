/*
 * Tells listeners once that an object is going away, whether the owner's destructor or the base
 * destructor asks first.
 */
#include "engine/plugins/Selectable.h"

namespace qm::eng
{

Selectable::~Selectable()
{
    notifyListenersOfDeletion();
}

void Selectable::addSelectableListener (Listener* l)       { selectableListeners.add (l); }
void Selectable::removeSelectableListener (Listener* l)    { selectableListeners.remove (l); }

void Selectable::notifyListenersOfDeletion()
{
    // Set before the calls, so a repeat, even from inside a listener, does nothing.
    if (std::exchange (deletionNotified, true))
        return;

    selectableListeners.call ([this] (Listener& l) { l.selectableObjectAboutToBeDeleted (this); });
}

} // namespace qm::eng
