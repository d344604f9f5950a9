// The toolbar's buttons, its menus and dialogs (voice mode, polyphony, tempo,
// monitor, MIDI mappings), the value meters' menu, and the tuning menu with the tunings it
// applies: what each menu shows for a state, and what each choice does to the
// processor's state and its undo history.
#include "window_rig.h"

#include "editor/tuning/OPENamedTunings.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_edit.h"
#include "test_paths.h"

#include <dlfcn.h>

#include <cstring>

using Editor = OrvaneProcessorEditor;
using wrig::choose;
using wrig::outline;
using wrig::pump;
using wrig::pumpUntil;
using wrig::setState;
using wrig::stateOf;
using wrig::topAlert;
using wrig::undoPosition;
using Lines = std::vector<std::string>;

namespace
{
// Answers the dialog on top with `text` in its field and `result`, then lets it close.
void answerDialog(const char* field, const juce::String& text, int result)
{
    // The dialog is posted, so topAlert stays null until the message loop has run; the two-second
    // limit fails the test instead of letting it hang.
    ASSERT_TRUE(pumpUntil([] { return topAlert() != nullptr; }, 2000));
    OPEAlertWindow* w = topAlert();
    juce::TextEditor* editor = w->getTextEditor(field);
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    // The SafePointer turns null once the dialog window is deleted, which is how the helper knows
    // the close has finished after exitModalState.
    juce::Component::SafePointer<OPEAlertWindow> closed(w);
    w->exitModalState(result);
    // The result handler has run once the dialog is gone.
    ASSERT_TRUE(pumpUntil([&closed] { return closed == nullptr; }, 2000));
}
} // namespace

// Holds a MenuRecorder: the tests read each shown menu through menus.last() and make choices
// through choose() or its done callback instead of opening real menus.
class ToolbarMenus : public wrig::WindowTest
{
protected:
    wrig::MenuRecorder menus;
};

