/*
 * Backs every editor request from the controls with a FakeEditor. Each override appends one short
 * text line to calls, so tests can check which requests were made, in what order and with what
 * arguments. applyEdit and set run the engine's edit executor on the fake's own patch. applyEdit
 * also records undo snapshots and merges change maps into pending, while set does neither. Flags
 * such as canPaste and the gesture state are plain fields that tests set or read directly.
 */
#include "fake_editor.h"

#include "engine/catalogue/catalogue.h"

FakeEditor::FakeEditor()
{
    // The patch starts empty and pending starts with no changes, so a test sees only what its own
    // edits did.
    metapatch_init_empty(&patch);
    metapatch_change_map_clear(&pending);
}

void FakeEditor::showHelp(const juce::String& title, const juce::String& text)
{
    helpTitle = title;
    helpText = text;
    calls.push_back(("help " + title + "|" + text).toStdString());
}

void FakeEditor::clearHelp()
{
    helpTitle = {};
    helpText = {};
    calls.push_back("clearHelp");
}

void FakeEditor::setSelection(metapatch_module_coords_t module)
{
    selection = module;
    calls.push_back("select " + std::to_string(metapatch_coords_section(module)) + "." +
                    std::to_string(metapatch_coords_slot(module)));
}

void FakeEditor::applyEdit(uint8_t kind, uint64_t argument)
{
    // A snapshot is pushed only when no gesture is flagged, and it holds the patch as it was
    // before this edit. Edits made while setGestureInProgress(true) holds push none.
    if (!gesture)
        undoSnapshots.push_back(patch);
    metapatch_change_map_t map;
    metapatch_change_map_clear(&map);
    const metapatch_edit_t edit{kind, argument};
    metapatch_apply_edit(&patch.image, &edit, &map);
    // pending collects the changes of every applyEdit since construction; set does not add to it.
    metapatch_change_map_merge(&pending, &map);
    // The low four argument bytes are logged as s.l.p=v. For example, kind 2 with argument
    // 0x05040302 logs "edit 2 2.3.4=5".
    calls.push_back("edit " + std::to_string(kind) + " " + std::to_string(argument & 0xFF) + "." +
                    std::to_string((argument >> 8) & 0xFF) + "." + std::to_string((argument >> 16) & 0xFF) + "=" +
                    std::to_string((argument >> 24) & 0xFF));
}

void FakeEditor::setGestureInProgress(bool inProgress)
{
    gesture = inProgress;
    calls.push_back(inProgress ? "gesture 1" : "gesture 0");
}

void FakeEditor::copyModule(metapatch_module_coords_t module)
{
    calls.push_back("copy " + std::to_string(metapatch_coords_section(module)) + "." +
                    std::to_string(metapatch_coords_slot(module)));
}

bool FakeEditor::pasteModule(metapatch_module_coords_t module)
{
    calls.push_back("paste " + std::to_string(metapatch_coords_section(module)) + "." +
                    std::to_string(metapatch_coords_slot(module)));
    // The paste is logged even when refused, and the result is whatever the test put in canPaste.
    return canPaste;
}

bool FakeEditor::canCopyModule(metapatch_module_coords_t module)
{
    // Every module outside the general section can be copied.
    return metapatch_coords_section(module) != METAPATCH_SECTION_GENERAL;
}

void FakeEditor::setMonitoredModule(int point)
{
    monitoredPoint = point;
    calls.push_back("monitor " + std::to_string(point));
}

void FakeEditor::beginParameterGesture(metapatch_param_coords_t) { calls.push_back("begin"); }
void FakeEditor::parameterValueChanged(metapatch_param_coords_t, uint8_t value)
{
    calls.push_back("value " + std::to_string(value));
}
void FakeEditor::endParameterGesture(metapatch_param_coords_t) { calls.push_back("end"); }

bool FakeEditor::addMidiMappingItems(juce::PopupMenu& menu, uint8_t valueSource, bool withHeader,
                                     const juce::String& headerTemplate)
{
    calls.push_back("midi " + std::to_string(valueSource) + (withHeader ? " header " : " ") +
                    headerTemplate.toStdString());
    // Sources 1 to 5 and 7 add item 100 and return true. Others, such as 0, 6 or 8, return false
    // with the menu unchanged, but are still logged.
    if (valueSource < 1 || (valueSource > 5 && valueSource != 7))
        return false;
    menu.addItem(100, "MIDI item");
    return true;
}

void FakeEditor::set(uint8_t section, uint8_t slot, uint8_t param, uint8_t value)
{
    // The change map is thrown away. set leaves no log line, no undo snapshot and no entry in
    // pending.
    metapatch_change_map_t map;
    metapatch_change_map_clear(&map);
    const metapatch_edit_t edit{METAPATCH_EDIT_SET, metapatch_edit_set_argument(section, slot, param, value)};
    metapatch_apply_edit(&patch.image, &edit, &map);
}

uint8_t FakeEditor::byte(uint8_t section, uint8_t slot, uint8_t param) const
{
    // Reads the byte at index param within the bytes of the given section and slot.
    return metapatch_find_slot_bytes(&patch.image, section, slot)[param];
}

int FakeEditor::count(const std::string& prefix) const
{
    int n = 0;
    for (const std::string& c : calls)
        n += c.rfind(prefix, 0) == 0;
    return n;
}
