// The window's commands and menu bar: the command table in both wrappers,
// the states the commands show, the menus built from them, what the commands
// do through their keys, and the bank and patch commands as undo steps.
#include "window_rig.h"

#include "editor/controls/OPEParamKnob.h"
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_edit.h"

#include <cstring>

using Editor = OrvaneProcessorEditor;
using Wrapper = Editor::Wrapper;
using wrig::outline;
using wrig::pump;
using wrig::pumpUntil;
using wrig::setState;
using wrig::stateOf;
using wrig::undoPosition;

namespace
{
// Modifier masks for the default keys in the table; ctrlShift is both bits together, as in
// Ctrl+Shift+Z.
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;

// One expected command: the id, the three texts getCommandInfo must report, and its only default
// key. key 0 means no default keypress at all, and modifiers is then not read.
struct ExpectedCommand
{
    juce::CommandID id;
    const char* name;
    const char* description;
    const char* category;
    int key;       // 0: none
    int modifiers;
};

// The command table in the order the window lists it; the standalone program adds 0x201c as third.
const ExpectedCommand expectedCommands[] = {
    { 0x1004, "Copy", "Copy the selected module", "Edit", 'c', ctrl },
    { 0x1005, "Paste", "Paste the contents of module clipboard into the selected module", "Edit", 'v', ctrl },
    { 0x201c, "Audio/MIDI Settings...", "Setup audio and MIDI devices", "File", ',', ctrl },
    { 0x201d, "About Orvane V", "", "Help", 0, 0 },
    { 0x201e, "Orvane V Manual", "Show the user manual", "Help", 0, 0 },
    { 0x2006, "Close Window", "Close the editor window", "File", 'w', ctrl },
    { 0x2016, "Save Patch", "Save the currently edited patch back into the bank", "File", 's', ctrl },
    { 0x2014, "Copy Patch", "Copy the currently edited patch to the clipboard", "Edit", 'c', ctrlShift },
    { 0x2015, "Paste Patch", "Paste the contents of clipboard as a patch and replace the currently edited patch",
      "Edit", 'v', ctrlShift },
    { 0x2013, "Rename patch", "Change the name of the current patch", "File", 'r', ctrl },
    { 0x2000, "Import Bank...", "Import a bank from a file", "File", 'i', ctrlShift },
    { 0x2001, "Export Bank...", "Export the current bank to a file", "File", 'e', ctrlShift },
    { 0x2002, "Reset Bank", "Reset the entire bank", "File", 0, 0 },
    { 0x2003, "Reset Bank To Factory", "Reset the entire bank to the factory state", "File", 0, 0 },
    { 0x2004, "Import Patch...", "Import a patch from a file, replacing the current patch", "File", 'o', ctrl },
    { 0x2005, "Export Patch...", "Export the currently edited patch to a file", "File", 's', ctrlShift },
    { 0x2022, "100%", "Restore the user interface to its original scale", "View", 0, 0 },
    { 0x2023, "110%", "Set the user interface 10% larger", "Scale", 0, 0 },
    { 0x2024, "120%", "Set the user interface 20% larger", "Scale", 0, 0 },
    { 0x2025, "130%", "Set the user interface 30% larger", "Scale", 0, 0 },
    { 0x2026, "150%", "Set the user interface 50% larger", "Scale", 0, 0 },
    { 0x2007, "Software rendering", "Use software rendering (slower, but always supported)", "View", 0, 0 },
    { 0x2008, "Freeze feedback when inactive", "Lightens the load when the editor is not in use", "View", 0, 0 },
    { 0x2009, "Show real-time feedback", "Show real-time feedback from the synth", "View", 0, 0 },
    { 0x200a, "Slow down feedback", "Slow down real-time feedback from the synth", "View", 0, 0 },
    { 0x200b, "Disable feedback", "Disable real-time feedback from the synth", "View", 0, 0 },
    { 0x200d, "Light", "Use a dark-on-white appearance", "Appearance", 0, 0 },
    { 0x200e, "Dark", "Use a white-on-dark appearance", "Appearance", 0, 0 },
    { 0x2011, "Next patch", "Select the next patch in the bank", "View", juce::KeyPress::downKey, ctrl },
    { 0x2012, "Previous patch", "Select the previous patch in the bank", "View", juce::KeyPress::upKey, ctrl },
    { 0x1008, "Undo", "Undo the last change", "Edit", 'z', ctrl },
    { 0x1009, "Redo", "Redo the last undo", "Edit", 'z', ctrlShift },
    { 0x2019, "Reset Patch", "Reset the patch to its initial state", "Edit", 'r', ctrlShift },
    { 0x2018, "Randomize Patch", "Reset the patch to a random state", "Edit", 'n', ctrlShift },
    { 0x201a, "Compactify Patch", "Remove all holes in the effects, modulators, and mappings", "Edit", 'y', ctrlShift },
    { 0x2017, "Autofill Matrix", "Try to add missing matrix mappings", "Edit", 'l', ctrlShift },
    { 0x201b, "Unmap Matrix", "Remove all matrix mappings", "Edit", 'u', ctrlShift },
    { 0x201f, "Matrix View", "Show the simpler matrix view of the patch", "View", 'i', ctrl },
    { 0x2020, "Editor View", "Show the advanced editor view of the patch", "View", 'e', ctrl },
};

// Has the editor fill a fresh info for id. An id the editor does not handle leaves the info as
// constructed, with empty texts and no flags, which the quit check below relies on.
juce::ApplicationCommandInfo infoOf(Editor& e, juce::CommandID id)
{
    juce::ApplicationCommandInfo info(id);
    e.getCommandInfo(id, info);
    return info;
}

// Reads the isTicked bit, which a menu shows as a check mark.
bool ticked(Editor& e, juce::CommandID id)
{
    return (infoOf(e, id).flags & juce::ApplicationCommandInfo::isTicked) != 0;
}

// Reads the isDisabled bit, which a menu shows greyed out and which the key tests below pair with
// the command doing nothing.
bool disabled(Editor& e, juce::CommandID id)
{
    return (infoOf(e, id).flags & juce::ApplicationCommandInfo::isDisabled) != 0;
}

// Knobs on screen in the patch views, and how many of them show another value
// than the current patch's byte.
struct KnobCount
{
    // shown counts visible knobs; offThePatch counts those among them whose value differs from the
    // patch byte, or whose slot the patch lacks.
    int shown = 0, offThePatch = 0;
};

// Walks the component tree depth first. A hidden component returns zero at once, so nothing
// beneath it counts, and only knobs actually on screen are seen. Each knob's coords locate its
// slot's bytes in patch. A slot that is not found counts as off the patch, just like a byte that
// differs from the knob's value.
KnobCount countShownKnobs(juce::Component& c, const metapatch_t& patch)
{
    KnobCount n;
    if (!c.isVisible())
        return n;
    if (const auto* knob = dynamic_cast<const OPEParamKnob*>(&c))
    {
        const metapatch_param_coords_t at = knob->getCoords();
        const uint8_t* slot = metapatch_find_slot_bytes(&patch, at.section, at.slot);
        ++n.shown;
        n.offThePatch += slot == nullptr || slot[at.param] != knob->getValue() ? 1 : 0;
    }
    for (juce::Component* child : c.getChildren())
    {
        const KnobCount inside = countShownKnobs(*child, patch);
        n.shown += inside.shown;
        n.offThePatch += inside.offThePatch;
    }
    return n;
}
} // namespace

