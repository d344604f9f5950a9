// Patch selection, the undo ring and the edit operations of the processor.
//
// Every operation here holds the state guard for its copies only (see
// OrvaneStateBlock.h) and announces its change messages after releasing it.
#include "processor/OrvaneUndoRing.h"

#include "processor/OrvaneProcessor.h"
#include "state/OrvanePatchNames.h"

#include <cstring>

namespace
{
// The mask works only because ORVANE_UNDO_SNAPSHOTS is a power of two: it keeps the low seven
// bits, so any history index wraps onto the 128 slots.
constexpr uint64_t RING_MASK = ORVANE_UNDO_SNAPSHOTS - 1;

// Offsets history index k by the ring's start; for example start 126 and k 3 give slot 129 & 127 =
// 1.
OrvaneStateBlock& ringSlot(OrvaneUndoRing& ring, uint64_t k)
{
    return ring.snapshots[(k + uint64_t(ring.start)) & RING_MASK];
}
} // namespace

bool orvaneUndoStep(OrvaneUndoRing& ring, OrvaneStateBlock& live)
{
    if (ring.position == 0)
        return false;
    // At the top, the live block goes into slot k = top, just after the last pushed snapshot, so a
    // later redo can reach it; below the top that slot already holds it.
    if (ring.position == ring.top)
        std::memcpy(&ringSlot(ring, ring.position), &live, sizeof live);
    ring.position -= 1;
    std::memcpy(&live, &ringSlot(ring, ring.position), sizeof live);
    return true;
}

bool orvaneRedoStep(OrvaneUndoRing& ring, OrvaneStateBlock& live)
{
    if (ring.position >= ring.top)
        return false;
    ring.position += 1;
    std::memcpy(&live, &ringSlot(ring, ring.position), sizeof live);
    return true;
}

uint64_t orvaneMoveBankEntry(metapatch_record_t* bank, uint64_t from, uint64_t to, uint64_t bankIndex)
{
    // The record is copied out first because the memmove overwrites its place.
    const metapatch_record_t moved = bank[from];
    if (from < to)
        std::memmove(&bank[from], &bank[from + 1], size_t(to - from) * sizeof(metapatch_record_t));
    else
        std::memmove(&bank[to + 1], &bank[to], size_t(from - to) * sizeof(metapatch_record_t));
    bank[to] = moved;

    if (bankIndex == from)
        return to;
    // Moving backwards shifts to..from-1 up one place and moving forwards shifts from+1..to down
    // one; e.g. from 2 to 5 turns index 4 into 3.
    if (to <= bankIndex && bankIndex < from)
        return bankIndex + 1;
    if (from < bankIndex && bankIndex <= to)
        return bankIndex - 1;
    return bankIndex;
}

// --- processor operations -----------------------------------------------------------------------

// Guard held.
void OrvaneProcessor::refreshTuningChoice() noexcept
{
    // Image byte 6 is the patch's tuning byte; the chosen slot, 8 for the built-in table, is
    // cached for lock-free reads.
    currentTuningIndex.store(orvaneTuningSlotOf(state.currentPatch.image.bytes[6], state.globalTuningIndex),
                             std::memory_order_relaxed);
}

void OrvaneProcessor::updateTuningInEffect() noexcept
{
    OrvaneStateGuard::Scoped hold(stateGuard);
    refreshTuningChoice();
}

juce::String OrvaneProcessor::getTuningNameInEffect()
{
    uint8_t name[sizeof(OrvaneUserTuning::name)] = {};
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        const uint64_t slot = currentTuningIndex.load(std::memory_order_relaxed);
        // The built-in table has no stored name; returning here still releases the guard through
        // the Scoped destructor.
        if (slot >= ORVANE_USER_TUNINGS)
            return {};
        std::memcpy(name, state.userTunings[slot].name, sizeof name);
    }
    // The allocating conversion runs on the copied bytes after the guard is released.
    return orvaneNameFromBytes(name, sizeof name);
}

void OrvaneProcessor::setCurrentPatchData(const metapatch_record_t& record)
{
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        // The snapshot precedes the write, so undo restores the state from before this patch.
        pushUndoSnapshotLocked();
        state.currentPatch = record;
        // An out-of-range bankIndex writes entry 0 instead of past the bank.
        state.bank[state.bankIndex < ORVANE_BANK_SIZE ? state.bankIndex : 0] = record;
    }
    announce(patchChanged);
    announce(bankChanged);
}

void OrvaneProcessor::movePatchInBank(uint64_t from, uint64_t to)
{
    // Rejected before the guard is taken, so a move that does nothing pushes no snapshot.
    if (from == to || from > ORVANE_BANK_SIZE - 1 || to > ORVANE_BANK_SIZE - 1)
        return;
    bool indexChanged = false;
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        pushUndoSnapshotLocked();
        const uint64_t newIndex = orvaneMoveBankEntry(state.bank, from, to, state.bankIndex);
        // The current entry's index changes only when it lies inside the moved span.
        if (newIndex != state.bankIndex)
        {
            state.bankIndex = newIndex;
            patchChangeRequested.store(true, std::memory_order_relaxed);
            indexChanged = true;
        }
    }
    if (indexChanged)
        announce(patchChanged);
    announce(bankChanged);
}

void OrvaneProcessor::setPolyphonicMode(bool polyphonic)
{
    const uint8_t value = polyphonic ? 1 : 0;
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        // Only a real change pushes a snapshot, so repeated calls add no undo steps; the override
        // is cleared and the change announced either way.
        if (state.polyphonic != value)
        {
            pushUndoSnapshotLocked();
            state.polyphonic = value;
        }
    }
    clearMidiVoiceModeOverride();
    announce(voiceModeChanged);
}

void OrvaneProcessor::undo()
{
    bool programMoved = false;
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        const uint64_t index = state.bankIndex;
        if (!orvaneUndoStep(undoRing, state))
            return;
        setupStepsOnly.store(false, std::memory_order_relaxed);
        // The restored block may select another patch or global tuning, so the cached choice is
        // recomputed under the guard.
        refreshTuningChoice();
        programMoved = state.bankIndex != index;
    }
    // A snapshot covers the whole state, so every broadcaster is announced.
    for (juce::ChangeBroadcaster* b : {&patchChanged, &bankChanged, &tuningsChanged, &clockChanged, &globalsChanged})
        announce(*b);
    // Called only after the guard is released, because the guard is never held around a call into
    // the host.
    if (programMoved)
        reportProgramToHost();
}

void OrvaneProcessor::redo()
{
    bool programMoved = false;
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        const uint64_t index = state.bankIndex;
        if (!orvaneRedoStep(undoRing, state))
            return;
        setupStepsOnly.store(false, std::memory_order_relaxed);
        refreshTuningChoice();
        programMoved = state.bankIndex != index;
    }
    for (juce::ChangeBroadcaster* b : {&patchChanged, &bankChanged, &tuningsChanged, &clockChanged, &globalsChanged})
        announce(*b);
    if (programMoved)
        reportProgramToHost();
}

bool OrvaneProcessor::canUndo() noexcept
{
    OrvaneStateGuard::Scoped hold(stateGuard);
    return undoRing.position > 0;
}

bool OrvaneProcessor::canRedo() noexcept
{
    OrvaneStateGuard::Scoped hold(stateGuard);
    return undoRing.position < undoRing.top;
}
