// The standalone program: JUCE's standalone window around the processor, as
// JUCE's own standalone application makes it (the same window, the same
// settings file), except that without a display to open a window on it says
// so and exits with status 1 instead of crashing, and that the window stays on
// the display at every user-interface scale.
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace
{

// JUCE's standalone window, kept on the display when the desktop's scale
// changes. JUCE leaves the native window at its size in physical pixels, so a
// larger scale shrinks what the editor shows and a smaller one leaves the
// window too large; here the editor keeps its size in the window's own
// (scaled) units, as large as the display's user area allows and never below
// its minimum, and the window is moved back onto that area: the title bar
// first, then, as far as it fits, the corner resizer.
class OrvaneStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    // Places the window for the scale now in force.
    void keepOnDisplay()
    {
        const juce::Displays::Display* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getBounds());
        juce::AudioProcessorEditor* editor =
            getAudioProcessor() != nullptr ? getAudioProcessor()->getActiveEditor() : nullptr;
        if (display == nullptr || editor == nullptr)
            return;
        const juce::Rectangle<int> area = display->userArea;
        const juce::Rectangle<int> now = getBounds();
        // The window's frame around the editor: title bar, border, notice.
        const int frameW = now.getWidth() - editor->getWidth();
        const int frameH = now.getHeight() - editor->getHeight();
        // The size the user gave the editor, also when the last scale had to shrink it.
        const juce::Rectangle<int> wanted = sizeBeforeShrinking.value_or(editor->getLocalBounds());
        const int fitW = area.getWidth() - frameW, fitH = area.getHeight() - frameH;
        int w = std::min(wanted.getWidth(), fitW), h = std::min(wanted.getHeight(), fitH);
        // The editor's own minimum, lowered as far as a display too small for it
        // at this scale needs (150% on a 1600 x 1000 screen), so the window fits.
        if (juce::ComponentBoundsConstrainer* limits = editor->getConstrainer())
        {
            if (!editorMinimum)
                editorMinimum = { limits->getMinimumWidth(), limits->getMinimumHeight() };
            const int minW = std::max(1, std::min(editorMinimum->x, fitW));
            const int minH = std::max(1, std::min(editorMinimum->y, fitH));
            editor->setResizeLimits(minW, minH, limits->getMaximumWidth(), limits->getMaximumHeight());
            w = juce::jlimit(minW, std::max(minW, limits->getMaximumWidth()), w);
            h = juce::jlimit(minH, std::max(minH, limits->getMaximumHeight()), h);
        }
        if (w < wanted.getWidth() || h < wanted.getHeight())
            sizeBeforeShrinking = wanted;
        else
            sizeBeforeShrinking.reset();
        juce::Rectangle<int> placed(now.getX(), now.getY(), w + frameW, h + frameH);
        placed.setX(std::max(area.getX(), std::min(placed.getX(), area.getRight() - placed.getWidth())));
        placed.setY(std::max(area.getY(), std::min(placed.getY(), area.getBottom() - placed.getHeight())));

        const juce::ScopedValueSetter<bool> placing(selfPlacing, true);
        // Bounds equal to the ones JUCE holds would not reach the native window,
        // which still has the old scale's physical size: they go through another first.
        if (placed == now)
            setBounds(placed.withWidth(placed.getWidth() + 1));
        setBounds(placed);
    }

    void parentSizeChanged() override
    {
        juce::StandaloneFilterWindow::parentSizeChanged();
        // The displays changed: the desktop's scale (the View menu's Scale) or the screens themselves.
        keepOnDisplay();
    }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        if (!selfPlacing)
            sizeBeforeShrinking.reset(); // the user's own size from now on
    }

private:
    std::optional<juce::Rectangle<int>> sizeBeforeShrinking;
    std::optional<juce::Point<int>> editorMinimum; // the editor's own minimum size
    bool selfPlacing = false;
};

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
        mainWindow = std::make_unique<OrvaneStandaloneWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false, juce::String(), nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
        mainWindow->keepOnDisplay(); // a stored scale may make the opening size too large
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
    std::unique_ptr<OrvaneStandaloneWindow> mainWindow;
};

} // namespace

START_JUCE_APPLICATION(OrvaneStandaloneApp)