using EditorCommands = wrig::WindowTest;

TEST_F(EditorCommands, TheCommandTableInBothWrappers)
{
    // For each wrapper, getAllCommands must list the table's rows in order. The plug-in has 38 and
    // skips Audio/MIDI Settings..., the standalone has 39. i only advances over rows that apply,
    // so the plug-in's ids line up one place earlier from the fourth row on.
    for (Wrapper wrapper : { Wrapper::plugIn, Wrapper::standalone })
    {
        Editor& e = open(wrapper);
        const bool standalone = wrapper == Wrapper::standalone;
        juce::Array<juce::CommandID> ids;
        e.getAllCommands(ids);
        ASSERT_EQ(ids.size(), standalone ? 39 : 38);
        int i = 0;
        for (const ExpectedCommand& c : expectedCommands)
        {
            if (c.id == 0x201c && !standalone)
                continue;
            SCOPED_TRACE(c.name);
            EXPECT_EQ(ids[i++], c.id);
            const juce::ApplicationCommandInfo info = infoOf(e, c.id);
            EXPECT_EQ(info.shortName, c.name);
            EXPECT_EQ(info.description, c.description);
            EXPECT_EQ(info.categoryName, c.category);
            if (c.key == 0)
                EXPECT_TRUE(info.defaultKeypresses.isEmpty());
            else
            {
                // A command with a key has exactly one default keypress, built here from the row's
                // key and modifiers. The lookup after it proves the key is also in the command
                // manager's mappings, not only in the info.
                ASSERT_EQ(info.defaultKeypresses.size(), 1);
                EXPECT_EQ(info.defaultKeypresses[0], juce::KeyPress(c.key, juce::ModifierKeys(c.modifiers), 0));
                // Registered: the key mapping answers with the command.
                EXPECT_EQ(e.getCommandManager().getKeyMappings()->findCommandForKeyPress(info.defaultKeypresses[0]),
                          c.id);
            }
            // Masking off the two state bits and expecting zero means isDisabled and isTicked are
            // the only flags any command's info may carry.
            EXPECT_EQ(info.flags & ~(juce::ApplicationCommandInfo::isDisabled | juce::ApplicationCommandInfo::isTicked),
                      0);
        }
        // JUCE's other standard commands are not the window's.
        juce::ApplicationCommandInfo quit(juce::StandardApplicationCommandIDs::quit);
        e.getCommandInfo(quit.commandID, quit);
        EXPECT_TRUE(quit.shortName.isEmpty());
        Editor::InvocationInfo invocation(juce::StandardApplicationCommandIDs::selectAll);
        EXPECT_FALSE(e.perform(invocation));
        EXPECT_EQ(e.getNextCommandTarget(), nullptr);
    }
}

