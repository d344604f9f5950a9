// The window's commands, menus and toolbar actions: the command target and the
// menu bar model, the toolbar buttons' actions and the MIDI mapping items. The
// window's construction calls connectToolbarActions once.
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

// --- MIDI mapping items ---------------------------------------------------------------------------

bool OrvaneProcessorEditor::addMidiMappingItems(juce::PopupMenu&, uint8_t valueSource, bool, const juce::String&)
{
    return false;
}
