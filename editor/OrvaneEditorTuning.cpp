// The tuning menu (the MTS-ESP switch and a submenu per user tuning slot with
// the named tunings), the reference-tone dialog, tuning files imported into a
// slot, and the two changes the window makes to tunings: a slot filled
// (applyTuning) and the global slot.
#include "editor/OrvaneProcessorEditor.h"

#include "editor/tuning/OPENamedTunings.h"
#include "editor/tuning/OPETuningImport.h"

#include <algorithm>
#include <cstring>

juce::PopupMenu OrvaneProcessorEditor::tuningsSubMenu()
{
    const OPEStateCopy& s = model.state();
    const bool registered = model.getPort().isMtsClientRegistered();
    juce::PopupMenu menu;
    menu.addItem("MTS-ESP Client", true, registered,
                 menuAction([registered](OrvaneProcessorEditor& e) { e.switchMtsEspClient(registered); }));
    if (registered)
    {
        if (mtsMasterPresent)
            menu.addItem("(connected)", false, false, nullptr);
        return menu;
    }
    menu.addSeparator();
    const uint64_t inEffect = tuningSlotInEffect();
    for (unsigned long slot = 0; slot < ORVANE_USER_TUNINGS; ++slot)
        menu.addSubMenu(tuningSlotMenuLabel(static_cast<int>(slot), s.userTunings[slot], slot == s.globalTuningIndex),
                        specificTuningSubMenu(slot), true, nullptr, slot == inEffect);
    return menu;
}

juce::PopupMenu OrvaneProcessorEditor::specificTuningSubMenu(unsigned long slot)
{
    juce::PopupMenu menu;
    menu.addItem("Set As Global Tuning", slot != model.state().globalTuningIndex, false,
                 menuAction([slot](OrvaneProcessorEditor& e) { e.setGlobalTuning(slot); }));
    menu.addSeparator();
    menu.addItem("Import SCL/KBM/both/SYX...", menuAction([slot](OrvaneProcessorEditor& e) { e.importTuning(slot); }));
    menu.addSeparator();
    menu.addItem("None (12edo)", menuAction([slot](OrvaneProcessorEditor& e) {
                     e.applyTuning(slot, {}, TuningDefinition {});
                 }));
    menu.addItem("12edo with reference tone (A4)...",
                 menuAction([slot](OrvaneProcessorEditor& e) { e.showReferenceToneDialog(slot); }));
    for (const char* section : opeNamedTuningSections)
    {
        menu.addSectionHeader(section);
        for (const OPENamedTuning& tuning : opeNamedTunings)
            if (std::strcmp(tuning.section, section) == 0)
                menu.addItem(juce::String::fromUTF8(tuning.menuItem), menuAction([slot, &tuning](OrvaneProcessorEditor& e) {
                                 e.applyTuning(slot, juce::String::fromUTF8(tuning.slotName),
                                               namedTuningDefinition(tuning));
                             }));
    }
    return menu;
}

void OrvaneProcessorEditor::onTuningButtonClicked()
{
    showToolbarPopupMenu(tuningsSubMenu(), tuningButton);
}

void OrvaneProcessorEditor::switchMtsEspClient(bool wasTicked)
{
    // Not an undo step. Registration, release and the engine's use of the
    // master all go through the processor, which switches the engine's source
    // with one atomic flag the audio thread reads at each block.
    model.getPort().setMtsClientFlag(!wasTicked);
    if (wasTicked)
        model.getPort().dropMtsClient();
    else
        model.getPort().registerMtsClient();
    model.refresh();
}

void OrvaneProcessorEditor::setGlobalTuning(unsigned long slot)
{
    if (slot >= ORVANE_USER_TUNINGS)
        return;
    changeStateWithUndo([slot](OrvaneStateBlock& state) { state.globalTuningIndex = slot; });
    model.getPort().updateTuningInEffect();
    model.getPort().announce(OPEProcessorPort::News::tunings);
}

void OrvaneProcessorEditor::applyTuning(unsigned long slot, const juce::String& name, TuningDefinition definition)
{
    if (slot >= ORVANE_USER_TUNINGS)
        return;
    // The table and the name are worked out first; the hold of the guard only copies them in.
    // The name's bytes after its terminating NUL stay as the slot had them.
    OrvaneUserTuning filled {};
    applyTuningToSlot(filled, name, definition);
    changeStateWithUndo([slot, &filled](OrvaneStateBlock& state) {
        OrvaneUserTuning& target = state.userTunings[slot];
        std::memcpy(target.semitones, filled.semitones, sizeof target.semitones);
        std::memcpy(target.fractions, filled.fractions, sizeof target.fractions);
        const size_t length = strnlen(reinterpret_cast<const char*>(filled.name), sizeof filled.name);
        std::memcpy(target.name, filled.name, std::min(length + 1, sizeof target.name));
    });
    updateToolbarButtons();
    commandManager.commandStatusChanged();
}

// --- tuning files -----------------------------------------------------------------------------------------
// What the chosen files hold is read by the editor core (editor/tuning); the
// window shows the chooser, then fills the slot or shows why not.

void OrvaneProcessorEditor::importTuning(unsigned long slot)
{
    constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::canSelectMultipleItems;
    showModalAboveOverlay({ "Import tuning (SCL/KBM/both/SYX)", {}, "*.scl;*.kbm;*.syx", flags },
                          [this, slot](const juce::Array<juce::File>& files) {
                              if (!files.isEmpty()) // else cancelled
                                  applyTuningImport(slot, importTuningFiles(files));
                          });
}

void OrvaneProcessorEditor::importScalaTuning(unsigned long slot, const juce::File& scaleFile,
                                              const juce::File& mappingFile)
{
    applyTuningImport(slot, ::importScalaTuning(scaleFile, mappingFile));
}

void OrvaneProcessorEditor::applyTuningImport(unsigned long slot, const OPETuningImport& import)
{
    if (import.definition.has_value())
        applyTuning(slot, import.name, *import.definition);
    else if (import.alert.has_value())
        showAlert(*import.alert);
}

void OrvaneProcessorEditor::showReferenceToneDialog(unsigned long slot)
{
    auto* window = new OPEAlertWindow("12edo with reference tone", {}, juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel(&getLookAndFeel());
    window->setOpaque(false);
    window->addTextEditor("hz", "440", "Frequency for A4 (Hz)", false);
    if (juce::TextEditor* field = window->getTextEditor("hz"))
        field->setInputRestrictions(5, "0123456789");
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    juce::Component::SafePointer<OPEAlertWindow> dialog(window);
    showModalAboveOverlay(window, [this, slot](OPEAlertWindow& w, int result) {
        if (result == 0)
            return;
        const juce::TextEditor* field = w.getTextEditor("hz");
        const OPEReferenceTone tone = referenceToneTuning(field != nullptr ? field->getText() : juce::String());
        if (tone.alert)
        {
            showModalAboveOverlay(tone.alert->title, tone.alert->message);
            return;
        }
        applyTuning(slot, tone.name, *tone.definition);
        updateToolbarButtons();
        commandManager.commandStatusChanged();
    });
    juce::MessageManager::callAsync([dialog] {
        if (dialog != nullptr)
            if (juce::TextEditor* field = dialog->getTextEditor("hz"))
                field->grabKeyboardFocus();
    });
}
