/*
 * Maps modulator kind numbers to their classes. synth_dsp_mod_create placement-constructs the
 * class of kind 1..47 in the slot's storage and runs its init on the work memory. The other
 * functions answer per-kind questions the voice render asks before processing: whether a slot may
 * draw from the shared random table, how many values it draws in its next block, and which lane
 * form, if any, runs several voices of a kind together. The draw queries are keyed on the kind and
 * the slot bytes, and the count query also on the object that create built.
 */
#include "engine/modulators/mod.h"

// Kind headers: one include per family, next to its factory cases below.
#include "engine/modulators/chaos.h"
#include "engine/modulators/constrain.h"
#include "engine/modulators/envelope.h"
#include "engine/modulators/followers.h"
#include "engine/modulators/lfo.h"
#include "engine/modulators/logic.h"
#include "engine/modulators/physics.h"
#include "engine/modulators/react.h"
#include "engine/modulators/sequencer.h"
#include "engine/modulators/shape.h"

synth_dsp_mod* synth_dsp_mod_create(uint8_t kind, void* storage, void* work)
{
    // A null storage returns before the kind is looked at. A null work still builds the object,
    // and its init decides what to do with it; the gate and trigger delays then keep no ring and
    // never touch their channel.
    if (storage == nullptr)
        return nullptr;
    switch (kind)
    {
    // One line per kind, in kind order:
    case 1: return synth_dsp_mod_place<synth_dsp_mod_lfo_simple>(storage, work);
    // Kinds 2..4 are the LFOs whose byte 3 selects the shape, which the draw queries below test.
    case 2: return synth_dsp_mod_place<synth_dsp_mod_lfo>(storage, work);
    case 3: return synth_dsp_mod_place<synth_dsp_mod_slow_lfo>(storage, work);
    case 4: return synth_dsp_mod_place<synth_dsp_mod_lfo_sync>(storage, work);
    case 5: return synth_dsp_mod_place<synth_dsp_mod_env_simple>(storage, work);
    case 6: return synth_dsp_mod_place<synth_dsp_mod_env>(storage, work);
    case 7: return synth_dsp_mod_place<synth_dsp_mod_slow_env>(storage, work);
    case 8: return synth_dsp_mod_place<synth_dsp_mod_sequencer>(storage, work);
    case 9: return synth_dsp_mod_place<synth_dsp_mod_euclidean_sequencer>(storage, work);
    case 10: return synth_dsp_mod_place<synth_dsp_mod_hexadecimal_sequencer>(storage, work);
    // Kinds 11..13 are the only ones with a lane form.
    case 11: return synth_dsp_mod_place<synth_dsp_mod_envelope_follower>(storage, work);
    case 12: return synth_dsp_mod_place<synth_dsp_mod_timbre_follower>(storage, work);
    case 13: return synth_dsp_mod_place<synth_dsp_mod_drum_trigger>(storage, work);
    case 14: return synth_dsp_mod_place<synth_dsp_mod_xform>(storage, work);
    case 15: return synth_dsp_mod_place<synth_dsp_mod_curve>(storage, work);
    case 16: return synth_dsp_mod_place<synth_dsp_mod_quantize>(storage, work);
    case 17: return synth_dsp_mod_place<synth_dsp_mod_polarize>(storage, work);
    case 18: return synth_dsp_mod_place<synth_dsp_mod_smooth>(storage, work);
    case 19: return synth_dsp_mod_place<synth_dsp_mod_accumulate>(storage, work);
    case 20: return synth_dsp_mod_place<synth_dsp_mod_lut16>(storage, work);
    case 21: return synth_dsp_mod_place<synth_dsp_mod_bouncing_ball>(storage, work);
    case 22: return synth_dsp_mod_place<synth_dsp_mod_bouncing_balls>(storage, work);
    case 23: return synth_dsp_mod_place<synth_dsp_mod_spring_damper>(storage, work);
    case 24: return synth_dsp_mod_place<synth_dsp_mod_logistic_map>(storage, work);
    case 25: return synth_dsp_mod_place<synth_dsp_mod_tent_map>(storage, work);
    case 26: return synth_dsp_mod_place<synth_dsp_mod_circle_map>(storage, work);
    case 27: return synth_dsp_mod_place<synth_dsp_mod_chaotic_map>(storage, work);
    case 28: return synth_dsp_mod_place<synth_dsp_mod_cellular_automaton>(storage, work);
    // Kinds 29..33 are the logic kinds of logic.h.
    case 29: return synth_dsp_mod_place<synth_dsp_mod_gate_combinator>(storage, work);
    case 30: return synth_dsp_mod_place<synth_dsp_mod_trigger_combinator>(storage, work);
    case 31: return synth_dsp_mod_place<synth_dsp_mod_gate2trig>(storage, work);
    case 32: return synth_dsp_mod_place<synth_dsp_mod_gate_delay>(storage, work);
    case 33: return synth_dsp_mod_place<synth_dsp_mod_trigger_delay>(storage, work);
    case 34: return synth_dsp_mod_place<synth_dsp_mod_impulse>(storage, work);
    case 35: return synth_dsp_mod_place<synth_dsp_mod_count>(storage, work);
    case 36: return synth_dsp_mod_place<synth_dsp_mod_time>(storage, work);
    case 37: return synth_dsp_mod_place<synth_dsp_mod_delay>(storage, work);
    case 38: return synth_dsp_mod_place<synth_dsp_mod_latch>(storage, work);
    case 39: return synth_dsp_mod_place<synth_dsp_mod_min>(storage, work);
    case 40: return synth_dsp_mod_place<synth_dsp_mod_max>(storage, work);
    case 41: return synth_dsp_mod_place<synth_dsp_mod_compare>(storage, work);
    case 42: return synth_dsp_mod_place<synth_dsp_mod_clamp>(storage, work);
    case 43: return synth_dsp_mod_place<synth_dsp_mod_wrap>(storage, work);
    case 44: return synth_dsp_mod_place<synth_dsp_mod_fold>(storage, work);
    case 45: return synth_dsp_mod_place<synth_dsp_mod_lerp>(storage, work);
    case 46: return synth_dsp_mod_place<synth_dsp_mod_morph>(storage, work);
    case 47: return synth_dsp_mod_place<synth_dsp_mod_calculate>(storage, work);
    // Kind 0 and kinds 48..255 build nothing: the storage stays as it was and the slot outputs 0.
    default:
        return nullptr;
    }
}

