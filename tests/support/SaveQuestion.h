#pragma once

#include "tests/support/FileSizeLimit.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::test
{
/** The alert that is modal now, waited for; null when none comes. */
inline juce::AlertWindow* waitForAlert()
{
    juce::AlertWindow* alert = nullptr;
    pumpUntil ([&alert]
    {
        alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        return alert != nullptr;
    });
    return alert;
}

/** Clicks the alert's button with that text and waits until the alert, and with it its callback, is done. */
inline void answerAlert (PeerMouse& mouse, juce::AlertWindow& alert, const juce::String& buttonText)
{
    juce::TextButton* button = nullptr;

    for (auto* child : alert.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == buttonText)
            button = b;

    ASSERT_NE (button, nullptr) << buttonText;
    juce::Component::SafePointer<juce::AlertWindow> shown (&alert);
    mouse.click (*button);
    ASSERT_TRUE (pumpUntil ([&shown] { return shown == nullptr; }));
}

/** Runs an action that saves first while no file can grow, and answers the question it raises. */
inline void answerFailedSave (PeerMouse& mouse, const std::function<void()>& action, const juce::String& buttonText)
{
    FileSizeLimit full (64);
    action();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    answerAlert (mouse, *alert, buttonText);
}
} // namespace qm::test
