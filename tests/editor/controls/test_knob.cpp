#include "editor_test_rig.h"

#include "editor/controls/OPEParamKnob.h"
#include "editor/controls/OPEParamMenus.h"
#include "engine/catalogue/formatters.h"

namespace
{

struct KnobTest : EditorTest
{
    // Patch semitone (bipolar, exposed to the host).
    std::unique_ptr<OPEParamKnob> knob(uint8_t slot = METAPATCH_GENERAL_PATCH, uint8_t param = 2)
    {
        auto k = std::make_unique<OPEParamKnob>(editor, metapatch_param_coords_t{general, slot, param},
                                                paramAt(general, slot, param));
        k->setSize(40, 40);
        k->setDisplayedValue(editor.byte(general, slot, param), param);
        return k;
    }
    // A drag of the given absolute steps from (20, 20).
    void drag(OPEParamKnob& k, std::initializer_list<float> dys, juce::ModifierKeys mods = Mouse::left())
    {
        const juce::Point<float> start(20.0f, 20.0f);
        Mouse::press(k, start);
        for (float dy : dys)
            Mouse::drag(k, start, start.translated(0.0f, dy), mods);
        Mouse::release(k, start, start.translated(0.0f, dys.size() ? *(dys.end() - 1) : 0.0f));
    }
};
} // namespace

TEST_F(KnobTest, DragLaw)
{
    struct Case
    {
        uint8_t start;
        std::vector<float> dys; // drag positions below the press, in pixels
        bool shift;
        uint8_t expected;
    } cases[] = {
        {64, {3}, false, 60},       // 3 x 1.2666667 = 3.8, truncated after subtracting
        {64, {-20}, false, 127},    // 20 pixels move 100: clamped
        {64, {1, 2}, false, 62},    // one step per pixel below 3
        {64, {40}, true, 63},       // with Shift one step per event...
        {64, {5, 30, 31}, true, 61}, // ... whatever the distance
        {0, {10}, false, 0},
    };
    for (const Case& c : cases)
    {
        auto k = knob();
        editor.set(general, 0, 2, c.start);
        k->setDisplayedValue(c.start, 2);
        const juce::Point<float> start(20.0f, 20.0f);
        Mouse::press(*k, start);
        for (float dy : c.dys)
            Mouse::drag(*k, start, start.translated(0.0f, dy), c.shift ? Mouse::leftShift() : Mouse::left());
        Mouse::release(*k, start, start);
        EXPECT_EQ(k->getValue(), c.expected) << int(c.start) << " " << c.dys.size();
        EXPECT_EQ(editor.byte(general, 0, 2), c.expected);
    }
}

TEST_F(KnobTest, DragIsOneHostGestureAndOneUndoStep)
{
    auto k = knob();
    std::vector<float> steps;
    for (int i = 1; i <= 50; ++i)
        steps.push_back(static_cast<float>(-i));
    const juce::Point<float> start(20.0f, 20.0f);
    Mouse::press(*k, start);
    for (float dy : steps)
        Mouse::drag(*k, start, start.translated(0.0f, dy));
    EXPECT_EQ(editor.calls[0], "begin");
    EXPECT_EQ(editor.calls[1], "edit 2 0.0.2=65");
    EXPECT_EQ(editor.calls[2], "value 65");
    EXPECT_EQ(editor.calls[3], "gesture 1");
    Mouse::release(*k, start, start.translated(0.0f, -50.0f));
    EXPECT_EQ(editor.count("begin"), 1);
    EXPECT_EQ(editor.count("end"), 1);
    EXPECT_EQ(editor.count("edit"), editor.count("value"));
    EXPECT_EQ(editor.calls.back(), "gesture 0");
    ASSERT_EQ(editor.undoSnapshots.size(), 1u);
    EXPECT_EQ(metapatch_find_slot_bytes(&editor.undoSnapshots[0].image, general, 0)[2], 64); // before the drag
    EXPECT_EQ(editor.byte(general, 0, 2), 114);
}

TEST_F(KnobTest, DragAgainstTheLimitOpensNothingUntilTheValueMoves)
{
    editor.set(general, 0, 2, 127);
    auto k = knob();
    const juce::Point<float> start(20.0f, 20.0f);
    Mouse::press(*k, start);
    Mouse::drag(*k, start, start.translated(0.0f, -4.0f));
    EXPECT_EQ(editor.calls.size(), 0u);
    Mouse::drag(*k, start, start.translated(0.0f, -3.0f)); // one pixel down
    EXPECT_EQ(editor.calls[0], "begin");
    EXPECT_EQ(k->getValue(), 126);
    Mouse::release(*k, start, start);
}

