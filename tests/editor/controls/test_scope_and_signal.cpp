// The scope's trace and source, and the signal view: layout, levels, patch
// refresh and monitoring by long press.
#include "editor_test_rig.h"

#include "editor/controls/OPEParamMenus.h"
#include "editor/controls/OPEScopeComponent.h"
#include "editor/controls/OPESignalComponent.h"

#include <limits>

namespace
{
synth_dsp_monitor_block_t monitorWith(uint8_t source, float value)
{
    synth_dsp_monitor_block_t m{};
    m.value_sources[source] = value;
    return m;
}

metapatch_change_map_t mapWith(std::initializer_list<std::pair<int, uint8_t>> entries)
{
    metapatch_change_map_t map;
    metapatch_change_map_clear(&map);
    for (auto [index, entry] : entries)
        map.entries[index] = entry;
    return map;
}
} // namespace

TEST_F(EditorTest, ScopeKeepsOneValuePerPixel)
{
    OPEScopeComponent scope(editor);
    scope.setSize(200, 40);
    scope.showSource(METAPATCH_VALUE_SOURCE_CTRL1);
    EXPECT_EQ(scope.getTitle(), "Control A");
    EXPECT_EQ(scope.getHelpTitle(), "Control A");
    EXPECT_FALSE(scope.getHelpText().isEmpty());
    for (int i = 0; i < 201; ++i)
        scope.pushValue(monitorWith(METAPATCH_VALUE_SOURCE_CTRL1, static_cast<float>(i % 2)));
    EXPECT_EQ(scope.getCount(), 200);
    EXPECT_EQ(scope.getValue(0), 1.0f); // the first value was dropped
    EXPECT_FALSE(scope.isBipolar());

    // A width change restarts the trace; the width kept never passes 2048.
    scope.setSize(5000, 40);
    EXPECT_EQ(scope.getTraceWidth(), OPEScopeComponent::maxTraceWidth);
    EXPECT_EQ(scope.getCount(), 0);
    for (int i = 0; i < 2100; ++i)
        scope.pushValue(monitorWith(METAPATCH_VALUE_SOURCE_CTRL1, static_cast<float>(i % 3) * 0.3f));
    EXPECT_EQ(scope.getCount(), 2048);
    const juce::Image wide = render(scope); // draws without overrunning anything
    EXPECT_EQ(wide.getWidth(), 5000);
}

TEST_F(EditorTest, ScopeIdlesOnAFlatTraceAndTurnsBipolarOnANegativeValue)
{
    OPEScopeComponent scope(editor);
    scope.setSize(100, 50);
    scope.showSource(METAPATCH_VALUE_SOURCE_MOD1 + 3);
    EXPECT_EQ(scope.getTitle(), "MOD4");
    scope.pushValue(monitorWith(15, 0.5f));
    scope.pushValue(monitorWith(15, 0.5f));
    render(scope); // the paint finds the trace flat
    EXPECT_TRUE(scope.isFlat());
    scope.pushValue(monitorWith(15, 0.505f)); // less than a pixel (1/50): not appended
    EXPECT_EQ(scope.getCount(), 2);
    scope.pushValue(monitorWith(15, 0.6f));
    EXPECT_EQ(scope.getCount(), 3);
    scope.pushValue(monitorWith(15, -0.2f));
    EXPECT_TRUE(scope.isBipolar());
    // Values no float-to-pixel conversion can take are drawn on the zero line.
    scope.pushValue(monitorWith(15, std::numeric_limits<float>::quiet_NaN()));
    scope.pushValue(monitorWith(15, std::numeric_limits<float>::infinity()));
    scope.pushValue(monitorWith(15, -1e30f));
    render(scope);

    // A whole change of the modulator shown restarts it unipolar; another slot's change does not.
    scope.patchChanged(mapWith({{20, METAPATCH_CHANGE_WHOLE}}));
    EXPECT_GT(scope.getCount(), 0);
    scope.patchChanged(mapWith({{19, 2}}));
    EXPECT_GT(scope.getCount(), 0);
    scope.patchChanged(mapWith({{19, METAPATCH_CHANGE_WHOLE}}));
    EXPECT_EQ(scope.getCount(), 0);
    EXPECT_FALSE(scope.isBipolar());
    // Pitch-bend starts bipolar.
    scope.showSource(METAPATCH_VALUE_SOURCE_BEND);
    EXPECT_TRUE(scope.isBipolar());
}

