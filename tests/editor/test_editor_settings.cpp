// The user-interface settings: each setter stores its value and applies it,
// the store is written and read back, missing keys read as their defaults,
// the standalone program's audio/MIDI settings dialog over the overlay, and
// the bank list on the screen following every change of appearance.
#include "window_rig.h"
#include "support/x11_atoms.h"
#include "x11_host_window.h"

#include <vector>


using Wrapper = OrvaneProcessorEditor::Wrapper;
using wrig::pump;

namespace
{
// The look of the window's look-and-feel (the accent follows the patch).
uint32_t lookOf(OrvaneProcessorEditor& e)
{
    return static_cast<uint32_t>(dynamic_cast<OPELookAndFeel&>(e.getLookAndFeel()).getAppearance());
}

// The left `w` columns of a window on the desktop (all when 0) as the display
// shows them: what was last painted there, not what a fresh paint would give.
juce::Image shownImage(juce::Component& window, int columns = 0)
{
    juce::ComponentPeer* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    const int w = columns > 0 ? juce::jmin(columns, window.getWidth()) : window.getWidth(), h = window.getHeight();
    std::vector<uint32_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (!shownPixelsOf(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(peer->getNativeHandle())), w, h, rgb.data()))
        return {};
    juce::Image image(juce::Image::RGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt(x, y, juce::Colour(0xFF000000u | rgb[static_cast<size_t>(y * w + x)]));
    return image;
}

void savePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}
} // namespace

class EditorSettings : public wrig::WindowTest
{
protected:
    juce::PropertiesFile& settings() { return *processor->settings.getUserSettings(); }
};

