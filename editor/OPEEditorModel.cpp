/*
 * Keeps the message thread's copy of the processor state and routes every change through the port,
 * which fills that copy again. applyEdit sets undo grouping from the gesture flag and merges each
 * edit's change map into a pending map until takePendingChanges collects it. The module clipboard
 * copies slot bytes out of the shown copy and pastes them back as one set edit per byte.
 * notifyHost turns a change map into host value reports. The monitor setters combine a held tap
 * and a toolbar tap into the one sent to the port.
 */
#include "editor/OPEEditorModel.h"

#include "engine/catalogue/catalogue.h"
#include "processor/OPEAudioParameter.h"

#include <algorithm>
#include <cstring>

OPEEditorModel::OPEEditorModel(OrvaneProcessor& processor) : port(processor)
{
    metapatch_change_map_clear(&pending);
    for (int16_t& offset : monitorCopy.block.modulated_offsets)
        offset = -1;
    // Fills the shown copy at once, so the controls never read an empty state.
    refresh();
}

void OPEEditorModel::refresh()
{
    port.copyState(shown);
}

void OPEEditorModel::changeState(const std::function<void(OrvaneStateBlock&)>& change, bool requestPatchChange)
{
    port.changeState(change, shown, requestPatchChange);
}

metapatch_name_t OPEEditorModel::patchName(int index) const noexcept
{
    // An out-of-range index gives a zeroed name instead of reading outside bankNames.
    if (index < 0 || index >= 200)
        return metapatch_name_t {};
    return shown.bankNames[index];
}

// --- edits ----------------------------------------------------------------------------------------

bool OPEEditorModel::applyEdit(uint8_t kind, uint64_t argument)
{
    // Inside a gesture no undo snapshot is pushed, so the edits made during it share one undo
    // step.
    const bool pushUndo = !gesture;
    metapatch_change_map_t changes;
    metapatch_change_map_clear(&changes);
    const metapatch_edit_t edit { kind, argument };
    // The port applies the edit, reports its changes and takes the copy again. The local map is
    // then merged, so pending accumulates across edits.
    port.applyEdit(pushUndo, edit, changes, shown);
    mergeChanges(pending, changes);
    return pushUndo;
}

metapatch_change_map_t OPEEditorModel::takePendingChanges() noexcept
{
    const metapatch_change_map_t taken = pending;
    metapatch_change_map_clear(&pending);
    return taken;
}

void OPEEditorModel::discardPendingEdits() noexcept
{
    metapatch_change_map_clear(&pending);
    // Ending the gesture as well makes the next edit push an undo snapshot again.
    gesture = false;
}

void OPEEditorModel::mergeChanges(metapatch_change_map_t& into, const metapatch_change_map_t& later) noexcept
{
    metapatch_change_map_merge(&into, &later);
}

// --- module clipboard -----------------------------------------------------------------------------

bool OPEEditorModel::canCopyModule(metapatch_module_coords_t module) const noexcept
{
    const uint8_t section = metapatch_coords_section(module);
    // The section is range-checked before it indexes metapatch_families.
    return section < METAPATCH_SECTION_COUNT && metapatch_families[section].copyable != 0;
}

bool OPEEditorModel::canPasteModule(metapatch_module_coords_t module) const noexcept
{
    return canCopyModule(module) && moduleClipboard.filled &&
           moduleClipboard.section == metapatch_coords_section(module);
}

void OPEEditorModel::copyModule(metapatch_module_coords_t module)
{
    if (!canCopyModule(module))
        return;
    const uint8_t section = metapatch_coords_section(module);
    const uint8_t slot = metapatch_coords_slot(module);
    const metapatch_module_t* kind = metapatch_find_slot_kind(&shown.currentPatch.image, section, slot);
    const uint8_t* bytes = metapatch_find_slot_bytes(&shown.currentPatch.image, section, slot);
    // When the slot has no module, the clipboard is left as it was.
    if (kind == nullptr || bytes == nullptr)
        return;
    // The copy is bounded by the module's parameter count, the 32-byte clipboard and the family's
    // slot size; 40, 32 and 36 give 32.
    const size_t length = std::min<size_t>({ kind->param_count, sizeof moduleClipboard.bytes,
                                             metapatch_families[section].bytes_per_slot });
    moduleClipboard.filled = true;
    moduleClipboard.length = static_cast<uint8_t>(length);
    std::memcpy(moduleClipboard.bytes, bytes, length);
    moduleClipboard.section = section;
}

