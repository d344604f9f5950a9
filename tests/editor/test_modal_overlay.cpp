// Dialogs over the blurred overlay: the box's geometry, the blur, the alert's
// results, the disabled window underneath, and dialogs that outlive their window.
#include "window_rig.h"

#include <cmath>

using Wrapper = OrvaneProcessorEditor::Wrapper;
using wrig::pump;
using wrig::pumpUntil;
using wrig::topAlert;

TEST(ModalOverlayBox, GeometryFollowsTheTargetSize)
{
    const ModalOverlay::Box b = ModalOverlay::boxFor(1000, 600, "Import failed", "Unable to read the file.");
    EXPECT_EQ(b.pad, 14);
    EXPECT_EQ(b.line, 3);
    EXPECT_EQ(b.titleHeight, 23.0f);
    EXPECT_EQ(b.messageHeight, 14.0f);
    EXPECT_GE(b.width, 400);
    EXPECT_GE(b.height, 100);
    EXPECT_EQ(b.x0, (980 - b.width) / 2 + 10); // centred in the target
    EXPECT_EQ(b.y0, (580 - b.height) / 2 + 10);

    struct Case
    {
        int w, h;
        int pad, line, maxWidth, maxHeight;
    } cases[] = {
        { 1250, 720, 17, 4, 1230, 700 },
        { 300, 90, 10, 2, 280, 70 }, // smaller than the box's minimum: it takes what there is
        { 20, 20, 10, 2, 0, 0 },
    };
    for (const Case& c : cases)
    {
        const ModalOverlay::Box box = ModalOverlay::boxFor(c.w, c.h, "Title", "A message");
        EXPECT_EQ(box.pad, c.pad) << c.w;
        EXPECT_EQ(box.line, c.line) << c.w;
        EXPECT_LE(box.width, c.maxWidth) << c.w;
        EXPECT_LE(box.height, c.maxHeight) << c.w;
        EXPECT_GE(box.width, juce::jmin(400, c.maxWidth)) << c.w;
        EXPECT_GE(box.height, juce::jmin(100, c.maxHeight)) << c.w;
    }
    // A long message widens the box up to 60% of the target.
    const ModalOverlay::Box wide = ModalOverlay::boxFor(1000, 600, "T", juce::String::repeatedString("word ", 80));
    EXPECT_LE(wide.width, int(980 * 0.6) + 2 * wide.pad);
}

TEST(ModalOverlayBox, TheBoxHoldsTheTitleAsItIsDrawnInUpperCase)
{
    // Titles of growing length in lower case, drawn in upper case, which is
    // wider: the box holds the drawn title whole wherever the target has room.
    // Among them a title whose lower-case width would leave a box too narrow
    // for its upper case.
    const int W = 1000, H = 600, aw = W - 20;
    bool narrowerInLowerCase = false;
    for (int words = 1; words <= 6; ++words)
    {
        const juce::String title = juce::String::repeatedString("import failed ", words).trimEnd();
        SCOPED_TRACE(title);
        const ModalOverlay::Box b = ModalOverlay::boxFor(W, H, title, "Unable to read the file.");
        const juce::Font font = ModalOverlay::titleFont(b.titleHeight);
        const int drawn = static_cast<int>(std::ceil(font.getStringWidthFloat(title.toUpperCase())));
        const int plain = static_cast<int>(std::ceil(font.getStringWidthFloat(title)));
        if (drawn + 2 * b.pad > aw)
            continue;
        EXPECT_GE(b.width, drawn + 2 * b.pad);
        narrowerInLowerCase |= plain < aw * 6 / 10 && drawn > aw * 6 / 10; // past the message's 60%
    }
    EXPECT_TRUE(narrowerInLowerCase);
}

TEST(ModalOverlayBlur, SpreadsEvenlyAndKeepsFlatAreas)
{
    juce::Image flat(juce::Image::ARGB, 64, 48, true);
    flat.clear(flat.getBounds(), juce::Colour(0xFF336699));
    opeStackBlur(flat, 16);
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 9)
        {
            const juce::Colour c = flat.getPixelAt(x, y);
            EXPECT_NEAR(c.getRed(), 0x33, 1);
            EXPECT_NEAR(c.getBlue(), 0x99, 1);
        }

    // A white square on black spreads symmetrically.
    juce::Image dot(juce::Image::RGB, 81, 81, true);
    dot.clear(dot.getBounds(), juce::Colours::black);
    dot.clear({ 36, 36, 9, 9 }, juce::Colours::white);
    opeStackBlur(dot, 16);
    const int centre = dot.getPixelAt(40, 40).getGreen();
    EXPECT_GT(centre, 0);
    EXPECT_LT(centre, 255);
    for (int d : { 3, 8, 15 })
    {
        EXPECT_EQ(dot.getPixelAt(40 - d, 40).getGreen(), dot.getPixelAt(40 + d, 40).getGreen()) << d;
        EXPECT_EQ(dot.getPixelAt(40, 40 - d).getGreen(), dot.getPixelAt(40, 40 + d).getGreen()) << d;
        EXPECT_LE(dot.getPixelAt(40 + d, 40).getGreen(), centre) << d;
    }
    EXPECT_EQ(dot.getPixelAt(40 + 22, 40).getGreen(), 0); // beyond the radius

    juce::Image single(juce::Image::SingleChannel, 10, 3, true);
    opeStackBlur(single, 16); // narrower than the radius: no reads outside
    SUCCEED();
}

