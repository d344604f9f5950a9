// Effect interface: the abstract root every effect kind derives from, its
// per-block context and the factory.
//
// A new kind provides:
// - its class, derived from synth_dsp_fx, in a file of its own (or of its small
//   family) in engine/effects/ (a kernel other families run too goes to engine/dsp/);
//   it must fit SYNTH_DSP_FX_STORAGE_SIZE (checked at compile time by the factory's
//   placement helper) and keep any larger state in the SYNTH_DSP_FX_WORK_SIZE bytes
//   of work memory it is handed;
// - its catalogue rows and cost function: its row in METAPATCH_FX_KINDS
//   (engine/catalogue/catalogue_fx.h, with its constant cost), its parameters in
//   the family's engine/catalogue/catalogue_fx_*.cpp, and a cost function in
//   engine/catalogue/catalogue_cost.h when its cost depends on its slot bytes;
// - a line in the factory, engine/effects/fx_factory.cpp;
// - its tables beside its code (<kind>_tables.cpp) when they are written out or
//   computed at compile time; a table made by a program goes to engine/effects/data/,
//   written by a generator in tools/ (fixed seeds) whose output a test compares
//   with the committed file;
// - its tests in tests/engine/effects/, beside the family's bounds sweep
//   (test_fx_bounds.cpp), which takes every kind the factory builds by itself
//   (give the kind a bound of its own there only when it needs one);
// - its golden render, tests/engine/data/kinds/fx_<kind>_<id>.golden
//   (tests/support/kind_harness.h says how to choose its setting and record it);
// - nothing for its benchmark row (bench/bench_kinds.cpp registers every built
//   kind) or for the headless host, which plays every built kind
//   on a sawtooth (tools/vst3host/vst3_host_kinds.cpp lists the kinds it must treat
//   differently);
// - where its block waits on its previous sample (a feedback filter), a lane form
//   that runs several voices' objects at once: a template over the lane type of
//   engine/dsp/lanes.h, named in synth_dsp_fx_lane_form (fx_factory.cpp); it
//   draws no shared random values but a kind's block draw
//   (synth_dsp_fx_draws_block) where a context hands none over, each voice's
//   in voice order before any other, or those synth_dsp_fx_may_draw says it
//   may draw, and tests/engine/effects/test_fx_lanes.cpp holds it to process()
//   bit for bit.
#pragma once

#include "engine/dsp/lanes.h"
#include "engine/dsp/synth_dsp.h"

#include <cstdint>
#include <new>

// Everything an effect sees for one 48-sample block. The effect processes the
// Main bus, the Aux bus or both in place, as its own byte 1 selects.
struct synth_dsp_fx_context_t
{
    float* main_bus;               // 48 samples, processed in place
    float* aux_bus;
    float* work[4];                // scratch; work[1] holds the audio-input sum for the first effect
    const float* zero_block;       // 48 zeros
    const float* input_left;       // the voice's audio input of the block
    const float* input_right;
    const uint8_t* params;         // the slot's 20 bytes
    uint8_t module_number;         // 11..15 for slots 1..5
    const float* value_sources;    // the voice's 47 value sources
    const uint8_t* triggers;       // the voice's 26 trigger flags of the previous block
    uint8_t* gates;                // the voice's 11 gate flags
    const float* pitch_table;      // the voice's 10 pitch-source note numbers
    const float* expression_levels; // 0, patch expression, oscillator 1-3 expressions
    const synth_dsp_modulation_slots_t* mod_slots;
    const synth_dsp_tuning_table_t* tuning_table; // null from the voice render
    float key_follow_reference;    // 0.375
    uint32_t clock_ticks;          // clock ticks since the clock base, 24 per quarter note
    float clock_tick_ms;           // length of a clock tick in ms while the tempo is known; 0 under MIDI clock
    // For a kind that draws a block ahead (synth_dsp_fx_draws_block): the
    // synth_dsp_fx_block_draws shared random values the voice drew for this
    // call at its turn in the voice order (for a kind that counts its draws,
    // synth_dsp_fx_draws_ahead of them), or null (the kind draws its own).
    const uint32_t* random_block;
    // For a slot run in a chain form (synth_dsp_fx_chain_form) before the
    // chain's last slot: null, or a block that receives the slot's bus as the
    // slot leaves it. Nothing else reads it.
    float* tap;
};

