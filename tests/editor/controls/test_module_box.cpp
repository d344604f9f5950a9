// The module box: layout from the catalogue, rebuilds, drops, the title bar's
// menu, monitoring and the mapping activity lamp.
#include "editor_test_rig.h"

#include "editor/controls/OPEModuleComponent.h"
#include "editor/controls/OPEParamDestinationSelector.h"
#include "editor/controls/OPEParamKnob.h"
#include "editor/controls/OPEParamMenus.h"
#include "editor/controls/OPEParamSelector.h"

#include <limits>
#include <memory>

namespace
{
// box gives every box this width unless told otherwise, and the layout numbers below derive from
// it.
constexpr int columnWidth = 263; // a column's box without its scroll bar

// A column that only says which way it runs.
struct FakeContainer : OPEModuleComponentContainer
{
    // Decides whether drop halves are upper and lower or left and right; the mapping-row case
    // turns it on.
    bool horizontal = false;
    // Counts presses forwarded to the column, used to check that a non-draggable box hands its
    // press on.
    int downs = 0;
    bool isHorizontal() override { return horizontal; }
    void autoScrollForDrag(const juce::MouseEvent&) override {}
    void forwardMouseDown(const juce::MouseEvent&) override { ++downs; }
    void forwardMouseDrag(const juce::MouseEvent&) override {}
    void forwardMouseUp(const juce::MouseEvent&) override {}
};

// Builds module boxes against the rig's editor and opens their title bar menus.
class ModuleBoxTest : public EditorTest
{
protected:
    // Keeps the box's own height, attaches the fake column, then passes a whole change so the
    // controls exist before a test looks at them.
    std::unique_ptr<OPEModuleComponent> box(uint8_t section, uint8_t slot, int width = columnWidth)
    {
        auto b = std::make_unique<OPEModuleComponent>(editor, metapatch_make_module_coords(section, slot));
        b->setSize(width, b->getHeight());
        b->setContainer(&container);
        b->patchChanged(whole, nullptr);
        return b;
    }

    // Only the source component and position are meant to matter here, as the description string
    // says.
    static juce::DragAndDropTarget::SourceDetails drag(OPEModuleComponent& source, juce::Point<int> at)
    {
        return {"(unused)", &source, at};
    }

    // The title bar's context menu of a box.
    RecordedMenu& openMenu(OPEModuleComponent& b)
    {
        // A right-click on the title bar, at (30, 10).
        Mouse::press(b.getTitlebar(), {30.0f, 10.0f}, Mouse::right());
        return lastMenu();
    }

    // Every box made by box points at this member for the test's whole life.
    FakeContainer container;
};
} // namespace

// Heights grow by 58 per grid row from 70 for one row: 128 for two rows, 186 for three, 244 for
// four.
TEST_F(ModuleBoxTest, HeightsAndControlsFollowTheCatalogueGrid)
{
    struct Case
    {
        uint8_t section, slot;
        int height;
        size_t controls;
        const char* title;
    } cases[] = {
        {general, METAPATCH_GENERAL_PATCH, 128, 8, "Patch"},               // rows 0 and 1
        {general, METAPATCH_GENERAL_VELOCITY_ENVELOPE, 186, 0, "Velocity envelope"}, // three rows
        {general, METAPATCH_GENERAL_MACROS, 244, 15, "Matrix"},            // four rows, cell (3, 1) empty
        {osc, 0, 70, 0, "Sine wave"},                                      // one row
        {osc, 1, 70, 1, ""},                                               // empty: only "TYPE"
        {mod, 5, 70, 1, ""},
    };
    for (const Case& c : cases)
    {
        auto b = box(c.section, c.slot);
        SCOPED_TRACE(c.title);
        EXPECT_EQ(b->getHeight(), c.height);
        // A control count of 0 in the table is not checked, but every box still needs one label
        // per control.
        if (c.controls != 0)
        {
            EXPECT_EQ(b->getControls().size(), c.controls);
        }
        EXPECT_EQ(b->getLabels().size(), b->getControls().size());
        EXPECT_EQ(b->getTitlebar().moduleName, c.title);
        // The title bar is 20 tall and spans the full column width.
        EXPECT_EQ(b->getTitlebar().getBounds(), juce::Rectangle<int>(0, 0, columnWidth, 20));
    }

    // Patch volume sits in cell (0, 1): column width (263 - 8) / 4 = 63.
    auto patch = box(general, METAPATCH_GENERAL_PATCH);
    OPEParamComponent* volume = patch->controlFor(0);
    ASSERT_NE(dynamic_cast<OPEParamKnob*>(volume), nullptr);
    // The knob runs from y 78 for 34 pixels, so its label starts at 78 + 34 = 112 and is 12 tall.
    EXPECT_EQ(volume->getBounds(), juce::Rectangle<int>(0, 78, 63, 34));
    EXPECT_EQ(patch->getLabels()[0]->text, "VOLUME");
    EXPECT_EQ(patch->getLabels()[0]->getBounds(), juce::Rectangle<int>(0, 112, 63, 12));
    EXPECT_EQ(patch->getTitlebar().slotName, "PATCH");
    EXPECT_FALSE(patch->isDraggable());

    auto empty = box(osc, 1);
    // An empty slot is dimmed with a disabled title bar, yet keeps its slot name and its TYPE
    // control.
    EXPECT_TRUE(empty->isSlotEmpty());
    EXPECT_TRUE(empty->isDimmed());
    EXPECT_FALSE(empty->getTitlebar().isEnabled());
    EXPECT_EQ(empty->getTitlebar().slotName, "OSC2");
    EXPECT_EQ(empty->getLabels()[0]->text, "TYPE");
}

