#include "editor/OPEAlertWindow.h"

OPEAlertWindow::~OPEAlertWindow()
{
    // The last added first. Only taken out of the tree, not out of the window's
    // layout: laying out again would centre on the associated component, which
    // may be gone by now (a window closed while its dialog was open).
    for (int i = ownedComponents.size(); --i >= 0;)
    {
        removeChildComponent(ownedComponents[i]);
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