TEST_F(EditorTest, ScopeFollowsTheLastFocusedModulator)
{
    OPEScopeComponent scope(editor);
    scope.setSize(100, 40);
    scope.showLastFocused();
    EXPECT_EQ(scope.getSource(), OPEScopeComponent::noSource); // the Patch is selected: nothing to show
    scope.setLastFocusedModule(metapatch_make_module_coords(METAPATCH_SECTION_MOD, 3));
    EXPECT_EQ(scope.getTitle(), "MOD4*");
    scope.setLastFocusedModule(metapatch_make_module_coords(METAPATCH_SECTION_OSC, 0));
    EXPECT_EQ(scope.getTitle(), "MOD4*");
    scope.setLastFocusedModule(
        metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_VELOCITY_ENVELOPE));
    EXPECT_EQ(scope.getSource(), METAPATCH_VALUE_SOURCE_VELENV);

    // The menu: option 0 reads "Last focused modulator" and is ticked in that mode.
    Mouse::press(scope, {10.0f, 10.0f});
    RecordedMenu& menu = lastMenu();
    const auto* first = findItem(menu.menu, "Last focused modulator");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isTicked);
    menu.done(OPEParamMenus::valueFlag + METAPATCH_VALUE_SOURCE_CTRL2);
    EXPECT_FALSE(scope.isLastFocused());
    EXPECT_EQ(scope.getTitle(), "Control B");
    scope.setLastFocusedModule(metapatch_make_module_coords(METAPATCH_SECTION_MOD, 5));
    EXPECT_EQ(scope.getSource(), METAPATCH_VALUE_SOURCE_CTRL2);
    scope.handleMenuResult(OPEParamMenus::valueFlag);
    EXPECT_EQ(scope.getTitle(), "MOD6*");
}

TEST_F(EditorTest, SignalViewLayoutAtTheStripSize)
{
    OPESignalComponent view(editor);
    view.setSize(856, 80);
    // a = 846, d = 76, box width 70, l = 25, g = 26, box height 23.
    EXPECT_EQ(view.oscillatorBox(0).getBounds(), juce::Rectangle<int>(8, 5, 70, 23));
    EXPECT_EQ(view.oscillatorBox(2).getBounds(), juce::Rectangle<int>(8, 51, 70, 23));
    EXPECT_EQ(view.mainBox.getBounds(), juce::Rectangle<int>(108, 11, 70, 23));
    EXPECT_EQ(view.auxBox.getBounds(), juce::Rectangle<int>(108, 43, 70, 23));
    EXPECT_EQ(view.effectBox(0).getBounds(), juce::Rectangle<int>(190, 27, 70, 23)); // empty: between the rows
    EXPECT_EQ(view.levelArea, juce::Rectangle<int>(78, 5, 30, 69));
    EXPECT_EQ(view.reverbBox.getY(), 0);
    // Taller strips would start the reverb above the view: it stays at the top edge.
    for (int h : {75, 100, 200})
    {
        view.setSize(856, h);
        EXPECT_EQ(view.reverbBox.getY(), 0) << h;
        EXPECT_GE(view.reverbBox.getHeight(), 0);
    }
    // Tiny sizes give no negative box.
    view.setSize(12, 4);
    for (juce::Component* c : view.getChildren())
    {
        EXPECT_GE(c->getWidth(), 0);
        EXPECT_GE(c->getHeight(), 0);
    }
    render(view);
}

