#include "editor/OPEAlertWindow.h"

OPEAlertWindow::~OPEAlertWindow()
{
    // The last added first, while the window is still whole.
    for (int i = ownedComponents.size(); --i >= 0;)
    {
        juce::Component* c = ownedComponents[i];
        for (int k = getNumCustomComponents(); --k >= 0;)
            if (getCustomComponent(k) == c)
                removeCustomComponent(k);
        removeChildComponent(c);
        ownedComponents.remove(i);
    }
}

void OPEAlertWindow::inputAttemptWhenModal()
{
    exitModalState(0);
}

void OPEAlertWindow::addOwnedCustomComponent(juce::Component* c)
{
    if (c == nullptr)
        return;
    ownedComponents.add(c);
    addCustomComponent(c); // shows it and lays the window out again
    c->setVisible(true);
}

void OPEAlertWindow::addOwnedComponent(juce::Component* c)
{
    if (c == nullptr)
        return;
    ownedComponents.add(c);
    addAndMakeVisible(c);
}
