/*
 * Checks the shared behaviour of parameter controls and the toggle kinds: whether a change map
 * makes a control re-read its byte, the help line shown on hover, and how switchboxes and
 * checkboxes preview, write and reset a value. CountingKnob overrides setDisplayedValue only to
 * count how often a refresh asks for a new display. ToggleTest builds one switchbox on general
 * slot 0, parameter 5, already showing the patch byte. Each test works against the fixture editor,
 * reading its call log, byte store and undo snapshots.
 */
#include "editor_test_rig.h"

#include "editor/controls/OPEParamKnob.h"
#include "editor/controls/OPEParamSwitchbox.h"

namespace
{

// A knob that counts what it is asked to show.
struct CountingKnob : OPEParamKnob
{
    using OPEParamKnob::OPEParamKnob;
    // It counts before forwarding, so the base knob still updates its display and the count equals
    // the number of rereads a refresh triggered.
    void setDisplayedValue(uint8_t value, uint8_t index) override
    {
        ++shown;
        OPEParamKnob::setDisplayedValue(value, index);
    }
    int shown = 0;
};

struct ToggleTest : EditorTest
{
    // Returns a 60 by 24 switchbox for general slot 0, parameter 5, whose display already matches
    // the patch byte; the test owns it.
    std::unique_ptr<OPEParamSwitchbox> glideType()
    {
        auto s = std::make_unique<OPEParamSwitchbox>(editor, metapatch_param_coords_t{general, 0, 5},
                                                     paramAt(general, 0, 5));
        s->setSize(60, 24);
        s->setDisplayedValue(editor.byte(general, 0, 5), 5);
        return s;
    }
};
} // namespace

TEST_F(EditorTest, ChangeMapEntriesDecideWhetherTheByteIsReread)
{
    struct Case
    {
        uint8_t slot, param, entry;
        bool reread;
    } cases[] = {
        {0, 2, ' ', false}, {0, 2, 3, false}, {0, 2, 2, true}, {0, 2, '!', true},
        {METAPATCH_GENERAL_MACROS, 4, 4, true}, // the Matrix reads entry 6, not its module number 5
    };
    // Per the cases, an entry equal to the parameter's index, or '!', makes the knob reread, while
    // ' ' or another parameter's index does not.
    for (const Case& c : cases)
    {
        CountingKnob k(editor, {general, c.slot, c.param}, paramAt(general, c.slot, c.param));
        metapatch_change_map_t map;
        metapatch_change_map_clear(&map);
        // Only the entry at index c.slot is marked; every other entry stays cleared.
        map.entries[c.slot] = c.entry;
        k.refreshFromChangeMap(map);
        EXPECT_EQ(k.shown, c.reread ? 1 : 0) << int(c.slot) << " " << int(c.entry);
    }
    // A slot whose kind now has fewer parameters keeps its old display.
    const metapatch_module_t* sine = metapatch_find_slot_kind(&editor.patch.image, METAPATCH_SECTION_OSC, 0);
    const uint8_t lastIndex = static_cast<uint8_t>(sine->param_count - 1);
    ASSERT_GT(lastIndex, 0);
    CountingKnob k(editor, {METAPATCH_SECTION_OSC, 0, lastIndex}, paramAt(METAPATCH_SECTION_OSC, 0, lastIndex));
    editor.set(METAPATCH_SECTION_OSC, 0, 0, 0);
    metapatch_change_map_t map;
    metapatch_change_map_clear(&map);
    // '!' at entry 8, OSC slot 0's position in this map, makes the other cases reread, yet after
    // the kind change the knob is not asked to show anything.
    map.entries[8] = '!';
    k.refreshFromChangeMap(map);
    EXPECT_EQ(k.shown, 0);
}

TEST_F(EditorTest, HelpLineIsLatin1AndOnlyWhileEnabled)
{
    metapatch_param_t param = paramAt(general, 0, 0);
    param.name = "Angle \xb0";
    juce::Component parent;
    OPEParamComponent c(editor, {general, 0, 0}, param);
    parent.addChildComponent(c);
    // With the parent disabled, hovering neither highlights the control nor reaches the editor's
    // log.
    parent.setEnabled(false);
    Mouse::enter(c);
    EXPECT_FALSE(c.isHighlighted());
    EXPECT_TRUE(editor.calls.empty());
    parent.setEnabled(true);
    Mouse::enter(c);
    EXPECT_TRUE(c.isHighlighted());
    // The name's Latin-1 byte 0xB0 comes back as the two UTF-8 bytes 0xC2 0xB0, so the name is
    // read as Latin-1.
    EXPECT_EQ(editor.helpTitle.toStdString(), "Angle \xc2\xb0");
    Mouse::exit(c);
    EXPECT_EQ(editor.calls.back(), "clearHelp");
}

