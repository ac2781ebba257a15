#pragma once

#include "look/StageLook.h"
#include "prep/SetupInstalls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qm
{

/** The Setup view: the four things the program needs on this computer, which are ready, and an
    install button with progress for each missing one. Message thread only; installs run on their
    own threads and are read five times a second. */
class SetupPanel : public juce::Component,
                   private juce::Timer
{
public:
    /** One row: a thing the program needs and how to provide it. */
    class Item : public juce::Component
    {
    public:
        Item (const juce::String& title, const juce::String& description, const juce::String& buttonText,
              const juce::String& icon);

        /** Starts an install unless one runs or there is nothing to run. */
        void startInstall();

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::String title, description, buttonText, icon;
        std::function<bool()> isReady;
        std::function<juce::String()> note;
        std::function<void (std::shared_ptr<setup::Progress>)> install;
        std::shared_ptr<setup::Progress> running;
        juce::TextButton button;
        juce::String message;
        bool ready = false;
    };

    /** Whether an audio device is open with an input to record from. */
    using InputCheck = std::function<bool()>;

    /** The program's four items, installing on threads from start. */
    SetupPanel (const setup::StartWorker& start, InputCheck hasInput);

    /** Items a caller supplies (tests). */
    explicit SetupPanel (std::vector<std::unique_ptr<Item>> items);

    ~SetupPanel() override;

    /** Updates every row from its install and its ready test. */
    void refresh();

    int getNumReady() const;
    Item& getItem (int index)                      { return *items[(size_t) index]; }
    juce::TextButton& getDoneButton() noexcept     { return done; }

    std::function<void()> onDone;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The program's four items, in order. Microphone access is ready when the system allows it and
        an input is there to hear; without one it says so instead of offering to allow it. */
    static std::vector<std::unique_ptr<Item>> programItems (const setup::StartWorker& start, InputCheck hasInput);

private:
    void timerCallback() override  { refresh(); }

    StageLook look;
    std::vector<std::unique_ptr<Item>> items;
    juce::TextButton done { "Done" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetupPanel)
};

} // namespace qm
