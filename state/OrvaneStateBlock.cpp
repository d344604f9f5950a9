/*
 * Builds the default state and keeps the undo ring's snapshot storage and indices: the ring maps
 * its 128 blocks in fresh pages when constructed, and push and clear only copy bytes or move
 * indices.
 */
#include "state/OrvaneStateBlock.h"

#include "engine/patch/factory_bank.h"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <type_traits>

void orvaneSetEqualTemperament(OrvaneUserTuning& tuning)
{
    for (int k = 0; k < 128; ++k)
    {
        tuning.semitones[k] = uint8_t(k);
        tuning.fractions[k] = 0;
    }
    std::memset(tuning.name, 0, sizeof tuning.name);
}

void orvaneSetDefaultState(OrvaneStateBlock& state)
{
    // Zeroing first covers padding and every field not set below.
    std::memset(&state, 0, sizeof state);
    for (OrvaneUserTuning& tuning : state.userTunings)
        orvaneSetEqualTemperament(tuning);
    state.internalClockTempo = 120;
    metapatch_load_factory_bank(state.bank);
    state.polyphonic = 0;
    state.mpe = 0;
    state.polyphony = 16;
    orvane_midi_mapping_set_defaults(&state.midiMapping);
    state.forceInternalClock = 0;
    state.masterVolume = 160;
    state.bankIndex = 0;
    state.globalTuningIndex = 0;
    // Copied after the factory bank is loaded, so it matches entry 0.
    state.currentPatch = state.bank[0];
    state.inAdvancedView = 0;
    state.simpleMatrixIsAlternate = 0;
    state.mtsESPClient = 0;
}

namespace
{
constexpr size_t SNAPSHOT_BYTES = ORVANE_UNDO_SNAPSHOTS * sizeof(OrvaneStateBlock);

// Fresh anonymous pages, zero until written: the blocks (a trivial type) live
// in them as they are, without a write.
OrvaneStateBlock* mapSnapshots()
{
    // The mapped bytes are used as blocks without constructing them, which is valid only for these
    // trivial types.
    static_assert(std::is_trivially_copyable_v<OrvaneStateBlock> &&
                  std::is_trivially_default_constructible_v<OrvaneStateBlock>);
    void* pages = mmap(nullptr, SNAPSHOT_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<OrvaneStateBlock*>(pages);
}
} // namespace

OrvaneUndoRing::OrvaneUndoRing() : snapshots(mapSnapshots()) {}

OrvaneUndoRing::~OrvaneUndoRing()
{
    munmap(snapshots, SNAPSHOT_BYTES);
}

void orvaneUndoPush(OrvaneUndoRing& ring, const OrvaneStateBlock& live)
{
    // At 127 steps the oldest is dropped by advancing start, keeping a 128th slot free for the
    // live block that undo saves at the top.
    if (ring.position >= ORVANE_UNDO_SNAPSHOTS - 1)
    {
        ring.start = (ring.start + 1) & (ORVANE_UNDO_SNAPSHOTS - 1);
        ring.position -= 1;
    }
    std::memcpy(&ring.snapshots[(ring.position + uint64_t(ring.start)) & (ORVANE_UNDO_SNAPSHOTS - 1)], &live,
                sizeof live);
    ring.position += 1;
    // Setting top to position discards any redo history.
    ring.top = ring.position;
}

void orvaneUndoClear(OrvaneUndoRing& ring)
{
    // Only the indices reset; the snapshot bytes stay and are overwritten by later pushes.
    ring.position = 0;
    ring.top = 0;
    ring.start = 0;
}