TEST_F(ToolbarMenus, ToolbarButtonsAndTheVolumeKnob)
{
    useOwnProcessor();
    Editor& e = open();
    settle();
    // Each case sets the bank position, runs one toolbar action and compares the undo position
    // before and after with undoSteps. The cases share one processor in order, so "Undo" steps
    // back through the history the earlier cases left, and "Redo" steps forward again.
    struct Case
    {
        const char* what;
        uint64_t bankIndex; // set before the action
        std::function<void()> act;
        // The undo position must move by this count: 0 when nothing changed, for example Previous
        // at patch 0 or Next at 199.
        int undoSteps; // -1: one step undone
        std::function<void(const OrvaneStateBlock&)> check;
    } cases[] = {
        { "Next", 57, [&] { e.nextButton.onClick(); }, 1,
          [](const OrvaneStateBlock& s) { EXPECT_EQ(s.bankIndex, 58u); } },
        { "Previous", 57, [&] { e.previousButton.onClick(); }, 1,
          [](const OrvaneStateBlock& s) { EXPECT_EQ(s.bankIndex, 56u); } },
        { "Previous on the first patch", 0, [&] { e.previousButton.onClick(); }, 0,
          [](const OrvaneStateBlock& s) { EXPECT_EQ(s.bankIndex, 0u); } },
        { "Next on the last patch", 199, [&] { e.nextButton.onClick(); }, 0,
          [](const OrvaneStateBlock& s) { EXPECT_EQ(s.bankIndex, 199u); } },
        { "Undo", 199, [&] { e.undoButton.onClick(); }, -1,
          [](const OrvaneStateBlock&) {} },
        { "Redo", 199, [&] { e.redoButton.onClick(); }, 1,
          [](const OrvaneStateBlock&) {} },
        { "View, no undo step", 3, [&] { e.viewButton.onClick(); e.viewButton.onClick(); }, 0,
          [](const OrvaneStateBlock&) {} },
        { "a volume gesture, one undo step", 3,
          [&] {
              // The second argument is true only for the first value, 150, which opens the
              // gesture; the three changes then count as one undo step and leave the last value,
              // 90.
              for (uint8_t v : { 150, 120, 90 })
                  e.getVolumeKnob().onChange(v, v == 150);
          },
          1, [](const OrvaneStateBlock& s) { EXPECT_EQ(s.masterVolume, 90); } },
        { "Randomize", 3, [&] { e.randomizeButton.onClick(); }, 1, [](const OrvaneStateBlock&) {} },
        { "Reset", 3, [&] { e.resetButton.onClick(); }, 1,
          [](const OrvaneStateBlock& s) {
              // Reset must leave the current patch byte for byte equal to one built by
              // metapatch_init_empty.
              metapatch_record_t empty;
              metapatch_init_empty(&empty);
              EXPECT_EQ(std::memcmp(&s.currentPatch, &empty, sizeof empty), 0);
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The bank patch is reloaded and the editor refreshed only when the index differs. For
        // example, "Previous" reloads 57 because "Next" left 58.
        if (stateOf(*processor).bankIndex != c.bankIndex)
        {
            setState(*processor, [&](OrvaneStateBlock& s) {
                s.bankIndex = c.bankIndex;
                s.currentPatch = s.bank[c.bankIndex];
            });
            refresh(e);
        }
        const uint64_t before = undoPosition(*processor);
        const uint8_t view = stateOf(*processor).inAdvancedView;
        c.act();
        // Signed values, so the Undo case's -1 works: a position of 10 before expects 9 after.
        EXPECT_EQ(static_cast<int64_t>(undoPosition(*processor)), static_cast<int64_t>(before) + c.undoSteps);
        // View is clicked twice in its own case and never in the others, so the flag must end
        // where it began.
        EXPECT_EQ(stateOf(*processor).inAdvancedView, view); // toggled twice, or untouched
        c.check(stateOf(*processor));
        // Lets the notifications queued by the action reach the editor before the next case
        // changes the state.
        pump(30);
    }
}

TEST_F(ToolbarMenus, ModeMenuTicksAndEachChoiceIsOneUndoStepWhenItChangesSomething)
{
    useOwnProcessor();
    Editor& e = open();
    // The cases run in order, each from the state the one before left, so shownBefore checks the
    // ticks that the earlier choice produced. Choosing the already ticked Polyphonic a second time
    // is the case with no step.
    struct Case
    {
        const char* choice;
        Lines shownBefore;
        int undoSteps;
        uint8_t polyphonic, mpe;
    } cases[] = {
        { "Polyphonic", { "* Monophonic", "Polyphonic", "---", "MPE" }, 1, 1, 0 },
        { "Polyphonic", { "Monophonic", "* Polyphonic", "---", "MPE" }, 0, 1, 0 }, // no change, no step
        { "MPE", { "Monophonic", "* Polyphonic", "---", "MPE" }, 1, 1, 1 },
        { "Monophonic", { "Monophonic", "* Polyphonic", "---", "* MPE" }, 1, 0, 1 },
        { "MPE", { "* Monophonic", "Polyphonic", "---", "* MPE" }, 1, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.choice);
        refresh(e);
        e.onModeButtonClicked();
        // A leading "* " marks a ticked item, so MPE is ticked independently of the
        // Monophonic/Polyphonic pair.
        EXPECT_EQ(outline(menus.last().menu), c.shownBefore);
        const uint64_t before = undoPosition(*processor);
        ASSERT_TRUE(choose(menus.last(), { c.choice }));
        // When the choice matches the current state, the undo position must not move.
        EXPECT_EQ(undoPosition(*processor), before + static_cast<uint64_t>(c.undoSteps));
        const OrvaneStateBlock s = stateOf(*processor);
        EXPECT_EQ(s.polyphonic, c.polyphonic);
        EXPECT_EQ(s.mpe, c.mpe);
        pump(20); // the voice-mode notification updates the mode button
        EXPECT_EQ(e.modeButton.caption, c.mpe != 0 ? "MPE" : "MODE");
        EXPECT_EQ(e.modeButton.label, c.polyphonic != 0 ? "POLY" : "MONO");
    }
}

TEST_F(ToolbarMenus, MpeChoiceHandsTheModeBackFromMidi)
{
    Editor& e = open();
    // A MIDI message switched MPE on; choosing "MPE" toggles the setting and the engine follows it again.
    juce::MidiBuffer midi;
    // The processor is prepared before processBlock, with the same 64-sample block size as the
    // buffer.
    processor->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    // Controller 0x65 carries 0, 0x64 carries 6 and 0x06 carries 15, all on channel 1 at sample 0.
    for (int rpn : { 0x65, 0x64, 0x06 }) // MPE configuration message: lower zone with 15 member channels
        midi.addEvent(juce::MidiMessage::controllerEvent(1, rpn, rpn == 0x65 ? 0 : rpn == 0x64 ? 6 : 15), 0);
    processor->processBlock(buffer, midi);
    processor->releaseResources();
    // The override reads 1 after the MIDI message and 2 after the menu choice; the test checks
    // only these two values.
    EXPECT_EQ(processor->getMidiMpeOverride(), 1);
    e.onModeButtonClicked();
    ASSERT_TRUE(choose(menus.last(), { "MPE" }));
    EXPECT_EQ(processor->getMidiMpeOverride(), 2);
}

TEST_F(ToolbarMenus, PolyphonyMenuTicksTheVoiceCount)
{
    Editor& e = open();
    // A stored count that is not one of the four items, such as 6, ticks nothing.
    struct Case
    {
        uint8_t stored;
        Lines shown;
    } cases[] = {
        { 16, { "4 voices", "8 voices", "12 voices", "* 16 voices" } },
        { 8, { "4 voices", "* 8 voices", "12 voices", "16 voices" } },
        { 6, { "4 voices", "8 voices", "12 voices", "16 voices" } },
    };
    // The loop leaves open the menu for the last case, stored 6, and the choice below is made from
    // that menu.
    for (const Case& c : cases)
    {
        setState(*processor, [&](OrvaneStateBlock& s) { s.polyphony = c.stored; });
        refresh(e);
        e.polyphonyButton.onClick();
        EXPECT_EQ(outline(menus.last().menu), c.shown) << int(c.stored);
    }
    const uint64_t before = undoPosition(*processor);
    ASSERT_TRUE(choose(menus.last(), { "12 voices" }));
    EXPECT_EQ(stateOf(*processor).polyphony, 12);
    // The choice is one undo step, and after the pump the button label shows the new count.
    EXPECT_EQ(undoPosition(*processor), before + 1);
    pump(20);
    EXPECT_EQ(e.polyphonyButton.label, "12");
}

TEST_F(ToolbarMenus, TempoMenuAndDialog)
{
    Editor& e = open();
    e.addToDesktop(0);
    e.setVisible(true);
    settle();

    e.tempoButton.onClick();
    // The first item's title carries the current tempo, 120 in a fresh state.
    EXPECT_EQ(outline(menus.last().menu), (Lines { "Set Internal Tempo (120 BPM)...", "Always Use Internal Tempo" }));

    // "Always Use Internal Tempo" toggles, one undo step each time.
    for (uint8_t expected : { 1, 0 })
    {
        // Each pass opens the menu again and toggles forceInternalClock, first to 1 and then back
        // to 0.
        e.tempoButton.onClick();
        const uint64_t before = undoPosition(*processor);
        ASSERT_TRUE(choose(menus.last(), { "Always Use Internal Tempo" }));
        EXPECT_EQ(stateOf(*processor).forceInternalClock, expected);
        EXPECT_EQ(undoPosition(*processor), before + 1);
    }

    // The cases run in order, so stored is also the tempo the next case starts from: after "6",
    // every refused or cancelled entry leaves 6. Entries are clamped, so "3" stores 5 and "999"
    // stores 500, while "0", "" and "000" raise "Invalid Tempo" and store nothing.
    struct Case
    {
        juce::String typed;
        int result;
        uint16_t stored;  // the tempo afterwards
        int undoSteps;
        bool invalidAlert;
    } cases[] = {
        { "140", 1, 140, 1, false }, { "3", 1, 5, 1, false },     { "999", 1, 500, 1, false },
        { "6", 1, 6, 1, false },     { "0", 1, 6, 0, true },      { "", 1, 6, 0, true },
        { "000", 1, 6, 0, true },    { "200", 0, 6, 0, false }, // Cancel
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        e.tempoButton.onClick();
        // The item title is rebuilt from the stored tempo, because each case may have changed it.
        ASSERT_TRUE(choose(menus.last(), { juce::String::formatted("Set Internal Tempo (%d BPM)...",
                                                                   int(stateOf(*processor).internalClockTempo))
                                               .toStdString() }));
        ASSERT_TRUE(pumpUntil([] { return topAlert() != nullptr; }, 2000));
        OPEAlertWindow* dialog = topAlert();
        EXPECT_EQ(dialog->getName(), "Internal Tempo");
        EXPECT_EQ(dialog->getNumButtons(), 2);
        // The field takes three digits and nothing else.
        juce::TextEditor* field = dialog->getTextEditor("bpm");
        ASSERT_NE(field, nullptr);
        // The field is emptied first, so the typed text goes through the input filter alone:
        // "12a.345" loses the letter and the point, and stops at three digits, giving "123".
        field->setText({});
        field->insertTextAtCaret("12a.345");
        EXPECT_EQ(field->getText(), "123");
        const uint64_t before = undoPosition(*processor);
        // answerDialog replaces the filtered text with the case's input and closes with the case's
        // result.
        answerDialog("bpm", c.typed, c.result);
        // A refused value opens a second alert after the first closes. It is dismissed here, so
        // the next case starts with no dialog open.
        if (c.invalidAlert)
        {
            ASSERT_TRUE(pumpUntil([] { return topAlert() != nullptr; }, 2000));
            EXPECT_EQ(topAlert()->getName(), "Invalid Tempo");
            topAlert()->exitModalState(1);
            pumpUntil([] { return topAlert() == nullptr; }, 2000);
        }
        pump(20);
        EXPECT_EQ(topAlert(), nullptr);
        EXPECT_EQ(stateOf(*processor).internalClockTempo, c.stored);
        EXPECT_EQ(undoPosition(*processor), before + static_cast<uint64_t>(c.undoSteps));
        // The editor is disabled while any dialog is over it, so it must be enabled again once
        // both have closed.
        EXPECT_TRUE(e.isEnabled());
    }
}

TEST_F(ToolbarMenus, MonitorMenuAndTheButtonThatSwitchesItOff)
{
    Editor& e = open();
    e.monitorButton.onClick();
    // The list order gives the tap numbers: OSC1 is 0, FX2 is 4 and Reverb 10, while 11 is what
    // the processor reports with monitoring off.
    EXPECT_EQ(outline(menus.last().menu), (Lines { "OSC1", "OSC2", "OSC3", "FX1", "FX2", "FX3", "FX4", "FX5",
                                                  "Main (Pre-FX)", "Aux (Pre-FX)", "Reverb" }));
    ASSERT_TRUE(choose(menus.last(), { "FX2" }));
    EXPECT_EQ(processor->getMonitoredPoint(), 4);
    EXPECT_EQ(e.monitorButton.label, "FX2");
    EXPECT_TRUE(e.monitorButton.toggled);

    // The next click switches monitoring off without a menu.
    const size_t shown = menus.shown.size();
    // A click on the toggled button switches the tap off directly; the recorded menu count staying
    // the same shows that no menu opened.
    e.monitorButton.onClick();
    EXPECT_EQ(menus.shown.size(), shown);
    EXPECT_EQ(processor->getMonitoredPoint(), 11);
    EXPECT_EQ(e.monitorButton.label, "OFF");
    EXPECT_FALSE(e.monitorButton.toggled);

    // A held module box keeps its tap while the toolbar's goes off.
    e.monitorButton.onClick();
    ASSERT_TRUE(choose(menus.last(), { "Main (Pre-FX)" }));
    e.setMonitoredModule(1);
    EXPECT_EQ(e.monitorButton.label, "OSC2");
    // This click switches the toolbar's own tap off, yet the point stays 1 because the held module
    // keeps its tap; setting module 11 then releases it.
    e.monitorButton.onClick();
    EXPECT_EQ(processor->getMonitoredPoint(), 1);
    EXPECT_EQ(e.monitorButton.label, "OSC2");
    e.setMonitoredModule(11);
    EXPECT_EQ(processor->getMonitoredPoint(), 11);

    // A dismissed menu changes nothing.
    e.monitorButton.onClick();
    // done(0) is what a menu dismissed without a choice returns.
    menus.last().done(0);
    EXPECT_EQ(processor->getMonitoredPoint(), 11);
}

TEST_F(ToolbarMenus, MidiMappingMenuOfTheDefaultMapping)
{
    Editor& e = open();
    e.midiMappingsButton.onClick();
    const juce::PopupMenu& menu = menus.last().menu;
    // The default mapping's outline: each source's header, then its numbered controller slots and
    // range items as submenus.
    EXPECT_EQ(outline(menu), (Lines {
                                 "> MPE Pressure (Expression)", "> MPE Slide (Control B)",
                                 "# Pitch-bend", "> Global range (2st)", "> MPE range (48st)",
                                 "# Expression/VelEnv", "> 1. CC 2", "> 2. CC 11", "> 3. None", "~* MPE Pressure",
                                 "# Control A", "> 1. CC 1", "> 2. None",
                                 "# Control B", "> 1. CC 75", "> 2. CC 74", "~* MPE Slide",
                                 "# Control C", "> 1. CC 76", "> 2. Aftertouch",
                                 "# Control D", "> 1. CC 12", "> 2. CC 84",
                             }));
    EXPECT_EQ(outline(*wrig::findSubMenu(menu, { "MPE Pressure (Expression)" })),
              (Lines { "None", "* Expression", "Control A", "Control B", "Control C", "Control D" }));
    // The controller submenu lists None, Aftertouch, then CC 0 to CC 119, 122 lines in all, so CC
    // 2 sits at index 4 and carries the tick.
    const Lines cc = outline(*wrig::findSubMenu(menu, { "1. CC 2" }));
    ASSERT_EQ(cc.size(), 122u);
    EXPECT_EQ(cc[0], "None");
    EXPECT_EQ(cc[1], "Aftertouch");
    EXPECT_EQ(cc[2], "CC 0");
    EXPECT_EQ(cc[4], "* CC 2");
    EXPECT_EQ(cc[121], "CC 119");
    const Lines bend = outline(*wrig::findSubMenu(menu, { "Global range (2st)" }));
    // Bend ranges run from 0 to 96 semitones, 97 lines; the default global range 2 is ticked at
    // index 2.
    ASSERT_EQ(bend.size(), 97u);
    EXPECT_EQ(bend[0], "0 st");
    EXPECT_EQ(bend[2], "* 2 st");
    EXPECT_EQ(bend[96], "96 st");

    // Each choice is one undo step, also one that stores the value already there.
    struct Case
    {
        // The path is the chain of item titles from the top menu down to the choice; field reads
        // the stored value back from the mapping.
        std::vector<std::string> path;
        std::function<int(const OrvaneMidiMapping&)> field;
        int value;
        std::string titleAfter; // the item whose title shows the new value
    } cases[] = {
        { { "3. None", "CC 21" }, [](const OrvaneMidiMapping& m) { return m.exprCC2; }, 21, "3. CC 21" },
        { { "1. CC 2", "None" }, [](const OrvaneMidiMapping& m) { return m.exprCC0; }, 129, "1. None" },
        { { "1. None", "None" }, [](const OrvaneMidiMapping& m) { return m.exprCC0; }, 129, "1. None" },
        { { "2. CC 84", "Aftertouch" }, [](const OrvaneMidiMapping& m) { return m.ctrl3CC1; }, 128, "2. Aftertouch" },
        { { "MPE range (48st)", "24 st" }, [](const OrvaneMidiMapping& m) { return m.mpeBendRange; }, 24,
          "MPE range (24st)" },
        { { "MPE Pressure (Expression)", "None" }, [](const OrvaneMidiMapping& m) { return m.mpePressure; }, 0,
          "MPE Pressure (None)" },
    };
    // The cases share one state. The second case sets "1. CC 2" to None, stored as 129, so the
    // third finds it titled "1. None" and stores the same value again, still one step. Aftertouch
    // is stored as 128.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.titleAfter);
        e.midiMappingsButton.onClick();
        const uint64_t before = undoPosition(*processor);
        ASSERT_TRUE(choose(menus.last(), c.path));
        EXPECT_EQ(c.field(stateOf(*processor).midiMapping), c.value);
        EXPECT_EQ(undoPosition(*processor), before + 1);
        // Opening the menu again checks that its titles were rebuilt from the new state.
        e.midiMappingsButton.onClick();
        EXPECT_NE(wrig::findItem(menus.last().menu, { c.titleAfter }), nullptr);
    }
    // With MPE pressure going nowhere no source shows the mark; the fixed fields were never touched.
    const Lines after = outline(menus.last().menu);
    // The last case pointed MPE pressure at None, so no source carries the MPE Pressure line any
    // more.
    EXPECT_EQ(std::count(after.begin(), after.end(), "~* MPE Pressure"), 0);
    const OrvaneMidiMapping m = stateOf(*processor).midiMapping;
    EXPECT_EQ(m.volumeCC, orvane_midi_mapping_defaults.volumeCC);
    EXPECT_EQ(m.holdPedalCC, orvane_midi_mapping_defaults.holdPedalCC);
    EXPECT_EQ(m.channel, orvane_midi_mapping_defaults.channel);

    // A controller 120..127 ticks nothing and shows in the title.
    setState(*processor, [](OrvaneStateBlock& s) { s.midiMapping.ctrl0CC0 = 123; });
    refresh(e);
    e.midiMappingsButton.onClick();
    // 123 lies past CC 119, the last entry, so the submenu has nothing to tick; only its title
    // shows the number.
    const juce::PopupMenu* high = wrig::findSubMenu(menus.last().menu, { "1. CC 123" });
    ASSERT_NE(high, nullptr);
    for (const std::string& line : outline(*high))
        EXPECT_NE(line[0], '*') << line;

    // Sources without MIDI mapping items get none.
    juce::PopupMenu other;
    // For these sources, addMidiMappingItems returns false and adds nothing to the menu.
    for (uint8_t source : { 0, 6, 8, 12, 46 })
        EXPECT_FALSE(e.addMidiMappingItems(other, source, true, {})) << int(source);
    EXPECT_EQ(other.getNumItems(), 0);
}

TEST_F(ToolbarMenus, ValueSourceMenuMapsIntoTheFirstFreeSlot)
{
    Editor& e = open();
    settle();
    // Mappings 0..2 used (the canonical empty patch), slot 3 free, and a mapping 6 whose sidechain is Control B.
    metapatch_record_t patch;
    metapatch_init_empty(&patch);
    // Gives the index of byte b of mapping m in the patch image: the mappings are
    // METAPATCH_MAPPING_BYTES apart, starting at METAPATCH_MAPPING_OFFSET.
    const auto mappingByte = [](int m, int b) { return METAPATCH_MAPPING_OFFSET + m * METAPATCH_MAPPING_BYTES + b; };
    // A non-zero byte 0 marks a slot as used, so mapping 6 is taken; byte 9 is set to 3, the
    // source the menus below title Control B.
    patch.image.bytes[mappingByte(6, 0)] = 12;
    patch.image.bytes[mappingByte(6, 9)] = 3;
    setState(*processor, [&](OrvaneStateBlock& s) { s.currentPatch = patch; });
    refresh(e);

    // Each meter opens the menu of its own source: PB, V, A, B, C, D.
    const char* const headers[6] = { "Pitch-bend", "Expression/VelEnv", "Control A",
                                     "Control B",  "Control C",         "Control D" };
    // Meters 0 to 5 follow the order of the headers array.
    for (int meter = 0; meter < 6; ++meter)
    {
        OPEValueMeterComponent* m = e.getMeter(meter);
        ASSERT_TRUE(m->onRightClick);
        // The right-click handler is called directly, with an event made at the meter's own
        // origin.
        m->onRightClick(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(),
                                         0.0f, 0.0f, 0.0f, 0.0f, 0.0f, m, m, juce::Time::getCurrentTime(), {},
                                         juce::Time::getCurrentTime(), 1, false));
        const Lines lines = outline(menus.last().menu);
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("# MIDI Mapping for ") + headers[meter]),
                  lines.end())
            << meter;
    }
    // Source 3 is Control B, as the header at top[2] shows.
    e.onRightClickFromObjectRepresentingValueSource(3);
    wrig::MenuRecorder::Shown shown = menus.last();
    const Lines top = outline(shown.menu);
    ASSERT_GE(top.size(), 4u);
    EXPECT_EQ(top[0], "> Add mapping to...");
    EXPECT_EQ(top[1], "> Go to...");
    EXPECT_EQ(top[2], "# MIDI Mapping for Control B");
    EXPECT_EQ(top[3], "> 1. CC 75");
    // "Go to..." lists the mapping that uses Control B, here only as its sidechain, and the canonical mapping 3.
    const juce::PopupMenu* goTo = wrig::findSubMenu(shown.menu, { "Go to..." });
    ASSERT_NE(goTo, nullptr);
    std::vector<int> ids;
    // The iterator walks into submenus, and only positive IDs are kept, which leaves out headers
    // and separators.
    for (juce::PopupMenu::MenuItemIterator it(*goTo, true); it.next();)
        if (it.getItem().itemID > 0)
            ids.push_back(it.getItem().itemID);
    // Go-to IDs are 0x40000 plus the mapping slot: here 2, the canonical mapping, and 6, which
    // uses Control B only as its sidechain.
    EXPECT_EQ(ids, (std::vector<int> { 0x40000 + 2, 0x40000 + 6 }));

    // A destination: the whole mapping goes into slot 3, one undo step.
    const juce::PopupMenu* destinations = wrig::findSubMenu(shown.menu, { "Add mapping to..." });
    ASSERT_NE(destinations, nullptr);
    int destination = 0;
    // Add IDs carry the 0x10000 flag, with the module in bits 8 to 15 and a low byte that lands in
    // byte 2. The first item whose module is 8 is taken, for example 0x10000 + 8 * 256 + 5.
    for (juce::PopupMenu::MenuItemIterator it(*destinations, true); it.next() && destination == 0;)
        if ((it.getItem().itemID & 0x10000) != 0 && ((it.getItem().itemID >> 8) & 255) == 8) // OSC1
            destination = it.getItem().itemID;
    ASSERT_NE(destination, 0);
    const uint64_t before = undoPosition(*processor);
    shown.done(destination);
    const metapatch_t& image = stateOf(*processor).currentPatch.image;
    // Byte 0 takes the clicked source, 3, and byte 1 the module, 8; the remaining bytes must equal
    // the listed values.
    const uint8_t expected[11] = { 3, 8, static_cast<uint8_t>(destination & 255), 127, 0, 127, 64, 0, 127, 0, 64 };
    for (int b = 0; b < 11; ++b)
        EXPECT_EQ(image.bytes[mappingByte(3, b)], expected[b]) << "byte " << b;
    EXPECT_EQ(undoPosition(*processor), before + 1);
    // Undo must give back byte 0 as zero, a free slot, and the whole patch exactly as it was set.
    processor->undo();
    EXPECT_EQ(stateOf(*processor).currentPatch.image.bytes[mappingByte(3, 0)], 0);
    const OrvaneStateBlock undone = stateOf(*processor);
    EXPECT_EQ(std::memcmp(&undone.currentPatch, &patch, sizeof patch), 0);
    pump(80);

    // "Go to..." selects the mapping slot; a dismissed menu or an index above 128 does nothing.
    e.onRightClickFromObjectRepresentingValueSource(3);
    // 0x40000 + 6 selects mapping 6 in the mappings section.
    menus.last().done(0x40000 + 6);
    EXPECT_EQ(e.getModel().selectedModule, metapatch_make_module_coords(METAPATCH_SECTION_MAPPINGS, 6));
    const uint64_t still = undoPosition(*processor);
    e.onRightClickFromObjectRepresentingValueSource(3);
    menus.last().done(0);
    e.onRightClickFromObjectRepresentingValueSource(3);
    // Neither the dismissed menu nor this ID, whose low byte is 129, may add to the history.
    menus.last().done(0x10000 + 8 * 256 + 129);
    EXPECT_EQ(undoPosition(*processor), still);

    // A slot taken while the menu was open is not overwritten.
    e.onRightClickFromObjectRepresentingValueSource(3);
    // Slot 3 is taken after the menu opened but before its choice, so the choice must find the
    // slot no longer free and leave byte 1 and the history alone.
    setState(*processor, [&](OrvaneStateBlock& s) { s.currentPatch.image.bytes[mappingByte(3, 0)] = 5; });
    refresh(e);
    menus.last().done(destination);
    EXPECT_EQ(stateOf(*processor).currentPatch.image.bytes[mappingByte(3, 1)], patch.image.bytes[mappingByte(3, 1)]);
    EXPECT_EQ(undoPosition(*processor), still);

    // All 32 slots in use: no "Add mapping to...". An unused source: no "Go to...". Other sources: no MIDI items.
    setState(*processor, [&](OrvaneStateBlock& s) {
        // Byte 0 is set in every slot, so no slot is free.
        for (int m = 0; m < 32; ++m)
            s.currentPatch.image.bytes[mappingByte(m, 0)] = 20;
    });
    refresh(e);
    e.onRightClickFromObjectRepresentingValueSource(3);
    // With no free slot, the menu starts at "Go to...".
    EXPECT_EQ(outline(menus.last().menu)[0], "> Go to...");
    EXPECT_EQ(outline(menus.last().menu)[1], "# MIDI Mapping for Control B");
    // Source 7 shows only the Pitch-bend MIDI items.
    e.onRightClickFromObjectRepresentingValueSource(7);
    EXPECT_EQ(outline(menus.last().menu),
              (Lines { "# MIDI Mapping for Pitch-bend", "> Global range (2st)", "> MPE range (48st)" }));

    // The menu watches the window: closed while the menu is open, the menu's choice does nothing.
    juce::PopupMenu::Options options = menus.last().options;
    // The options watch the editor. After close() they report it deleted, and the late choice
    // below must then do nothing.
    EXPECT_FALSE(options.hasWatchedComponentBeenDeleted());
    close();
    EXPECT_TRUE(options.hasWatchedComponentBeenDeleted());
    menus.last().done(0x40000 + 1);
}

