// The window's commands: the command table, the command target and the menu
// bar model, the key presses, and the toolbar buttons' actions. The window's
// construction calls connectToolbarActions once.
#include "editor/OrvaneProcessorEditor.h"

namespace
{
// Modifier masks for the command table's default keys; ctrlShift is the bitwise union, so a row
// with it needs both keys held.
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;
} // namespace

// One row of the command table: the texts the menus and key editors show and
// the default key (key code 0: none).
struct OrvaneProcessorEditor::CommandRow
{
    // Matched against the editor's command IDs by findCommandRow; a row is found by the first
    // entry with an equal ID.
    juce::CommandID id;
    const char* shortName;
    const char* description;
    const char* category;
    // Either a character such as 'c' or a KeyPress key code such as downKey; 0 means no default
    // key, and getCommandInfo then adds none.
    int keyCode;
    // A ModifierKeys flag mask, used only when keyCode is nonzero. Several keys appear twice, told
    // apart only by shift: 'c', 'v', 'z', 'i', 'e', 's' and 'r' each have a ctrl row and a
    // ctrlShift row.
    int modifiers;
};

namespace
{
using Editor = OrvaneProcessorEditor;

// The table's order does not set the order of the menus or of getAllCommands; commandOrder and
// getMenuForIndex do that. A command with no row here gets no info from getCommandInfo.
const Editor::CommandRow commandTable[] = {
    { Editor::copyModuleCommand, "Copy", "Copy the selected module", "Edit", 'c', ctrl },
    { Editor::pasteModuleCommand, "Paste", "Paste the contents of module clipboard into the selected module", "Edit",
      'v', ctrl },
    { Editor::undoCommand, "Undo", "Undo the last change", "Edit", 'z', ctrl },
    { Editor::redoCommand, "Redo", "Redo the last undo", "Edit", 'z', ctrlShift },
    { Editor::importBankCommand, "Import Bank...", "Import a bank from a file", "File", 'i', ctrlShift },
    { Editor::exportBankCommand, "Export Bank...", "Export the current bank to a file", "File", 'e', ctrlShift },
    { Editor::resetBankCommand, "Reset Bank", "Reset the entire bank", "File", 0, 0 },
    { Editor::resetBankToFactoryCommand, "Reset Bank To Factory", "Reset the entire bank to the factory state", "File",
      0, 0 },
    { Editor::importPatchCommand, "Import Patch...", "Import a patch from a file, replacing the current patch", "File",
      'o', ctrl },
    { Editor::exportPatchCommand, "Export Patch...", "Export the currently edited patch to a file", "File", 's',
      ctrlShift },
    { Editor::closeWindowCommand, "Close Window", "Close the editor window", "File", 'w', ctrl },
    { Editor::softwareRenderingCommand, "Software rendering", "Use software rendering (slower, but always supported)",
      "View", 0, 0 },
    { Editor::freezeFeedbackCommand, "Freeze feedback when inactive", "Lightens the load when the editor is not in use",
      "View", 0, 0 },
    { Editor::realTimeFeedbackCommand, "Show real-time feedback", "Show real-time feedback from the synth", "View", 0,
      0 },
    { Editor::slowFeedbackCommand, "Slow down feedback", "Slow down real-time feedback from the synth", "View", 0, 0 },
    { Editor::disableFeedbackCommand, "Disable feedback", "Disable real-time feedback from the synth", "View", 0, 0 },
    { Editor::lightAppearanceCommand, "Light", "Use a dark-on-white appearance", "Appearance", 0, 0 },
    { Editor::darkAppearanceCommand, "Dark", "Use a white-on-dark appearance", "Appearance", 0, 0 },
    { Editor::nextPatchCommand, "Next patch", "Select the next patch in the bank", "View", juce::KeyPress::downKey,
      ctrl },
    { Editor::previousPatchCommand, "Previous patch", "Select the previous patch in the bank", "View",
      juce::KeyPress::upKey, ctrl },
    { Editor::renamePatchCommand, "Rename patch", "Change the name of the current patch", "File", 'r', ctrl },
    { Editor::copyPatchCommand, "Copy Patch", "Copy the currently edited patch to the clipboard", "Edit", 'c',
      ctrlShift },
    { Editor::pastePatchCommand, "Paste Patch",
      "Paste the contents of clipboard as a patch and replace the currently edited patch", "Edit", 'v', ctrlShift },
    { Editor::savePatchCommand, "Save Patch", "Save the currently edited patch back into the bank", "File", 's', ctrl },
    { Editor::autofillMatrixCommand, "Autofill Matrix", "Try to add missing matrix mappings", "Edit", 'l', ctrlShift },
    { Editor::randomizePatchCommand, "Randomize Patch", "Reset the patch to a random state", "Edit", 'n', ctrlShift },
    { Editor::resetPatchCommand, "Reset Patch", "Reset the patch to its initial state", "Edit", 'r', ctrlShift },
    { Editor::compactifyPatchCommand, "Compactify Patch", "Remove all holes in the effects, modulators, and mappings",
      "Edit", 'y', ctrlShift },
    { Editor::unmapMatrixCommand, "Unmap Matrix", "Remove all matrix mappings", "Edit", 'u', ctrlShift },
    { Editor::audioSettingsCommand, "Audio/MIDI Settings...", "Setup audio and MIDI devices", "File", ',', ctrl },
    { Editor::aboutCommand, "About Orvane V", "", "Help", 0, 0 },
    { Editor::manualCommand, "Orvane V Manual", "Show the user manual", "Help", 0, 0 },
    { Editor::matrixViewCommand, "Matrix View", "Show the simpler matrix view of the patch", "View", 'i', ctrl },
    { Editor::editorViewCommand, "Editor View", "Show the advanced editor view of the patch", "View", 'e', ctrl },
    { Editor::scale100Command, "100%", "Restore the user interface to its original scale", "View", 0, 0 },
    { Editor::scale110Command, "110%", "Set the user interface 10% larger", "Scale", 0, 0 },
    { Editor::scale120Command, "120%", "Set the user interface 20% larger", "Scale", 0, 0 },
    { Editor::scale130Command, "130%", "Set the user interface 30% larger", "Scale", 0, 0 },
    { Editor::scale150Command, "150%", "Set the user interface 50% larger", "Scale", 0, 0 },
};

// The order the window lists its commands in; the audio/MIDI settings only in the standalone program.
const juce::CommandID commandOrder[] = {
    Editor::copyModuleCommand, Editor::pasteModuleCommand, Editor::audioSettingsCommand, Editor::aboutCommand,
    Editor::manualCommand, Editor::closeWindowCommand, Editor::savePatchCommand, Editor::copyPatchCommand,
    Editor::pastePatchCommand, Editor::renamePatchCommand, Editor::importBankCommand, Editor::exportBankCommand,
    Editor::resetBankCommand, Editor::resetBankToFactoryCommand, Editor::importPatchCommand,
    Editor::exportPatchCommand, Editor::scale100Command, Editor::scale110Command, Editor::scale120Command,
    Editor::scale130Command, Editor::scale150Command, Editor::softwareRenderingCommand, Editor::freezeFeedbackCommand,
    Editor::realTimeFeedbackCommand, Editor::slowFeedbackCommand, Editor::disableFeedbackCommand,
    Editor::lightAppearanceCommand, Editor::darkAppearanceCommand, Editor::nextPatchCommand,
    Editor::previousPatchCommand, Editor::undoCommand, Editor::redoCommand, Editor::resetPatchCommand,
    Editor::randomizePatchCommand, Editor::compactifyPatchCommand, Editor::autofillMatrixCommand,
    Editor::unmapMatrixCommand, Editor::matrixViewCommand, Editor::editorViewCommand,
};

// The scale commands with their percentages.
constexpr struct
{
    // Each ID also has a row in commandTable; this list only adds the percentage the scale
    // commands share.
    juce::CommandID id;
    // Compared with the "ScaleFactor" setting to tick the item, and divided by 100 to set the
    // scale: 120 gives 1.2f.
    int percent;
} scaleCommands[] = {
    { Editor::scale100Command, 100 }, { Editor::scale110Command, 110 }, { Editor::scale120Command, 120 },
    { Editor::scale130Command, 130 }, { Editor::scale150Command, 150 },
};
} // namespace

