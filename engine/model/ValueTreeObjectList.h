// Engine internal: keeps the model's object lists in step with their state trees.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

/** Keeps one reference-counted object per suitable child of a tree, in child order, following
    additions, removals and reorders (so undo and redo restore objects by themselves).
    Derived classes call rebuildObjects() in their constructor and freeObjects() in their destructor. */
template <typename ObjectType>
class ValueTreeObjectList : private juce::ValueTree::Listener
{
public:
    explicit ValueTreeObjectList (const juce::ValueTree& parentTree) : parent (parentTree)
    {
        parent.addListener (this);
    }

    ~ValueTreeObjectList() override
    {
        jassert (objects.isEmpty()); // freeObjects() must run in the derived destructor
    }

    const juce::ReferenceCountedArray<ObjectType>& getObjects() const noexcept     { return objects; }
    const juce::ValueTree& getParentTree() const noexcept                        { return parent; }

protected:
    juce::ValueTree parent;
    juce::ReferenceCountedArray<ObjectType> objects;

    virtual bool isSuitableType (const juce::ValueTree&) const = 0;
    virtual juce::ReferenceCountedObjectPtr<ObjectType> createNewObject (const juce::ValueTree&) = 0;
    virtual void newObjectAdded (ObjectType*) {}
    virtual void objectRemoved (ObjectType*) {}
    virtual void objectOrderChanged() {}

    void rebuildObjects()
    {
        jassert (objects.isEmpty());

        for (const auto& child : parent)
            if (isSuitableType (child))
                if (auto o = createNewObject (child))
                {
                    objects.add (o);
                    newObjectAdded (o.get());
                }
    }

    void freeObjects()
    {
        parent.removeListener (this);

        while (! objects.isEmpty())
        {
            auto o = objects.getLast();
            objects.removeLast();
            objectRemoved (o.get());
        }
    }

    int indexOfTree (const juce::ValueTree& tree) const
    {
        for (int i = 0; i < objects.size(); ++i)
            if (objects.getUnchecked (i)->state == tree)
                return i;

        return -1;
    }

private:
    void valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree& child) override
    {
        if (p != parent || ! isSuitableType (child) || indexOfTree (child) >= 0)
            return;

        if (auto o = createNewObject (child))
        {
            // Insert after the object of the nearest suitable sibling before the child.
            int insertAt = 0;

            for (auto i = parent.indexOf (child); --i >= 0;)
            {
                auto sibling = parent.getChild (i);
                auto siblingIndex = isSuitableType (sibling) ? indexOfTree (sibling) : -1;

                if (siblingIndex >= 0)
                {
                    insertAt = siblingIndex + 1;
                    break;
                }
            }

            objects.insert (insertAt, o);
            newObjectAdded (o.get());
        }
    }

    void valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree& child, int) override
    {
        if (p != parent)
            return;

        auto index = indexOfTree (child);

        if (index < 0)
            return;

        auto o = objects[index];
        objects.remove (index);
        objectRemoved (o.get());
    }

    void valueTreeChildOrderChanged (juce::ValueTree& p, int, int) override
    {
        if (p != parent)
            return;

        std::stable_sort (objects.begin(), objects.end(), [this] (ObjectType* a, ObjectType* b)
                          { return parent.indexOf (a->state) < parent.indexOf (b->state); });
        objectOrderChanged();
    }

    void valueTreeRedirected (juce::ValueTree&) override    { jassertfalse; }

    JUCE_DECLARE_NON_COPYABLE (ValueTreeObjectList)
};

} // namespace qm::eng
