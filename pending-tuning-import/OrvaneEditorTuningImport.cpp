// Tuning import, the window's side: the chooser of a slot's "Import
// SCL/KBM/both/SYX..." item, and the files it returns sorted, read and
// applied to the slot, or the "Import failed" alert that says why not. What
// the files hold is read by the editor core (editor/tuning).
#include "editor/OrvaneProcessorEditor.h"

#include "editor/tuning/OPETuningImport.h"

void OrvaneProcessorEditor::importTuning(unsigned long slot)
{
    constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::canSelectMultipleItems;
    showModalAboveOverlay({ "Import tuning (SCL/KBM/both/SYX)", {}, "*.scl;*.kbm;*.syx", flags },
                          [this, slot](const juce::Array<juce::File>& files) {
                              if (files.isEmpty())
                                  return; // cancelled
                              applyTuningImport(slot, ::importTuningFiles(files));
                          });
}

void OrvaneProcessorEditor::importScalaTuning(unsigned long slot, const juce::File& scaleFile,
                                              const juce::File& mappingFile)
{
    applyTuningImport(slot, ::importScalaTuning(scaleFile, mappingFile));
}

void OrvaneProcessorEditor::applyTuningImport(unsigned long slot, const OPETuningImport& import)
{
    if (!import.definition.has_value())
    {
        if (import.alert.has_value())
            showAlert(*import.alert);
        return;
    }
    applyTuning(slot, import.name, *import.definition);
}
