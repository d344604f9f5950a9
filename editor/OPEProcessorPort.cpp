/*
 * Each read or write of the persistent state opens an OrvaneProcessor::StateAccess for the whole
 * call, so every copy, edit, undo snapshot and store inside it happens in one hold. The calls that
 * change the state end with copyShownState, so the caller gets the state as that same hold left
 * it. Change messages and the host's program report go out only after the access's scope has
 * closed. The host-parameter calls check the row first, and the rest pass straight through to the
 * processor.
 */
#include "editor/OPEProcessorPort.h"

#include "editor/files/OPEPatchTransfer.h"
#include "engine/patch/metapatch.h"
#include "processor/OrvaneProcessor.h"

#include <algorithm>
#include <cstring>

namespace
{
// Takes an already open access rather than opening one, so it can run at the end of a change in
// the same hold; it fills every field of OPEStateCopy from the state block and the undo ring.
void copyShownState(const OrvaneProcessor::StateAccess& access, OPEStateCopy& out)
{
    const OrvaneStateBlock& s = access.state();
    out.currentPatch = s.currentPatch;
    for (int i = 0; i < ORVANE_BANK_SIZE; ++i)
        metapatch_get_name(&s.bank[i], &out.bankNames[i]);
    // The stored bank index narrows through int32_t to the int the window uses, so only its low 32
    // bits survive; the same narrowing is used when saving.
    out.bankIndex = static_cast<int>(static_cast<int32_t>(s.bankIndex));
    out.undoPosition = access.undoRing().position;
    out.undoTop = access.undoRing().top;
    out.globalTuningIndex = s.globalTuningIndex;
    out.internalClockTempo = s.internalClockTempo;
    out.polyphonic = s.polyphonic;
    out.mpe = s.mpe;
    out.polyphony = s.polyphony;
    out.forceInternalClock = s.forceInternalClock;
    out.masterVolume = s.masterVolume;
    out.inAdvancedView = s.inAdvancedView;
    out.simpleMatrixIsAlternate = s.simpleMatrixIsAlternate;
    out.mtsESPClient = s.mtsESPClient;
    out.midiMapping = s.midiMapping;
    // The whole user-tuning table goes across as one block, sized by the destination array.
    std::memcpy(out.userTunings, s.userTunings, sizeof out.userTunings);
}
} // namespace

void OPEProcessorPort::copyState(OPEStateCopy& out)
{
    // The access lives until the copy is done, so the fields all come from one moment of the
    // state.
    OrvaneProcessor::StateAccess access(processor);
    copyShownState(access, out);
}

void OPEProcessorPort::applyEdit(bool pushUndo, const metapatch_edit_t& edit, metapatch_change_map_t& changes,
                                 OPEStateCopy& out)
{
    OrvaneProcessor::StateAccess access(processor);
    // The snapshot is taken before the edit, so an undo returns to the patch as it was before this
    // edit.
    if (pushUndo)
        access.pushUndoSnapshot();
    // Only the current patch's image is edited; its bank entry keeps the stored version until a
    // save.
    metapatch_apply_edit(&access->currentPatch.image, &edit, &changes);
    copyShownState(access, out);
}

void OPEProcessorPort::pushUndoSnapshot()
{
    processor.pushUndoSnapshot();
}

void OPEProcessorPort::changeState(const std::function<void(OrvaneStateBlock&)>& change, OPEStateCopy& out,
                                   bool requestPatchChange)
{
    // Whether the bank index moved is noted inside the hold, but the host is told only after the
    // access below has been released.
    bool programMoved = false;
    {
        OrvaneProcessor::StateAccess access(processor);
        // The index is read before `change` runs so that a change of program made by `change` can
        // be detected afterwards.
        const uint64_t index = access->bankIndex;
        access.pushUndoSnapshot();
        change(access.state());
        // The patch change is requested after `change`, so the engine takes up the state as
        // changed.
        if (requestPatchChange)
            access.requestPatchChange();
        copyShownState(access, out);
        programMoved = access->bankIndex != index;
    }
    if (programMoved)
        processor.reportProgramToHost();
}

void OPEProcessorPort::copyBank(OPEBank& out)
{
    OrvaneProcessor::StateAccess access(processor);
    // Copies every stored bank entry in order; `out` must have room for all of them.
    std::copy(std::begin(access->bank), std::end(access->bank), out.begin());
}