class ModalDialogs : public wrig::WindowTest
{
};

TEST_F(ModalDialogs, AnAlertDisablesTheWindowAndAClickOutsideGivesZero)
{
    OrvaneProcessorEditor& e = open();
    e.addToDesktop(0);
    e.setVisible(true);
    settle();

    struct Case
    {
        const char* what;
        std::function<void(OPEAlertWindow&)> close;
        int result;
    } cases[] = {
        { "a click outside", [](OPEAlertWindow& w) { w.inputAttemptWhenModal(); }, 0 },
        { "the OK button", [](OPEAlertWindow& w) { w.exitModalState(1); }, 1 },
    };
    for (const Case& c : cases)
    {
        int result = -1;
        bool windowAliveInHandler = false;
        auto* window = new OPEAlertWindow("Internal Tempo", "", juce::MessageBoxIconType::NoIcon, &e);
        window->addTextEditor("bpm", "120", "Tempo (BPM)");
        window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        e.showModalAboveOverlay(window, [&](OPEAlertWindow& w, int r) {
            result = r;
            windowAliveInHandler = w.getTextEditorContents("bpm") == "120";
        });
        EXPECT_FALSE(e.isEnabled()) << c.what;
        EXPECT_TRUE(e.getModalOverlay().isOn()) << c.what;
        EXPECT_EQ(e.getOpenDialogCount(), 1) << c.what;
        EXPECT_TRUE(window->isAlwaysOnTop()) << c.what; // the plug-in's dialogs stay on top
        ASSERT_EQ(topAlert(), window) << c.what;
        c.close(*window);
        ASSERT_TRUE(pumpUntil([&] { return result != -1; }, 2000)) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_TRUE(windowAliveInHandler) << c.what;
        EXPECT_TRUE(e.isEnabled()) << c.what;
        EXPECT_FALSE(e.getModalOverlay().isOn()) << c.what;
        pump(10);
        EXPECT_EQ(e.getOpenDialogCount(), 0) << c.what;
    }
}

TEST_F(ModalDialogs, TheTitledAlertIsPostedAndShowsOneOkButton)
{
    OrvaneProcessorEditor& e = open(Wrapper::standalone);
    e.addToDesktop(0);
    e.setVisible(true);
    settle();
    e.showModalAboveOverlay("Import failed", "Unable to read the file.");
    EXPECT_EQ(topAlert(), nullptr); // nothing yet: the call returns before any window exists
    ASSERT_TRUE(pumpUntil([] { return topAlert() != nullptr; }, 2000));
    OPEAlertWindow* alert = topAlert();
    EXPECT_EQ(alert->getName(), "Import failed");
    EXPECT_EQ(alert->getNumButtons(), 1);
    EXPECT_FALSE(alert->isAlwaysOnTop()); // the standalone program's dialogs do not
    EXPECT_EQ(&alert->getLookAndFeel(), &e.getLookAndFeel());
    alert->exitModalState(1);
    ASSERT_TRUE(pumpUntil([&] { return e.isEnabled() && topAlert() == nullptr; }, 2000));
}

TEST_F(ModalDialogs, ClosingTheWindowDismissesItsDialogsAndNothingActsLater)
{
    OrvaneProcessorEditor& e = open();
    e.addToDesktop(0);
    e.setVisible(true);
    settle();
    int handlerCalls = 0;
    auto* window = new OPEAlertWindow("Internal Tempo", "", juce::MessageBoxIconType::NoIcon, &e);
    window->addButton("OK", 1);
    juce::Component::SafePointer<OPEAlertWindow> watch(window);
    e.showModalAboveOverlay(window, [&](OPEAlertWindow&, int) { ++handlerCalls; });
    e.showModalAboveOverlay("Export failed", "Posted, then the window closes");
    close();
    pump(100);
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(watch.getComponent(), nullptr); // the dialog went with its pending call
    EXPECT_EQ(topAlert(), nullptr);            // and the posted alert never opened
}

TEST_F(ModalDialogs, OverlayDrawsTheBlurredWindowAndTheBox)
{
    OrvaneProcessorEditor& e = open();
    settle();
    e.getModalOverlay().refreshSnapshot("Import bank", "Release the mouse button to replace the current bank");
    EXPECT_EQ(e.getModalOverlay().snapshot.getWidth(), 625);
    EXPECT_EQ(e.getModalOverlay().snapshot.getHeight(), 360);
    const juce::Image shown = e.createComponentSnapshot(e.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(e.getModalOverlay().blurred);
    const ModalOverlay::Box box = ModalOverlay::boxFor(1250, 720, "Import bank",
                                                       "Release the mouse button to replace the current bank");
    // The box's frame is the background colour at full strength.
    const juce::Colour frame = shown.getPixelAt(box.x0 + box.width / 2, box.y0 - box.pad);
    EXPECT_EQ(frame, e.findColour(OPELookAndFeel::backgroundColourId));
    e.getModalOverlay().clear();
    EXPECT_FALSE(e.getModalOverlay().isOn());
}