TEST_F(ToolbarMenus, TuningMenuWithAGlobalSlotAndItsSlotMenus)
{
    useOwnProcessor();
    Editor& e = open();
    setState(*processor, [](OrvaneStateBlock& s) {
        s.globalTuningIndex = 3;
        // Copying 12 bytes takes the 11 letters and the terminating zero.
        std::memcpy(s.userTunings[3].name, "Pythagorean", 12);
        s.currentPatch.image.bytes[6] = 0; // the patch uses the global slot
    });
    processor->updateTuningInEffect();
    refresh(e);
    e.tuningButton.onClick();
    const juce::PopupMenu& menu = menus.last().menu;
    // Slot index 3 shows as TUN4. It is ticked and marked global because byte 6 of the patch is 0.
    EXPECT_EQ(outline(menu), (Lines { "MTS-ESP Client", "---", "> TUN1", "> TUN2", "> TUN3",
                                      ">* TUN4 Pythagorean (global)", "> TUN5", "> TUN6", "> TUN7", "> TUN8" }));

    // A slot's menu: its actions, then six sections with the 38 named tunings.
    Lines expected = { "~ Set As Global Tuning", "---", "Import SCL/KBM/both/SYX...", "---", "None (12edo)",
                       "12edo with reference tone (A4)..." };
    // Builds the expected slot menu from the shared tables: the six action lines, then each
    // section's header followed by its tunings in table order.
    for (const char* section : opeNamedTuningSections)
    {
        expected.push_back(std::string("# ") + section);
        for (const OPENamedTuning& t : opeNamedTunings)
            if (std::strcmp(t.section, section) == 0)
                expected.push_back(t.menuItem);
    }
    // 6 action lines, 6 headers and 38 tunings.
    EXPECT_EQ(expected.size(), 6u + 6u + 38u);
    EXPECT_EQ(outline(*wrig::findSubMenu(menu, { "TUN4 Pythagorean (global)" })), expected);
    // TUN2 is not the global slot, so its "Set As Global Tuning" is enabled, unlike TUN4's.
    EXPECT_TRUE(wrig::findItem(menu, { "TUN2", "Set As Global Tuning" })->isEnabled);

    // The built-in table in effect: no slot is ticked.
    setState(*processor, [](OrvaneStateBlock& s) { s.currentPatch.image.bytes[6] = 20; });
    processor->updateTuningInEffect();
    refresh(e);
    e.tuningButton.onClick();
    for (const std::string& line : outline(menus.last().menu))
        EXPECT_EQ(line.find('*'), std::string::npos) << line;

    // A named tuning fills the slot: its name and table, one undo step; Undo takes both back.
    const OrvaneUserTuning old = stateOf(*processor).userTunings[1];
    const uint64_t before = undoPosition(*processor);
    // TUN2 is slot index 1, the slot saved in old.
    ASSERT_TRUE(choose(menus.last(), { "TUN2", "Raga Yaman" }));
    const OrvaneUserTuning filled = stateOf(*processor).userTunings[1];
    EXPECT_STREQ(reinterpret_cast<const char*>(filled.name), "Raga Yaman");
    // Note 69 (degree 2, 5/4 above the period over note 60) stays at 440 Hz; note 67 is degree 0
    // one period above note 60.
    EXPECT_EQ(filled.semitones[69], 69);
    EXPECT_EQ(filled.fractions[69], 0);
    EXPECT_EQ(filled.semitones[67], filled.semitones[60] + 12);
    EXPECT_EQ(filled.fractions[67], filled.fractions[60]);
    EXPECT_EQ(undoPosition(*processor), before + 1);
    // A fresh step enables Undo and leaves nothing to redo.
    EXPECT_TRUE(e.undoButton.isEnabled());
    EXPECT_FALSE(e.redoButton.isEnabled());
    processor->undo();
    const OrvaneStateBlock undone = stateOf(*processor);
    EXPECT_EQ(std::memcmp(&undone.userTunings[1], &old, sizeof old), 0);
    pump(20);

    // "Set As Global Tuning": one undo step, and the slot sounds for a patch whose tuning byte is 0.
    setState(*processor, [](OrvaneStateBlock& s) { s.currentPatch.image.bytes[6] = 0; });
    // The patch uses the global slot again, so the choice below changes which tuning is in effect.
    refresh(e);
    e.tuningButton.onClick();
    ASSERT_TRUE(choose(menus.last(), { "TUN6", "Set As Global Tuning" }));
    // TUN6 is slot index 5.
    EXPECT_EQ(stateOf(*processor).globalTuningIndex, 5u);
    EXPECT_EQ(processor->getTuningInEffect(), 5u);
    pump(20);
    EXPECT_EQ(e.tuningButton.label, "TUN6");
    e.tuningButton.onClick();
    // Index 7 of the outline is TUN6: MTS-ESP Client and the separator come first, so TUN1 is at
    // index 2.
    EXPECT_EQ(outline(menus.last().menu)[7], ">* TUN6 (global)");

    // "None (12edo)" gives the identity table and no name.
    e.tuningButton.onClick();
    // TUN4 keeps its name, so its label still reads "Pythagorean" but has lost "(global)".
    ASSERT_TRUE(choose(menus.last(), { "TUN4 Pythagorean", "None (12edo)" }));
    const OrvaneUserTuning none = stateOf(*processor).userTunings[3];
    // An empty name, and each note n maps to semitone n with a zero fraction.
    EXPECT_EQ(none.name[0], 0);
    for (int n = 0; n < 128; ++n)
        ASSERT_TRUE(none.semitones[n] == n && none.fractions[n] == 0) << n;
}

