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
    auto place = [](uint8_t* slot, const metapatch_module_t& k, uint8_t number) {
        for (size_t p = 1; p < k.param_count; ++p)
            slot[k.params[p].byte_position] = uint8_t(k.params[p].default_value);
        slot[0] = number;
    };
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

inline void empty_patch(metapatch_t* patch)
{
    std::memset(patch, 0, sizeof *patch);
}

} // namespace reference