TEST_F(KnobTest, RefreshesWhileHeldDoNotMoveIt)
{
    auto k = knob();
    Mouse::press(*k, {20.0f, 20.0f});
    k->setDisplayedValue(10, 2);
    EXPECT_EQ(k->getValue(), 64);
    Mouse::release(*k, {20.0f, 20.0f}, {20.0f, 20.0f});
    k->setDisplayedValue(10, 2);
    EXPECT_EQ(k->getValue(), 10);
}

TEST_F(KnobTest, DoubleClickResetsAndShowsTheDefaultAtOnce)
{
    editor.set(general, 0, 0, 30); // volume, default 127
    auto k = knob(METAPATCH_GENERAL_PATCH, 0);
    Mouse::press(*k, {20.0f, 20.0f}, Mouse::left(), 2);
    Mouse::release(*k, {20.0f, 20.0f}, {20.0f, 20.0f}, Mouse::left(), 2);
    EXPECT_EQ(k->getValue(), 127);
    EXPECT_EQ(editor.byte(general, 0, 0), 127);
    EXPECT_EQ(editor.count("edit 3 0.0.0"), 1);
}

TEST_F(KnobTest, DestroyedOrDisabledMidDragGivesTheGroupingBack)
{
    {
        auto k = knob();
        Mouse::press(*k, {20.0f, 20.0f});
        Mouse::drag(*k, {20.0f, 20.0f}, {20.0f, 10.0f});
        ASSERT_TRUE(editor.gesture);
    }
    EXPECT_FALSE(editor.gesture);
    EXPECT_EQ(editor.count("end"), 1);

    auto k = knob();
    Mouse::press(*k, {20.0f, 20.0f});
    Mouse::drag(*k, {20.0f, 20.0f}, {20.0f, 10.0f});
    k->setEnabled(false);
    Mouse::release(*k, {20.0f, 20.0f}, {20.0f, 10.0f});
    EXPECT_FALSE(editor.gesture);
    EXPECT_EQ(editor.count("end"), 2);
    k->setEnabled(true);
    k->setDisplayedValue(3, 2); // no longer held
    EXPECT_EQ(k->getValue(), 3);
}

TEST_F(KnobTest, BubbleShowsTheFormattersText)
{
    juce::Component parent;
    parent.setSize(200, 200);
    auto k = knob(METAPATCH_GENERAL_PATCH, 0);
    parent.addAndMakeVisible(*k);
    Mouse::enter(*k);
    EXPECT_TRUE(k->getHoverTimer().isTimerRunning());
    k->getHoverTimer().timerCallback();
    ASSERT_TRUE(k->isBubbleShown());
    char expected[64];
    const metapatch_param_coords_t coords{general, 0, 0};
    metapatch_format_volume(expected, sizeof expected, 127, &coords, &editor.patch.image);
    EXPECT_EQ(k->getBubbleText(), juce::String(expected));
    Mouse::exit(*k);
    EXPECT_FALSE(k->isBubbleShown());
}

TEST_F(KnobTest, MacroKnobMenuDependsOnAFreeMappingSlot)
{
    const uint8_t matrix = METAPATCH_GENERAL_MACROS;
    auto k = knob(matrix, 1); // macro 2, value source 29
    ASSERT_TRUE(k->hasMacroSource());
    EXPECT_EQ(k->getMacroSource(), 29);
    editor.set(METAPATCH_SECTION_MAPPINGS, 5, 0, 29);
    Mouse::press(*k, {20.0f, 20.0f}, Mouse::right());
    EXPECT_EQ(itemTexts(lastMenu().menu), (std::vector<std::string>{"Reset", "Add mapping to...", "Go to..."}));

    for (uint8_t m = 0; m < 32; ++m)
        editor.set(METAPATCH_SECTION_MAPPINGS, m, 0, 1);
    Mouse::press(*k, {20.0f, 20.0f}, Mouse::right());
    EXPECT_EQ(itemTexts(lastMenu().menu), (std::vector<std::string>{"Reset"}));

    // A mapping destination keeps "Go to..." when every slot is in use.
    editor.set(METAPATCH_SECTION_MAPPINGS, 10, 1, 0); // Patch ...
    editor.set(METAPATCH_SECTION_MAPPINGS, 10, 2, 1); // ... destination 1: the volume
    auto volume = knob(METAPATCH_GENERAL_PATCH, 0);
    Mouse::press(*volume, {20.0f, 20.0f}, Mouse::right());
    EXPECT_EQ(itemTexts(lastMenu().menu), (std::vector<std::string>{"Reset", "Go to..."}));
}