namespace
{

// The LFOs with a shape byte (3): a new noise value at each wrap of the noise shape.
inline bool lfo_draws_noise(uint8_t kind, const uint8_t* bytes)
{
    // The kind test comes first, so bytes[3] is read only for kinds 2..4, and kind 1 never counts
    // as drawing.
    return kind >= 2 && kind <= 4 && bytes[3] == SYNTH_DSP_LFO_NOISE;
}

} // namespace

bool synth_dsp_mod_draws_random(uint8_t kind, const uint8_t* bytes)
{
    return lfo_draws_noise(kind, bytes);
}

int synth_dsp_mod_block_draws(uint8_t kind, const synth_dsp_mod* mod, const uint8_t* bytes,
                              const synth_dsp_modulation_slots_t* slots, const int8_t* triggers)
{
    // Kinds that cannot draw return 0 without reading mod.
    if (!lfo_draws_noise(kind, bytes))
        return 0;
    switch (kind)
    {
    // mod must be the object synth_dsp_mod_create built for this kind, because the cast takes that
    // for granted. The object counts its own draws from the bytes, the slots and the trigger
    // preview.
    case 2: return static_cast<const synth_dsp_mod_lfo*>(mod)->noise_draws(bytes, slots, triggers);
    case 3: return static_cast<const synth_dsp_mod_slow_lfo*>(mod)->noise_draws(bytes, slots, triggers);
    // Kind 4 on its noise shape returns -1, because its count is not known before the block.
    default: return -1;
    }
}

synth_dsp_mod_lanes_t synth_dsp_mod_lane_form(uint8_t kind, synth_dsp_lane_unit unit)
{
    // Groups of five to eight in 256-bit operations where the processor has AVX2.
    constexpr synth_dsp_lane_width wide_avx2 = synth_dsp_lane_width::wide_avx2;
    // Every other kind returns null, and its voices run process() one by one. For these three
    // kinds, what comes back for unit is up to synth_dsp_lane_form_of.
    switch (kind)
    {
    case 11: return synth_dsp_lane_form_of<synth_dsp_mod_lanes_t, synth_dsp_mod_envelope_follower, wide_avx2>(unit);
    case 12: return synth_dsp_lane_form_of<synth_dsp_mod_lanes_t, synth_dsp_mod_timbre_follower, wide_avx2>(unit);
    case 13: return synth_dsp_lane_form_of<synth_dsp_mod_lanes_t, synth_dsp_mod_drum_trigger, wide_avx2>(unit);
    default: return nullptr;
    }
}
