// Modulator interface: the abstract root every modulator kind derives from,
// its per-block context and the factory.
//
// A new kind provides:
// - its class, derived from synth_dsp_mod, in a file of its own (or of its small
//   family) in engine/modulators/; it must fit SYNTH_DSP_MOD_STORAGE_SIZE (checked at compile
//   time by the factory's placement helper) and keep any larger state in the
//   SYNTH_DSP_MOD_WORK_SIZE bytes of work memory it is handed;
// - its catalogue rows and cost function: its row in METAPATCH_MOD_KINDS
//   (engine/catalogue/catalogue_mod.h) with its cost, and its parameters in the
//   family's engine/catalogue/catalogue_mod_*.cpp (every modulator's cost is a
//   constant; a cost depending on its slot bytes would take a cost function in
//   engine/catalogue/catalogue_cost.h);
// - a line in the factory, engine/modulators/mod_factory.cpp;
// - its tables beside its code (<kind>_tables.cpp) when they are written out or
//   computed at compile time; a table made by a program goes to
//   engine/modulators/data/, written by a generator in tools/ (fixed seeds) whose
//   output a test compares with the committed file;
// - its tests in tests/engine/modulators/, beside the family's bounds sweep
//   (test_mod_bounds.cpp), which takes every kind the factory builds by itself
//   (give the kind a bound of its own there only when it needs one);
// - its golden render, tests/engine/data/kinds/mod_<kind>_<id>.golden
//   (tests/support/kind_harness.h says how to choose its setting and record it);
// - nothing for its benchmark row (bench/bench_kinds.cpp registers every built
//   kind);
// - where its block waits on its previous sample (a follower's filters), a lane
//   form that runs several voices' objects at once: a template over the lane type
//   of engine/dsp/lanes.h, named in synth_dsp_mod_lane_form (mod_factory.cpp); it
//   must not draw shared random values, and tests/engine/modulators/test_mod_lanes.cpp
//   holds it to what process() gives voice by voice.
#pragma once

#include "engine/dsp/lanes.h"
#include "engine/dsp/synth_dsp.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

// Trigger and gate entries a modulator drives.
constexpr int SYNTH_DSP_TRIGGER_OUTPUT_BASE = 19; // trigger output n (1..6) sets triggers[19 + n]
constexpr int SYNTH_DSP_GATE_OUTPUT_BASE = 6;     // gate output n (1..4) drives gates[6 + n]
constexpr int SYNTH_DSP_MOD_OUTPUT_SOURCE = 12;   // slot i's output is value source 12 + i

// Everything a modulator sees for one block; `process` writes `output`.
struct synth_dsp_mod_context_t
{
    // The block's output value, written by process (and by a lane form, which
    // is handed its voices' contexts as const).
    mutable float output;
    const uint8_t* params;         // the slot's 20 bytes
    uint8_t module_number;         // 16..31 for slots 1..16
    const float* zero_block;       // 48 zeros
    const float* input_left;       // the voice's audio input of the block
    const float* input_right;
    const float* main_bus;         // the voice's buses of this block, after the effects and levels
    const float* aux_bus;
    const float* value_sources;    // the voice's 47 value sources as this block has set them so far
    uint8_t* triggers;             // the voice's 26 trigger flags of this block
    uint8_t* gates;                // the voice's 11 gate flags
    const float* pitch_table;      // the voice's 10 pitch-source note numbers of this block
    const synth_dsp_modulation_slots_t* mod_slots;
    uint32_t clock_ticks;          // clock ticks since the clock base, 24 per quarter note
    // The shared random value the slot's kind takes in this block, drawn ahead
    // at the voice's turn (synth_dsp_mod_block_draws), or null: it draws its own.
    const uint32_t* drawn = nullptr;
    // The voice's values drawn ahead, entry i for slot i, or null (the voice
    // render sets `drawn` from it for each slot).
    const uint32_t* drawn_ahead = nullptr;
};

// Abstract root of every modulator kind, placement-constructed by synth_dsp_mod_create.
class synth_dsp_mod
{
public:
    virtual ~synth_dsp_mod() = default;

    // Attaches and clears what the kind keeps in the slot's work memory
    // (SYNTH_DSP_MOD_WORK_SIZE bytes). The default keeps nothing there.
    virtual void init(void* work) {}

