#include "state/OrvaneStateBlock.h"

#include "engine/patch/factory_bank.h"

#include <cstring>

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
    state.currentPatch = state.bank[0];
    state.inAdvancedView = 0;
    state.simpleMatrixIsAlternate = 0;
    state.mtsESPClient = 0;
}

void orvaneUndoPush(OrvaneUndoRing& ring, const OrvaneStateBlock& live)
{
    if (ring.position >= ORVANE_UNDO_SNAPSHOTS - 1)
    {
        ring.start = (ring.start + 1) & (ORVANE_UNDO_SNAPSHOTS - 1);
        ring.position -= 1;
    }
    std::memcpy(&ring.snapshots[(ring.position + uint64_t(ring.start)) & (ORVANE_UNDO_SNAPSHOTS - 1)], &live,
                sizeof live);
    ring.position += 1;
    ring.top = ring.position;
}

void orvaneUndoClear(OrvaneUndoRing& ring)
{
    ring.position = 0;
    ring.top = 0;
    ring.start = 0;
}