// Each case writes one setting and checks the tick of every command tied to it. Appearance 0, 1
// and 5 tick Light, 2 ticks Dark, and 3 and 4 tick neither. ScaleFactor ticks only an exact match,
// so 115 ticks none of the five. FeedbackSpeed 7 still ticks Disable feedback. The two on/off
// settings tick their command at 1 only.
TEST_F(EditorCommands, TicksFollowTheSettingsAndTheView)
{
    Editor& e = open();
    juce::PropertiesFile& settings = *e.getUserSettings();
    const juce::CommandID scales[] = { 0x2022, 0x2023, 0x2024, 0x2025, 0x2026 };
    const juce::CommandID feedback[] = { 0x2009, 0x200a, 0x200b };
    struct Case
    {
        const char* key;
        int value;
        std::vector<juce::CommandID> tickedOnes; // among the commands of this key
        std::vector<juce::CommandID> of;
    } cases[] = {
        { "Appearance", 0, { 0x200d }, { 0x200d, 0x200e } },
        { "Appearance", 1, { 0x200d }, { 0x200d, 0x200e } },
        { "Appearance", 2, { 0x200e }, { 0x200d, 0x200e } },
        { "Appearance", 3, {}, { 0x200d, 0x200e } },
        { "Appearance", 4, {}, { 0x200d, 0x200e } },
        { "Appearance", 5, { 0x200d }, { 0x200d, 0x200e } },
        { "ScaleFactor", 100, { 0x2022 }, { std::begin(scales), std::end(scales) } },
        { "ScaleFactor", 130, { 0x2025 }, { std::begin(scales), std::end(scales) } },
        { "ScaleFactor", 115, {}, { std::begin(scales), std::end(scales) } },
        { "FeedbackSpeed", 0, { 0x2009 }, { std::begin(feedback), std::end(feedback) } },
        { "FeedbackSpeed", 1, { 0x200a }, { std::begin(feedback), std::end(feedback) } },
        { "FeedbackSpeed", 7, { 0x200b }, { std::begin(feedback), std::end(feedback) } },
        { "UseSoftwareRenderer", 1, { 0x2007 }, { 0x2007 } },
        { "UseSoftwareRenderer", 0, {}, { 0x2007 } },
        { "FeedbackFreezeWhenInactive", 1, { 0x2008 }, { 0x2008 } },
        { "FeedbackFreezeWhenInactive", 0, {}, { 0x2008 } },
    };
    for (const Case& c : cases)
    {
        settings.setValue(c.key, c.value);
        for (juce::CommandID id : c.of)
            EXPECT_EQ(ticked(e, id), std::find(c.tickedOnes.begin(), c.tickedOnes.end(), id) != c.tickedOnes.end())
                << c.key << " " << c.value << " command " << std::hex << id;
    }
    settings.removeValue("ScaleFactor"); // missing settings read as their defaults
    EXPECT_TRUE(ticked(e, 0x2022));

    // The two views tick by the processor's view byte.
    for (bool advanced : { false, true })
    {
        e.getModel().setInAdvancedView(advanced);
        EXPECT_EQ(ticked(e, 0x201f), !advanced);
        EXPECT_EQ(ticked(e, 0x2020), advanced);
    }
}

