/*
 * Drives the toolbar controls and small widgets against the rig's shared editor and lookAndFeel.
 * Each test builds one control and moves the mouse over it with the Mouse helpers. It then checks
 * the callbacks the control fires, the calls the editor logged, its value or geometry, or pixels
 * read from render. Together the tests pin the click, drag, wheel and double-click rules, the
 * colour chosen for each state, and where bars and fills are drawn.
 */
#include "editor_test_rig.h"

#include "editor/controls/OPESmallWidgets.h"
#include "editor/controls/OPEToolbarButton.h"

#include <set>

namespace
{
// Tallies of each toolbar button callback, read back by the test after each gesture.
struct Counts
{
    int click = 0, press = 0, release = 0;
};

// The lambdas capture n by reference, so the Counts must outlive every mouse event sent to the
// button.
void wire(OPEToolbarButton& b, Counts& n)
{
    b.onClick = [&n] { ++n.click; };
    b.onPress = [&n] { ++n.press; };
    b.onRelease = [&n](const juce::MouseEvent&) { ++n.release; };
}
} // namespace

// The first gesture leaves the button before releasing. That counts one press and one release but
// no click; only the second press, released over the button, clicks.
TEST_F(EditorTest, ToolbarButtonClicksOnlyOnAReleaseOverIt)
{
    OPEToolbarButton b(editor);
    b.setSize(30, 30);
    Counts n;
    wire(b, n);
    const juce::Point<float> in(10.0f, 10.0f), out(100.0f, 10.0f);
    Mouse::enter(b, in);
    Mouse::press(b, in);
    Mouse::drag(b, in, out);
    Mouse::release(b, in, out);
    EXPECT_EQ(n.press, 1);
    EXPECT_EQ(n.release, 1);
    EXPECT_EQ(n.click, 0);
    Mouse::enter(b, in);
    Mouse::press(b, in);
    Mouse::release(b, in, in);
    EXPECT_EQ(n.click, 1);

    // With clickOnPress the click fires at the press, and the release that follows adds no second
    // click.
    b.clickOnPress = true;
    Mouse::press(b, in);
    EXPECT_EQ(n.click, 2);
    Mouse::release(b, in, in);
    EXPECT_EQ(n.click, 2);

    // A disabled button ignores the press: n.press stays at 3 after a fourth press, and the editor
    // logs no call at all, help on enter included.
    b.setEnabled(false);
    editor.clearLog();
    Mouse::enter(b, in);
    Mouse::press(b, in);
    EXPECT_TRUE(editor.calls.empty());
    EXPECT_EQ(n.press, 3);
}

TEST_F(EditorTest, ToolbarButtonColoursFollowTheState)
{
    OPEToolbarButton b(editor);
    b.setSize(30, 30);
    const auto c = [&](int id) { return lookAndFeel->findColour(id); };
    // Untoggled and not light, the body uses the dark accent. Toggling swaps it: the body takes
    // the dark accent's text colour and the content takes the dark accent.
    EXPECT_EQ(b.bodyColour(), c(OPELookAndFeel::accentDarkColourId));
    b.toggled = true;
    EXPECT_EQ(b.bodyColour(), c(OPELookAndFeel::accentDarkTextColourId));
    EXPECT_EQ(b.contentColour(), c(OPELookAndFeel::accentDarkColourId));
    b.lightStyle = true;
    EXPECT_EQ(b.bodyColour(), c(OPELookAndFeel::accentColourId));
    b.toggled = false;
    // Dimmed content is the text colour taken halfway toward the background.
    b.dimmed = true;
    EXPECT_EQ(b.contentColour(),
              c(OPELookAndFeel::textColourId).interpolatedWith(c(OPELookAndFeel::backgroundColourId), 0.5f));
    // With nothing to show only the background and the body are painted.
    b.lightStyle = false;
    const juce::Image image = render(b);
    // Every other pixel from 3 to 25 on each axis must be the dark accent body colour.
    for (int y = 3; y < 27; y += 2) // inside the body's rounded corners
        for (int x = 3; x < 27; x += 2)
            ASSERT_EQ(image.getPixelAt(x, y), c(OPELookAndFeel::accentDarkColourId)) << x << "," << y;
}

