// The editor's alert window: JUCE's AlertWindow that owns the extra
// components its caller adds, and that closes with result 0 when the user
// clicks outside it while it is modal.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OPEAlertWindow : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;
    ~OPEAlertWindow() override;

    // A click outside the window while it is modal closes it with result 0.
    void inputAttemptWhenModal() override;

    // Owns c, adds it under the message (in the order added) and lays the window out again.
    void addOwnedCustomComponent(juce::Component* c);
    // Owns c and shows it as a child; its caller places it.
    void addOwnedComponent(juce::Component* c);

private:
    juce::OwnedArray<juce::Component> ownedComponents;
};
