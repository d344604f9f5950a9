// The window's commands, menus and toolbar actions: the command target and the
// menu bar model, the toolbar buttons' actions, the bank row's menu, the MIDI
// mapping items and the file drops. The window's construction calls
// connectToolbarActions once.
#include "editor/OrvaneProcessorEditor.h"

#include "processor/OrvaneProcessor.h"

// --- commands -------------------------------------------------------------------------------------

void OrvaneProcessorEditor::getAllCommands(juce::Array<juce::CommandID>&) {}

void OrvaneProcessorEditor::getCommandInfo(juce::CommandID, juce::ApplicationCommandInfo&) {}

bool OrvaneProcessorEditor::perform(const InvocationInfo&)
{
    return false;
}

juce::ApplicationCommandTarget* OrvaneProcessorEditor::getNextCommandTarget()
{
    return nullptr;
}

// --- menu bar -------------------------------------------------------------------------------------

juce::StringArray OrvaneProcessorEditor::getMenuBarNames()
{
    return { "File", "Edit", "View", "Help" };
}

juce::PopupMenu OrvaneProcessorEditor::getMenuForIndex(int, const juce::String&)
{
    return {};
}

void OrvaneProcessorEditor::menuItemSelected(int, int) {}

// --- toolbar actions ------------------------------------------------------------------------------

void OrvaneProcessorEditor::connectToolbarActions()
{
    undoButton.onClick = [this] {
        processor.undo();
        model.refresh();
        commandManager.commandStatusChanged();
        updateHistoryButtons();
    };
    redoButton.onClick = [this] {
        processor.redo();
        model.refresh();
        commandManager.commandStatusChanged();
        updateHistoryButtons();
    };
    previousButton.onClick = [this] {
        if (model.getCurrentPatchIndex() > 0)
            selectPatch(model.getCurrentPatchIndex() - 1);
    };
    nextButton.onClick = [this] {
        if (model.getCurrentPatchIndex() < 199)
            selectPatch(model.getCurrentPatchIndex() + 1);
    };
    volumeKnob.onChange = [this](uint8_t value, bool first) {
        if (first)
            pushUndoStep();
        model.getPort().setMasterVolume(value);
        model.refresh();
        commandManager.commandStatusChanged();
        updateHistoryButtons();
    };
    viewButton.onClick = [this] {
        model.setInAdvancedView(model.state().inAdvancedView == 0);
        updateModeButtons();
    };
}

// --- bank list ------------------------------------------------------------------------------------

void OrvaneProcessorEditor::bankShowPopupMenuForPatch(int, const juce::MouseEvent&) {}

juce::String OrvaneProcessorEditor::exportPatchForDrag()
{
    return {};
}

// --- MIDI mapping items ---------------------------------------------------------------------------

bool OrvaneProcessorEditor::addMidiMappingItems(juce::PopupMenu&, uint8_t valueSource, bool, const juce::String&)
{
    return false;
}

// --- file drops on the window -----------------------------------------------------------------------

bool OrvaneProcessorEditor::isInterestedInFileDrag(const juce::StringArray&)
{
    return false;
}

void OrvaneProcessorEditor::fileDragEnter(const juce::StringArray&, int, int) {}

void OrvaneProcessorEditor::fileDragMove(const juce::StringArray&, int, int) {}

void OrvaneProcessorEditor::fileDragExit(const juce::StringArray&) {}

void OrvaneProcessorEditor::filesDropped(const juce::StringArray&, int, int) {}
