// Oscillator interface: the abstract root every oscillator kind derives from,
// its per-block render context, the shared pitch computation and the factory.
//
// A new kind provides:
// - its class, derived from synth_dsp_osc, in a file of its own (or of its small
//   family) in engine/oscillators/, or in the folder of the family it belongs to
//   (quorin/: the fixed-point macro-oscillators on the Quorin frame; physical/:
//   the wind kernel, the reed, brass and Ventaro models, the exciters, the free
//   reed, the bagpipe and the overdrive guitar); it must fit SYNTH_DSP_OSC_STORAGE_SIZE
//   (checked at compile time by the factory's placement helper) and keep any larger
//   state in the SYNTH_DSP_OSC_WORK_SIZE bytes of work memory it is handed;
// - its catalogue rows and cost function: its row in METAPATCH_OSC_FOR_EACH_KIND
//   (engine/catalogue/catalogue_osc.h, with its constant cost), its parameters in
//   the family's engine/catalogue/catalogue_osc_*.cpp, and a cost function in
//   engine/catalogue/catalogue_cost.h when its cost depends on its slot bytes;
// - a line in the factory, engine/oscillators/osc_factory.cpp;
// - its tables beside its code (<kind>_tables.cpp) when they are written out or
//   computed at compile time; a table made by a program goes to its folder's
//   data/ subfolder, written by a generator in tools/ (fixed seeds) whose output a
//   test compares with the committed file;
// - its tests in tests/engine/oscillators/ (in the subfolder its code sits in),
//   beside the family's bounds sweep (test_osc_bounds.cpp), which takes every kind
//   the factory builds by itself (give the kind a bound of its own there only when
//   it needs one);
// - its golden render, tests/engine/data/kinds/osc_<kind>_<id>.golden
//   (tests/support/kind_harness.h says how to choose its setting and record it);
// - nothing for its benchmark row (bench/bench_kinds.cpp registers every built
//   kind) or for the headless host, which plays every built kind
//   (tools/vst3host/vst3_host_kinds.cpp lists the kinds it must treat differently);
// - where its block waits on its previous sample (a feedback loop), a lane form
//   that runs several voices' objects at once: a template over the lane type of
//   engine/dsp/lanes.h, named in synth_dsp_osc_lane_form (osc_factory.cpp),
//   held to render() bit for bit by a test and by the voice lanes' all-kinds
//   sweep (tests/engine/voice/test_voice_lanes.cpp).
#pragma once

#include "engine/dsp/pitch_follow.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/synth_dsp.h"

#include <cstdint>
#include <new>

// Everything an oscillator sees for one 48-sample block. Built by the voice
// render (or a test rig) for each call; nothing in it survives the call.
struct synth_dsp_osc_context_t
{
    float* output;                 // 48 samples to write
    float* work[4];                // scratch blocks, not kept between blocks
    const float* input_left;       // the voice's audio input of the block
    const float* input_right;
    const float* zero_block;       // 48 zeros
    const uint8_t* params;         // the slot's 20 bytes (a replicant gets its source slot's)
    uint8_t module_number;         // 8, 9 or 10 for slots 1, 2, 3
    const float* value_sources;    // the voice's 47 value sources
    const uint8_t* triggers;       // the voice's 26 trigger flags of the previous block
    const float* pitch_table;      // the voice's 10 pitch-source note numbers
    const synth_dsp_modulation_slots_t* mod_slots;
    // The slot level 0..1. A kind that smooths the level itself writes the
    // smoothed level back here during render; the voice scales the output by
    // the value it finds here after the render.
    mutable float level;
    float bend;                    // normalised bend -1..1
    uint8_t gate;                  // level above 0
    uint8_t note_on;               // gate rose this block
    uint8_t glide_active;          // glide amount was above 0 in the previous block
    const synth_dsp_tuning_table_t* tuning_table; // null from the voice render
    const uint8_t* own_params;     // a replicant's own 20 bytes, else null
    // For a kind that draws a block ahead (synth_dsp_osc_draws_block): the
    // SYNTH_DSP_BLOCK shared random values the voice drew for this call at
    // its turn in the voice order, or null (the kind draws its own); for a
    // kind of synth_dsp_osc_lane_draws, the values it counts.
    const uint32_t* random_block;
    // Set by the voice when nothing reads this block's output: both of the
    // slot's gains rest at 0 on targets of 0 (at the level as given here),
    // and neither a stage lamp nor the listen point takes the block. A kind
    // that leaves its level as given may then skip writing the output, as
    // long as every state it keeps moves exactly as a full render's would.
    uint8_t unheard;
};

// Abstract root of every oscillator kind. Objects are placement-constructed
// into the slot's storage by synth_dsp_osc_create and destroyed in place.
class synth_dsp_osc
{
public:
    virtual ~synth_dsp_osc() = default;