// A linear scan of the static table, so the returned pointer stays valid for the program's life;
// nullptr when the ID has no row.
const OrvaneProcessorEditor::CommandRow* OrvaneProcessorEditor::findCommandRow(juce::CommandID id) noexcept
{
    for (const CommandRow& row : commandTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

// --- command target -------------------------------------------------------------------------------

void OrvaneProcessorEditor::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    // Appends in commandOrder's order without clearing `commands`. The audio settings command is
    // left out outside the standalone program, matching the File menu, which also adds it only
    // there.
    for (juce::CommandID id : commandOrder)
        if (id != audioSettingsCommand || isStandalone())
            commands.add(id);
}

bool OrvaneProcessorEditor::isCommandTicked(juce::CommandID id)
{
    // May be null; the two helpers below then return their fallbacks, so every tick reflects the
    // defaults.
    juce::PropertiesFile* settings = getUserSettings();
    // With no settings file the fallback is returned, so "FeedbackSpeed" reads 0 and real-time
    // feedback shows as ticked.
    const auto intSetting = [settings](const char* key, int fallback) {
        return settings != nullptr ? settings->getIntValue(key, fallback) : fallback;
    };
    // False both when there is no settings file and when the key is absent.
    const auto boolSetting = [settings](const char* key) {
        return settings != nullptr && settings->getBoolValue(key, false);
    };
    switch (id)
    {
    case softwareRenderingCommand:
        return boolSetting("UseSoftwareRenderer");
    case freezeFeedbackCommand:
        return boolSetting("FeedbackFreezeWhenInactive");
    case realTimeFeedbackCommand:
        // The three feedback items read one value. perform writes 0, 1 or 2, and any value of 2 or
        // more ticks "Disable"; a negative stored value ticks none of them.
        return intSetting("FeedbackSpeed", 0) == 0;
    case slowFeedbackCommand:
        return intSetting("FeedbackSpeed", 0) == 1;
    case disableFeedbackCommand:
        return intSetting("FeedbackSpeed", 0) >= 2;
    case lightAppearanceCommand:
    {
        // Light is ticked for 0, 1 and anything from 5 up; Dark only for 2. A stored 3 or 4 ticks
        // neither. perform writes 1 for Light, so a fresh setting of 0 and a chosen Light both
        // show as ticked.
        const int a = intSetting("Appearance", 0);
        return a == 0 || a == 1 || a >= 5;
    }
    case darkAppearanceCommand:
        return intSetting("Appearance", 0) == 2;
    case matrixViewCommand:
        // Zero means the matrix view; the two view items are always the exact opposite of each
        // other.
        return model.state().inAdvancedView == 0;
    case editorViewCommand:
        return model.state().inAdvancedView != 0;
    default:
        break;
    }
    // The scale commands fall through the switch to this loop. With no stored value 100% is
    // ticked; a stored value matching none of the percentages, such as 125, ticks none.
    for (const auto& scale : scaleCommands)
        if (scale.id == id)
            return intSetting("ScaleFactor", 100) == scale.percent;
    return false;
}

// Computed from the model's current state on each call; getCommandInfo turns the result into the
// item's active flag.
bool OrvaneProcessorEditor::isCommandDisabled(juce::CommandID id)
{
    const OPEStateCopy& s = model.state();
    switch (id)
    {
    case copyModuleCommand:
        return !canCopyModule(model.selectedModule);
    case pasteModuleCommand:
        return !canPasteModule(model.selectedModule);
    case undoCommand:
        // A position of 0 means there is no step left to undo.
        return s.undoPosition == 0;
    case redoCommand:
        // Redo is possible only while the position is below the top of the history; at the top, or
        // past it, there is nothing to redo.
        return s.undoPosition >= s.undoTop;
    case nextPatchCommand:
        // Next stops at index 199 and previous at 0. perform checks the same bounds against
        // getCurrentPatchIndex, and the toolbar buttons check them too.
        return s.bankIndex > 198;
    case previousPatchCommand:
        return s.bankIndex < 1;
    default:
        return false;
    }
}

void OrvaneProcessorEditor::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    // A null row means a command that is not in the table, such as JUCE's standard ones; `info` is
    // then left untouched.
    const CommandRow* row = findCommandRow(id);
    if (row == nullptr)
        return; // JUCE's other standard commands are not the window's
    // The flags are 0 here; active and ticked are set below from the window's state.
    info.setInfo(row->shortName, row->description, row->category, 0);
    if (row->keyCode != 0)
        info.addDefaultKeypress(row->keyCode, juce::ModifierKeys(row->modifiers));
    // Both are recomputed each time the manager asks, which is why the state-changing paths below
    // call commandStatusChanged.
    info.setActive(!isCommandDisabled(id));
    info.setTicked(isCommandTicked(id));
}