TEST_F(ModuleBoxTest, MappingBoxesShowTheSourceAloneUntilOneIsChosen)
{
    auto used = box(mappings, 0);
    // Asked for 263, the mapping box still reports 230.
    EXPECT_EQ(used->getWidth(), 230);
    EXPECT_EQ(used->getControls().size(), 10u);
    // Parameters 1 and 2 share one control, the destination selector.
    EXPECT_EQ(used->controlFor(1), used->controlFor(2));
    auto* destination = dynamic_cast<OPEParamDestinationSelector*>(used->controlFor(1));
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->getBounds(), juce::Rectangle<int>(40, 44, 156, 24));
    EXPECT_EQ(used->getTitlebar().moduleName, "Mapping 1");
    EXPECT_TRUE(used->getTitlebar().activityIndicator.isVisible());

    // Every caption fits its place.
    for (const auto& label : used->getLabels())
        EXPECT_LE(label->textFont().getStringWidthFloat(label->text), static_cast<float>(label->getWidth()))
            << label->text;

    // Mapping 8 of the empty patch has no source, so only its FROM selector is built.
    auto unused = box(mappings, 7);
    ASSERT_EQ(unused->getControls().size(), 1u);
    EXPECT_NE(dynamic_cast<OPEParamSelector*>(unused->controlFor(0)), nullptr);
    EXPECT_EQ(unused->getLabels()[0]->text, "FROM");
    EXPECT_FALSE(unused->getTitlebar().activityIndicator.isVisible());

    // Choosing a source marks the slot whole: the full layout comes.
    editor.clearLog();
    // The pending entry for mapping slot 7 sits at 32 + 7 and must be a whole-slot change.
    unused->controlFor(0)->setValue(3);
    ASSERT_EQ(editor.pending.entries[32 + 7], whole);
    EXPECT_TRUE(unused->patchChanged(editor.pending.entries[32 + 7], nullptr));
    EXPECT_EQ(unused->getControls().size(), 10u);
    EXPECT_EQ(unused->getLabels().size(), 8u);

    // A single-parameter entry refreshes that control only; the destination's own byte reaches the selector.
    editor.set(mappings, 0, 2, 1);
    // False: a single-parameter entry refreshes without rebuilding, yet the selector sees the new
    // byte.
    EXPECT_FALSE(used->patchChanged(2, nullptr));
    EXPECT_EQ(destination->getDestination(), 1);
}

TEST_F(ModuleBoxTest, KindChangesRebuildAndOtherChangesOnlyRefresh)
{
    // patchChanged returns true only when the box rebuilt.
    auto b = box(osc, 0);
    OPETextButton header(editor);
    EXPECT_FALSE(b->patchChanged(whole, &header)); // same kind: no rebuild
    // Kind 0 empties the slot: the box rebuilds and the header is dimmed and titled with the slot
    // name.
    editor.set(osc, 0, 0, 0);
    EXPECT_TRUE(b->patchChanged(whole, &header));
    EXPECT_TRUE(header.dimmed);
    EXPECT_EQ(header.helpTitle, "OSC1");
    // Kind 34 is the box's starting kind, Sine wave, so the header takes the module name again.
    editor.set(osc, 0, 0, 34);
    EXPECT_TRUE(b->patchChanged(whole, &header));
    EXPECT_FALSE(header.dimmed);
    EXPECT_EQ(header.helpTitle, "Sine wave");
    EXPECT_FALSE(b->patchChanged(METAPATCH_CHANGE_NONE, &header));
    // An entry naming a parameter the kind does not have is ignored.
    EXPECT_FALSE(b->patchChanged(30, &header));

    auto patch = box(general, METAPATCH_GENERAL_PATCH);
    EXPECT_FALSE(patch->patchChanged(whole, nullptr)); // a general box builds once
}