    // Attaches and clears what the kind keeps in the slot's work memory
    // (SYNTH_DSP_OSC_WORK_SIZE bytes). The default keeps nothing there.
    virtual void prepare(void* work) {}

    // Writes 48 samples into ctx->output.
    virtual void render(const synth_dsp_osc_context_t* ctx) = 0;

    // True when the kind shapes its own amplitude, so the slot level must not scale it.
    virtual bool ownsAmplitude() const { return false; }
};

// Pitch bytes of a pitched kind (bytes 1..3: source, semitone, fine).
constexpr int SYNTH_DSP_OSC_PITCH_SOURCE = 1;
constexpr int SYNTH_DSP_OSC_SEMITONE = 2;
constexpr int SYNTH_DSP_OSC_FINE = 3;

// Note number (1..127, fractional) of a pitched kind for this block: the pitch
// source's note, the semitone offset and +-1 semitone of fine tuning, through
// the context's tuning table when it has one. A replicant follows its own
// pitch bytes.
float synth_dsp_osc_note(const synth_dsp_osc_context_t* ctx);

// Phase increment in cycles per sample of a note number 1..127.
inline float synth_dsp_osc_note_increment(float note)
{
    return synth_dsp_pitch_increment(note);
}

// Target phase increment of this block: synth_dsp_osc_note through the pitch tables.
float synth_dsp_osc_target_increment(const synth_dsp_osc_context_t* ctx);

// Constructs the oscillator of `kind` (1..59) in `storage` (SYNTH_DSP_OSC_STORAGE_SIZE
// bytes, SYNTH_DSP_STORAGE_ALIGN-aligned), prepares it on `work` and returns it.
// Any other kind, a kind with no class and the replicant (60) return null and
// leave the storage untouched.
synth_dsp_osc* synth_dsp_osc_create(uint8_t kind, void* storage, void* work);

// Voices whose oscillator slot runs at once in a lane form: up to four in the
// target's 4-lane type, five to eight in its 8-lane type (engine/dsp/lanes.h).
constexpr int SYNTH_DSP_OSC_LANES = 8;

// The lane form of a kind: renders one block of `count` (1..SYNTH_DSP_OSC_LANES)
// objects of the kind, each a different voice's with its own context, as
// render() on each in turn would, to the bit. It draws no shared random value
// but what render() would draw itself where a context has no random_block, in
// voice order.
using synth_dsp_osc_lanes_t = void (*)(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx,
                                       int count);

// The lane form of `kind`, or null when it has none or the target has no
// vector unit (armhf: every kind renders voice by voice). `unit` asks for
// the form on given lane types (synth_dsp_lane_unit; for tests).
synth_dsp_osc_lanes_t synth_dsp_osc_lane_form(uint8_t kind, synth_dsp_lane_unit unit = synth_dsp_lane_unit::best);

// Whether every render() of `kind` draws exactly SYNTH_DSP_BLOCK shared
// random values, in one block draw, and no others: the voice may then draw
// them ahead of the call and hand them over in the context's random_block.
bool synth_dsp_osc_draws_block(uint8_t kind);

// Whether an object of `kind`, once built, draws no shared random value while
// it renders (building one may draw).
bool synth_dsp_osc_draws_nothing(uint8_t kind);

// For a kind with a lane form whose render() draws a number of shared random
// values that the block decides (Quorin VOWL: a block, after one for a random
// consonant; the resonators: their voices' bursts and the strings' jitter), how
// many a render() of `osc` (the slot's object of `kind`) on `ctx` draws, all
// of which the voice may draw ahead at the slot's turn and hand over in the
// context's random_block (at most SYNTH_DSP_OSC_DRAWS_MAX); 0 for every other
// kind.
int synth_dsp_osc_lane_draws(uint8_t kind, const synth_dsp_osc* osc, const synth_dsp_osc_context_t* ctx);
// Whether `kind` is one synth_dsp_osc_lane_draws counts the draws of.
bool synth_dsp_osc_draws_counted(uint8_t kind);
// Three strings, each a block of burst and a block of jitter.
constexpr int SYNTH_DSP_OSC_DRAWS_MAX = 6 * SYNTH_DSP_BLOCK;

// Runs the object's destructor; the storage stays with the slot.
inline void synth_dsp_osc_destroy(synth_dsp_osc* osc)
{
    if (osc != nullptr)
        osc->~synth_dsp_osc();
}

// Placement helper for the factory: value-initialises T (members without an
// initialiser start at zero) and prepares it.
template <class T>
synth_dsp_osc* synth_dsp_osc_place(void* storage, void* work)
{
    SYNTH_DSP_ASSERT_OSC_FITS(T);
    T* osc = ::new (storage) T();
    osc->prepare(work);
    return osc;
}
