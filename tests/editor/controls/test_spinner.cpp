/*
 * Tests OPEParamSpinner: how a vertical drag maps to steps, the timed repeat of a held arrow,
 * typed values and the context menu, and how the edit grouping (editor.gesture) opens and closes.
 * The SpinnerTest fixture builds each spinner showing and storing 4, with the editor's log
 * cleared. Because of that, counts of "edit" calls and undo snapshots cover only what each test
 * does. upArrow gives a point just inside the top-right corner of the value area.
 */
#include "editor_test_rig.h"

#include "editor/controls/OPEParamSpinner.h"

namespace
{
struct SpinnerTest : EditorTest
{
    // The arpeggiator's repeats (1..8) or a modulator's step count (1..16).
    std::unique_ptr<OPEParamSpinner> spinner(const metapatch_type_t& type = metapatch_type_arpeggiator_repeats)
    {
        metapatch_param_coords_t coords{METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_ARP, 4};
        // This compares addresses, so only the default object itself keeps the arpeggiator
        // coordinates. Any other type is searched for in the modulator section.
        if (&type != &metapatch_type_arpeggiator_repeats)
        {
            uint8_t kind = 0, param = 0;
            EXPECT_TRUE(findParamOfType(METAPATCH_SECTION_MOD, type, kind, param));
            // Writes the found kind into parameter 0 of modulator slot 0 before the spinner is
            // built on the found parameter.
            editor.set(METAPATCH_SECTION_MOD, 0, 0, kind);
            coords = {METAPATCH_SECTION_MOD, 0, param};
        }
        auto s = std::make_unique<OPEParamSpinner>(editor, coords, paramAt(coords.section, coords.slot, coords.param));
        s->setSize(60, 24);
        // The displayed value and the stored value are both set to 4 so that they agree. Clearing
        // the log afterwards keeps this setup out of the tests' counts.
        s->setDisplayedValue(4, coords.param);
        editor.set(coords.section, coords.slot, coords.param, 4);
        editor.clearLog();
        return s;
    }
    juce::Point<float> upArrow(const OPEParamSpinner& s) const
    {
        const auto a = s.getValueArea();
        return {a.getRight() - 4.0f, a.getY() + 3.0f};
    }
};
} // namespace

TEST_F(SpinnerTest, DragLaw)
{
    struct Case
    {
        const metapatch_type_t* type;
        float dy;
        int expected;
    } cases[] = {
        {&metapatch_type_arpeggiator_repeats, -9, 4}, // 4.9 truncated
        {&metapatch_type_arpeggiator_repeats, -10, 5},
        {&metapatch_type_arpeggiator_repeats, 1, 3}, // 3.9 truncated
        {&metapatch_type_arpeggiator_repeats, -200, 8},
        {&metapatch_type_sequencer_steps, -8, 4}, // 127 / 15 = 8.5 pixels a step
        {&metapatch_type_sequencer_steps, -9, 5},
    };
    for (const Case& c : cases)
    {
        auto s = spinner(*c.type);
        const juce::Point<float> start(20.0f, 12.0f);
        Mouse::press(*s, start);
        Mouse::drag(*s, start, start.translated(0.0f, c.dy));
        Mouse::release(*s, start, start.translated(0.0f, c.dy));
        EXPECT_EQ(s->getValue(), c.expected) << c.type->id << " " << c.dy;
        // A drag makes one undo snapshot only when the value actually changed. A drag that ends
        // back on 4 makes none.
        EXPECT_EQ(editor.undoSnapshots.size(), c.expected != 4 ? 1u : 0u);
        EXPECT_FALSE(editor.gesture);
        // The editor outlives each case's spinner, so its snapshots are cleared between cases.
        editor.undoSnapshots.clear();
    }
}

TEST_F(SpinnerTest, HeldArrowRepeatsOnItsSchedule)
{
    auto s = spinner(metapatch_type_sequencer_steps);
    editor.set(METAPATCH_SECTION_MOD, 0, s->getCoords().param, 1);
    s->setDisplayedValue(1, s->getCoords().param);
    Mouse::press(*s, upArrow(*s));
    // The hold starts from 1, and the press itself makes the first step.
    EXPECT_EQ(s->getValue(), 2); // the press steps at once
    std::vector<int> stepTimes;
    int now = 0;
    for (int tick = 0; tick < 40; ++tick)
    {
        // Time advances by the spinner's own current interval, so the schedule is measured in its
        // timer steps, not wall-clock time.
        now += s->getTimerInterval();
        const int before = s->getValue();
        s->timerCallback();
        if (s->getValue() != before)
            stepTimes.push_back(now);
    }
    // The first repeat comes at 650 ms, then steps come 250 ms apart, then one 350 ms gap, then
    // 100 ms apart. With the press, 15 steps take the value from 1 to 16.
    const std::vector<int> expected = {650, 900, 1150, 1500, 1600, 1700, 1800, 1900, 2000, 2100, 2200, 2300, 2400};
    ASSERT_GE(stepTimes.size(), expected.size());
    EXPECT_EQ(std::vector<int>(stepTimes.begin(), stepTimes.begin() + 13), expected);
    EXPECT_EQ(s->getValue(), 16); // stops at the maximum
    Mouse::release(*s, upArrow(*s), upArrow(*s));
    // The whole hold, however many steps it takes, is a single undo snapshot.
    EXPECT_EQ(editor.undoSnapshots.size(), 1u);
    EXPECT_FALSE(s->isTimerRunning());
}