TEST_F(ModuleBoxTest, DropsMoveSlotsWithinTheirSectionOnly)
{
    editor.set(osc, 1, 0, 1);
    editor.set(osc, 2, 0, 2);
    // The boxes are built after kinds 1 and 2 are set, so each starts with its own kind.
    std::unique_ptr<OPEModuleComponent> oscs[3] = {box(osc, 0), box(osc, 1), box(osc, 2)};
    struct Case
    {
        int from, onto;
        bool upperHalf;
        const char* edit; // "" for none
        uint8_t kinds[3];  // oscillator kinds afterwards
    } cases[] = {
        {2, 0, true, "edit 4 1.2.0=0", {2, 34, 1}},  // before slot 0
        {0, 1, false, "edit 4 1.0.1=0", {1, 34, 2}}, // after slot 1: to 2, less one
        {1, 0, false, "", {34, 1, 2}},               // after slot 0: where it already is
        {0, 2, false, "edit 4 1.0.2=0", {1, 2, 34}}, // to the end
    };
    for (const Case& c : cases)
    {
        // The trace key is from * 10 + onto, for example 20 for slot 2 dropped on slot 0.
        SCOPED_TRACE(c.from * 10 + c.onto);
        editor.set(osc, 0, 0, 34);
        editor.set(osc, 1, 0, 1);
        editor.set(osc, 2, 0, 2);
        editor.clearLog();
        editor.undoSnapshots.clear();
        OPEModuleComponent& target = *oscs[c.onto];
        // y 10 is in the upper half and height - 5 in the lower, which sets isDropBefore.
        const auto details = drag(*oscs[c.from], {20, c.upperHalf ? 10 : target.getHeight() - 5});
        ASSERT_TRUE(target.isInterestedInDragSource(details));
        target.itemDragEnter(details);
        EXPECT_TRUE(target.isDragHover());
        EXPECT_EQ(target.isDropBefore(), c.upperHalf);
        target.itemDropped(details);
        EXPECT_FALSE(target.isDragHover());
        // An empty edit string marks a drop that keeps the order, so nothing may be written.
        const bool moved = *c.edit != 0;
        EXPECT_EQ(editor.count("edit 4"), moved ? 1 : 0);
        if (moved)
        {
            EXPECT_EQ(editor.calls.back(), c.edit);
        }
        // A move takes exactly one undo snapshot; a no-op takes none.
        EXPECT_EQ(editor.undoSnapshots.size(), moved ? 1u : 0u);
        for (uint8_t k = 0; k < 3; ++k)
            EXPECT_EQ(editor.byte(osc, k, 0), c.kinds[k]) << "slot " << int(k);
    }

    // A box is no target for itself nor for another section's box.
    EXPECT_FALSE(oscs[0]->isInterestedInDragSource(drag(*oscs[0], {5, 5})));
    auto effect = box(fx, 0);
    EXPECT_FALSE(effect->isInterestedInDragSource(drag(*oscs[0], {5, 5})));
    editor.clearLog();
    // Even when dropped directly, another section's box writes nothing.
    effect->itemDropped(drag(*oscs[0], {5, 5}));
    EXPECT_EQ(editor.count("edit"), 0);

    // In the mapping row the halves are left and right.
    container.horizontal = true;
    auto first = box(mappings, 0), second = box(mappings, 1);
    editor.clearLog();
    // x 200 of a 230-wide box is in the right half, so the drop goes after the target.
    const auto details = drag(*first, {200, 50});
    second->itemDragEnter(details);
    EXPECT_FALSE(second->isDropBefore());
    second->itemDropped(details);
    EXPECT_EQ(editor.calls.back(), "edit 4 4.0.1=0");
}

