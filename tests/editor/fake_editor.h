// The fake editor the controls' tests and benchmarks share: it records what
// the controls ask of it and applies their edits to its own patch with the
// engine's real edit executor. No display or processor is needed.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OPEEditor.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_edit.h"

#include <string>
#include <vector>

class FakeEditor : public OPEEditor
{
public:
    FakeEditor();

    void showHelp(const juce::String& title, const juce::String& text) override;
    void clearHelp() override;
    metapatch_record_t* getPatch() override { return &patch; }
    int getCurrentPatchIndex() override { return 0; }
    void setSelection(metapatch_module_coords_t module) override;
    void applyEdit(uint8_t kind, uint64_t argument) override;
    void setGestureInProgress(bool inProgress) override;
    void copyModule(metapatch_module_coords_t module) override;
    bool pasteModule(metapatch_module_coords_t module) override;
    bool canCopyModule(metapatch_module_coords_t module) override;
    bool canPasteModule(metapatch_module_coords_t) override { return canPaste; }
    void beginParameterGesture(metapatch_param_coords_t coords) override;
    void parameterValueChanged(metapatch_param_coords_t coords, uint8_t value) override;
    void endParameterGesture(metapatch_param_coords_t coords) override;
    void setMonitoredModule(int point) override;
    bool addMidiMappingItems(juce::PopupMenu& menu, uint8_t valueSource, bool withHeader,
                             const juce::String& headerTemplate) override;
    void setSimpleMatrixAlternate(bool alternate) override { simpleMatrixAlternate = alternate; }
    bool isSimpleMatrixAlternate() override { return simpleMatrixAlternate; }

    // Sets a byte through the executor without recording it.
    void set(uint8_t section, uint8_t slot, uint8_t param, uint8_t value);
    uint8_t byte(uint8_t section, uint8_t slot, uint8_t param) const;
    // Calls whose text starts with prefix.
    int count(const std::string& prefix) const;
    void clearLog() { calls.clear(); }

    metapatch_record_t patch{};
    // "help Title|Text", "clearHelp", "edit 2 s.l.p=v", "gesture 1", "select s.l", "monitor n",
    // "copy s.l", "paste s.l", ...
    std::vector<std::string> calls;
    std::vector<metapatch_record_t> undoSnapshots; // one per undo step pushed
    metapatch_change_map_t pending{};
    bool gesture = false;
    juce::String helpTitle, helpText;
    metapatch_module_coords_t selection = 0xFFFF;
    bool canPaste = false;
    bool simpleMatrixAlternate = false;
    int monitoredPoint = 11; // the last point asked for
};