void OPEProcessorPort::replaceCurrentPatch(const metapatch_record_t& record)
{
    OrvaneProcessor::StateAccess access(processor);
    access.pushUndoSnapshot();
    // No announce follows, because the caller refreshes itself.
    access->currentPatch = record;
}

namespace
{
metapatch_record_t& bankEntryOfCurrentPatch(OrvaneStateBlock& s)
{
    // A bank index at or past ORVANE_BANK_SIZE falls back to entry 0, so a store never lands
    // outside the bank.
    return s.bank[s.bankIndex < ORVANE_BANK_SIZE ? s.bankIndex : 0];
}
} // namespace

void OPEProcessorPort::saveCurrentPatch()
{
    {
        OrvaneProcessor::StateAccess access(processor);
        // The slot number handed over is the same narrowed index the window shows. Naming happens
        // before the snapshot, so the snapshot already holds the name.
        nameUnnamedPatchForSave(access->currentPatch, static_cast<int>(static_cast<int32_t>(access->bankIndex)));
        access.pushUndoSnapshot();
        // The whole current patch, edits included, replaces the stored entry.
        bankEntryOfCurrentPatch(access.state()) = access->currentPatch;
    }
    // The bank news goes out after the access above has been released.
    processor.announce(processor.bankChanged);
}

bool OPEProcessorPort::renameCurrentPatch(const juce::String& text)
{
    // The name is made before the guard is taken: filtering allocates.
    metapatch_record_t named {};
    // `named` is filled outside the hold; on failure the function returns before any access, so
    // there is no snapshot and no message.
    if (!renamePatch(named, text))
        return false;
    {
        OrvaneProcessor::StateAccess access(processor);
        access.pushUndoSnapshot();
        // Only the name bytes are copied; the rest of the current patch stays as it is.
        std::memcpy(access->currentPatch.name, named.name, sizeof named.name);
        // The bank entry takes the whole current patch, so unsaved edits are stored along with the
        // new name.
        bankEntryOfCurrentPatch(access.state()) = access->currentPatch;
    }
    processor.announce(processor.bankChanged);
    return true;
}

void OPEProcessorPort::setInAdvancedView(bool advanced)
{
    OrvaneProcessor::StateAccess access(processor);
    // Stored as the byte 1 or 0.
    access->inAdvancedView = advanced ? 1 : 0;
}

void OPEProcessorPort::setSimpleMatrixAlternate(bool alternate)
{
    OrvaneProcessor::StateAccess access(processor);
    access->simpleMatrixIsAlternate = alternate ? 1 : 0;
}

void OPEProcessorPort::setMtsClientFlag(bool client)
{
    OrvaneProcessor::StateAccess access(processor);
    access->mtsESPClient = client ? 1 : 0;
}

void OPEProcessorPort::setMasterVolume(uint8_t volume)
{
    OrvaneProcessor::StateAccess access(processor);
    access->masterVolume = volume;
}

int OPEProcessorPort::hostRow(metapatch_param_coords_t coords) noexcept
{
    return orvaneFindExposedParameter(coords);
}

metapatch_param_coords_t OPEProcessorPort::hostCoords(int row) noexcept
{
    return orvaneExposedParameter(row);
}

bool OPEProcessorPort::hasHostParameter(int row) const noexcept
{
    // A row of -1 (not exposed), a row past the table, or a row without a parameter object all
    // give false, and every host call below checks this first.
    return row >= 0 && row < ORVANE_HOST_PARAMETER_COUNT && processor.hostParameters[row] != nullptr;
}

bool OPEProcessorPort::isHostBusy(int row) const noexcept
{
    return hasHostParameter(row) && processor.parameterBusy[row] != 0;
}

bool OPEProcessorPort::isHostGestureOpen(int row) const noexcept
{
    return hasHostParameter(row) && processor.parameterGestureOpen[row] != 0;
}

void OPEProcessorPort::beginHostGesture(int row)
{
    if (!hasHostParameter(row))
        return;
    // The gesture starts at the host before the row is marked open.
    processor.hostParameters[row]->beginChangeGesture();
    processor.parameterGestureOpen[row] = 1;
}

void OPEProcessorPort::endHostGesture(int row)
{
    if (!hasHostParameter(row))
        return;
    processor.hostParameters[row]->endChangeGesture();
    processor.parameterGestureOpen[row] = 0;
}