bool OrvaneProcessorEditor::perform(const InvocationInfo& invocation)
{
    // Read once, before the switch; only next and previous use it.
    const int index = model.getCurrentPatchIndex();
    switch (invocation.commandID)
    {
    case copyModuleCommand:
        copyModule(model.selectedModule);
        return true;
    case pasteModuleCommand:
        pasteModule(model.selectedModule);
        return true;
    case undoCommand:
    case redoCommand:
        // Undo steps back and redo steps forward, through the same path the toolbar buttons use.
        stepHistory(invocation.commandID == undoCommand);
        return true;
    case importBankCommand:
        importBank();
        return true;
    case exportBankCommand:
        exportBank();
        return true;
    case resetBankCommand:
        resetBank();
        return true;
    case resetBankToFactoryCommand:
        resetBankToFactory();
        return true;
    case importPatchCommand:
        importToCurrentPatch();
        return true;
    case exportPatchCommand:
        exportCurrentPatch();
        return true;
    case closeWindowCommand:
        // As the main window's close button does; the plug-in's window is the host's.
        if (isStandalone())
            if (juce::Component* top = getTopLevelComponent(); top != nullptr && top != this)
                top->userTriedToCloseWindow();
        // Reported as performed even in the plug-in, where nothing closes.
        return true;
    case softwareRenderingCommand:
        toggleSoftwareRenderer();
        return true;
    case freezeFeedbackCommand:
        toggleFeedbackFreeze();
        return true;
    case realTimeFeedbackCommand:
        setFeedbackSpeed(0);
        return true;
    case slowFeedbackCommand:
        setFeedbackSpeed(1);
        return true;
    case disableFeedbackCommand:
        setFeedbackSpeed(2);
        return true;
    case lightAppearanceCommand:
        // Light writes 1, which isCommandTicked counts as Light, the same as the default of 0.
        setAppearance(1);
        return true;
    case darkAppearanceCommand:
        setAppearance(2);
        return true;
    case nextPatchCommand:
        // At either end false is returned, so the command is reported as not performed and no
        // patch is selected.
        if (index > 198)
            return false;
        selectPatch(index + 1);
        return true;
    case previousPatchCommand:
        if (index < 1)
            return false;
        selectPatch(index - 1);
        return true;
    case renamePatchCommand:
        renameCurrentPatch();
        return true;
    case copyPatchCommand:
        copyPatchToClipboard();
        return true;
    case pastePatchCommand:
        pastePatchFromClipboard();
        return true;
    case savePatchCommand:
        saveCurrentPatch();
        return true;
    case autofillMatrixCommand:
        autofillMatrix();
        return true;
    case randomizePatchCommand:
        randomizePatch();
        return true;
    case resetPatchCommand:
        resetPatch();
        return true;
    case compactifyPatchCommand:
        compactifyPatch();
        return true;
    case unmapMatrixCommand:
        unmapMatrix();
        return true;
    case audioSettingsCommand:
        openSettings();
        return true;
    case aboutCommand:
        showAboutDialog();
        return true;
    case manualCommand:
        showManual();
        return true;
    case matrixViewCommand:
    case editorViewCommand:
        // Editor view sets the advanced flag true and matrix view false; the toolbar's mode
        // buttons are then brought in step.
        model.setInAdvancedView(invocation.commandID == editorViewCommand);
        updateModeButtons();
        return true;
    default:
        break;
    }
    for (const auto& scale : scaleCommands)
        if (scale.id == invocation.commandID)
        {
            // For example, scale150Command gives 1.5f.
            setUserInterfaceScale(static_cast<float>(scale.percent) / 100.0f);
            return true;
        }
    // Reached only for IDs that neither the switch nor the scale list handles.
    return false;
}

