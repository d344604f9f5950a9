/*
 * Tests the selector controls: the one-byte OPEParamSelector and the two-byte destination selector
 * of a mapping. SelectorTest's helpers build each at a fixed size and feed it the patch bytes it
 * shows, so every test starts from the fixture patch. The tests cover the feedback lamp fed from a
 * monitor block and the exact area it repaints. They also cover the names shown, the context
 * menus' jump to another module, and a menu choice writing only when it differs from what is
 * shown, as one undo step.
 */
#include "editor_test_rig.h"

#include "editor/controls/OPEParamDestinationSelector.h"
#include "editor/controls/OPEParamMenus.h"
#include "editor/controls/OPEParamSelector.h"

namespace
{

struct SelectorTest : EditorTest
{
    // Returns an 80 by 24 selector on any section, slot and parameter, already displaying that
    // parameter's byte.
    std::unique_ptr<OPEParamSelector> selector(uint8_t section, uint8_t slot, uint8_t param)
    {
        auto s = std::make_unique<OPEParamSelector>(editor, metapatch_param_coords_t{section, slot, param},
                                                    paramAt(section, slot, param));
        s->setSize(80, 24);
        s->setDisplayedValue(editor.byte(section, slot, param), param);
        return s;
    }
    // Returns a 120 by 24 destination selector for one mapping slot, fed both bytes it combines:
    // parameter 1 and parameter 2.
    std::unique_ptr<OPEParamDestinationSelector> destination(uint8_t mapping)
    {
        auto d = std::make_unique<OPEParamDestinationSelector>(editor, metapatch_param_coords_t{mappings, mapping, 1},
                                                               paramAt(mappings, mapping, 1));
        d->setSize(120, 24);
        d->setDisplayedValue(editor.byte(mappings, mapping, 1), 1);
        d->setDisplayedValue(editor.byte(mappings, mapping, 2), 2);
        return d;
    }
};
} // namespace

TEST_F(SelectorTest, TriggerLampFadesOverHalfASecond)
{
    uint8_t kind = 0, param = 0;
    ASSERT_TRUE(findParamOfType(METAPATCH_SECTION_MOD, metapatch_type_trigger_source, kind, param));
    editor.set(METAPATCH_SECTION_MOD, 0, 0, kind);
    editor.set(METAPATCH_SECTION_MOD, 0, param, METAPATCH_TRIGGER_NOTE_ON);
    auto s = selector(METAPATCH_SECTION_MOD, 0, param);
    synth_dsp_monitor_block_t monitor{};
    // Trigger times are stamped as monitor.time minus an age, and the lamp falls linearly as 1 -
    // age / 500: 100 gives 0.8, 499 gives 0.002 and 500 gives 0. An age of 0 also reads 0, and an
    // age of 1 gives 0.998.
    monitor.time = 10000;
    for (auto [age, level] : {std::pair{100u, 0.8f}, {499u, 0.002f}, {500u, 0.0f}, {0u, 0.0f}, {1u, 0.998f}})
    {
        monitor.trigger_times[METAPATCH_TRIGGER_NOTE_ON] = monitor.time - age;
        s->updateFeedback(monitor);
        EXPECT_NEAR(s->getLampLevel(), level, 1e-5f) << age;
    }
}