    // Computes the block's value into ctx->output.
    virtual void process(synth_dsp_mod_context_t* ctx) = 0;
};

// Whether trigger source `source` (1..25) fired this block.
inline bool synth_dsp_mod_trigger_on(const synth_dsp_mod_context_t* ctx, uint8_t source)
{
    return source >= 1 && source < SYNTH_DSP_TRIGGER_SOURCES && ctx->triggers != nullptr &&
           ctx->triggers[source] != 0;
}

// Fires trigger output `output` (1..6, the `trigger_output` type); 0 is "None".
inline void synth_dsp_mod_fire_trigger(const synth_dsp_mod_context_t* ctx, uint8_t output)
{
    if (output >= 1 && output <= 6 && ctx->triggers != nullptr)
        ctx->triggers[SYNTH_DSP_TRIGGER_OUTPUT_BASE + output] = 1;
}

// The trigger entry of trigger output `output` (1..6), or null for any other byte.
inline uint8_t* synth_dsp_mod_trigger_channel(synth_dsp_mod_context_t* ctx, uint8_t output)
{
    return output >= 1 && output <= 6 && ctx->triggers != nullptr ? &ctx->triggers[SYNTH_DSP_TRIGGER_OUTPUT_BASE + output]
                                                                   : nullptr;
}

// Whether gate source `source` (0..10, the `gate_source` type) is open this block.
inline bool synth_dsp_mod_gate_on(const synth_dsp_mod_context_t* ctx, uint8_t source)
{
    return source < SYNTH_DSP_GATE_SOURCES && ctx->gates != nullptr && ctx->gates[source] != 0;
}

// The gate entry of gate output `output` (1..4, the `gate_output` type: GATE1..GATE4),
// or null for any other byte.
inline uint8_t* synth_dsp_mod_gate_channel(synth_dsp_mod_context_t* ctx, uint8_t output)
{
    return output >= 1 && output <= 4 && ctx->gates != nullptr ? &ctx->gates[SYNTH_DSP_GATE_OUTPUT_BASE + output]
                                                               : nullptr;
}

// Value source `source` (0..46, the `value_source` type); any other byte reads 0.
// Modulator outputs feed each other through the sources (a slot even reads its
// own previous output), so a source is taken as a signal from outside: NaN
// reads 0 and a magnitude beyond SYNTH_DSP_SIGNAL_LIMIT is held there, and no
// loop of slots can run a value up to infinity.
inline float synth_dsp_mod_source(const synth_dsp_mod_context_t* ctx, uint8_t source)
{
    if (source >= SYNTH_DSP_VALUE_SOURCES || ctx->value_sources == nullptr)
        return 0.0f;
    // synth_dsp_sanitize, its upper bound taken by a minimum: x is no NaN there.
    const float x = ctx->value_sources[source];
    return x >= -SYNTH_DSP_SIGNAL_LIMIT ? std::min(x, SYNTH_DSP_SIGNAL_LIMIT)
                                        : (x < -SYNTH_DSP_SIGNAL_LIMIT ? -SYNTH_DSP_SIGNAL_LIMIT : 0.0f);
}

// A byte's value over 127 (synth_dsp_param_value(byte, slots) / 127): a table
// read for a plain byte.
struct synth_dsp_mod_over_127_t
{
    float value[128];
};

constexpr synth_dsp_mod_over_127_t synth_dsp_mod_make_over_127()
{
    synth_dsp_mod_over_127_t t{};
    for (int b = 0; b < 128; ++b)
        t.value[b] = float(b) / 127.0f;
    return t;
}

inline constexpr synth_dsp_mod_over_127_t synth_dsp_mod_over_127_table = synth_dsp_mod_make_over_127();

inline float synth_dsp_mod_param_over_127(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    return byte < 128 ? synth_dsp_mod_over_127_table.value[byte] : synth_dsp_param_value(byte, slots) / 127.0f;
}

// A per-slot decode cache's key: the slot bytes `first`..`first` + 7 that `mask`
// keeps (0xFF in the byte of each byte decoded; synth_dsp_mod_key_mask builds it).
// A byte of 128 or more takes its value from a modulation slot, which may
// change from block to block: such a key is SYNTH_DSP_MOD_NO_KEY, which no call
// matches, so what it decodes is decoded again on every call.
constexpr uint64_t SYNTH_DSP_MOD_NO_KEY = ~uint64_t(0);

