// The window's side of patches and banks moving in and out: the patch and bank
// file choosers, the file drops on the window and on the patch view, the bank
// row dragged out as a patch file, the clipboard, renaming, saving into the
// bank and the bank row's menu. What files hold and how names are made is the
// editor core's (editor/files); this file shows the choosers and the alerts and
// hands the results to the processor through the port.
#include "editor/OrvaneProcessorEditor.h"

#include "editor/commands/OPEBankCommands.h"
#include "editor/controls/OPEControlSupport.h"
#include "editor/files/OPEBankFiles.h"
#include "editor/files/OPEPatchFiles.h"
#include "editor/files/OPEPatchTransfer.h"
#include "state/OrvanePatchNames.h"

#include <cstring>

namespace
{
constexpr int openFile = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int saveFile = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                         juce::FileBrowserComponent::warnAboutOverwriting;

const char* const importBankTitle = "Import bank";
const char* const importPatchTitle = "Import patch";

// The file at a path a chooser or a drop gave; a path that is not absolute names no file.
juce::File fileAt(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

// The first chosen file's full path; empty when nothing was chosen.
juce::String firstPath(const juce::Array<juce::File>& files)
{
    return files.isEmpty() ? juce::String() : files.getReference(0).getFullPathName();
}

metapatch_change_map_t wholePatchChanged()
{
    metapatch_change_map_t map;
    std::memset(map.entries, METAPATCH_CHANGE_WHOLE, sizeof map.entries);
    return map;
}
} // namespace

void OrvaneProcessorEditor::showAlert(const OPEAlertText& alert)
{
    showModalAboveOverlay(alert.title, alert.message);
}

void OrvaneProcessorEditor::historyChanged()
{
    model.refresh();
    commandManager.commandStatusChanged();
    updateHistoryButtons();
}

// --- patch files ---------------------------------------------------------------------------------------

void OrvaneProcessorEditor::importToCurrentPatch()
{
    showModalAboveOverlay({ importPatchTitle, {}, "*.orvanevesk-patch;*.orvanevesk-patch.syx;*.syx", openFile },
                          [this](const juce::Array<juce::File>& files) {
                              const juce::String path = firstPath(files);
                              if (path.isNotEmpty())
                                  importPatchFile(path);
                          });
}

void OrvaneProcessorEditor::importPatchFile(const juce::String& path)
{
    const OPEPatchImport result = ::importPatchFile(fileAt(path));
    if (!result.record.has_value())
    {
        showAlert(*result.alert);
        return;
    }
    // One undo step; the current patch and its bank entry take the patch, and
    // the processor's messages bring the refreshes.
    model.getPort().setCurrentPatchData(*result.record);
    historyChanged();
}

void OrvaneProcessorEditor::exportCurrentPatch()
{
    model.refresh();
    const juce::String name = suggestedPatchExportFileName(*model.getPatch(), model.getCurrentPatchIndex(),
                                                           juce::Time::getCurrentTime());
    const juce::File documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    showModalAboveOverlay({ "Export patch", documents.getChildFile(name), "*.orvanevesk-patch", saveFile },
                          [this](const juce::Array<juce::File>& files) {
                              const juce::String path = firstPath(files);
                              if (path.isEmpty())
                                  return;
                              // The patch as it is when the chooser closes.
                              model.refresh();
                              if (const auto alert = ::exportPatchFile(fileAt(path), *model.getPatch()))
                                  showAlert(*alert);
                          });
}

// --- bank files -----------------------------------------------------------------------------------------

void OrvaneProcessorEditor::importBank()
{
    showModalAboveOverlay({ importBankTitle, {}, "*.orvanevesk-bank", openFile },
                          [this](const juce::Array<juce::File>& files) {
                              const juce::String path = firstPath(files);
                              if (path.isNotEmpty())
                                  importBankFile(path);
                          });
}

void OrvaneProcessorEditor::importBankFile(const juce::String& path)
{
    const OPEBankImport result = ::importBankFile(fileAt(path));
    if (result.bank == nullptr)
    {
        showAlert(*result.alert);
        return;
    }
    changeBank([&bank = *result.bank](OrvaneStateBlock& state) { replaceBankInState(state, bank); });
}

void OrvaneProcessorEditor::exportBank()
{
    showModalAboveOverlay({ "Export bank", {}, "*.orvanevesk-bank", saveFile },
                          [this](const juce::Array<juce::File>& files) {
                              const juce::String path = firstPath(files);
                              if (path.isEmpty())
                                  return;
                              auto bank = std::make_unique<OPEBank>();
                              model.getPort().copyBank(*bank);
                              if (const auto alert = ::exportBankFile(fileAt(path), *bank))
                                  showAlert(*alert);
                          });
}

// --- file drops ----------------------------------------------------------------------------------------

bool OrvaneProcessorEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    return isBankFileDrag(files) && isEnabled();
}

void OrvaneProcessorEditor::fileDragEnter(const juce::StringArray& files, int, int)
{
    if (files.size() == 1 && isEnabled())
        modalOverlay.refreshSnapshot(importBankTitle, "Release the mouse button to replace the current bank");
}

void OrvaneProcessorEditor::fileDragMove(const juce::StringArray&, int, int) {}

void OrvaneProcessorEditor::fileDragExit(const juce::StringArray&)
{
    modalOverlay.clear();
}