TEST_F(EditorCommands, CommandsGreyedOutAtTheEndsOfTheBankAndOfTheHistory)
{
    // A fresh history leaves both Undo and Redo greyed out. The cases then place the bank index at
    // 0, 57, 198 and 199: only 199, the last index here, greys out Next patch, and only 0 greys
    // out Previous patch.
    useOwnProcessor(); // an empty undo history
    Editor& e = open();
    EXPECT_TRUE(disabled(e, 0x1008)); // Undo with no history
    EXPECT_TRUE(disabled(e, 0x1009));

    struct Case
    {
        int index;
        bool nextDisabled, previousDisabled;
    } cases[] = { { 0, false, true }, { 57, false, false }, { 198, false, false }, { 199, true, false } };
    for (const Case& c : cases)
    {
        // setState writes the index into the processor's state block. refresh makes the editor
        // read it before the commands' flags are asked.
        setState(*processor, [&](OrvaneStateBlock& s) { s.bankIndex = static_cast<uint64_t>(c.index); });
        refresh(e);
        EXPECT_EQ(disabled(e, 0x2011), c.nextDisabled) << c.index;
        EXPECT_EQ(disabled(e, 0x2012), c.previousDisabled) << c.index;
        // The keys do what the commands say: nothing at the ends.
        const int before = e.getModel().getCurrentPatchIndex();
        // Ctrl+Down reaches Next patch through the key mappings, and leaves the index alone where
        // the command is greyed out. perform(Next) is then expected to succeed only while the
        // already moved index is below 199. For example, from 57 the key moves to 58 and perform
        // returns true; from 198 the key moves to 199 and perform returns false.
        e.getCommandManager().getKeyMappings()->keyPressed(juce::KeyPress(juce::KeyPress::downKey, ctrl, 0), &e);
        EXPECT_EQ(e.getModel().getCurrentPatchIndex(), c.nextDisabled ? before : before + 1) << c.index;
        Editor::InvocationInfo next(0x2011);
        EXPECT_EQ(e.perform(next), e.getModel().getCurrentPatchIndex() < 199) << c.index;
    }

    // After one edit Undo is enabled and Redo greyed out; Ctrl+Z undoes it, then Redo is enabled.
    e.applyEdit(METAPATCH_EDIT_SET, metapatch_edit_set_argument(0, 0, 0, 3));
    EXPECT_FALSE(disabled(e, 0x1008));
    EXPECT_TRUE(disabled(e, 0x1009));
    // Keeps byte 0 as edited, so the Ctrl+Z below is seen to change it. Redo is then enabled both
    // in the command's flags and on the redo button.
    const uint8_t edited = e.getPatch()->image.bytes[0];
    e.getCommandManager().getKeyMappings()->keyPressed(juce::KeyPress('z', ctrl, 0), &e);
    EXPECT_NE(e.getPatch()->image.bytes[0], edited);
    EXPECT_FALSE(disabled(e, 0x1009));
    EXPECT_TRUE(e.redoButton.isEnabled());

    // Copy and Paste: greyed out on a general module, Paste until its section was copied.
    e.setSelection(metapatch_make_module_coords(METAPATCH_SECTION_GENERAL, 6));
    EXPECT_TRUE(disabled(e, 0x1004));
    EXPECT_TRUE(disabled(e, 0x1005));
    e.setSelection(metapatch_make_module_coords(METAPATCH_SECTION_MOD, 2));
    EXPECT_FALSE(disabled(e, 0x1004));
    EXPECT_TRUE(disabled(e, 0x1005));
    // Ctrl+C copies the selected modulator module, which is what enables Paste for that section.
    e.getCommandManager().getKeyMappings()->keyPressed(juce::KeyPress('c', ctrl, 0), &e);
    EXPECT_FALSE(disabled(e, 0x1005));
}