juce::ApplicationCommandTarget* OrvaneProcessorEditor::getNextCommandTarget()
{
    // The window ends the chain: commands it does not handle are passed to no other target.
    return nullptr;
}

// --- menu bar -------------------------------------------------------------------------------------

juce::StringArray OrvaneProcessorEditor::getMenuBarNames()
{
    // The order of these names is the index getMenuForIndex receives, from 0 for File to 3 for
    // Help.
    return { "File", "Edit", "View", "Help" };
}

juce::PopupMenu OrvaneProcessorEditor::getMenuForIndex(int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    // An ID of 0 stands for a separator, so none of the commands listed here may have ID 0. Each
    // item is a command item, so its text, key, tick and enablement come from getCommandInfo.
    const auto add = [this](juce::PopupMenu& m, std::initializer_list<juce::CommandID> ids) {
        for (juce::CommandID id : ids)
            if (id == 0)
                m.addSeparator();
            else
                m.addCommandItem(&commandManager, id);
    };
    switch (topLevelMenuIndex)
    {
    case 0:
        add(menu, { renamePatchCommand, savePatchCommand, 0, importPatchCommand, exportPatchCommand, 0,
                    importBankCommand, exportBankCommand, resetBankCommand, resetBankToFactoryCommand });
        // Added only in the standalone program, where getAllCommands also registers the audio
        // settings command.
        if (isStandalone())
            add(menu, { 0, audioSettingsCommand, 0, closeWindowCommand });
        break;
    case 1:
        add(menu, { undoCommand, redoCommand, 0, copyModuleCommand, pasteModuleCommand, 0, copyPatchCommand,
                    pastePatchCommand, 0, autofillMatrixCommand, unmapMatrixCommand, compactifyPatchCommand,
                    randomizePatchCommand, resetPatchCommand });
        break;
    case 2:
    {
        // The trailing separator sets the Appearance and Scale submenus apart from the view items.
        add(menu, { previousPatchCommand, nextPatchCommand, 0, matrixViewCommand, editorViewCommand, 0 });
        juce::PopupMenu appearance, scale;
        add(appearance, { lightAppearanceCommand, darkAppearanceCommand });
        add(scale, { scale100Command, scale110Command, scale120Command, scale130Command, scale150Command });
        // The submenus are added enabled; their items carry their own ticks from isCommandTicked.
        menu.addSubMenu("Appearance", appearance, true);
        menu.addSubMenu("Scale", scale, true);
        add(menu, { softwareRenderingCommand, freezeFeedbackCommand, 0, realTimeFeedbackCommand,
                    slowFeedbackCommand, disableFeedbackCommand });
        break;
    }
    case 3:
        add(menu, { aboutCommand, manualCommand });
        break;
    default:
        break;
    }
    return menu;
}