TEST_F(EditorSettings, EachSetterStoresItsValueAndAppliesIt)
{
    OrvaneProcessorEditor& e = open();
    settle();
    using E = OrvaneProcessorEditor;
    struct Case
    {
        const char* what;
        std::function<void(E&)> choose;
        const char* key;
        juce::var stored;
        std::function<bool(E&)> applied;
    } cases[] = {
        { "130%", [](E& w) { w.setUserInterfaceScale(1.3f); }, "ScaleFactor", 130,
          [](E&) { return juce::Desktop::getInstance().getGlobalScaleFactor() == 1.3f; } },
        { "110%", [](E& w) { w.setUserInterfaceScale(1.1f); }, "ScaleFactor", 110,
          [](E&) { return juce::Desktop::getInstance().getGlobalScaleFactor() == 1.1f; } },
        { "150%", [](E& w) { w.setUserInterfaceScale(1.5f); }, "ScaleFactor", 150,
          [](E&) { return juce::Desktop::getInstance().getGlobalScaleFactor() == 1.5f; } },
        { "100%", [](E& w) { w.setUserInterfaceScale(1.0f); }, "ScaleFactor", 100,
          [](E&) { return juce::Desktop::getInstance().getGlobalScaleFactor() == 1.0f; } },
        { "Disable feedback", [](E& w) { w.setFeedbackSpeed(2); }, "FeedbackSpeed", 2,
          [](E& w) { return !w.getFeedbackTimer().isTimerRunning() && !w.getSignalView().levelsLive; } },
        { "Slow down feedback", [](E& w) { w.setFeedbackSpeed(1); }, "FeedbackSpeed", 1,
          [](E& w) { return w.getFeedbackTimer().getTimerInterval() == 100; } },
        { "Show real-time feedback", [](E& w) { w.setFeedbackSpeed(0); }, "FeedbackSpeed", 0,
          [](E& w) { return w.getFeedbackTimer().getTimerInterval() == 30; } },
        { "Dark", [](E& w) { w.setAppearance(2); }, "Appearance", 2,
          [](E& w) { return lookOf(w) == 1; } },
        { "high-contrast dark", [](E& w) { w.setAppearance(4); }, "Appearance", 4,
          [](E& w) { return lookOf(w) == 3; } },
        { "Light", [](E& w) { w.setAppearance(1); }, "Appearance", 1,
          [](E& w) { return lookOf(w) == 0; } },
        { "Software rendering off", [](E& w) { w.toggleSoftwareRenderer(); }, "UseSoftwareRenderer", false,
          [](E& w) { return w.getOpenGLContext() != nullptr; } },
        { "Software rendering on", [](E& w) { w.toggleSoftwareRenderer(); }, "UseSoftwareRenderer", true,
          [](E& w) { return w.getOpenGLContext() == nullptr; } },
        { "Freeze feedback when inactive", [](E& w) { w.toggleFeedbackFreeze(); },
          "FeedbackFreezeWhenInactive", true, [](E& w) { return w.getFeedbackTimer().getTimerInterval() == 30; } },
        { "Freeze feedback when inactive again", [](E& w) { w.toggleFeedbackFreeze(); },
          "FeedbackFreezeWhenInactive", false, [](E& w) { return w.getFeedbackTimer().getTimerInterval() == 30; } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.choose(e);
        EXPECT_EQ(settings().getValue(c.key), c.stored.toString());
        EXPECT_TRUE(c.applied(e));
    }

    // Written to the settings file and read back from it.
    e.setUserInterfaceScale(1.2f);
    e.setAppearance(2);
    ASSERT_TRUE(settings().saveIfNeeded());
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile reread(settings().getFile(), options);
    EXPECT_EQ(reread.getIntValue("ScaleFactor"), 120);
    EXPECT_EQ(reread.getIntValue("Appearance"), 2);
    EXPECT_EQ(reread.getIntValue("FeedbackSpeed", -1), 0);
    EXPECT_TRUE(reread.getBoolValue("UseSoftwareRenderer"));
}

TEST_F(EditorSettings, AHostsContentScaleScalesTheEditorAloneAndIsNeverStored)
{
    settings().setValue("ScaleFactor", 150);
    OrvaneProcessorEditor& e = open(Wrapper::plugIn);
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.5f);

    // What JUCE's VST3 wrapper calls when it attaches the editor and when the host's scale changes.
    juce::AudioProcessorEditor& asTheWrapperSeesIt = e;
    for (float hostScale : { 1.0f, 2.0f, 1.25f })
    {
        asTheWrapperSeesIt.setScaleFactor(hostScale);
        EXPECT_EQ(settings().getIntValue("ScaleFactor"), 150) << hostScale;
        EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.5f) << hostScale;
        EXPECT_EQ(e.getTransform(), juce::AffineTransform::scale(hostScale)) << hostScale;
    }

    // The Scale commands still store the user's choice, and reopening applies it.
    OrvaneProcessorEditor::InvocationInfo scale110(OrvaneProcessorEditor::scale110Command);
    EXPECT_TRUE(e.perform(scale110));
    EXPECT_EQ(settings().getIntValue("ScaleFactor"), 110);
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.1f);
    EXPECT_EQ(e.getTransform(), juce::AffineTransform::scale(1.25f)); // the host's own stays
    close();
    juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
    open(Wrapper::plugIn);
    EXPECT_EQ(settings().getIntValue("ScaleFactor"), 110);
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.1f);
}

// A host embeds the plug-in's editor window in a window of its own and then tells it so
// (XEmbed): the editor keeps its size, under each scale of the Scale menu.
TEST_F(EditorSettings, AnEmbeddedEditorKeepsItsSizeWhenTheHostTakesItIn)
{
    for (int percent : {100, 110, 120, 130, 150})
    {
        settings().setValue("ScaleFactor", percent);
        OrvaneProcessorEditor& e = open(Wrapper::plugIn);
        const float scale = static_cast<float>(percent) / 100.0f;
        X11HostWindow host(juce::roundToInt(1250.0f * scale), juce::roundToInt(720.0f * scale));
        ASSERT_TRUE(host.isValid());
        e.addToDesktop(0, host.handle());
        e.setVisible(true);
        pump(50);
        ASSERT_NE(e.getPeer(), nullptr);
        host.sendEmbeddedNotify(e.getPeer()->getNativeHandle());
        pump(300);
        EXPECT_EQ(e.getWidth(), 1250) << percent << "%";
        EXPECT_EQ(e.getHeight(), 720) << percent << "%";
        close();
    }
}

