// The editor interface every control of the editor talks to. The editor window
// implements it; the controls never reach the processor or the patch bytes any
// other way: they read the current patch through getPatch and change it only
// through applyEdit.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/catalogue/patch_types.h"

#include <cstdint>

class OPEEditor
{
public:
    // Help line of the status bar.
    virtual void showHelp(const juce::String& title, const juce::String& text) = 0;
    virtual void clearHelp() = 0;

    // The current patch record, read in place (the image first).
    virtual metapatch_record_t* getPatch() = 0;
    // Index of the current patch in the bank, 0..199.
    virtual int getCurrentPatchIndex() = 0;

    // Shows the module at these coordinates (section in the low byte, slot in the high byte).
    virtual void setSelection(metapatch_module_coords_t module) = 0;

    // One command of the patch edit executor (metapatch_edit_kind_t and its argument).
    // Each call pushes one undo snapshot unless a gesture is in progress.
    virtual void applyEdit(uint8_t kind, uint64_t argument) = 0;
    // While true, applyEdit pushes no undo snapshot: several edits make one undo step.
    virtual void setGestureInProgress(bool inProgress) = 0;

    // The module clipboard.
    virtual void copyModule(metapatch_module_coords_t module) = 0;
    virtual bool pasteModule(metapatch_module_coords_t module) = 0;
    virtual bool canCopyModule(metapatch_module_coords_t module) = 0;
    virtual bool canPasteModule(metapatch_module_coords_t module) = 0;

    // Host change gestures of the parameters exposed to the host; others are ignored.
    virtual void beginParameterGesture(metapatch_param_coords_t coords) = 0;
    virtual void parameterValueChanged(metapatch_param_coords_t coords, uint8_t value) = 0;
    virtual void endParameterGesture(metapatch_param_coords_t coords) = 0;

    // Monitored audio point 0..10; 11 and above return to the toolbar's choice.
    virtual void setMonitoredModule(int point) = 0;

    // Adds the MIDI mapping items of a value source (1..5 and 7) to a menu; false
    // with nothing added for any other source.
    virtual bool addMidiMappingItems(juce::PopupMenu& menu, uint8_t valueSource, bool withHeader,
                                     const juce::String& headerTemplate) = 0;

    // The simple view's matrix page.
    virtual void setSimpleMatrixAlternate(bool alternate) = 0;
    virtual bool isSimpleMatrixAlternate() = 0;

protected:
    // Not deleted through this interface.
    ~OPEEditor() = default;
};