TEST_F(EditorCommands, TheMenuBar)
{
    // The expected outlines use "---" for a separator, "* " for a ticked item, "~ " for a
    // greyed-out one and "> " for a submenu, as the checks against wrig::outline and findSubMenu
    // below show.
    const std::vector<std::string> edit = { "Undo", "Redo", "---", "Copy", "Paste", "---", "Copy Patch",
                                            "Paste Patch", "---", "Autofill Matrix", "Unmap Matrix",
                                            "Compactify Patch", "Randomize Patch", "Reset Patch" };
    const std::vector<std::string> view = {
        "Previous patch", "Next patch", "---", "Matrix View", "* Editor View", "---", "> Appearance", "> Scale",
        "* Software rendering", "Freeze feedback when inactive", "---", "* Show real-time feedback",
        "Slow down feedback", "Disable feedback",
    };
    const std::vector<std::string> fileCommon = { "Rename patch", "Save Patch", "---", "Import Patch...",
                                                  "Export Patch...", "---", "Import Bank...", "Export Bank...",
                                                  "Reset Bank", "Reset Bank To Factory" };
    for (Wrapper wrapper : { Wrapper::plugIn, Wrapper::standalone })
    {
        Editor& e = open(wrapper);
        // The advanced view is set so that Editor View shows ticked. The standalone wrapper adds
        // its settings item and Close Window, each after a separator, at the end of File.
        e.getModel().setInAdvancedView(true);
        // History at its start: Undo and Previous greyed out as the bank's first patch is current.
        EXPECT_EQ(e.getMenuBarNames(), juce::StringArray({ "File", "Edit", "View", "Help" }));
        std::vector<std::string> file = fileCommon;
        if (wrapper == Wrapper::standalone)
            file.insert(file.end(), { "---", "Audio/MIDI Settings...", "---", "Close Window" });
        EXPECT_EQ(outline(e.getMenuForIndex(0, "File")), file);
        std::vector<std::string> editNow = edit;
        const OPEStateCopy& s = e.getModel().state();
        // This test does not reset the fixture processor's history, so Undo and Redo's greying is
        // derived from undoPosition and undoTop rather than fixed. Undo is greyed at position 0,
        // and Redo once the position has reached the top.
        if (s.undoPosition == 0)
            editNow[0] = "~ Undo";
        if (s.undoPosition >= s.undoTop)
            editNow[1] = "~ Redo";
        editNow[3] = "~ Copy"; // the Patch module is selected
        editNow[4] = "~ Paste";
        EXPECT_EQ(outline(e.getMenuForIndex(1, "Edit")), editNow);
        std::vector<std::string> viewNow = view;
        viewNow[0] = "~ Previous patch";
        EXPECT_EQ(outline(e.getMenuForIndex(2, "View")), viewNow);
        EXPECT_EQ(outline(*wrig::findSubMenu(e.getMenuForIndex(2, "View"), { "Appearance" })),
                  (std::vector<std::string> { "* Light", "Dark" }));
        EXPECT_EQ(outline(*wrig::findSubMenu(e.getMenuForIndex(2, "View"), { "Scale" })),
                  (std::vector<std::string> { "* 100%", "110%", "120%", "130%", "150%" }));
        EXPECT_EQ(outline(e.getMenuForIndex(3, "Help")),
                  (std::vector<std::string> { "About Orvane V", "Orvane V Manual" }));
        // Index 4 lies past the four menu names and gives an empty menu.
        EXPECT_TRUE(outline(e.getMenuForIndex(4, "")).empty());

        // Every item is a command item showing its default key.
        const juce::PopupMenu fileMenu = e.getMenuForIndex(0, "File"); // holds the item read below
        const juce::PopupMenu::Item* save = wrig::findItem(fileMenu, { "Save Patch" });
        ASSERT_NE(save, nullptr);
        // An item bound to the command manager takes its text, state and key from the command. Its
        // item id is therefore the command id of Save Patch, and Ctrl+S is among that command's
        // key presses.
        EXPECT_EQ(save->commandManager, &e.getCommandManager());
        EXPECT_EQ(save->itemID, 0x2016);
        EXPECT_TRUE(e.getCommandManager().getKeyMappings()->getKeyPressesAssignedToCommand(0x2016).contains(
            juce::KeyPress('s', ctrl, 0)));
    }
}