TEST_F(ToolbarMenus, ReferenceToneDialogLimits)
{
    useOwnProcessor();
    Editor& e = open();
    e.addToDesktop(0);
    e.setVisible(true);
    settle();
    // The cases run in order on slot index 2, shown as TUN3; a null name means the entry is
    // refused.
    struct Case
    {
        juce::String typed;
        const char* name; // null: refused with "Invalid Frequency"
        uint8_t semitone69;
        uint16_t fraction69;
    } cases[] = {
        { "440", "A4=440Hz", 69, 0 },     { "0440", "A4=440Hz", 69, 0 },  { "432", "A4=432Hz", 68, 11179 },
        { "15999", "A4=15999Hz", 127, 0 }, { "16000", nullptr, 0, 0 },    { "0", nullptr, 0, 0 },
        { "", nullptr, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        e.tuningButton.onClick();
        // The slot's label changes with the name each accepted case gives it, so it is built with
        // tuningSlotMenuLabel instead of written out.
        const std::string slotLabel = tuningSlotMenuLabel(2, stateOf(*processor).userTunings[2], false).toStdString();
        ASSERT_TRUE(choose(menus.last(), { slotLabel, "12edo with reference tone (A4)..." }));
        ASSERT_TRUE(pumpUntil([] { return topAlert() != nullptr; }, 2000));
        EXPECT_EQ(topAlert()->getName(), "12edo with reference tone");
        juce::TextEditor* field = topAlert()->getTextEditor("hz");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getText(), "440");
        field->setText({});
        field->insertTextAtCaret("1a2.34567"); // letters and points are refused, a sixth digit too
        EXPECT_EQ(field->getText(), "12345");
        const OrvaneUserTuning before = stateOf(*processor).userTunings[2];
        const uint64_t position = undoPosition(*processor);
        // Result 1 accepts the typed frequency.
        answerDialog("hz", c.typed, 1);
        // A refused frequency raises a second alert, and both the slot and the history must stay
        // unchanged.
        if (c.name == nullptr)
        {
            ASSERT_TRUE(pumpUntil([] { return topAlert() != nullptr; }, 2000));
            EXPECT_EQ(topAlert()->getName(), "Invalid Frequency");
            topAlert()->exitModalState(1);
            pumpUntil([] { return topAlert() == nullptr; }, 2000);
            const OrvaneStateBlock after = stateOf(*processor);
            EXPECT_EQ(std::memcmp(&after.userTunings[2], &before, sizeof before), 0);
            EXPECT_EQ(undoPosition(*processor), position);
            continue;
        }
        // An accepted value names the slot "A4=<value>Hz" and sets note 69's entry: 432 gives
        // semitone 68 with fraction 11179, while 440 and 0440 both give 69 and 0.
        const OrvaneUserTuning t = stateOf(*processor).userTunings[2];
        EXPECT_STREQ(reinterpret_cast<const char*>(t.name), c.name);
        EXPECT_EQ(t.semitones[69], c.semitone69);
        EXPECT_EQ(t.fractions[69], c.fraction69);
        EXPECT_EQ(undoPosition(*processor), position + 1);
    }
    // Cancel changes nothing.
    const uint64_t position = undoPosition(*processor);
    e.tuningButton.onClick();
    // The last accepted case was 15999, and the refused ones after it changed nothing, so TUN3
    // still carries that name.
    ASSERT_TRUE(choose(menus.last(), { "TUN3 A4=15999Hz", "12edo with reference tone (A4)..." }));
    // Result 0 cancels, so the undo position must stay where it was.
    answerDialog("hz", "300", 0);
    EXPECT_EQ(undoPosition(*processor), position);
}