void OrvaneProcessorEditor::filesDropped(const juce::StringArray& files, int, int)
{
    fileDragExit(files);
    if (files.size() == 1 && isEnabled())
        importBankFile(files[0]);
}

bool OrvaneProcessorEditor::EditorViewContainer::isInterestedInFileDrag(const juce::StringArray& files)
{
    return isPatchFileDrag(files) && isEnabled();
}

void OrvaneProcessorEditor::EditorViewContainer::fileDragEnter(const juce::StringArray& files, int, int)
{
    if (files.size() == 1 && isEnabled())
        dropOverlay.refreshSnapshot(importPatchTitle, "Release the mouse button to import the dragged patch");
}

void OrvaneProcessorEditor::EditorViewContainer::fileDragMove(const juce::StringArray&, int, int) {}

void OrvaneProcessorEditor::EditorViewContainer::fileDragExit(const juce::StringArray&)
{
    dropOverlay.clear();
}

void OrvaneProcessorEditor::EditorViewContainer::filesDropped(const juce::StringArray& files, int, int)
{
    fileDragExit(files);
    if (files.size() == 1 && isEnabled())
        editor.importPatchFile(files[0]);
}

void OrvaneProcessorEditor::EditorViewContainer::paintOverChildren(juce::Graphics& g)
{
    dropOverlay.paint(g);
}

// --- the bank row dragged out ------------------------------------------------------------------------

juce::String OrvaneProcessorEditor::exportPatchForDrag()
{
    const juce::File folder = platform->getDragOutFolder();
    if (folder == juce::File())
        return {};
    model.refresh();
    return ::exportPatchForDrag(*model.getPatch(), model.getCurrentPatchIndex(), folder);
}

// --- the clipboard ---------------------------------------------------------------------------------------

void OrvaneProcessorEditor::copyPatchToClipboard()
{
    model.refresh();
    platform->copyTextToClipboard(patchToClipboardText(*model.getPatch()));
}

void OrvaneProcessorEditor::pastePatchFromClipboard()
{
    const std::optional<metapatch_record_t> record = patchFromClipboardText(platform->getTextFromClipboard());
    if (!record.has_value())
    {
        getLookAndFeel().playAlertSound();
        return;
    }
    // The current patch only; no change message: the window refreshes itself
    // and the patch sounds from the next block, as an edit does.
    model.getPort().replaceCurrentPatch(*record);
    historyChanged();
    model.discardPendingEdits();
    editTimer.stopTimer();
    refreshPatchDisplay(wholePatchChanged()); // the views, the accent colour and the host's parameters
    refreshBankList(false);
    bankTimer.stopTimer();
    bankTimer.startTimer(200);
}

// --- the name and the bank slot -------------------------------------------------------------------------

void OrvaneProcessorEditor::saveCurrentPatch()
{
    model.getPort().saveCurrentPatch();
    historyChanged();
}

void OrvaneProcessorEditor::renameCurrentPatch()
{
    model.refresh();
    const int index = model.getCurrentPatchIndex();
    const juce::String name = orvaneNameFromBytes(model.getPatch()->name, METAPATCH_NAME_MAX);

    auto* window = new OPEAlertWindow("Rename Patch #" + juce::String(index + 1), {},
                                      juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel(&getLookAndFeel());
    window->setOpaque(false);
    window->addTextEditor("name", name);
    window->addButton("Rename", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    if (juce::TextEditor* field = window->getTextEditor("name"))
        field->setInputRestrictions(static_cast<int>(METAPATCH_NAME_MAX),
                                    juce::String::fromUTF8(orvanePatchCharacterSet));

    // Once the dialog shows (and has laid itself out), the field takes its
    // height and the keyboard.
    juce::Component::SafePointer<OPEAlertWindow> shown(window);
    juce::MessageManager::callAsync([shown] {
        if (shown != nullptr)
            if (juce::TextEditor* field = shown->getTextEditor("name"))
            {
                field->setSize(field->getWidth(), 24);
                field->grabKeyboardFocus();
            }
    });

    showModalAboveOverlay(window, [this](OPEAlertWindow& w, int result) {
        if (result != 1)
            return;
        if (model.getPort().renameCurrentPatch(w.getTextEditorContents("name")))
            historyChanged();
    });
}

// --- the bank row's menu --------------------------------------------------------------------------------

void OrvaneProcessorEditor::bankShowPopupMenuForPatch(int, const juce::MouseEvent&)
{
    juce::PopupMenu menu;
    menu.addItem(1, "Rename..");
    menu.addItem(2, "Save");
    menu.addSeparator();
    menu.addItem(3, "Reset");
    menu.addItem(4, "Import..");
    menu.addItem(5, "Export..");
    menu.setLookAndFeel(lookAndFeel.get());
    juce::Component::SafePointer<OrvaneProcessorEditor> self(this);
    opeShowMenuAsync(std::move(menu), juce::PopupMenu::Options().withDeletionCheck(*this), [self](int result) {
        if (self == nullptr || self->closing)
            return;
        switch (result)
        {
            case 1: self->renameCurrentPatch(); break;
            case 2: self->saveCurrentPatch(); break;
            case 3: self->resetPatch(); break;
            case 4: self->importToCurrentPatch(); break;
            case 5: self->exportCurrentPatch(); break;
            default: break;
        }
    });
}
