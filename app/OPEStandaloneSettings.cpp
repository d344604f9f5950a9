// The standalone program's audio/MIDI settings dialog, opened from the editor.
// Built into the standalone program only: it hands the editor its opener when
// the program starts, so the plug-in (and the tests) carry none and open nothing.
#include "editor/OPEPlatform.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// Opens the dialog of the standalone window and calls `onClosed` when it
// closes; false, calling nothing, when the window or its dialog is not found.
bool showStandaloneSettings(std::function<void()> onClosed)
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
    if (dialog == nullptr || !dialog->isShowing())
        return false;
    juce::ModalComponentManager::getInstance()->attachCallback(
        dialog, juce::ModalCallbackFunction::create([onClosed = std::move(onClosed)](int) {
            if (onClosed)
                onClosed();
        }));
    return true;
}

const struct Registration
{
    Registration() noexcept { opeSetStandaloneSettingsOpener(&showStandaloneSettings); }
} registration;
} // namespace