TEST_F(ToggleTest, ReleaseInsideTogglesAndOutsideDoesNot)
{
    auto s = glideType(); // default 1 ("Time")
    const juce::Point<float> in(30.0f, 12.0f), out(300.0f, 12.0f);
    Mouse::enter(*s, in);
    Mouse::press(*s, in);
    EXPECT_EQ(s->getShownLabel(), "Rate"); // shows the option a release would choose
    // Dragging outside drops the preview, and releasing there writes no edit.
    Mouse::drag(*s, in, out);
    EXPECT_EQ(s->getShownLabel(), "Time");
    Mouse::release(*s, in, out);
    EXPECT_EQ(editor.count("edit"), 0);
    // Leaving and coming back before release still toggles, writing 0 with a single undo snapshot.
    Mouse::press(*s, in);
    Mouse::drag(*s, in, out);
    Mouse::drag(*s, in, in);
    Mouse::release(*s, in, in);
    EXPECT_EQ(editor.byte(general, 0, 5), 0);
    EXPECT_EQ(editor.undoSnapshots.size(), 1u);

    // A byte of 2 or more shows option 1, and a click writes 0.
    s->setDisplayedValue(2, 5);
    EXPECT_EQ(s->getShownLabel(), "Time");
    Mouse::press(*s, in);
    Mouse::release(*s, in, in);
    // The log was not cleared, so the earlier toggle and this click each add one such entry.
    EXPECT_EQ(editor.count("edit 2 0.0.5=0"), 2);
}

TEST_F(ToggleTest, SwitchboxTextGrowsWithTallControls)
{
    auto s = glideType();
    EXPECT_FLOAT_EQ(s->getFontSize(), 11.0f);
    s->setSize(60, 40);
    // Going from 24 to 40 pixels high raises the font from 11 to about 14.67.
    EXPECT_NEAR(s->getFontSize(), 14.6667f, 1e-3f);
    Mouse::press(*s, {30.0f, 20.0f}, Mouse::right());
    EXPECT_EQ(itemTexts(lastMenu().menu), (std::vector<std::string>{"Reset"}));
    // The byte is set to 0 first so that choosing Reset visibly writes the default, 1.
    editor.set(general, 0, 5, 0);
    lastMenu().done(1);
    EXPECT_EQ(editor.byte(general, 0, 5), 1);
}

TEST_F(ToggleTest, CheckboxCrossPreviewsTheSwitch)
{
    // A checkbox on a boolean list; the cross's centre pixel shows its state.
    uint8_t kind = 0, param = 0;
    ASSERT_TRUE(findParamOfType(METAPATCH_SECTION_FX, metapatch_type_boolean, kind, param));
    editor.set(METAPATCH_SECTION_FX, 0, 0, kind);
    OPEParamCheckbox box(editor, {METAPATCH_SECTION_FX, 0, param}, paramAt(METAPATCH_SECTION_FX, 0, param));
    box.setSize(40, 40);
    const juce::Colour full = lookAndFeel->findColour(OPELookAndFeel::valueColourId);
    const auto centre = [&] { return render(box).getPixelAt(20, 20); };
    // With value 0 the cross is drawn faint, in neither the full value colour nor the background
    // colour.
    box.setDisplayedValue(0, param);
    const juce::Colour faint = centre();
    EXPECT_NE(faint, full);
    EXPECT_NE(faint, lookAndFeel->findColour(OPELookAndFeel::backgroundColourId)); // always a faint cross
    Mouse::enter(box, {20.0f, 20.0f});
    // Pressing already shows the full cross, the state a release would set; releasing writes true
    // and keeps it.
    Mouse::press(box, {20.0f, 20.0f});
    EXPECT_EQ(centre(), full);
    Mouse::release(box, {20.0f, 20.0f}, {20.0f, 20.0f});
    EXPECT_TRUE(box.getValue());
    EXPECT_EQ(centre(), full);
}