TEST_F(EditorCommands, ViewAndCloseCommands)
{
    Editor& e = open();
    struct Case
    {
        juce::CommandID id;
        uint8_t inAdvancedView;
        const char* viewLabel;
    } cases[] = { { 0x201f, 0, "MATRIX" }, { 0x2020, 1, "EDITOR" }, { 0x201f, 0, "MATRIX" } };
    // Matrix, Editor, then Matrix again. Each perform must set the processor's inAdvancedView byte
    // and the view button's label. undoPosition, taken before all three, must be unchanged after
    // them.
    const uint64_t before = undoPosition(*processor);
    for (const Case& c : cases)
    {
        Editor::InvocationInfo invocation(c.id);
        EXPECT_TRUE(e.perform(invocation));
        EXPECT_EQ(stateOf(*processor).inAdvancedView, c.inAdvancedView);
        EXPECT_EQ(e.viewButton.label, c.viewLabel);
    }
    EXPECT_EQ(undoPosition(*processor), before); // the view is not an undo step

    // Close Window in the plug-in changes nothing, and the window stays.
    Editor::InvocationInfo closeWindow(0x2006);
    // In the plug-in wrapper both the command and its key report the command as handled, though
    // nothing is closed.
    EXPECT_TRUE(e.perform(closeWindow));
    EXPECT_TRUE(e.getCommandManager().getKeyMappings()->keyPressed(juce::KeyPress('w', ctrl, 0), &e));

    // In the standalone program it asks the window holding the editor to close, as its close button does.
    struct MainWindow : juce::DocumentWindow
    {
        // A window whose close button only counts requests. The standalone editor's Close Window
        // is thus seen to ask its holding window to close, without anything being destroyed.
        MainWindow() : juce::DocumentWindow("Orvane V", juce::Colours::black, allButtons) {}
        void closeButtonPressed() override { ++closeRequests; }
        int closeRequests = 0;
    } window;
    Editor& standalone = open(Wrapper::standalone);
    // The window does not take ownership of the editor. clearContentComponent detaches the editor
    // again before the window goes out of scope.
    window.setContentNonOwned(&standalone, true);
    EXPECT_TRUE(standalone.perform(closeWindow));
    EXPECT_EQ(window.closeRequests, 1);
    window.clearContentComponent();
}

TEST_F(EditorCommands, WhateverRestoresTheViewByteShowsThatView)
{
    useOwnProcessor();
    Editor& e = open();
    settle();
    // Two neighbouring patches whose first oscillators differ, so each view shows which one it holds.
    const OrvaneStateBlock initial = stateOf(*processor);
    // Reads the patch byte at METAPATCH_OSC_OFFSET. Two patches differing there give the first
    // oscillator module different contents, so each view's knobs show which patch is loaded.
    const auto osc1Kind = [](const metapatch_record_t& r) { return r.image.bytes[METAPATCH_OSC_OFFSET]; };
    int first = 0;
    // Finds the first index whose patch differs from the next one in that byte. The assertion
    // fails if no such pair starts below 198.
    while (first < 198 && osc1Kind(initial.bank[first]) == osc1Kind(initial.bank[first + 1]))
        ++first;
    ASSERT_LT(first, 198);
    // Selects that patch, forces the matrix view and refreshes both the model and the mode
    // buttons. Every step then starts from a known patch and view.
    processor->selectPatch(static_cast<uint64_t>(first));
    e.getModel().setInAdvancedView(false);
    refresh(e);
    e.updateModeButtons();
    settle();

    juce::MemoryBlock savedInEditorView;
    // Sends one key through the editor's key mappings, then settles, so the shown view has caught
    // up before the step is checked.
    const auto press = [this, &e](juce::KeyPress key) {
        e.getCommandManager().getKeyMappings()->keyPressed(key, &e);
        settle();
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool advanced; // the view byte after the step, and so the view shown
        int patch;     // the bank index after the step
    } const steps[] = {
        { "Next patch (Ctrl+Down)", [&] { press(juce::KeyPress(juce::KeyPress::downKey, ctrl, 0)); }, false,
          first + 1 },
        { "Editor View (Ctrl+E)", [&] { press(juce::KeyPress('e', ctrl, 0)); }, true, first + 1 },
        { "Undo (Ctrl+Z)", [&] { press(juce::KeyPress('z', ctrl, 0)); }, false, first },
        { "Redo (Ctrl+Shift+Z)", [&] { press(juce::KeyPress('z', ctrlShift, 0)); }, true, first + 1 },
        { "state saved, then Matrix View (Ctrl+I)", [&] {
              // The state is captured while the editor view shows. Restoring it later must bring
              // the editor view back, though Matrix View was chosen in between.
              processor->getStateInformation(savedInEditorView);
              press(juce::KeyPress('i', ctrl, 0));
          }, false, first + 1 },
        { "the saved state restored", [&] {
              processor->setStateInformation(savedInEditorView.getData(),
                                             static_cast<int>(savedInEditorView.getSize()));
              settle();
          }, true, first + 1 },
    };
    // Undo returns to patch first with the matrix view, and Redo to first + 1 with the editor
    // view. The view byte thus comes back with the state either way, and what is shown must follow
    // it.
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.act();
        const OrvaneStateBlock s = stateOf(*processor);
        ASSERT_EQ(s.inAdvancedView != 0, step.advanced);
        ASSERT_EQ(s.bankIndex, static_cast<uint64_t>(step.patch));
        // The view shown, the View menu's ticks and the view button agree with the byte ...
        EXPECT_EQ(e.getAdvancedView().isVisible(), step.advanced);
        EXPECT_EQ(e.getSimpleView().isVisible(), !step.advanced);
        EXPECT_EQ(ticked(e, 0x2020), step.advanced);
        EXPECT_EQ(ticked(e, 0x201f), !step.advanced);
        EXPECT_EQ(e.viewButton.label, step.advanced ? "EDITOR" : "MATRIX");
        // ... and its controls show the current patch.
        const KnobCount knobs = countShownKnobs(e.getViewContainer(), s.currentPatch.image);
        EXPECT_GT(knobs.shown, 4);
        EXPECT_EQ(knobs.offThePatch, 0);
        if (step.advanced)
        {
            // In the advanced view, the first oscillator module's title must be that slot's kind
            // name from the patch library, converted from Latin-1.
            EXPECT_EQ(e.getAdvancedView().findModule(metapatch_make_module_coords(METAPATCH_SECTION_OSC, 0))
                          ->getTitlebar().moduleName,
                      opeFromLatin1(metapatch_get_slot_kind(s.currentPatch.image, METAPATCH_SECTION_OSC, 0).name));
        }
    }
}