TEST_F(EditorTest, SignalViewFollowsThePatch)
{
    OPESignalComponent view(editor);
    view.setSize(856, 80);
    // Effect 1: a filter on the main bus; effect 2 on both; the rest empty.
    uint8_t busKind = 0, busParam = 0, bothKind = 0, bothParam = 0;
    ASSERT_TRUE(findParamOfType(METAPATCH_SECTION_FX, metapatch_type_bus, busKind, busParam));
    ASSERT_TRUE(findParamOfType(METAPATCH_SECTION_FX, metapatch_type_bus_with_both, bothKind, bothParam));
    ASSERT_EQ(busParam, 1);
    ASSERT_EQ(bothParam, 1);
    editor.set(METAPATCH_SECTION_FX, 0, 0, busKind);
    editor.set(METAPATCH_SECTION_FX, 0, 1, 0);
    editor.set(METAPATCH_SECTION_FX, 1, 0, bothKind);
    editor.set(METAPATCH_SECTION_FX, 1, 1, 0);
    editor.set(METAPATCH_SECTION_OSC, 0, 0, 0);
    view.refreshFromPatch(mapWith({{8, '!'}, {11, '!'}, {12, '!'}}), editor.patch.image);
    EXPECT_EQ(view.effectBus[0], OPESignalComponent::mainBus);
    EXPECT_EQ(view.effectBus[1], OPESignalComponent::bothBuses);
    EXPECT_EQ(view.effectBus[2], OPESignalComponent::emptySlot);
    EXPECT_EQ(view.effectBox(0).getY(), view.mainBox.getY());
    EXPECT_GT(view.effectBox(1).getBottom(), view.auxBox.getY()); // spans both rows
    EXPECT_TRUE(view.effectBox(0).inUse);
    EXPECT_FALSE(view.oscillatorBox(0).inUse);
    EXPECT_EQ(view.oscillatorBox(0).label, "OSC1");
    EXPECT_EQ(view.oscillatorBox(0).helpTitle, "OSC1");
    EXPECT_EQ(view.effectBox(0).helpText.endsWith(" (long press to monitor)"), true);

    // Only the bus parameter moves a box when its slot is otherwise unchanged.
    editor.set(METAPATCH_SECTION_FX, 0, 1, 1);
    view.refreshFromPatch(mapWith({{11, 2}}), editor.patch.image);
    EXPECT_EQ(view.effectBus[0], OPESignalComponent::mainBus);
    view.refreshFromPatch(mapWith({{11, 1}}), editor.patch.image);
    EXPECT_EQ(view.effectBus[0], OPESignalComponent::auxBus);
    EXPECT_EQ(view.effectBox(0).getY(), view.auxBox.getY());

    // Without live levels the oscillator lines show the bus levels of the patch.
    editor.set(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_MIX_MAIN, 1, 127);
    view.refreshFromPatch(mapWith({{2, 1}}), editor.patch.image);
    EXPECT_FLOAT_EQ(view.levels[1], 1.0f);
}

TEST_F(EditorTest, SignalLevelsRedrawOnlyWhenTheyMoveTwoTenths)
{
    OPESignalComponent view(editor);
    view.setSize(856, 80);
    float activity[SYNTH_DSP_STAGE_ACTIVITY] = {};
    synth_dsp_monitor_block_t monitor{};
    monitor.activity = activity;
    struct Step
    {
        float level, shown;
    } steps[] = {{0.31f, 0.31f}, // 0 to 3 tenths
                 {0.42f, 0.31f}, // 3 to 4: not shown
                 {0.52f, 0.52f}, // 3 to 5
                 {7.0f, 1.0f},   // held to the range
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Step& s : steps)
    {
        activity[5] = s.level;
        view.updateLevels(monitor);
        EXPECT_FLOAT_EQ(view.levels[5], s.shown) << s.level;
    }
    EXPECT_TRUE(view.levelsLive);
    // Clearing returns to the static bus levels.
    activity[0] = 0.9f;
    view.updateLevels(monitor);
    view.clearLevels(editor.patch.image);
    EXPECT_FALSE(view.levelsLive);
    EXPECT_FLOAT_EQ(view.levels[0], editor.patch.image.bytes[32] / 127.0f);
    EXPECT_EQ(view.levels[5], 0.0f);
}