TEST_F(SpinnerTest, ArrowAtTheLimitChangesNothingButGroupsUntilRelease)
{
    auto s = spinner();
    editor.set(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_ARP, 4, 8);
    s->setDisplayedValue(8, 4);
    // At the maximum the press edits nothing, yet it still opens a grouping that only the release
    // closes.
    Mouse::press(*s, upArrow(*s));
    EXPECT_EQ(editor.count("edit"), 0);
    EXPECT_TRUE(editor.gesture);
    Mouse::release(*s, upArrow(*s), upArrow(*s));
    EXPECT_FALSE(editor.gesture);
}

TEST_F(SpinnerTest, DestroyedWhileHeldGivesTheGroupingBack)
{
    auto s = spinner();
    Mouse::press(*s, upArrow(*s));
    ASSERT_TRUE(editor.gesture);
    // Destroying the spinner mid-press must close the grouping it opened.
    s.reset();
    EXPECT_FALSE(editor.gesture);
}

TEST_F(SpinnerTest, TypedValues)
{
    struct Case
    {
        const char* typed;
        int expected; // value afterwards (starts at 4, range 1..8)
    } cases[] = {
        {"6", 6}, {"  +7xyz", 7}, {"12", 4}, {"abc", 4}, {"99999999999999999999", 4}, {"-3", 4}, {"4", 4},
    };
    for (const Case& c : cases)
    {
        auto s = spinner();
        s->openTextField();
        ASSERT_TRUE(s->isTextFieldShown());
        s->getTextField()->setText(c.typed, false);
        EXPECT_TRUE(s->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
        EXPECT_FALSE(s->isTextFieldShown());
        EXPECT_EQ(s->getValue(), c.expected) << c.typed;
        EXPECT_EQ(editor.count("edit"), c.expected != 4 ? 1 : 0) << c.typed;
    }
    // parseTypedValue reads only the leading digits, gives 0 when there are none, and saturates on
    // overflow.
    EXPECT_EQ(OPEParamSpinner::parseTypedValue("12ab"), 12);
    EXPECT_EQ(OPEParamSpinner::parseTypedValue("letters"), 0);
    EXPECT_EQ(OPEParamSpinner::parseTypedValue("-99999999999"), std::numeric_limits<int>::min());
}

TEST_F(SpinnerTest, EscapeClosesTheFieldWithoutAChange)
{
    auto s = spinner();
    Mouse::press(*s, {20.0f, 12.0f}, Mouse::right());
    EXPECT_EQ(itemTexts(lastMenu().menu), (std::vector<std::string>{"Edit value...", "Reset"}));
    // Item 1 is "Edit value...", which opens the text field.
    lastMenu().done(1);
    ASSERT_TRUE(s->isTextFieldShown());
    s->getTextField()->setText("7", false);
    // Escape throws away the typed "7".
    EXPECT_TRUE(s->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(s->isTextFieldShown());
    EXPECT_EQ(s->getValue(), 4);
    EXPECT_FALSE(s->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))); // closed: not handled
    // Item 2 is "Reset", which is logged as an edit.
    lastMenu().done(2);
    EXPECT_EQ(editor.calls.back(), "edit 3 0.5.4=0");
}

// The field exists only while open (a juce::TextEditor keeps JUCE polling the
// pointer); a field closed by its own focus loss is destroyed safely afterwards.
TEST_F(SpinnerTest, TextFieldExistsOnlyWhileOpen)
{
    // Pumps the message loop for 20 ms so that deferred deletions run.
    const auto runMessages = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(20); };
    auto s = spinner();
    EXPECT_EQ(s->getTextField(), nullptr);
    EXPECT_EQ(s->getNumChildComponents(), 0);
    for (const bool byFocusLoss : {false, true})
    {
        s->openTextField();
        ASSERT_NE(s->getTextField(), nullptr);
        // The SafePointer turns null once the field is really deleted.
        juce::Component::SafePointer<juce::Component> field(s->getTextField());
        EXPECT_EQ(field->getParentComponent(), s.get());
        if (byFocusLoss)
            s->getTextField()->focusLost(juce::Component::focusChangedDirectly);
        else
            EXPECT_TRUE(s->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        runMessages();
        EXPECT_FALSE(s->isTextFieldShown()) << byFocusLoss;
        EXPECT_EQ(s->getTextField(), nullptr) << byFocusLoss;
        EXPECT_EQ(field.getComponent(), nullptr) << byFocusLoss;
        EXPECT_EQ(s->getNumChildComponents(), 0) << byFocusLoss;
    }
    // Closed, then the spinner goes before the message that destroys the field.
    s->openTextField();
    EXPECT_TRUE(s->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    s.reset();
    runMessages();
}

TEST_F(SpinnerTest, ZeroReadsInfiniteForStyleOne)
{
    metapatch_type_t counts = metapatch_type_arpeggiator_repeats;
    // Changes a local copy of the type, so the shared arpeggiator type stays as it is.
    counts.style = 1;
    counts.min = 0;
    metapatch_param_t param = paramAt(METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_ARP, 4);
    param.type = &counts;
    OPEParamSpinner s(editor, {METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_ARP, 4}, param);
    s.setDisplayedValue(0, 4);
    EXPECT_EQ(s.getText(), "Infinite");
    s.setDisplayedValue(3, 4);
    EXPECT_EQ(s.getText(), "3");
}