// The knob takes a uint8_t value, so every drag or wheel result is held within 0 to 255.
TEST_F(EditorTest, ToolbarKnobDragAndWheelLaws)
{
    OPEToolbarKnob k(&editor);
    k.setSize(30, 30);
    std::vector<std::pair<int, bool>> changes;
    k.onChange = [&changes](uint8_t v, bool first) { changes.emplace_back(v, first); };
    k.defaultValue = 160;
    k.setValue(100);
    const juce::Point<float> p(15.0f, 15.0f);
    Mouse::press(k, p);
    // The 1-pixel drag adds 1 and is the gesture's first change. The later 20-pixel jump adds 100,
    // and the 40-pixel drag with shift held adds only 1.
    Mouse::drag(k, p, p.translated(0.0f, -1.0f));
    Mouse::drag(k, p, p.translated(0.0f, -21.0f)); // a jump of 20 pixels: 100
    Mouse::drag(k, p, p.translated(0.0f, -61.0f), Mouse::leftShift());
    Mouse::release(k, p, p);
    // Only the first change of a gesture is reported with first set to true.
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{101, true}, {201, false}, {202, false}}));

    Mouse::press(k, p);
    // A 100-pixel drag up from 202 stops at 255 and does not wrap.
    Mouse::drag(k, p, p.translated(0.0f, -100.0f));
    EXPECT_EQ(k.getValue(), 255);
    Mouse::release(k, p, p);

    // Wheel steps too small to reach a value add up; none is lost, and the sum stays in range.
    changes.clear();
    juce::MouseWheelDetails wheel{};
    // Three wheel steps of 0.004 together move the value from 10 to 11 exactly once.
    wheel.deltaY = 0.004f;
    k.setValue(10);
    for (int i = 0; i < 3; ++i)
        k.mouseWheelMove(Mouse::at(k, p, {}, p), wheel);
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{11, true}}));
    // A huge delta leaves the wheel value held at exactly 255.0, so a small step back down gives
    // 254 at once.
    wheel.deltaY = 1000.0f;
    k.mouseWheelMove(Mouse::at(k, p, {}, p), wheel);
    EXPECT_EQ(k.getWheelValue(), 255.0f);
    wheel.deltaY = -0.01f;
    k.mouseWheelMove(Mouse::at(k, p, {}, p), wheel);
    EXPECT_EQ(k.getValue(), 254);
    // A NaN delta leaves the value at 254.
    wheel.deltaY = std::numeric_limits<float>::quiet_NaN();
    k.mouseWheelMove(Mouse::at(k, p, {}, p), wheel);
    EXPECT_EQ(k.getValue(), 254);

    changes.clear();
    // A double click, with a click count of 2, resets the knob to defaultValue 160. That change is
    // reported with first false.
    Mouse::press(k, p, Mouse::left(), 2);
    Mouse::release(k, p, p, Mouse::left(), 2);
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{160, false}}));
}

TEST_F(EditorTest, TextButtonAndCaption)
{
    OPETextButton b(editor);
    b.setSize(40, 16);
    int clicks = 0;
    b.onClick = [&clicks] { ++clicks; };
    const juce::Point<float> in(5.0f, 5.0f), out(60.0f, 5.0f);
    Mouse::press(b, in);
    // A release outside clicks nothing, but leaving and coming back before the release still
    // clicks.
    Mouse::release(b, in, out);
    EXPECT_EQ(clicks, 0);
    Mouse::press(b, in);
    Mouse::drag(b, in, out);
    Mouse::drag(b, in, in);
    Mouse::release(b, in, in);
    EXPECT_EQ(clicks, 1);

    OPELabelComponent label(editor);
    label.setSize(50, 20);
    // A fontHeight of 0 falls back to a 15-point font.
    label.fontHeight = 0.0f;
    EXPECT_FLOAT_EQ(label.textFont().getHeight(), 15.0f);
}

TEST_F(EditorTest, MeterBars)
{
    OPEValueMeterComponent m(editor);
    // Per the cases below, the inner area spans x 1 to 41 and y 2 to 22.
    m.setSize(42, 24); // inner area 40 x 20
    struct Case
    {
        bool bipolar;
        float value;
        juce::Rectangle<int> bar;
    } cases[] = {
        {false, 0.25f, {1, 17, 40, 5}},
        {true, -1.0f, {1, 2, 20, 20}},
        {true, 1.0f, {21, 2, 20, 20}},
        {true, 0.0f, {}},
        {true, std::numeric_limits<float>::quiet_NaN(), {}},
        {false, 9.0f, {1, 2, 40, 20}},
    };
    for (const Case& c : cases)
    {
        m.bipolar = c.bipolar;
        m.value = c.value;
        EXPECT_EQ(m.barArea(), c.bar) << c.bipolar << " " << c.value;
    }
}

TEST_F(EditorTest, PatchLoadAboveTheBudget)
{
    OPECPULoadComponent load(editor);
    load.setSize(60, 20);
    // The text is cleared so the pixel at (50, 10) shows only the fill colour for the given
    // percent.
    const auto colourAt = [&](uint16_t percent) {
        load.load = percent;
        load.text = {};
        return render(load).getPixelAt(50, 10);
    };
    // Exactly 100 percent still uses the light accent; only 101 and above take the over-budget
    // colour.
    EXPECT_EQ(colourAt(100), lookAndFeel->findColour(OPELookAndFeel::accentLightColourId));
    EXPECT_EQ(colourAt(101), lookAndFeel->findColour(OPELookAndFeel::overBudgetColourId));
    EXPECT_EQ(colourAt(50), lookAndFeel->findColour(OPELookAndFeel::accentColourId));
    // Over the budget the text stays readable in every look (the high-contrast
    // looks give the fill the text colour).
    for (uint32_t look = 0; look < 4; ++look)
    {
        lookAndFeel->setAppearance(opeMakeAppearance(look, 0));
        load.load = 130;
        load.text = "130%";
        const juce::Image image = render(load);
        std::set<uint32_t> colours;
        for (int y = 4; y < 16; ++y)
            for (int x = 20; x < 40; ++x)
                colours.insert(image.getPixelAt(x, y).getARGB());
        // More than one colour in the text area shows the text is drawn distinguishable from the
        // fill.
        EXPECT_GT(colours.size(), 1u) << "look " << look;
    }
    Mouse::enter(load);
    // Entering the component shows its help, with the title checked here.
    EXPECT_EQ(editor.helpTitle, "Patch load on Orvane Vesk");
}
