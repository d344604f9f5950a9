// The editor-wide services the window offers its parts: the settings store,
// the command manager, the menu bar model and the appearance.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class OPEShared
{
public:
    // The user settings of the processor's settings store.
    virtual juce::PropertiesFile* getUserSettings() = 0;
    virtual juce::ApplicationCommandManager& getCommandManager() = 0;
    virtual juce::MenuBarModel* getMenuBarModel() = 0;
    // Applies the setting "Appearance" and the accent to the look-and-feel.
    virtual void applyAppearance() = 0;
    // A new accent (the patch colour 0..8) re-applies the appearance; the same one costs nothing.
    virtual void setAccentColour(int accent) = 0;

protected:
    // Not deleted through this interface.
    ~OPEShared() = default;
};