TEST_F(ModuleBoxTest, ResetIsOneUndoStep)
{
    auto oscillator = box(osc, 0);
    editor.undoSnapshots.clear();
    // Result 3 is Reset; the oscillator's kind byte becomes 0.
    oscillator->handleMenuResult(3, 0, false, 32);
    EXPECT_EQ(editor.byte(osc, 0, 0), 0);
    EXPECT_EQ(editor.undoSnapshots.size(), 1u);

    auto patch = box(general, METAPATCH_GENERAL_PATCH);
    // Four parameters are moved off their defaults first so the reset has something to undo.
    for (uint8_t p : {0, 2, 3, 4})
        editor.set(general, 0, p, 100);
    editor.undoSnapshots.clear();
    editor.clearLog();
    patch->handleMenuResult(3, 0, false, 32);
    // The reset writes 8 edits yet takes only one snapshot and leaves no gesture open.
    EXPECT_EQ(editor.count("edit 2"), 8);
    EXPECT_EQ(editor.undoSnapshots.size(), 1u);
    EXPECT_FALSE(editor.gesture);
    const metapatch_module_t& kind = metapatch_general_kinds[0];
    // Each byte must equal the low byte of its default value.
    for (uint8_t p = 0; p < kind.param_count; ++p)
        EXPECT_EQ(editor.byte(general, 0, p), kind.params[p].default_value & 0xFF) << int(p);
}

TEST_F(ModuleBoxTest, TitleBarMenusOfferWhatEachBoxCanDo)
{
    auto empty = box(osc, 1);
    EXPECT_EQ(itemTexts(openMenu(*empty).menu), (std::vector<std::string>{"Copy", "Paste"}));
    // On an empty slot Copy is disabled, and Paste stays disabled until canPaste is set.
    EXPECT_FALSE(findItem(lastMenu().menu, "Copy")->isEnabled);
    EXPECT_FALSE(findItem(lastMenu().menu, "Paste")->isEnabled);
    editor.canPaste = true;
    EXPECT_TRUE(findItem(openMenu(*empty).menu, "Paste")->isEnabled);

    auto patch = box(general, METAPATCH_GENERAL_PATCH);
    EXPECT_EQ(itemTexts(openMenu(*patch).menu), (std::vector<std::string>{"Reset"}));
    // The velocity envelope's source 1 drives mapping 1 of the empty patch.
    auto velocity = box(general, METAPATCH_GENERAL_VELOCITY_ENVELOPE);
    EXPECT_EQ(itemTexts(openMenu(*velocity).menu),
              (std::vector<std::string>{"Reset", "Add mapping to...", "Go to..."}));
    // Modulator 1 is mapping 3's sidechain.
    auto lfo = box(mod, 0);
    RecordedMenu& menu = openMenu(*lfo);
    EXPECT_EQ(itemTexts(menu.menu), (std::vector<std::string>{"Copy", "Paste", "Reset", "Add mapping to...", "Go to..."}));
    EXPECT_EQ(itemTexts(*subMenu(menu.menu, "Go to...")), (std::vector<std::string>{"Mapping 3"}));

    editor.clearLog();
    // Result 1 copies, 2 pastes, and mappingFromSourceFlag + 2 selects mapping 3, index 2.
    menu.done(1);
    menu.done(2);
    menu.done(OPEParamMenus::mappingFromSourceFlag + 2);
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"copy 3.0", "paste 3.0", "select 4.2"}));

    // A new mapping from modulator 1 to the Patch volume (module 0, destination 1): one undo step in mapping 4.
    editor.undoSnapshots.clear();
    // destinationFlag plus the module index shifted left by 8, plus destination 1; the new mapping
    // lands in mapping 4 with source MOD1, destination 1 and byte 3 set to 127.
    menu.done(OPEParamMenus::destinationFlag + (0 << 8) + 1);
    EXPECT_EQ(editor.undoSnapshots.size(), 1u);
    EXPECT_EQ(editor.byte(mappings, 3, 0), METAPATCH_VALUE_SOURCE_MOD1);
    EXPECT_EQ(editor.byte(mappings, 3, 2), 1);
    EXPECT_EQ(editor.byte(mappings, 3, 3), 127);
    // The menu offered mapping 4: now that it is taken, a second choice writes nothing.
    editor.clearLog();
    // The menu was built while mapping 4 was free; that offer is stale now.
    menu.done(OPEParamMenus::destinationFlag + (0 << 8) + 2);
    EXPECT_EQ(editor.count("edit"), 0);
}

TEST_F(ModuleBoxTest, MenusAndControlsOfARebuiltBoxAreNeverTouched)
{
    auto oscillator = box(osc, 0);
    auto* kindSelector = dynamic_cast<OPEParamSelector*>(oscillator->controlFor(0));
    ASSERT_NE(kindSelector, nullptr);
    Mouse::press(*kindSelector, {20.0f, 10.0f});
    RecordedMenu kindMenu = lastMenu();
    // An undo changes the slot's kind while the menu is open: the box rebuilds.
    editor.set(osc, 0, 0, 3);
    ASSERT_TRUE(oscillator->patchChanged(whole, nullptr));
    editor.clearLog();
    // The kind menu was opened before the rebuild, so its choice must neither write nor undo kind
    // 3.
    kindMenu.done(OPEParamMenus::valueFlag + 10);
    EXPECT_EQ(editor.count("edit"), 0);
    EXPECT_EQ(editor.byte(osc, 0, 0), 3);

    // The box's own menu outliving the box does nothing.
    RecordedMenu boxMenu = openMenu(*oscillator);
    oscillator.reset();
    // The menu outlives its box here, so its result must find the box gone.
    boxMenu.done(3);
    EXPECT_EQ(editor.count("edit"), 0);
}