TEST_F(EditorSettings, MissingKeysReadAsTheirDefaults)
{
    settings().clear();
    settings().setValue("UseSoftwareRenderer", true); // tests draw without OpenGL
    settings().setValue("ScaleFactor", 0);            // an edited file's nonsense is not applied
    juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
    OrvaneProcessorEditor& plugIn = open(Wrapper::plugIn);
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_EQ(plugIn.getFeedbackTimer().getTimerInterval(), 30);
    EXPECT_EQ(lookOf(plugIn), 0u); // automatic shows the light look
    EXPECT_FALSE(settings().containsKey("DidFirstRun"));     // the plug-in has no first run
}

// The standalone program's first run: the audio/MIDI settings open once the
// window is on screen (not while it is being built, before the program shows
// it), and "DidFirstRun" is stored only when a dialog did open; a window
// reopened afterwards opens none.
TEST_F(EditorSettings, TheFirstRunOpensTheSettingsOnceTheWindowIsOnScreen)
{
    // On screen until it asks for the dialog (the focus hand-over's timer asks), or a second has passed.
    const auto showOnScreen = [this](OrvaneProcessorEditor& e) {
        const int before = platform.standaloneSettingsRequests;
        e.addToDesktop(0);
        e.setVisible(true);
        wrig::pumpUntil([&] { return platform.standaloneSettingsRequests > before; }, 1000);
        pump(100);
    };
    for (const bool dialogFound : { true, false })
    {
        SCOPED_TRACE(dialogFound ? "dialog found" : "no dialog found");
        // (Stored false rather than removed: a removed key would read through to
        // the store's common-settings fallback, which may hold a true.)
        settings().setValue("DidFirstRun", false);
        platform.hasStandaloneSettings = dialogFound;
        platform.standaloneSettingsRequests = 0;
        OrvaneProcessorEditor& e = open(Wrapper::standalone);
        pump(300);
        EXPECT_EQ(platform.standaloneSettingsRequests, 0); // not on screen yet
        EXPECT_FALSE(settings().getBoolValue("DidFirstRun", false));

        showOnScreen(e);
        EXPECT_EQ(platform.standaloneSettingsRequests, 1);
        EXPECT_EQ(settings().getBoolValue("DidFirstRun", false), dialogFound);
        EXPECT_EQ(e.getModalOverlay().isOn(), dialogFound); // no overlay left without a dialog
        if (dialogFound && platform.closeStandaloneSettings)
        {
            platform.closeStandaloneSettings();
            EXPECT_FALSE(e.getModalOverlay().isOn());
        }

        // Reopened: offered again only when no dialog could be shown.
        showOnScreen(open(Wrapper::standalone));
        EXPECT_EQ(platform.standaloneSettingsRequests, dialogFound ? 1 : 2);
        close();
    }
}

TEST_F(EditorSettings, TheAudioSettingsDialogShowsOverTheOverlayInTheStandaloneProgramOnly)
{
    platform.hasStandaloneSettings = true;
    OrvaneProcessorEditor& plugIn = open(Wrapper::plugIn);
    plugIn.openSettings();
    EXPECT_FALSE(plugIn.getModalOverlay().isOn());
    EXPECT_EQ(platform.closeStandaloneSettings, nullptr);

    OrvaneProcessorEditor& standalone = open(Wrapper::standalone);
    standalone.openSettings();
    EXPECT_TRUE(standalone.getModalOverlay().isOn());
    EXPECT_TRUE(standalone.isEnabled()); // unlike the window's own dialogs
    ASSERT_NE(platform.closeStandaloneSettings, nullptr);
    platform.closeStandaloneSettings();
    EXPECT_FALSE(standalone.getModalOverlay().isOn());

    // No dialog to be found: the overlay is switched off at once.
    platform.hasStandaloneSettings = false;
    standalone.audioSettingsButton.onClick();
    EXPECT_FALSE(standalone.getModalOverlay().isOn());
    pump(5);
}