// A level that moves repaints only the lines drawn in its colour: every pixel
// the move changes lies in the area its repaint covers.
TEST_F(EditorTest, SignalLevelRepaintCoversEveryPixelTheLevelChanges)
{
    OPESignalComponent view(editor);
    view.setSize(856, 80);
    OPESignalComponent::BackgroundComponent& background = view.getBackground();
    ASSERT_EQ(background.getBounds(), view.getLocalBounds());
    const auto snapshot = [&] { return view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f); };
    view.levels.fill(0.0f);
    const juce::Image dark = snapshot();
    int levelsDrawn = 0;
    for (int i = 0; i < OPESignalComponent::levelCount; ++i)
    {
        view.levels.fill(0.0f);
        view.levels[static_cast<size_t>(i)] = 1.0f;
        const juce::Image lit = snapshot();
        const juce::Rectangle<int> area = background.drawnAreas[static_cast<size_t>(i)];
        int changed = 0, outside = 0;
        for (int y = 0; y < lit.getHeight(); ++y)
            for (int x = 0; x < lit.getWidth(); ++x)
                if (lit.getPixelAt(x, y) != dark.getPixelAt(x, y))
                {
                    ++changed;
                    outside += area.contains(x, y) ? 0 : 1;
                }
        EXPECT_EQ(outside, 0) << "level " << i << " changes pixels outside " << area.toString();
        EXPECT_EQ(changed > 0, !area.isEmpty()) << "level " << i;
        levelsDrawn += area.isEmpty() ? 0 : 1;
    }
    EXPECT_GE(levelsDrawn, 20);
}

TEST_F(EditorTest, SignalBoxesMonitorOnALongPressAndSelectOnAClick)
{
    OPESignalComponent view(editor);
    view.setSize(856, 80);
    view.setMonitoredModule(SYNTH_DSP_MONITOR_MAIN);
    for (juce::Component* c : view.getChildren())
    {
        if (auto* box = dynamic_cast<OPESignalComponent::ModuleComponent*>(c))
        {
            EXPECT_EQ(box->monitored, box == &view.mainBox) << box->label;
        }
    }
    view.setMonitoredModule(SYNTH_DSP_MONITOR_OFF);
    EXPECT_FALSE(view.mainBox.monitored);
    // The selection marks every box of the selected module.
    view.setSelectedModule(metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_MIX_MAIN));
    EXPECT_TRUE(view.mainBox.selected);
    EXPECT_TRUE(view.panBox.selected);
    EXPECT_FALSE(view.auxBox.selected);
    view.setSelectedModule(metapatch_make_module_coords(METAPATCH_SECTION_FX, 1));
    EXPECT_FALSE(view.mainBox.selected);
    EXPECT_TRUE(view.effectBox(1).selected);
    // The main box drawn inverted: its body takes the text colour.
    view.setMonitoredModule(SYNTH_DSP_MONITOR_MAIN);
    const juce::Image inverted = render(view.mainBox);
    EXPECT_EQ(inverted.getPixelAt(8, 4), lookAndFeel->findColour(OPELookAndFeel::accentLightTextColourId));

    OPESignalComponent::ModuleComponent& reverb = view.reverbBox;
    editor.clearLog();
    Mouse::press(reverb, {5.0f, 5.0f});
    ASSERT_TRUE(reverb.longPressTimer.isTimerRunning());
    EXPECT_EQ(reverb.longPressTimer.getTimerInterval(), 200);
    reverb.longPressTimer.timerCallback(); // 200 ms later
    EXPECT_FALSE(reverb.longPressTimer.isTimerRunning());
    Mouse::release(reverb, {5.0f, 5.0f}, {5.0f, 5.0f});
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"monitor 10", "monitor 11"}));

    // A shorter click selects the box's module.
    editor.clearLog();
    Mouse::press(view.effectBox(2), {5.0f, 5.0f});
    Mouse::release(view.effectBox(2), {5.0f, 5.0f}, {5.0f, 5.0f});
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"monitor 11", "select 2.2"}));
    // The pan box has no point: a long press leaves monitoring alone, a click selects the main mix.
    editor.clearLog();
    Mouse::press(view.panBox, {5.0f, 5.0f});
    view.panBox.longPressTimer.timerCallback();
    Mouse::release(view.panBox, {5.0f, 5.0f}, {5.0f, 5.0f});
    Mouse::press(view.panBox, {5.0f, 5.0f});
    Mouse::release(view.panBox, {5.0f, 5.0f}, {5.0f, 5.0f});
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"monitor 11", "monitor 11", "monitor 11", "select 0.2"}));
}
