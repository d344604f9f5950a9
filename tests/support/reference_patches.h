// Reference patches shared by the voice benchmarks and the golden renders.
//
// - classic_patch: three classic oscillators, the reverb effect, two envelopes
//   and the voice's reverb.
// - full_patch: the same sound with all 16 modulator slots busy and all 32
//   mappings in use.
#pragma once

#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"
#include "engine/voice/voice.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace reference
{

inline void set_slot(uint8_t* slot, std::initializer_list<uint8_t> bytes)
{
    size_t i = 0;
    for (uint8_t b : bytes)
        slot[i++] = b;
}

inline void classic_patch(metapatch_t* patch)
{
    std::memset(patch, 0, sizeof *patch);
    uint8_t* b = patch->bytes;
    b[0] = 100;                          // volume
    b[32] = 110, b[33] = 90, b[34] = 80; // oscillator Main levels
    b[36] = 127, b[38] = 64;             // Main level, pan
    b[64] = 0, b[65] = 64, b[66] = 40, b[67] = 70, b[68] = 64, b[69] = 50; // voice reverb
    uint8_t* osc = b + METAPATCH_OSC_OFFSET;
    set_slot(osc + 0 * METAPATCH_OSC_BYTES, {37, 1, 64, 64});     // sawtooth
    set_slot(osc + 1 * METAPATCH_OSC_BYTES, {36, 1, 52, 70, 40}); // square an octave down, pulse width 40
    set_slot(osc + 2 * METAPATCH_OSC_BYTES, {34, 1, 76, 64});     // sine an octave up
    uint8_t* fx = b + METAPATCH_FX_OFFSET;
    set_slot(fx + 0 * METAPATCH_FX_BYTES, {34, 0, 127, 50, 90, 64, 60}); // reverb on Main
    uint8_t* mod = b + METAPATCH_MOD_OFFSET;
    set_slot(mod + 0 * METAPATCH_MOD_BYTES, {5, 20, 60, 90, 70});             // envelope
    set_slot(mod + 1 * METAPATCH_MOD_BYTES, {6, 10, 20, 5, 60, 80, 40, 100}); // DAHDSR envelope
}

// The classic patch with every modulator slot filled (envelopes, LFOs,
// sequencers, a lookup table) and 32 mappings from their outputs and the
// controller onto the oscillators, mixers, reverb, effect, modulators and
// other mappings, some smoothed, curved or side-chained.
inline void full_patch(metapatch_t* patch)
{
    metapatch_set_defaults(patch);
    metapatch_t classic;
    classic_patch(&classic);
    for (size_t slot : {METAPATCH_GENERAL_PATCH, METAPATCH_GENERAL_MIX_MAIN, METAPATCH_GENERAL_REVERB})
        std::memcpy(patch->bytes + slot * METAPATCH_GENERAL_BYTES, classic.bytes + slot * METAPATCH_GENERAL_BYTES,
                    METAPATCH_GENERAL_BYTES);
    std::memcpy(patch->bytes + METAPATCH_OSC_OFFSET, classic.bytes + METAPATCH_OSC_OFFSET,
                METAPATCH_MOD_OFFSET - METAPATCH_OSC_OFFSET); // oscillators and the reverb effect
    // Every modulator slot busy, each kind with its defaults.
    const uint8_t mod_kinds[SYNTH_DSP_MOD_SLOTS] = {5, 6, 1, 2, 3, 4, 7, 8, 9, 10, 20, 1, 2, 5, 6, 4};
    for (size_t i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
    {
        uint8_t* slot = patch->bytes + METAPATCH_MOD_OFFSET + i * METAPATCH_MOD_BYTES;
        const metapatch_module_t& kind = metapatch_mod_kinds[mod_kinds[i]];
        slot[0] = mod_kinds[i];
        for (size_t k = 1; k < kind.param_count; ++k)
            slot[kind.params[k].byte_position] = uint8_t(kind.params[k].default_value);
    }
    std::memcpy(patch->bytes + METAPATCH_MOD_OFFSET, classic.bytes + METAPATCH_MOD_OFFSET, 2 * METAPATCH_MOD_BYTES);

    const uint8_t modules[] = {0, 2, 3, 4, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 32, 33};
    const uint8_t controller_sources[] = {METAPATCH_VALUE_SOURCE_EXPRESSION, METAPATCH_VALUE_SOURCE_CTRL1,
                                          METAPATCH_VALUE_SOURCE_PITCH, METAPATCH_VALUE_SOURCE_VELENV,
                                          METAPATCH_VALUE_SOURCE_MACRO1, METAPATCH_VALUE_SOURCE_CONSTANT,
                                          METAPATCH_VALUE_SOURCE_RANDOM, METAPATCH_VALUE_SOURCE_BEND};
    for (size_t k = 0; k < METAPATCH_MAPPING_SLOTS; ++k)
    {
        uint8_t* m = patch->bytes + METAPATCH_MAPPING_OFFSET + k * METAPATCH_MAPPING_BYTES;
        uint8_t module = modules[k % std::size(modules)];
        const metapatch_module_t* kind = metapatch_find_module_kind(patch, module);
        if (kind == nullptr || kind->destination_count == 0)
        {
            module = 0; // the Patch always has destinations
            kind = metapatch_find_module_kind(patch, module);
        }
        const uint8_t count = uint8_t(kind->destination_count);
        const uint8_t source = k < 24 ? uint8_t(12 + k % 16) : controller_sources[k - 24];
        set_slot(m, {source, module, uint8_t((k / 2) % count), uint8_t(70 + k), 0, 127, uint8_t(30 + 2 * k),
                     uint8_t(k % 4 == 0 ? 30 : 0), 100, uint8_t(k % 3 == 0 ? 45 : 0), 80});
    }
}

// A note held on a voice's note record (one whose lists are the engine's):
// velocity 0.8, expression 0.7.
inline void hold_note(synth_dsp_voice_note_t& n, uint8_t note)
{
    n.note = note;
    n.velocity = 0.8f;
    n.expression = 0.7f;
    n.held_notes[0] = note;
    n.held_velocities[0] = 100;
    n.held_count = 1;
    n.note_on_time = 0;
}

// A module kind in a slot, every parameter at its catalogue default.
inline void place(uint8_t* slot, const metapatch_module_t& k, uint8_t number)
{
    for (size_t p = 1; p < k.param_count; ++p)
        slot[k.params[p].byte_position] = uint8_t(k.params[p].default_value);
    slot[0] = number;
}

// Whether an oscillator kind plays at the pitch of its pitch bytes.
inline bool kind_is_pitched(const metapatch_module_t& kind)
{
    return kind.param_count > 1 && std::strcmp(kind.params[1].id, "pitch_source") == 0;
}

// A patch that shows one kind: an oscillator kind alone at the played note, or
// an effect kind (0 for none) on a sawtooth on the Main bus; each kind with
// its catalogue defaults.
inline void kind_demo_patch(uint8_t section, uint8_t kind, metapatch_t* patch)
{
    std::memset(patch, 0, sizeof *patch);
    uint8_t* b = patch->bytes;
    uint8_t* osc = b + METAPATCH_OSC_OFFSET;
    const bool oscillator = section == METAPATCH_SECTION_OSC;
    metapatch_set_defaults(patch); // the general slots' defaults; every other slot empty
    if (oscillator)
        place(osc, metapatch_osc_kinds[kind], kind);
    else
    {
        place(osc, metapatch_osc_kinds[37], 37); // a sawtooth under the effect
        if (kind != 0)
            place(b + METAPATCH_FX_OFFSET, metapatch_fx_kinds[kind], kind);
    }
    b[0] = 100;              // volume
    b[32] = 110;             // oscillator 1 into Main
    b[36] = 127, b[38] = 64; // Main level, pan
    if (!oscillator || kind_is_pitched(metapatch_osc_kinds[kind]))
        set_slot(osc + 1, {1, 64, 64}); // at the played note
}

// A plain sawtooth voice: one sawtooth at the played note on the Main bus,
// no effect, no modulator, no mapping, the voice's reverb off. The reference
// row of the patch benchmarks: what a voice costs beyond its framework.
inline void sawtooth_patch(metapatch_t* patch)
{
    kind_demo_patch(METAPATCH_SECTION_OSC, 37, patch);
    patch->bytes[64] = 1; // voice reverb bypassed
}

// The constructed patches of the patch benchmarks: what a user can build
// close to the estimate's limit of 100 %, with the kinds that cost the most
// time per unit of estimate.
namespace costly
{

inline uint8_t* osc_slot(metapatch_t* patch, size_t i) { return patch->bytes + METAPATCH_OSC_OFFSET + i * METAPATCH_OSC_BYTES; }
inline uint8_t* fx_slot(metapatch_t* patch, size_t i) { return patch->bytes + METAPATCH_FX_OFFSET + i * METAPATCH_FX_BYTES; }
inline uint8_t* mod_slot(metapatch_t* patch, size_t i) { return patch->bytes + METAPATCH_MOD_OFFSET + i * METAPATCH_MOD_BYTES; }

// The general slots' defaults, volume 100, the Main bus at full level and
// centred, the voice's reverb on or off.
inline void base(metapatch_t* patch, bool reverb)
{
    std::memset(patch, 0, sizeof *patch);
    metapatch_set_defaults(patch);
    uint8_t* b = patch->bytes;
    b[0] = 100;
    b[36] = 127, b[38] = 64;
    b[64] = reverb ? 0 : 1;
}

// Oscillator slot i: a kind at its defaults, at the played note, into Main.
inline void oscillator(metapatch_t* patch, size_t i, uint8_t kind)
{
    uint8_t* slot = osc_slot(patch, i);
    place(slot, metapatch_osc_kinds[kind], kind);
    if (kind_is_pitched(metapatch_osc_kinds[kind]))
        set_slot(slot + 1, {1, 64, 64});
    patch->bytes[32 + i] = 100;
}

// Effect slot i: a kind at its defaults (on the Main bus).
inline void effect(metapatch_t* patch, size_t i, uint8_t kind)
{
    place(fx_slot(patch, i), metapatch_fx_kinds[kind], kind);
}

// Modulator slot i: a kind at its defaults.
inline void modulator(metapatch_t* patch, size_t i, uint8_t kind)
{
    place(mod_slot(patch, i), metapatch_mod_kinds[kind], kind);
}

// Modulator slot i: a smoother of value source `input`, rising and falling
// over a short time.
inline void smoother(metapatch_t* patch, size_t i, uint8_t input)
{
    modulator(patch, i, 18); // smooth
    uint8_t* slot = mod_slot(patch, i);
    slot[1] = input;
    slot[4] = slot[5] = 20;
}

// Mapping k from a value source to destination `param` (an index into the
// module's destinations) of module `module`, the other bytes at their defaults.
inline void mapping(metapatch_t* patch, size_t k, uint8_t source, uint8_t module, uint8_t param)
{
    uint8_t* m = patch->bytes + METAPATCH_MAPPING_OFFSET + k * METAPATCH_MAPPING_BYTES;
    place(m, metapatch_mapping_kind, source);
    m[1] = module;
    m[2] = param;
    m[3] = 100;
}

// Mapping k: the velocity envelope onto the Patch's expression, the level
// every oscillator follows, so that the voice is silent without a note.
inline void gate(metapatch_t* patch, size_t k)
{
    mapping(patch, k, METAPATCH_VALUE_SOURCE_VELENV, 0, 0);
    patch->bytes[METAPATCH_MAPPING_OFFSET + k * METAPATCH_MAPPING_BYTES + 3] = 127;
}

} // namespace costly

// 99.96 %: two overdrive guitars, five dynamics boosters on Main, a ball
// impact, an xform and fourteen smoothers (a chain from the balls), one
// mapping (the velocity envelope onto the expression), the voice's reverb off.
inline void costly_electrofuse_patch(metapatch_t* patch)
{
    using namespace costly;
    base(patch, false);
    for (size_t i = 0; i < 2; ++i)
        oscillator(patch, i, 28); // electrofuse
    for (size_t i = 0; i < 5; ++i)
        effect(patch, i, 14); // booster
    modulator(patch, 0, 22); // bouncing_balls
    modulator(patch, 1, 14); // xform
    for (size_t i = 2; i < 16; ++i)
        smoother(patch, i, uint8_t(METAPATCH_VALUE_SOURCE_MOD1 + (i == 2 ? 0 : i - 1)));
    gate(patch, 0);
}

// 99.6 %: the same with a Ventaro and a Quorin NOIS for the guitars.
inline void costly_ventaro_patch(metapatch_t* patch)
{
    using namespace costly;
    costly_electrofuse_patch(patch);
    oscillator(patch, 0, 15); // ventaro
    oscillator(patch, 1, 5);  // quorin_nois
}

// 82 %: three Quorin NOIS, five ladder filters on Main, four LFOs and twelve
// smoothers of them, twenty mappings (the velocity envelope onto the
// expression, the smoothers onto the filters, the oscillators and other
// smoothers), the voice's reverb on.
inline void costly_ladder_patch(metapatch_t* patch)
{
    using namespace costly;
    base(patch, true);
    for (size_t i = 0; i < 3; ++i)
        oscillator(patch, i, 5); // quorin_nois
    for (size_t i = 0; i < 5; ++i)
        effect(patch, i, 8); // filter_ladder
    for (size_t i = 0; i < 4; ++i)
    {
        modulator(patch, i, 2); // lfo
        mod_slot(patch, i)[1] = uint8_t(40 + 10 * i); // rates apart
    }
    for (size_t i = 4; i < 16; ++i)
        smoother(patch, i, uint8_t(METAPATCH_VALUE_SOURCE_MOD1 + i % 4));
    const uint8_t modules[] = {11, 12, 13, 14, 15, 8, 9, 10, 20, 21};
    gate(patch, 0);
    for (size_t k = 1; k < 20; ++k)
        mapping(patch, k, uint8_t(METAPATCH_VALUE_SOURCE_MOD1 + 4 + k % 12), modules[k % 10], uint8_t(k / 10));
}

inline void empty_patch(metapatch_t* patch)
{
    std::memset(patch, 0, sizeof *patch);
}

} // namespace reference