TEST_F(KnobTest, AddMappingFromTheMorphWritesTheMatrixModuleNumberInOneUndoStep)
{
    auto morph = knob(METAPATCH_GENERAL_MACROS, 11);
    EXPECT_FALSE(morph->hasMacroSource());
    Mouse::press(*morph, {20.0f, 20.0f}, Mouse::right());
    RecordedMenu& menu = lastMenu();
    ASSERT_NE(subMenu(menu.menu, "Add mapping from..."), nullptr);
    editor.clearLog();
    menu.done(OPEParamMenus::valueFlag + 4); // Control C
    const uint8_t expected[11] = {4, 5, 0, 127, 0, 127, 64, 0, 127, 0, 64};
    for (uint8_t b = 0; b < 11; ++b)
        EXPECT_EQ(editor.byte(METAPATCH_SECTION_MAPPINGS, 3, b), expected[b]) << int(b); // first free: mapping 4
    EXPECT_EQ(editor.undoSnapshots.size(), 1u);
    EXPECT_FALSE(editor.gesture);
    EXPECT_EQ(editor.calls.back(), "select 4.3");
}

TEST_F(KnobTest, MenuResultsSelectAndMapFromTheMacro)
{
    auto k = knob(METAPATCH_GENERAL_MACROS, 0); // macro 1, source 28
    Mouse::press(*k, {20.0f, 20.0f}, Mouse::right());
    RecordedMenu menu = lastMenu();
    menu.done(OPEParamMenus::destinationFlag + 8 * 256 + 1); // OSC1, destination 1
    const uint8_t expected[11] = {28, 8, 1, 127, 0, 127, 64, 0, 127, 0, 64};
    for (uint8_t b = 0; b < 11; ++b)
        EXPECT_EQ(editor.byte(METAPATCH_SECTION_MAPPINGS, 3, b), expected[b]) << int(b);
    // The slot the menu offered is taken now: a second answer of the same menu writes nothing.
    const auto before = editor.patch;
    menu.done(OPEParamMenus::destinationFlag + 8 * 256 + 2);
    EXPECT_EQ(std::memcmp(&before, &editor.patch, sizeof before), 0);

    menu.done(OPEParamMenus::mappingFromSourceFlag + 7);
    EXPECT_EQ(editor.calls.back(), "select 4.7");
    menu.done(1);
    EXPECT_EQ(editor.calls.back(), "edit 3 0.6.0=0");
    editor.clearLog();
    menu.done(0);
    EXPECT_TRUE(editor.calls.empty());
}

TEST_F(KnobTest, MenuAnsweredAfterTheKnobIsGoneDoesNothing)
{
    auto k = knob();
    Mouse::press(*k, {20.0f, 20.0f}, Mouse::right());
    k.reset();
    editor.clearLog();
    lastMenu().done(1);
    EXPECT_TRUE(editor.calls.empty());
}

TEST_F(KnobTest, FeedbackShowsTheModulatedValueAndChecksMacroValues)
{
    auto k = knob();
    synth_dsp_monitor_block_t monitor{};
    for (auto& o : monitor.modulated_offsets)
        o = -1;
    monitor.modulated_offsets[3] = 2; // patch semitone
    monitor.modulated_values[3] = 100;
    k->updateFeedback(monitor);
    EXPECT_TRUE(k->isFeedbackShown());
    EXPECT_EQ(k->getFeedbackValue(), 100);
    k->clearFeedback();
    EXPECT_FALSE(k->isFeedbackShown());

    auto macro = knob(METAPATCH_GENERAL_MACROS, 1); // source 29
    macro->macroDisplay = true;
    editor.set(METAPATCH_SECTION_MAPPINGS, 6, 0, 29);
    for (float live : {std::numeric_limits<float>::quiet_NaN(), -4.0f, 1.0e30f, 0.5f})
    {
        monitor.value_sources[29] = live;
        macro->updateFeedback(monitor);
        EXPECT_TRUE(macro->isSourceInUse());
        EXPECT_EQ(macro->getFeedbackValue(), std::isnan(live) || live < 0 ? 0 : (live > 1 ? 127 : 63)) << live;
    }
}