// The bank list is drawn in the look's background by the bank component
// alone (its list box draws none of its own), so it takes every appearance the
// rest of the window takes.
TEST_F(EditorSettings, TheBankListOnTheScreenFollowsEveryChangeOfAppearance)
{
    // Every change between the five settings, each first set and then changed
    // in an open window, and each stored before the window opens; the window
    // on the desktop with the software renderer, its pixels read back from the
    // display. Two plain rows show the look's background and the current row
    // its highlight, each on the row's top line, where neither a name nor a
    // badge is drawn. On a failure the window as shown and as a fresh paint
    // draws it go to the temporary folder.
    const auto shows = [&](OrvaneProcessorEditor& e, const juce::String& what) {
        OPEBankComponent& list = e.getBankList();
        const int rowHeight = list.getListBox().getRowHeight();
        const int current = e.getCurrentPatchIndex();
        const auto rowTop = [&](int row) { return e.getLocalPoint(&list, juce::Point<int>(10, row * rowHeight + 1)); };
        const juce::Colour background = e.getLookAndFeel().findColour(OPELookAndFeel::backgroundColourId);
        const juce::Colour highlight = e.getLookAndFeel().findColour(OPELookAndFeel::accentLightColourId);
        const struct
        {
            juce::Point<int> at;
            juce::Colour colour;
        } expected[] = { { rowTop(current == 3 ? 4 : 3), background },
                         { rowTop(current == 9 ? 10 : 9), background },
                         { rowTop(current), highlight } };
        juce::Image shown;
        const auto matches = [&] {
            shown = shownImage(e, rowTop(0).x + 1);
            for (const auto& x : expected)
                if (!shown.isValid() || shown.getPixelAt(x.at.x, x.at.y) != x.colour)
                    return false;
            return true;
        };
        // The wait ends on the event; the bound allows for an emulated or loaded machine.
        if (wrig::pumpUntil(matches, 30000))
            return;
        for (const auto& x : expected)
            EXPECT_EQ(shown.getPixelAt(x.at.x, x.at.y).toDisplayString(false), x.colour.toDisplayString(false))
                << what << " at " << x.at.toString();
        const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
        const juce::String stem = "bank-list-" + what.replace(" ", "-");
        savePng(shownImage(e), folder.getChildFile(stem + "-shown.png"));
        savePng(e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f), folder.getChildFile(stem + "-painted.png"));
        ADD_FAILURE() << "the window as shown and as painted: " << folder.getChildFile(stem).getFullPathName()
                      << "-{shown,painted}.png";
    };
    const auto openShown = [&]() -> OrvaneProcessorEditor& {
        OrvaneProcessorEditor& e = open();
        e.addToDesktop(0);
        e.setVisible(true);
        settle();
        return e;
    };

    for (int stored = 0; stored < 5; ++stored)
    {
        settings().setValue("Appearance", stored);
        OrvaneProcessorEditor& e = openShown();
        ASSERT_NE(e.getPeer(), nullptr);
        shows(e, "opened with " + juce::String(stored) + " stored");
        if (HasFailure())
            return; // the pictures of the first failure tell the story
        for (int to = 0; to < 5; ++to)
            if (to != stored)
            {
                e.setAppearance(to);
                shows(e, juce::String(stored) + " to " + juce::String(to));
                e.setAppearance(stored);
                shows(e, juce::String(to) + " back to " + juce::String(stored));
                if (HasFailure())
                    return;
            }
    }
}
