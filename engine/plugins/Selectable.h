#pragma once

#include <juce_core/juce_core.h>

namespace qm::eng
{

/** Something the user can select; tells its watchers before it goes away. */
class Selectable
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void selectableObjectAboutToBeDeleted (Selectable*) = 0;
    };

    virtual ~Selectable();

    virtual juce::String getSelectableDescription() = 0;

    void addSelectableListener (Listener*);
    void removeSelectableListener (Listener*);

    /** Called by the owner's destructor before anything is torn down. */
    void notifyListenersOfDeletion();

private:
    juce::ListenerList<Listener> selectableListeners;
    bool deletionNotified = false;
};

} // namespace qm::eng