// Left empty because every item is a command item; choosing one is dispatched through the command
// manager to perform, not through this callback.
void OrvaneProcessorEditor::menuItemSelected(int, int) {}

// --- toolbar actions ------------------------------------------------------------------------------

void OrvaneProcessorEditor::connectToolbarActions()
{
    saveButton.onClick = [this] { saveCurrentPatch(); };
    // The toolbar shares stepHistory with the undo and redo commands; true steps back.
    undoButton.onClick = [this] { stepHistory(true); };
    redoButton.onClick = [this] { stepHistory(false); };
    copyButton.onClick = [this] { copyPatchToClipboard(); };
    pasteButton.onClick = [this] { pastePatchFromClipboard(); };
    previousButton.onClick = [this] {
        // Unlike the menu commands, the buttons are not disabled at the ends; a click on the first
        // or last patch simply does nothing.
        if (model.getCurrentPatchIndex() > 0)
            selectPatch(model.getCurrentPatchIndex() - 1);
    };
    nextButton.onClick = [this] {
        if (model.getCurrentPatchIndex() < 199)
            selectPatch(model.getCurrentPatchIndex() + 1);
    };
    randomizeButton.onClick = [this] { randomizePatch(); };
    resetButton.onClick = [this] { resetPatch(); };
    manualButton.onClick = [this] { showManual(); };
    viewButton.onClick = [this] {
        // Switches to whichever view is not shown now.
        model.setInAdvancedView(model.state().inAdvancedView == 0);
        updateModeButtons();
    };
    modeButton.onClick = [this] { onModeButtonClicked(); };
    polyphonyButton.onClick = [this] { onPolyphonyButtonClicked(); };
    tempoButton.onClick = [this] { onTempoButtonClicked(); };
    monitorButton.onClick = [this] { onMonitorButtonClicked(); };
    midiMappingsButton.onClick = [this] { onMappingsButtonClicked(); };
    tuningButton.onClick = [this] { onTuningButtonClicked(); };
    audioSettingsButton.onClick = [this] {
        // The hover state and help text are cleared, and the button repainted, before the settings
        // dialog opens.
        audioSettingsButton.clearHovered();
        clearHelp();
        audioSettingsButton.repaint();
        openSettings();
    };
    // `first` marks the first change of a gesture, so one undo step is pushed per gesture and a
    // whole drag undoes at once. Each change then sets the volume, refreshes the model and updates
    // command status and the history buttons.
    volumeKnob.onChange = [this](uint8_t value, bool first) {
        if (first)
            pushUndoStep();
        model.getPort().setMasterVolume(value);
        model.refresh();
        commandManager.commandStatusChanged();
        updateHistoryButtons();
    };

    // The value meters open the menu of their value source.
    forEachMeter([this](OPEValueMeterComponent& meter, int source) {
        // The source index is cast to 8 bits, so only sources from 0 to 255 reach the menu
        // unchanged.
        meter.onRightClick = [this, source](const juce::MouseEvent&) {
            onRightClickFromObjectRepresentingValueSource(static_cast<uint8_t>(source));
        };
    });
}