constexpr float SYNTH_DSP_KEY_FOLLOW_REFERENCE = 0.375f;

// The bus processed by a kind whose byte 1 has the value type `bus`: 0 the
// Main bus, any other value the Aux bus; and the other bus.
inline float* synth_dsp_fx_bus(const synth_dsp_fx_context_t* ctx)
{
    return ctx->params[1] == 0 ? ctx->main_bus : ctx->aux_bus;
}

inline float* synth_dsp_fx_other_bus(const synth_dsp_fx_context_t* ctx)
{
    return ctx->params[1] == 0 ? ctx->aux_bus : ctx->main_bus;
}

// Abstract root of every effect kind, placement-constructed by synth_dsp_fx_create.
class synth_dsp_fx
{
public:
    virtual ~synth_dsp_fx() = default;

    // Attaches and clears what the kind keeps in the slot's work memory
    // (SYNTH_DSP_FX_WORK_SIZE bytes). The default keeps nothing there.
    virtual void init(void* work) {}

    // Processes one block in place.
    virtual void process(const synth_dsp_fx_context_t* ctx) = 0;
};

// Constructs the effect of `kind` (1..35) in `storage` (SYNTH_DSP_FX_STORAGE_SIZE bytes,
// SYNTH_DSP_STORAGE_ALIGN-aligned), initialises it on `work` and returns it. Any other
// kind, or a kind with no class, returns null and leaves the storage untouched; the
// slot then passes both buses through.
synth_dsp_fx* synth_dsp_fx_create(uint8_t kind, void* storage, void* work);

// How the voice runs an effect: both buses are sanitised first (see
// synth_dsp_sanitize_block), so no kind has to guard against NaN or absurd
// levels arriving on them.
inline void synth_dsp_fx_process(synth_dsp_fx* fx, const synth_dsp_fx_context_t* ctx)
{
    synth_dsp_sanitize_block(ctx->main_bus);
    synth_dsp_sanitize_block(ctx->aux_bus);
    fx->process(ctx);
}

// Voices whose effect slot runs at once in a lane form: up to four in the
// target's 4-lane type, five to eight in its 8-lane type (engine/dsp/lanes.h).
constexpr int SYNTH_DSP_FX_LANES = 8;

