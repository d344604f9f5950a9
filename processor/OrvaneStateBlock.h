// The processor's persistent state: user tunings, the bank, the current patch,
// the MIDI mapping and the global settings, plus the undo ring of whole-state
// snapshots and the guard that keeps its writers apart.
//
// Thread safety
// -------------
// The state block and the undo ring are shared by the message thread (editor
// operations, state save and restore, host programs), by the thread a host
// uses for parameter changes, and by the audio thread (it reads the block in
// every block; MIDI program changes and MIDI Tuning Standard messages write it).
// They are guarded by one OrvaneStateGuard, an atomic flag that is never waited
// on by the audio thread:
//
//  * Every access outside the audio thread - read or write - holds the guard
//    (OrvaneStateGuard::Scoped, which spins with yields until it gets it). Hold
//    it only for copies and small edits: never around parsing, allocation, file
//    access, dialogs or a call into the host. Copy a record out under the guard
//    and work on the copy.
//  * The audio thread only ever tries the guard (tryEnter). When it gets it, it
//    copies what it plays (the current patch image, the chosen tuning, the MIDI
//    mapping, the globals) into its own audio-side copies, applies the writes it
//    had deferred, and releases the guard. When the guard is taken, it plays on
//    from its previous copies (an edit then sounds a block later) and defers its
//    own writes (program changes, tuning dumps, single-note changes) to a fixed
//    queue that it applies at the next block where the guard is free. It never
//    blocks, allocates or posts a message while doing so.
//  * Because every reader copies whole records under the guard, no reader ever
//    sees a half-written patch, tuning or snapshot. The audio thread holds the
//    guard for at most one undo push (one copy of the block), so the other
//    threads wait microseconds at worst.
#pragma once

#include "engine/midi/midi_mapping.h"
#include "engine/patch/metapatch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

constexpr int ORVANE_USER_TUNINGS = 8;
constexpr int ORVANE_BANK_SIZE = 200;
constexpr int ORVANE_UNDO_SNAPSHOTS = 128;
constexpr uint64_t ORVANE_BUILT_IN_TUNING = 8; // tuning index of the built-in equal-tempered table

// One user tuning slot. The first two fields have the layout of the engine's
// tuning table, so the engine can read a slot (or a copy of one) directly.
struct OrvaneUserTuning
{
    uint8_t semitones[128]; // per note, the whole semitone it sounds at (0..127)
    uint16_t fractions[128]; // per note, the fraction above it in 1/16384 semitone (0..16383)
    uint8_t name[16];        // NUL-terminated when shorter than 16 bytes
};
static_assert(sizeof(OrvaneUserTuning) == 400);

struct OrvaneStateBlock
{
    OrvaneUserTuning userTunings[ORVANE_USER_TUNINGS];
    metapatch_record_t bank[ORVANE_BANK_SIZE];
    metapatch_record_t currentPatch;
    OrvaneMidiMapping midiMapping;
    uint64_t bankIndex;          // bank entry the current patch came from, 0..199
    uint64_t globalTuningIndex;  // user slot for patches whose tuning byte is 0, 0..7
    uint16_t internalClockTempo; // beats per minute when no host tempo is used
    uint8_t polyphonic;          // 1 polyphonic, 0 monophonic
    uint8_t mpe;
    uint8_t polyphony;           // voices used for allocation, 1..16
    uint8_t forceInternalClock;
    uint8_t masterVolume;        // 0..255
    uint8_t inAdvancedView;
    uint8_t simpleMatrixIsAlternate;
    uint8_t mtsESPClient;
};

// Equal temperament in every slot with empty names, the factory bank, its
// entry 0 as the current patch, the MIDI mapping defaults and the default
// globals. Runs on the constructing thread (decodes the factory bank).
void orvaneSetDefaultState(OrvaneStateBlock& state);

// Equal temperament (semitone k, fraction 0 for note k) and an empty name.
void orvaneSetEqualTemperament(OrvaneUserTuning& tuning);

// The undo history: 128 snapshots of the whole state block.
struct OrvaneUndoRing
{
    OrvaneStateBlock snapshots[ORVANE_UNDO_SNAPSHOTS];
    uint64_t position; // steps that can be undone, 0..127
    uint64_t top;      // position after the latest push
    int64_t start;     // ring index of the oldest snapshot
};

// Copies the live block into the ring (dropping the oldest snapshot when 127
// steps are already stored) and discards the redo history.
void orvaneUndoPush(OrvaneUndoRing& ring, const OrvaneStateBlock& live);

// The guard of the state block and the undo ring (see the top of this file).
class OrvaneStateGuard
{
public:
    // Audio thread: takes the guard if it is free; never waits.
    bool tryEnter() noexcept
    {
        bool expected = false;
        return taken.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }

    // Other threads: waits (yielding) until the guard is free, then takes it.
    void enter() noexcept
    {
        for (int spins = 0; !tryEnter(); ++spins)
        {
            while (taken.load(std::memory_order_relaxed))
                std::this_thread::yield();
        }
    }

    void exit() noexcept { taken.store(false, std::memory_order_release); }

    class Scoped
    {
    public:
        explicit Scoped(OrvaneStateGuard& g) noexcept : guard(g) { guard.enter(); }
        ~Scoped() { guard.exit(); }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        OrvaneStateGuard& guard;
    };

private:
    std::atomic<bool> taken { false };
};
