// Built with JucePlugin_Build_Standalone set, so that JUCE's standalone
// wrapper can be found at run time; in the plug-in (and in tests) no
// standalone window exists and nothing opens.
#include "editor/OPEStandaloneSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

bool opeShowStandaloneSettings(std::function<void()> onClosed)
{
    if (!juce::JUCEApplicationBase::isStandaloneApp())
        return false;
    juce::StandalonePluginHolder* holder = nullptr;
    juce::Desktop& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents() && holder == nullptr; ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*>(desktop.getComponent(i)))
            holder = window->getPluginHolder();
    if (holder == nullptr)
        return false;
    holder->showAudioSettingsDialog();
    juce::Component* dialog = juce::Component::getCurrentlyModalComponent();
    if (dialog == nullptr)
        return false;
    juce::ModalComponentManager::getInstance()->attachCallback(
        dialog, juce::ModalCallbackFunction::create([onClosed = std::move(onClosed)](int) {
            if (onClosed)
                onClosed();
        }));
    return true;
}