// The lane form of a kind: processes one block of `count` (1..SYNTH_DSP_FX_LANES)
// objects of the kind, each a different voice's with its own context, as
// process() on each in turn would, to the bit. The voice sanitises every
// context's buses first, as for process().
using synth_dsp_fx_lanes_t = void (*)(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

// The lane form of `kind`, or null when it has none or the target has no
// vector unit (armhf: every kind runs voice by voice). `unit` asks for the
// form on given lane types (synth_dsp_lane_unit: the scalar form a target
// without a vector unit would build, the baseline or AVX2 form; for tests).
synth_dsp_fx_lanes_t synth_dsp_fx_lane_form(uint8_t kind, synth_dsp_lane_unit unit = synth_dsp_lane_unit::best);

// The chain form of `length` (2..SYNTH_DSP_FX_SLOTS) consecutive slots of
// `kind`, or null when it has none: processes one block of every slot for
// `count` voices, as the voice's sanitising of both buses before each slot and
// process() on each slot in turn would, to the bit, but with the slots'
// per-sample chains overlapping. fx and ctx hold slot j's object and context
// of voice k at j * SYNTH_DSP_FX_LANES + k; each voice's slots process one bus
// (byte 1 alike), and the voice sanitises both buses before the first slot.
// `unit` as for synth_dsp_fx_lane_form; a count of 1 runs too.
synth_dsp_fx_lanes_t synth_dsp_fx_chain_form(uint8_t kind, int length,
                                             synth_dsp_lane_unit unit = synth_dsp_lane_unit::best);

// Whether process() (and the lane form) of `kind` writes only the bus its
// byte 1 selects (synth_dsp_fx_bus) and leaves the other bus as it found it:
// the voice then need not sanitise that bus again before the next slot.
// Inline: the voice asks after every effect slot.
inline bool synth_dsp_fx_keeps_other_bus(uint8_t kind)
{
    // The formant filter, the VCA, the cross-fader (it reads the other bus),
    // the bitcrusher and the two mono delays.
    return kind == 4 || kind == 10 || kind == 15 || kind == 20 || kind == 30 || kind == 31;
}

// Whether process() of `kind` leaves the bus it writes within what
// synth_dsp_sanitize_block lets through when it found it so: it scales each
// sample by a gain within 0..1, and a product with such a gain is never
// larger in magnitude nor NaN. Sanitising that bus before the next slot would
// change no bit of it.
inline bool synth_dsp_fx_keeps_bus_in_range(uint8_t kind)
{
    // The VCA: its smoothed gain moves between targets within 0..1 (the
    // level byte's unit value, clamped even from a NaN mapping) and starts at 0.
    return kind == 10;
}

// Whether `kind` may draw from the shared random table while it processes a
// block (building one may draw besides: the LFO-swept kinds do).
inline bool synth_dsp_fx_draws_random(uint8_t kind)
{
    // The two resonators' noise bursts, the snare's noise, the granular processor's grain draws.
    return kind == 1 || kind == 2 || kind == 3 || kind == 35;
}

// Whether the object `fx` of `kind` may draw shared random values while it
// processes the next block with slot bytes `params`, by process() or in its
// lane form (which draws them in the order of its objects): where its
// state and bytes tell, the string resonator's jitter; the modal
// resonator effect, which is never struck, draws nothing; any other kind as
// synth_dsp_fx_draws_random says.
bool synth_dsp_fx_may_draw(uint8_t kind, const synth_dsp_fx* fx, const uint8_t* params);

// Whether every process() of `kind` draws exactly synth_dsp_fx_block_draws
// shared random values, in one block draw, and no others: the voice may then
// draw them ahead of the call and hand them over in the context's random_block.
bool synth_dsp_fx_draws_block(uint8_t kind);

// How many values that block draw takes (0 for a kind that draws none so):
// SYNTH_DSP_BLOCK, or three a sample for the snare drum.
uint32_t synth_dsp_fx_block_draws(uint8_t kind);
constexpr uint32_t SYNTH_DSP_FX_BLOCK_DRAWS_MAX = 3 * SYNTH_DSP_BLOCK;

// Whether each process() of `kind` draws only a run of shared random values
// whose length its object tells before the call (synth_dsp_fx_draws_ahead):
// the voice may then draw them ahead and hand them over in the context's
// random_block, as for a block draw.
bool synth_dsp_fx_counts_draws(uint8_t kind);

// For such a kind: how many values the next process() of `fx` with the
// context `ctx` (its buses aside) draws, at most SYNTH_DSP_FX_BLOCK_DRAWS_MAX.
uint32_t synth_dsp_fx_draws_ahead(uint8_t kind, const synth_dsp_fx* fx, const synth_dsp_fx_context_t* ctx);

inline void synth_dsp_fx_destroy(synth_dsp_fx* fx)
{
    if (fx != nullptr)
        fx->~synth_dsp_fx();
}

// Placement helper for the factory: value-initialises T and runs its init.
template <class T>
synth_dsp_fx* synth_dsp_fx_place(void* storage, void* work)
{
    SYNTH_DSP_ASSERT_FX_FITS(T);
    T* fx = ::new (storage) T();
    fx->init(work);
    return fx;
}