TEST_F(KnobTest, ALiveValueRepaintsWhatItChangesAndNothingElse)
{
    // Each step from the state the previous one left: painting again only what
    // the knob asks to repaint gives the image of a whole new paint, and a move
    // of the live value alone asks only for the strip its faint pointer sweeps.
    // (Where a line or the arc crosses the strip's border, JUCE's clipping may
    // cover a pixel a hair differently, a level or two: a stale pixel differs
    // by far more.)
    enum Repaint { none, strip, far, whole };
    struct Step
    {
        int live; // the modulated value, or -1 for none
        Repaint expected;
    } steps[] = {
        {100, whole}, // the live pointer appears, the colours change
        {30, strip},  {31, strip}, {31, none},
        {64, strip},  {65, strip}, // across the bipolar top
        {120, far},   // a jump whose strip reaches the value arc
        {-1, whole},  // modulation gone
        {-1, none},
    };
    for (const float scale : {1.0f, 1.5f})
    {
        auto k = knob();
        editor.set(general, 0, 2, 100); // a value arc from the top to the right
        k->setDisplayedValue(100, 2);
        k->setSize(48, 48);
        k->setVisible(true);
        auto* recorder = new RepaintRecorder(*k, *k); // owned by the knob
        k->setCachedComponentImage(recorder);
        synth_dsp_monitor_block_t monitor{};
        for (auto& o : monitor.modulated_offsets)
            o = -1;
        for (const Step& step : steps)
        {
            monitor.modulated_offsets[5] = step.live < 0 ? -1 : 2; // patch semitone
            monitor.modulated_values[5] = static_cast<uint8_t>(juce::jmax(step.live, 0));
            const juce::Image before = render(*k, scale);
            recorder->area.clear();
            recorder->whole = false;
            k->updateFeedback(monitor);
            recorder->fireTimer();
            const juce::Image after = render(*k, scale);
            const std::string where = std::to_string(step.live) + " at " + std::to_string(scale);
            EXPECT_EQ(recorder->whole, step.expected == whole) << where;
            EXPECT_EQ(recorder->area.isEmpty(), step.expected == none) << where;
            if (step.expected == strip)
            {
                EXPECT_GT(changedPixels(before, after), 0) << where;
                EXPECT_LT(recorder->area.getBounds().getWidth() * recorder->area.getBounds().getHeight(), 48 * 48 / 3)
                    << where;
            }
            EXPECT_EQ(changedPixels(repaintedOver(before, *k, recorder->area, scale), after, 2), 0) << where;
        }
    }
}

TEST_F(KnobTest, BipolarCentreDrawsNoValueArc)
{
    // Pixel probe just right of the top of the arc: the value colour only above the centre.
    auto k = knob();
    k->setSize(60, 60);
    const juce::Colour fill = lookAndFeel->findColour(OPELookAndFeel::valueFillColourId);
    const auto probe = [&](uint8_t v) {
        k->setDisplayedValue(v, 2);
        const juce::Image image = render(*k);
        // 65 of 127 is 1/127 of the travel past the top: about 2.3 degrees on a 26-pixel radius.
        return image.getPixelAt(31, 4);
    };
    EXPECT_NE(probe(64), fill);
    EXPECT_EQ(probe(65), fill);
}

TEST_F(KnobTest, AppearanceChangeRepaintsTheWholeKnob)
{
    // The still parts are kept in an image: a new appearance must reach them too.
    auto k = knob();
    k->setSize(60, 60);
    const auto corner = [&] { return render(*k).getPixelAt(1, 58); };
    EXPECT_EQ(corner(), lookAndFeel->findColour(OPELookAndFeel::backgroundColourId));
    lookAndFeel->setAppearance(opeMakeAppearance(1, 2));
    EXPECT_EQ(corner(), juce::Colour(0xFF3A3A3A));
    const juce::Image doubled = render(*k, 2.0f);
    EXPECT_EQ(doubled.getWidth(), 120);
    EXPECT_EQ(doubled.getPixelAt(2, 116), juce::Colour(0xFF3A3A3A));
}
