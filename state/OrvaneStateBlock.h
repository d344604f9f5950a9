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
//    (OrvaneStateGuard::Scoped, or the processor's StateAccess, which spin with
//    yields until they get it). Hold it only for copies and small edits: never
//    around parsing, allocation, file access, dialogs or a call into the host.
//    Copy a record out under the guard and work on the copy. The guard is
//    re-entrant for the thread that holds it, so an operation that takes the
//    guard itself may also be called while holding it; it never deadlocks
//    against itself.
//  * The audio thread only ever tries the guard (tryEnter), once per engine
//    block. When it gets it, it applies the writes it had queued and copies
//    what it plays (the current patch image, the chosen tuning, the MIDI
//    mapping, the globals) into its own audio-side copies, and releases the
//    guard. When the guard is taken, it plays on from its previous copies (an
//    edit then sounds a block later).
//  * The audio thread never writes the state from a MIDI callback directly: a
//    program change, a tuning dump or a single-note change goes into a fixed
//    queue, applied in arrival order whenever the audio thread holds the guard,
//    so the newest message always wins. One hold applies at most one write that
//    pushes an undo snapshot (a program change or a bulk dump), so the audio
//    thread holds the guard for at most one copy of the block and the other
//    threads wait microseconds at worst. A message that finds the queue full is
//    dropped and announced to nobody; a program change always finds room (it
//    replaces a queued program change at the end of a full queue).
//  * A host parameter never waits either: it writes its byte under the guard
//    when the guard is free, and otherwise leaves the value in a per-parameter
//    slot that the next holder of the guard - the audio thread at its next
//    engine block, a state restore, the editor's StateAccess - writes first.
//  * A state restore parses without the guard into a description of what the
//    document sets and then writes exactly that under the guard. While it
//    parses, the audio thread's queued writes and the host parameter writes
//    wait, so they land after the restore instead of being undone by it.
//  * Because every reader copies whole records under the guard, no reader ever
//    sees a half-written patch, tuning or snapshot.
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

// The tuning a patch selects: its tuning byte (image byte 6) 1..8 names user
// slot n - 1, 0 the slot "globalTuningIndex" names, anything else the built-in table.
constexpr uint64_t orvaneTuningSlotOf(uint8_t tuningByte, uint64_t globalTuningIndex) noexcept
{
    if (tuningByte >= 1 && tuningByte <= ORVANE_USER_TUNINGS)
        return tuningByte - 1u;
    if (tuningByte == 0 && globalTuningIndex < ORVANE_USER_TUNINGS)
        return globalTuningIndex;
    return ORVANE_BUILT_IN_TUNING;
}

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

// The undo history: 128 snapshots of the whole state block, empty when made.
// The snapshots (25 MB) live in anonymous pages of their own, which the
// kernel supplies zeroed on first touch: a new processor writes none of them,
// where zeroing them in place faulted in every page before the window could
// open. Mapped and unmapped with its owner, on the thread that makes and
// deletes it; pushes and steps only copy, so the audio thread never allocates.
struct OrvaneUndoRing
{
    OrvaneUndoRing();
    ~OrvaneUndoRing();
    OrvaneUndoRing(const OrvaneUndoRing&) = delete;
    OrvaneUndoRing& operator=(const OrvaneUndoRing&) = delete;

    OrvaneStateBlock* const snapshots; // ORVANE_UNDO_SNAPSHOTS blocks
    uint64_t position = 0;             // steps that can be undone, 0..127
    uint64_t top = 0;                  // position after the latest push
    int64_t start = 0;                 // ring index of the oldest snapshot
};

// Copies the live block into the ring (dropping the oldest snapshot when 127
// steps are already stored) and discards the redo history.
void orvaneUndoPush(OrvaneUndoRing& ring, const OrvaneStateBlock& live);

// Forgets every step: nothing to undo or redo, as after construction.
void orvaneUndoClear(OrvaneUndoRing& ring);

// The guard of the state block and the undo ring (see the top of this file).
// Re-entrant: the thread that holds it may take it again (every take is paired
// with one exit). The audio thread only ever uses tryEnter.
class OrvaneStateGuard
{
public:
    // Takes the guard if it is free, or again if this thread holds it; never waits.
    bool tryEnter() noexcept
    {
        const std::thread::id self = std::this_thread::get_id();
        if (owner.load(std::memory_order_relaxed) == self)
        {
            ++depth;
            return true;
        }
        bool expected = false;
        if (!taken.compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        owner.store(self, std::memory_order_relaxed);
        depth = 1;
        return true;
    }

    // Other threads: waits (yielding) until the guard is free, then takes it.
    void enter() noexcept
    {
        while (!tryEnter())
        {
            while (taken.load(std::memory_order_relaxed))
                std::this_thread::yield();
        }
    }

    // Releases one take; the last one frees the guard.
    void exit() noexcept
    {
        if (--depth > 0)
            return;
        owner.store(std::thread::id(), std::memory_order_relaxed);
        taken.store(false, std::memory_order_release);
    }

    // Whether the calling thread holds the guard.
    bool isHeldByThisThread() const noexcept
    {
        return owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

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
    static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the audio thread takes no lock");
    std::atomic<bool> taken { false };
    std::atomic<std::thread::id> owner {};
    int depth = 0; // takes by the owner; touched only by the thread that holds the guard
};