TEST_F(ModuleBoxTest, TitleBarSelectsOnAClickAndMonitorsWhileHeld)
{
    auto reverb = box(general, METAPATCH_GENERAL_REVERB);
    auto& button = reverb->getTitlebar().monitorButton;
    ASSERT_TRUE(button.isVisible());
    // A 20-pixel square button at the right end of the title bar.
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(columnWidth - 20, 0, 20, 20));
    editor.clearLog();
    Mouse::enter(button);
    EXPECT_EQ(editor.helpTitle, "Monitor (keep pressed)");
    EXPECT_EQ(editor.helpText, "Long press to listen to Reverb");
    Mouse::press(button, {10.0f, 10.0f});
    // The point is monitored only while the button is held and turns off on release.
    EXPECT_EQ(editor.monitoredPoint, SYNTH_DSP_MONITOR_REVERB);
    Mouse::release(button, {10.0f, 10.0f}, {10.0f, 10.0f});
    EXPECT_EQ(editor.monitoredPoint, SYNTH_DSP_MONITOR_OFF);

    struct Case
    {
        uint8_t section, slot;
        int point;
    } cases[] = {{osc, 2, 2}, {fx, 4, 7}, {general, 2, 8}, {general, 3, 9}, {mod, 0, 11}, {mappings, 0, 11},
                 {general, 0, 11}, {general, 1, 11}, {general, 5, 11}, {general, 6, 11}, {general, 7, 11}};
    for (const Case& c : cases)
    {
        auto b = box(c.section, c.slot);
        EXPECT_EQ(b->getTitlebar().monitorPoint, c.point) << int(c.section) << "." << int(c.slot);
        EXPECT_EQ(b->getTitlebar().monitorButton.isVisible(), c.point < 11);
    }

    // A click selects; a press released elsewhere does not.
    auto oscillator = box(osc, 0);
    editor.clearLog();
    Mouse::press(oscillator->getTitlebar(), {40.0f, 10.0f});
    Mouse::release(oscillator->getTitlebar(), {40.0f, 10.0f}, {40.0f, 10.0f});
    Mouse::press(oscillator->getTitlebar(), {40.0f, 10.0f});
    // This release lands at (90, 30), away from the press, so only the first click selects.
    Mouse::release(oscillator->getTitlebar(), {40.0f, 10.0f}, {90.0f, 30.0f});
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"select 1.0"}));
    // On a box that cannot be dragged a press goes on to the column.
    const int downs = container.downs;
    Mouse::press(reverb->getTitlebar(), {40.0f, 10.0f});
    EXPECT_EQ(container.downs, downs + 1);
}

TEST_F(ModuleBoxTest, ActivityLampMovesBySteps)
{
    auto mapping = box(mappings, 0);
    auto& lamp = mapping->getTitlebar().activityIndicator;
    float outputs[METAPATCH_MAPPING_SLOTS] = {};
    synth_dsp_monitor_block_t monitor{};
    monitor.mapping_outputs = outputs;
    struct Step
    {
        // The lamp moves only when the output is two steps of 0.04 or more from the shown level:
        // 0.07 from 0 stays at 0, 0.1 moves, and 0.13 from 0.1 stays.
        float output, shown;
    } steps[] = {{0.07f, 0.0f},   // one step of 1/25: not shown
                 {0.1f, 0.1f},    // two steps
                 {0.13f, 0.1f},   // one step more
                 {2.0f, 1.0f},    // clamped
                 {-0.5f, -0.5f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Step& s : steps)
    {
        outputs[0] = s.output;
        mapping->updateFeedback(monitor);
        EXPECT_FLOAT_EQ(lamp.level, s.shown) << s.output;
    }
    outputs[0] = 0.8f;
    mapping->updateFeedback(monitor);
    // Clearing drops the lamp to 0 even after 0.8 was shown.
    mapping->clearFeedback();
    EXPECT_EQ(lamp.level, 0.0f);
    // Without the outputs nothing moves.
    monitor.mapping_outputs = nullptr;
    mapping->updateFeedback(monitor);
    EXPECT_EQ(lamp.level, 0.0f);
}