// true undoes and false redoes; historyChanged then runs on either path.
void OrvaneProcessorEditor::stepHistory(bool back)
{
    if (back)
        model.getPort().undo();
    else
        model.getPort().redo();
    historyChanged();
    // The step may have brought back the other view: it is shown at once.
    showStoredView();
}

// Wraps an action for later use, such as a menu callback. It does nothing once the editor has been
// deleted, which the safe pointer tracks, or while it is closing.
std::function<void()> OrvaneProcessorEditor::menuAction(std::function<void(OrvaneProcessorEditor&)> action)
{
    juce::Component::SafePointer<OrvaneProcessorEditor> self(this);
    return [self, action = std::move(action)] {
        if (self != nullptr && !self->closing)
            action(*self);
    };
}

// After the change, command status and the history buttons are refreshed, so undo and redo become
// available at once.
void OrvaneProcessorEditor::changeStateWithUndo(const std::function<void(OrvaneStateBlock&)>& change,
                                                bool requestPatchChange)
{
    model.changeState(change, requestPatchChange);
    commandManager.commandStatusChanged();
    updateHistoryButtons();
}

// The change also requests a patch change, and then announces bank news before patch news.
void OrvaneProcessorEditor::changeBank(const std::function<void(OrvaneStateBlock&)>& change)
{
    changeStateWithUndo(change, true);
    model.getPort().announce(OPEProcessorPort::News::bank);
    model.getPort().announce(OPEProcessorPort::News::patch);
}