TEST_F(EditorCommands, BankAndPatchCommandsAreOneUndoStepEach)
{
    useOwnProcessor();
    Editor& e = open();
    settle();

    // A patch with holes, macro mappings and no free-standing effects: something for every command.
    const auto prepare = [this] {
        // Each case starts from bank index 57 with bank[57] copied into the current patch, then
        // edited. All five FX slots are cleared and only index 2 gets the chorus value 25. All 32
        // mapping slots are cleared and only index 5 is set. The holes in front of both give
        // Compactify something to move, and the one mapping gives Unmap something to remove.
        setState(*processor, [](OrvaneStateBlock& s) {
            s.bankIndex = 57;
            s.currentPatch = s.bank[57];
            metapatch_t& image = s.currentPatch.image;
            // Applies one SET edit to image directly through the patch library, with a fresh
            // change map for each edit.
            const auto set = [&image](uint8_t section, uint8_t slot, uint8_t param, uint8_t value) {
                metapatch_change_map_t changes;
                metapatch_change_map_clear(&changes);
                const metapatch_edit_t edit { METAPATCH_EDIT_SET,
                                              metapatch_edit_set_argument(section, slot, param, value) };
                metapatch_apply_edit(&image, &edit, &changes);
            };
            for (uint8_t fx = 0; fx < 5; ++fx)
                set(METAPATCH_SECTION_FX, fx, 0, 0);
            set(METAPATCH_SECTION_FX, 2, 0, 25); // chorus in slot 3 only
            for (uint8_t m = 0; m < 32; ++m)
                set(METAPATCH_SECTION_MAPPINGS, m, 0, 0);
            set(METAPATCH_SECTION_MAPPINGS, 5, 0, 30); // macro 3, in slot 6
            set(METAPATCH_SECTION_MAPPINGS, 5, 1, 0);
        });
        processor->updateTuningInEffect();
    };

    struct Case
    {
        juce::CommandID id;
        std::function<void(const OrvaneStateBlock& before, const OrvaneStateBlock& after)> check;
    } cases[] = {
        { 0x2002, [](const OrvaneStateBlock&, const OrvaneStateBlock& a) {
              // Reset Bank goes back to index 0, every record named "(empty)", and the current
              // patch equal to bank[0].
              EXPECT_EQ(a.bankIndex, 0u);
              for (const metapatch_record_t& r : a.bank)
                  EXPECT_STREQ(reinterpret_cast<const char*>(r.name), "(empty)");
              EXPECT_EQ(std::memcmp(&a.currentPatch, &a.bank[0], sizeof a.currentPatch), 0);
          } },
        { 0x2003, [](const OrvaneStateBlock&, const OrvaneStateBlock& a) {
              // The factory bank is taken from orvaneSetDefaultState on a zeroed block and
              // compared byte for byte, along with a bank index of 0.
              OrvaneStateBlock factory {};
              orvaneSetDefaultState(factory);
              EXPECT_EQ(std::memcmp(a.bank, factory.bank, sizeof a.bank), 0);
              EXPECT_EQ(a.bankIndex, 0u);
          } },
        { 0x201a, [](const OrvaneStateBlock&, const OrvaneStateBlock& a) {
              // Compactify moves the chorus from FX index 2 and the mapping from index 5 into the
              // first slot of each, and keeps the bank index at 57.
              EXPECT_EQ(a.currentPatch.image.bytes[METAPATCH_FX_OFFSET], 25); // the chorus moved to slot 1
              EXPECT_EQ(a.currentPatch.image.bytes[METAPATCH_MAPPING_OFFSET], 30);
              EXPECT_EQ(a.bankIndex, 57u);
          } },
        { 0x201b, [](const OrvaneStateBlock&, const OrvaneStateBlock& a) {
              // Unmap clears the mapping at index 5. Its first byte lies at the mappings' offset
              // plus 5 times the bytes per mapping.
              EXPECT_EQ(a.currentPatch.image.bytes[METAPATCH_MAPPING_OFFSET + 5 * METAPATCH_MAPPING_BYTES], 0);
          } },
        { 0x2017, [](const OrvaneStateBlock& b, const OrvaneStateBlock& a) {
              // Autofill is judged by counting mapping slots whose first byte is non-zero, before
              // and after: after must be greater.
              int before = 0, after = 0;
              for (size_t m = 0; m < METAPATCH_MAPPING_SLOTS; ++m)
              {
                  before += b.currentPatch.image.bytes[METAPATCH_MAPPING_OFFSET + m * METAPATCH_MAPPING_BYTES] != 0;
                  after += a.currentPatch.image.bytes[METAPATCH_MAPPING_OFFSET + m * METAPATCH_MAPPING_BYTES] != 0;
              }
              EXPECT_GT(after, before);
          } },
        { 0x2018, [](const OrvaneStateBlock& b, const OrvaneStateBlock& a) {
              // Randomize changes the image but keeps the name. bank[57] is untouched, so only the
              // current patch changed.
              EXPECT_NE(std::memcmp(&b.currentPatch.image, &a.currentPatch.image, sizeof(metapatch_t)), 0);
              EXPECT_EQ(std::memcmp(b.currentPatch.name, a.currentPatch.name, sizeof a.currentPatch.name), 0);
              EXPECT_EQ(std::memcmp(&b.bank[57], &a.bank[57], sizeof a.bank[57]), 0); // the bank keeps its version
          } },
        { 0x2019, [](const OrvaneStateBlock&, const OrvaneStateBlock& a) {
              // Reset Patch leaves both the current patch and bank[57] equal to an empty record.
              // Unlike Randomize, it also writes into the bank.
              metapatch_record_t empty;
              metapatch_init_empty(&empty);
              EXPECT_EQ(std::memcmp(&a.currentPatch, &empty, sizeof empty), 0);
              EXPECT_EQ(std::memcmp(&a.bank[57], &empty, sizeof empty), 0);
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "command " << std::hex << c.id);
        prepare();
        refresh(e);
        settle();
        const OrvaneStateBlock before = stateOf(*processor);
        const uint64_t position = undoPosition(*processor);
        Editor::InvocationInfo invocation(c.id);
        EXPECT_TRUE(e.perform(invocation));
        // Position + 1 exactly: each command is one undo step, however many bytes it changes.
        EXPECT_EQ(undoPosition(*processor), position + 1);
        const OrvaneStateBlock after = stateOf(*processor);
        c.check(before, after);
        // The window shows the new state, and one Undo brings the whole old one back.
        EXPECT_EQ(std::memcmp(e.getPatch(), &after.currentPatch, sizeof after.currentPatch), 0);
        EXPECT_TRUE(e.undoButton.isEnabled());
        settle();
        // One undo must restore the whole state block, bank and index included, byte for byte.
        // pump(5) lets the pending window updates run before the next case prepares again.
        processor->undo();
        const OrvaneStateBlock undone = stateOf(*processor);
        EXPECT_EQ(std::memcmp(&undone, &before, sizeof before), 0);
        pump(5);
    }
}

TEST_F(EditorCommands, TheManualOpensItsAddressThroughThePlatform)
{
    Editor& e = open();
    // The Manual command and the manual button each hand one address to the platform, so two pages
    // are recorded. Both must be https and end in the manual's path, and no dialog is opened on
    // the way.
    Editor::InvocationInfo manual(0x201e);
    EXPECT_TRUE(e.perform(manual));
    e.manualButton.onClick();
    ASSERT_EQ(platform.webPages.size(), 2);
    for (const juce::String& url : platform.webPages)
    {
        EXPECT_TRUE(url.startsWith("https://")) << url;
        EXPECT_TRUE(url.endsWith("/orvanev/orvanev-manual.pdf")) << url;
    }
    EXPECT_EQ(e.getOpenDialogCount(), 0);
}
