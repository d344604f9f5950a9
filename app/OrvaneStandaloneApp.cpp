// The standalone program: JUCE's standalone window around the processor, as
// JUCE's own standalone application makes it (the same window, the same
// settings file), except that without a display to open a window on it says
// so and exits with status 1 instead of crashing.
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <cstdlib>

namespace
{

class OrvaneStandaloneApp : public juce::JUCEApplication
{
public:
    OrvaneStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8(JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // Without DISPLAY JUCE tries ":0.0", whatever server that may be; an X
        // program needs DISPLAY. JUCE finds no screen when it cannot connect to
        // a display server, and its window then dereferences the missing
        // primary display.
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0' ||
            juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::fputs("no display: set DISPLAY or run under a desktop session\n", stderr);
            setApplicationReturnValue(1);
            quit();
            return;
        }
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false, juce::String(), nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
        mainWindow->setVisible(true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

} // namespace

START_JUCE_APPLICATION(OrvaneStandaloneApp)