bool OPEEditorModel::pasteModule(metapatch_module_coords_t module)
{
    if (!canPasteModule(module))
        return false;
    const uint8_t section = metapatch_coords_section(module);
    const uint8_t slot = metapatch_coords_slot(module);
    if (metapatch_find_slot_kind(&shown.currentPatch.image, section, slot) == nullptr)
        return false;
    // Each byte becomes one SET edit with the byte index as parameter, so outside a gesture a
    // 12-byte paste pushes 12 undo snapshots.
    const OPEModuleClipboard copied = moduleClipboard;
    for (uint8_t i = 0; i < copied.length; ++i)
        applyEdit(METAPATCH_EDIT_SET, metapatch_edit_set_argument(section, slot, i, copied.bytes[i]));
    return true;
}

// --- host parameters ------------------------------------------------------------------------------

void OPEEditorModel::beginParameterGesture(metapatch_param_coords_t coords)
{
    port.beginHostGesture(OPEProcessorPort::hostRow(coords));
}

void OPEEditorModel::parameterValueChanged(metapatch_param_coords_t coords)
{
    port.sendHostValue(OPEProcessorPort::hostRow(coords));
}

void OPEEditorModel::endParameterGesture(metapatch_param_coords_t coords)
{
    port.endHostGesture(OPEProcessorPort::hostRow(coords));
}

int OPEEditorModel::notifyHost(const metapatch_change_map_t& changes)
{
    int sent = 0;
    for (int row = 0; row < ORVANE_HOST_PARAMETER_COUNT; ++row)
    {
        const metapatch_param_coords_t c = OPEProcessorPort::hostCoords(row);
        const uint8_t position = metapatch_change_map_position(c.section, c.slot);
        // Slots whose position is 64 or more are skipped before entries is indexed.
        if (position >= 64)
            continue;
        const uint8_t entry = changes.entries[position];
        // A marked entry covers the whole slot. Otherwise the entry must equal this row's
        // parameter index for the row to be reported.
        if (!isMarked(entry) && entry != c.param)
            continue;
        if (!port.hasHostParameter(row) || port.isHostBusy(row))
            continue;
        // When a mouse gesture already holds this row open, the value is sent inside it; otherwise
        // the value gets a begin and end of its own.
        const bool ownGesture = !port.isHostGestureOpen(row);
        if (ownGesture)
            port.beginHostGesture(row);
        port.sendHostValue(row);
        if (ownGesture)
            port.endHostGesture(row);
        ++sent;
    }
    return sent;
}

// --- monitoring -----------------------------------------------------------------------------------

int OPEEditorModel::setHeldMonitorPoint(int point) noexcept
{
    held = point;
    // A held tap below 11 wins over the toolbar: held 11 with toolbar 3 gives 3, and held 5 gives
    // 5.
    const int effective = effectiveMonitorPoint();
    port.setMonitoredPoint(effective);
    return effective;
}

int OPEEditorModel::setToolbarMonitorPoint(int point) noexcept
{
    toolbar = point;
    const int effective = effectiveMonitorPoint();
    port.setMonitoredPoint(effective);
    return effective;
}

bool OPEEditorModel::readMonitor() noexcept
{
    if (port.readMonitor(monitorCopy))
        return true;
    ++tornReads;
    // After a torn read the arrays are attached again, so the block's references keep pointing
    // into this model's copy.
    orvaneAttachMonitorArrays(monitorCopy);
    return false;
}

// --- view bytes -----------------------------------------------------------------------------------

void OPEEditorModel::setInAdvancedView(bool advanced)
{
    port.setInAdvancedView(advanced);
    // The shown copy is set directly, so it agrees with the port without a full refresh.
    shown.inAdvancedView = advanced ? 1 : 0;
}

void OPEEditorModel::setSimpleMatrixAlternate(bool alternate)
{
    port.setSimpleMatrixAlternate(alternate);
    shown.simpleMatrixIsAlternate = alternate ? 1 : 0;
}