TEST_F(SelectorTest, ValueSourceLampHoldsTheLiveValueInRange)
{
    auto s = selector(mappings, 0, 0); // expression
    synth_dsp_monitor_block_t monitor{};
    // The live value of source 1 is held to 0..1: 7 shows as 1, while -2 and NaN show as 0.
    for (auto [live, level] : {std::pair{0.25f, 0.25f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {7.0f, 1.0f},
                               {-2.0f, 0.0f}})
    {
        monitor.value_sources[1] = live;
        s->updateFeedback(monitor);
        EXPECT_EQ(s->getLampLevel(), level) << live;
    }
}

TEST_F(SelectorTest, ALampRepaintsOnlyTheFrameItTints)
{
    // Each step from the state the previous one left (-1: the feedback cleared):
    // painting again only what the selector asks to repaint gives the image of a
    // whole new paint, and the text inside the frame is left alone.
    struct Step
    {
        float live;
        bool repaints;
    } steps[] = {{0.25f, true}, {0.75f, true}, {0.7501f, false}, {1.0f, true}, {-1.0f, true}, {-1.0f, false}};
    // Running at scale 1 and 1.5 checks that the repaint area also covers the lamp on a scaled
    // image.
    for (const float scale : {1.0f, 1.5f})
    {
        auto s = selector(mappings, 0, 0); // expression
        s->setVisible(true);
        // The recorder is installed as the cached image and records each repaint request. The
        // first timer fire flushes the repaint caused by the new text, so that repaint is not
        // counted as the lamp's.
        auto* recorder = new RepaintRecorder(*s, *s); // owned by the selector
        s->setCachedComponentImage(recorder);
        recorder->fireTimer(); // the new text's repaint
        const juce::Point<int> textMiddle = s->getLocalBounds().getCentre();
        synth_dsp_monitor_block_t monitor{};
        for (const Step& step : steps)
        {
            const juce::Image before = render(*s, scale);
            // The recorded area and the whole-repaint flag are reset so each step sees only its
            // own request.
            recorder->area.clear();
            recorder->whole = false;
            monitor.value_sources[1] = step.live;
            if (step.live < 0.0f)
                s->clearFeedback();
            else
                s->updateFeedback(monitor);
            recorder->fireTimer();
            const juce::Image after = render(*s, scale);
            const std::string where = std::to_string(step.live) + " at " + std::to_string(scale);
            EXPECT_EQ(!recorder->area.isEmpty(), step.repaints) << where;
            EXPECT_FALSE(recorder->whole) << where;
            EXPECT_FALSE(recorder->area.containsPoint(textMiddle)) << where;
            EXPECT_EQ(changedPixels(before, after) > 0, step.repaints) << where;
            // Painting the recorded area over the old image must give exactly the new image, so
            // nothing the lamp changes lies outside the requested area.
            EXPECT_EQ(changedPixels(repaintedOver(before, *s, recorder->area, scale), after), 0) << where;
        }
    }
}

TEST_F(SelectorTest, MappingSourceShowsTheFullName)
{
    // A mapping source shows the full name, while the same source in a modulator slot shows the
    // short form.
    EXPECT_EQ(selector(mappings, 0, 0)->getText(), "Expression/VelEnv");
    editor.set(METAPATCH_SECTION_MOD, 1, 0, 1);
    uint8_t kind = 0, param = 0;
    ASSERT_TRUE(findParamOfType(METAPATCH_SECTION_MOD, metapatch_type_value_source, kind, param));
    editor.set(METAPATCH_SECTION_MOD, 1, 0, kind);
    editor.set(METAPATCH_SECTION_MOD, 1, param, 1);
    EXPECT_EQ(selector(METAPATCH_SECTION_MOD, 1, param)->getText(), "Exp/VE");
}

TEST_F(SelectorTest, ValueSourceContextMenuGoesToTheMacroMatrix)
{
    editor.set(mappings, 0, 0, METAPATCH_VALUE_SOURCE_MACRO1 + 13); // an alternate macro
    auto s = selector(mappings, 0, 0);
    editor.clearLog();
    Mouse::press(*s, {10.0f, 10.0f}, Mouse::right());
    EXPECT_EQ(itemTexts(lastMenu().menu), (std::vector<std::string>{"Reset", "Go to MTX"}));
    // Opening the menu logs one MIDI mapping header request, and its second item leads to the
    // Matrix at selection 0.6.
    EXPECT_EQ(editor.count("midi 41 header MIDI Mapping for %N"), 1);
    lastMenu().done(2);
    EXPECT_EQ(editor.calls.back(), "select 0.6");

    // With the source set to MOD1 + 2, the menu names MOD3 and its jump logs select 3.2.
    editor.set(mappings, 0, 0, METAPATCH_VALUE_SOURCE_MOD1 + 2);
    s->setDisplayedValue(METAPATCH_VALUE_SOURCE_MOD1 + 2, 0);
    Mouse::press(*s, {10.0f, 10.0f}, Mouse::right());
    EXPECT_EQ(itemTexts(lastMenu().menu)[1], "Go to MOD3");
    lastMenu().done(2);
    EXPECT_EQ(editor.calls.back(), "select 3.2");
}

TEST_F(SelectorTest, DropDownWritesOnlyAnotherOption)
{
    auto s = selector(mappings, 1, 0); // Control A
    Mouse::press(*s, {10.0f, 10.0f});
    ASSERT_TRUE(s->isMenuOpen());
    editor.clearLog();
    // Choosing value 2, the option already shown, writes nothing and closes the menu.
    lastMenu().done(OPEParamMenus::valueFlag + 2);
    EXPECT_EQ(editor.count("edit"), 0);
    EXPECT_FALSE(s->isMenuOpen());
    Mouse::press(*s, {10.0f, 10.0f});
    // A different value, 5, is written to the byte and the text follows.
    lastMenu().done(OPEParamMenus::valueFlag + 5);
    EXPECT_EQ(editor.byte(mappings, 1, 0), 5);
    EXPECT_EQ(s->getText(), "Control D");
    // A menu answered after its selector is gone is ignored.
    Mouse::press(*s, {10.0f, 10.0f});
    // The selector is destroyed while its menu is still open, and answering afterwards leaves byte
    // 0 of mapping 1 at 5.
    s.reset();
    lastMenu().done(OPEParamMenus::valueFlag + 3);
    EXPECT_EQ(editor.byte(mappings, 1, 0), 5);
}

TEST_F(SelectorTest, DestinationNamesCountListPositions)
{
    struct Case
    {
        uint8_t module, destination;
        const char* moduleName;
        const char* destinationName;
        bool valid;
    } cases[] = {
        {0, 0, "Patch", "OSC Expression", true},
        {0, 1, "Patch", "Volume", true},
        {5, 0, "Matrix", "Morph", true},
        {5, 1, "Matrix", "CC Out 1", true},
        {9, 0, "Matrix", "CC Out 1", false}, // OSC2 is empty: the last names stay, faded
    };
    auto d = destination(4);
    // Cases run in order on one selector for mapping 4, so the invalid module 9 keeps the names of
    // the case before it, Matrix and CC Out 1.
    for (const Case& c : cases)
    {
        d->setDisplayedValue(c.module, 1);
        d->setDisplayedValue(c.destination, 2);
        EXPECT_EQ(d->isValid(), c.valid) << int(c.module) << "/" << int(c.destination);
        EXPECT_EQ(d->getModuleName(), c.moduleName);
        EXPECT_EQ(d->getDestinationName(), c.destinationName);
    }
    d->setDisplayedValue(0, 1);
    d->setDisplayedValue(1, 2);
    // The help title joins the module and destination names with " > ".
    EXPECT_EQ(d->getHelpTitle(), "Patch > Volume");
}

TEST_F(SelectorTest, DestinationChoiceIsOneUndoStep)
{
    auto d = destination(0); // module 0, destination 0
    Mouse::press(*d, {10.0f, 10.0f});
    // A destination answer carries module * 256 + destination. Here 5 * 256 + 0 writes byte 1 = 5
    // and byte 2 = 0 under one undo snapshot.
    lastMenu().done(OPEParamMenus::destinationFlag + 5 * 256 + 0); // Matrix, morph
    EXPECT_EQ(editor.byte(mappings, 0, 1), 5);
    EXPECT_EQ(editor.byte(mappings, 0, 2), 0);
    EXPECT_EQ(editor.undoSnapshots.size(), 1u);

    Mouse::press(*d, {10.0f, 10.0f});
    lastMenu().done(OPEParamMenus::destinationFlag + 5 * 256 + 2);
    EXPECT_EQ(editor.byte(mappings, 0, 2), 2);
    EXPECT_EQ(editor.undoSnapshots.size(), 2u);

    editor.clearLog();
    Mouse::press(*d, {10.0f, 10.0f});
    // Picking the pair already shown writes nothing, and the name stays CC Out 2.
    lastMenu().done(OPEParamMenus::destinationFlag + 5 * 256 + 2); // the entry already shown
    EXPECT_EQ(editor.count("edit"), 0);
    EXPECT_EQ(d->getDestinationName(), "CC Out 2");

    // The right-click menu holds only the Matrix jump.
    Mouse::press(*d, {10.0f, 10.0f}, Mouse::right());
    EXPECT_EQ(itemTexts(lastMenu().menu), (std::vector<std::string>{"Go to MTX"}));
    lastMenu().done(1);
    EXPECT_EQ(editor.calls.back(), "select 0.6");
}

TEST_F(SelectorTest, DestinationIgnoresAChangeOfByteTwoInTheChangeMap)
{
    auto d = destination(0);
    editor.set(mappings, 0, 2, 1);
    metapatch_change_map_t map;
    metapatch_change_map_clear(&map);
    // Entry 32 is mapping 0's position in this map. An entry of 2 is ignored here, so the
    // destination still shows 0 though the patch byte is 1.
    map.entries[32] = 2;
    d->refreshFromChangeMap(map);
    EXPECT_EQ(d->getDestination(), 0);
    map.entries[32] = '!';
    d->refreshFromChangeMap(map); // re-reads byte 1 only
    EXPECT_EQ(d->getModule(), 0);
}