constexpr uint64_t synth_dsp_mod_key_mask(int first, std::initializer_list<int> bytes)
{
    uint64_t mask = 0;
    for (const int b : bytes)
        mask |= uint64_t(0xFF) << (8 * (b - first));
    return mask;
}

inline uint64_t synth_dsp_mod_key(const uint8_t* params, int first, uint64_t mask)
{
    uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(&word, params + first, 8); // byte i at bits 8i already
    else
    {
        uint8_t b[8];
        std::memcpy(b, params + first, 8);
        for (int i = 0; i < 8; ++i)
            word |= uint64_t(b[i]) << (8 * i);
    }
    word &= mask;
    return (word & 0x8080808080808080ull) != 0 ? SYNTH_DSP_MOD_NO_KEY : word;
}

// Whether the bytes under the key (synth_dsp_mod_key's arguments) must be
// decoded: they differ from those `decoded` holds the key of, or read
// modulation slots. `decoded` then takes their key.
inline bool synth_dsp_mod_decode_due(const uint8_t* params, int first, uint64_t mask, uint64_t* decoded)
{
    const uint64_t key = synth_dsp_mod_key(params, first, mask);
    if (key == *decoded && key != SYNTH_DSP_MOD_NO_KEY)
        return false;
    *decoded = key;
    return true;
}

// Voices whose modulator slot runs at once in a lane form: up to four in the
// target's 4-lane type, five to eight in its 8-lane type (engine/dsp/lanes.h).
constexpr int SYNTH_DSP_MOD_LANES = 8;

// The lane form of a kind: processes one block of `count` (1..SYNTH_DSP_MOD_LANES)
// voices' modulators of that kind, mod[k] in the context ctx[k], giving what
// mod[k]->process(ctx[k]) gives each alone, to the bit.
using synth_dsp_mod_lanes_t = void (*)(synth_dsp_mod* const* mod, const synth_dsp_mod_context_t* const* ctx,
                                       int count);

// The lane form of `kind`, or null when it has none or the target has no
// vector unit; `unit` as for synth_dsp_fx_lane_form.
synth_dsp_mod_lanes_t synth_dsp_mod_lane_form(uint8_t kind, synth_dsp_lane_unit unit = synth_dsp_lane_unit::best);

// Constructs the modulator of `kind` (1..47) in `storage` (SYNTH_DSP_MOD_STORAGE_SIZE bytes,
// SYNTH_DSP_STORAGE_ALIGN-aligned), initialises it on `work` and returns it. Any other
// kind, or a kind with no class, returns null and leaves the storage untouched; the
// slot then outputs 0.
synth_dsp_mod* synth_dsp_mod_create(uint8_t kind, void* storage, void* work);

// Whether a modulator of `kind` with the slot bytes `bytes` (as the block's
// mappings leave them) may draw from the shared random table in this block's
// processing: the LFOs on their noise shape.
bool synth_dsp_mod_draws_random(uint8_t kind, const uint8_t* bytes);

// How many shared random values `mod`, built for `kind` with its slot's bytes
// `bytes` (as the block's mappings left them), draws in its next process():
// 0 or 1, or -1 when that is not known before the block. `triggers`: every
// trigger source as the block's modulators will read it, 1 fired, 0 not, -1
// not known (synth_dsp_control_preview).
int synth_dsp_mod_block_draws(uint8_t kind, const synth_dsp_mod* mod, const uint8_t* bytes,
                              const synth_dsp_modulation_slots_t* slots, const int8_t* triggers);

inline void synth_dsp_mod_destroy(synth_dsp_mod* mod)
{
    if (mod != nullptr)
        mod->~synth_dsp_mod();
}

// Placement helper for the factory: value-initialises T and runs its init.
template <class T>
synth_dsp_mod* synth_dsp_mod_place(void* storage, void* work)
{
    SYNTH_DSP_ASSERT_MOD_FITS(T);
    T* mod = ::new (storage) T();
    mod->init(work);
    return mod;
}