TEST_F(ToolbarMenus, TuningMenuWithTheMtsEspMasterConnected)
{
    // The processor loads the library from ORVANE_FAKE_LIBMTS. Opening the same path here reaches
    // that loaded library, so its control and counter functions can be looked up.
    useOwnProcessor(ORVANE_FAKE_LIBMTS);
    void* library = dlopen(ORVANE_FAKE_LIBMTS, RTLD_NOW);
    ASSERT_NE(library, nullptr);
    auto setMaster = reinterpret_cast<void (*)(bool)>(dlsym(library, "fake_mts_set_master"));
    auto registrations = reinterpret_cast<int (*)()>(dlsym(library, "fake_mts_registrations"));
    auto deregistrations = reinterpret_cast<int (*)()>(dlsym(library, "fake_mts_deregistrations"));
    ASSERT_TRUE(setMaster != nullptr && registrations != nullptr && deregistrations != nullptr);
    // The master is switched on before the editor opens.
    setMaster(true);
    Editor& e = open();
    const OrvaneStateBlock before = stateOf(*processor);
    const uint64_t position = undoPosition(*processor);
    // The counts are read as baselines, so only the registrations made from here on are compared.
    const int registered = registrations(), deregistered = deregistrations();

    // Switched on: registered through the processor, no undo step, the slots untouched.
    e.tuningButton.onClick();
    ASSERT_TRUE(choose(menus.last(), { "MTS-ESP Client" }));
    EXPECT_TRUE(processor->isMtsClientRegistered());
    EXPECT_EQ(stateOf(*processor).mtsESPClient, 1);
    EXPECT_EQ(registrations(), registered + 1);
    EXPECT_EQ(undoPosition(*processor), position);
    pump(20);
    EXPECT_EQ(e.tuningButton.label, "MTS-ESP");

    e.tuningButton.onClick();
    EXPECT_EQ(outline(menus.last().menu), (Lines { "* MTS-ESP Client" })); // no master seen yet
    // The "(connected)" line appears only after the timer callback has run, so it is called
    // directly here.
    e.tuningTimerCallback();
    e.tuningButton.onClick();
    EXPECT_EQ(outline(menus.last().menu), (Lines { "* MTS-ESP Client", "~ (connected)" }));

    // Switched off: released at once; the user tunings were never touched.
    ASSERT_TRUE(choose(menus.last(), { "MTS-ESP Client" }));
    EXPECT_FALSE(processor->isMtsClientRegistered());
    EXPECT_EQ(stateOf(*processor).mtsESPClient, 0);
    EXPECT_EQ(deregistrations(), deregistered + 1);
    // All user tunings must be byte for byte what they were before the client was switched on.
    EXPECT_EQ(std::memcmp(stateOf(*processor).userTunings, before.userTunings, sizeof before.userTunings), 0);
    EXPECT_EQ(undoPosition(*processor), position);
    pump(20);
    EXPECT_NE(e.tuningButton.label, "MTS-ESP");
    close();
    // The editor is closed before the library handle is released.
    dlclose(library);
}