void OPEProcessorPort::sendHostValue(int row)
{
    if (!hasHostParameter(row))
        return;
    OPEAudioParameter* parameter = processor.hostParameters[row];
    // Sends the parameter's present value to its listeners again without changing it.
    parameter->sendValueChangedMessageToListeners(parameter->getValue());
}

void OPEProcessorPort::setMonitoredPoint(int point) noexcept
{
    processor.setMonitoredPoint(point);
}

bool OPEProcessorPort::readMonitor(OrvaneMonitorValues& out) const noexcept
{
    return processor.monitorMirror.read(out);
}

juce::AudioProcessor& OPEProcessorPort::audioProcessor(OrvaneProcessor& processor) noexcept
{
    return processor;
}

void OPEProcessorPort::undo()
{
    processor.undo();
}

void OPEProcessorPort::redo()
{
    processor.redo();
}

void OPEProcessorPort::setCurrentPatchData(const metapatch_record_t& record)
{
    processor.setCurrentPatchData(record);
}

void OPEProcessorPort::selectPatch(int index)
{
    processor.selectPatch(static_cast<uint64_t>(index));
}

void OPEProcessorPort::movePatch(int from, int to)
{
    processor.movePatchInBank(static_cast<uint64_t>(from), static_cast<uint64_t>(to));
}

void OPEProcessorPort::setPolyphonicMode(bool polyphonic)
{
    processor.setPolyphonicMode(polyphonic);
}

void OPEProcessorPort::clearMidiMpeOverride() noexcept
{
    processor.clearMidiMpeOverride();
}

void OPEProcessorPort::updateTuningInEffect() noexcept
{
    processor.updateTuningInEffect();
}

bool OPEProcessorPort::isMtsClientRegistered() const noexcept
{
    return processor.isMtsClientRegistered();
}

bool OPEProcessorPort::hasMtsMaster()
{
    return processor.getMtsClient().hasMaster();
}

void OPEProcessorPort::registerMtsClient()
{
    processor.registerMtsClient();
}

void OPEProcessorPort::dropMtsClient()
{
    processor.dropMtsClient();
}

bool OPEProcessorPort::isAudioRunning() const noexcept
{
    return processor.isAudioRunning();
}

uint8_t OPEProcessorPort::getClockMode() const noexcept
{
    return processor.getClockMode();
}

uint32_t OPEProcessorPort::getTempoWord() const noexcept
{
    return processor.getTempoWord();
}

bool OPEProcessorPort::isHostPositionValid() const noexcept
{
    return processor.isHostPositionValid();
}

uint8_t OPEProcessorPort::getMidiVoiceModeOverride() const noexcept
{
    return processor.getMidiVoiceModeOverride();
}

uint8_t OPEProcessorPort::getMidiMpeOverride() const noexcept
{
    return processor.getMidiMpeOverride();
}

uint64_t OPEProcessorPort::getTuningInEffect() const noexcept
{
    return processor.getTuningInEffect();
}

juce::String OPEProcessorPort::getTuningNameInEffect()
{
    return processor.getTuningNameInEffect();
}

juce::ChangeBroadcaster& OPEProcessorPort::broadcaster(News news) noexcept
{
    // Each kind of news has its own broadcaster; `globals` breaks out to the final return, which
    // also serves any value outside the enumeration.
    switch (news)
    {
    case News::patch:
        return processor.patchChanged;
    case News::bank:
        return processor.bankChanged;
    case News::voiceMode:
        return processor.voiceModeChanged;
    case News::tunings:
        return processor.tuningsChanged;
    case News::clock:
        return processor.clockChanged;
    case News::globals:
        break;
    }
    return processor.globalsChanged;
}

void OPEProcessorPort::announce(News news)
{
    processor.announce(broadcaster(news));
}

void OPEProcessorPort::setParameterChangedByHost(std::function<void(metapatch_param_coords_t)> callback)
{
    // The callback is moved into the processor, replacing any earlier one.
    processor.onParameterChangedByHost = std::move(callback);
}

juce::MidiKeyboardState& OPEProcessorPort::getKeyboardState() noexcept
{
    return processor.keyboardState;
}

juce::PropertiesFile* OPEProcessorPort::getUserSettings()
{
    return processor.settings.getUserSettings();
}
