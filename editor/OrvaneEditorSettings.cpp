// The user-interface settings the "View" menu sets: each setter stores its
// value in the settings store first and then applies it, so the value stays
// stored even when applying it changes nothing to be seen.
#include "editor/OrvaneProcessorEditor.h"

namespace
{
void toggle(juce::PropertiesFile* settings, const char* key)
{
    if (settings != nullptr)
        settings->setValue(key, !settings->getBoolValue(key, false));
}
} // namespace

void OrvaneProcessorEditor::applyScaleFactor()
{
    juce::PropertiesFile* settings = getUserSettings();
    const int percent = settings != nullptr ? settings->getIntValue("ScaleFactor", 100) : 100;
    // A stored scale that is no scale (an edited settings file) is not applied.
    if (percent <= 0)
        return;
    const float scale = static_cast<float>(percent) * 0.01f;
    if (scale != juce::Desktop::getInstance().getGlobalScaleFactor())
        juce::Desktop::getInstance().setGlobalScaleFactor(scale);
}

void OrvaneProcessorEditor::setUserInterfaceScale(float scale)
{
    if (juce::PropertiesFile* settings = getUserSettings())
    {
        const float percent = scale * 100.0f; // in single precision: 1.3 gives 130, not 129
        settings->setValue("ScaleFactor", static_cast<int>(percent));
    }
    commandManager.commandStatusChanged();
    applyScaleFactor();
    updateRenderer();
}

void OrvaneProcessorEditor::setFeedbackSpeed(int speed)
{
    if (juce::PropertiesFile* settings = getUserSettings())
        settings->setValue("FeedbackSpeed", speed);
    commandManager.commandStatusChanged();
    applyFeedbackSpeed();
}

void OrvaneProcessorEditor::setAppearance(int appearance)
{
    if (juce::PropertiesFile* settings = getUserSettings())
        settings->setValue("Appearance", appearance);
    commandManager.commandStatusChanged();
    applyAppearance();
}

void OrvaneProcessorEditor::toggleSoftwareRenderer()
{
    toggle(getUserSettings(), "UseSoftwareRenderer");
    commandManager.commandStatusChanged();
    updateRenderer();
}

void OrvaneProcessorEditor::toggleFeedbackFreeze()
{
    toggle(getUserSettings(), "FeedbackFreezeWhenInactive");
    commandManager.commandStatusChanged();
}
