/*
 * Defines the kernel's preset blocks for the five kinds. Each holds 52 parameters, then the
 * correction, key map, route and biquad pointers with their counts, the tap codes, the note range
 * and the mode flags. Each block the kernel copies the parameters, adds each key-map value at the
 * pitch and each route's value, then clamps all to 0..1. Key maps and routes therefore act as
 * offsets on a parameter index.
 */
#include "engine/oscillators/physical/wind_models_tables.h"

namespace
{

// Every route of these presets adds offset x C(shape, source) to its target:
// scale 0, input bounds 0..1, scale source 0.
constexpr synth_dsp_wind_route_t route(uint8_t source, uint8_t target, float offset, float shape)
{
    // With scale 0 the amount is the offset alone. The route adds offset times the blended curve
    // at the source's size, clamped to 0..1.
    return {offset, 0.0f, shape, 0.0f, 1.0f, source, SYNTH_DSP_WIND_SOURCE_ZERO, target};
}

constexpr uint8_t level = SYNTH_DSP_WIND_SOURCE_LEVEL;
constexpr uint8_t control(int c)
{
    // Source slot c reads controls[c] as the kind's block_controls filled it.
    return uint8_t(SYNTH_DSP_WIND_SOURCE_CONTROL0 + c);
}

// Brass and bass brass: Timbre, Drive, Growl, Reflection.
constexpr synth_dsp_wind_route_t brass_routes[] = {
    route(control(2), 11, 1.0f, 0.5f),
    route(level, 25, 0.400455f, 0.200392f),
    route(control(1), 21, 1.0f, 0.5f),
    route(control(0), 3, 1.0f, 0.5f),
    route(control(3), 13, 1.0f, 0.5f),
};

// Both brass presets leave P3, the cascade's mix, at 0, so the Timbre route to 3 alone brings this
// section in.
constexpr synth_dsp_wind_biquad_t brass_biquads[] = {
    {0.007629f, 0.015257f, 0.015257f, -1.908904f, 0.939418f},
};

// Cylysax: Timbre, Noise, Growl, Color.
constexpr synth_dsp_wind_route_t cylysax_routes[] = {
    route(control(0), 45, 1.0f, 0.5f),
    route(control(1), 4, 1.0f, 0.5f),
    route(control(2), 11, 1.0f, 0.5f),
    route(control(3), 30, 1.0f, 0.5f),
};

// Values are interpolated between the notes and held outside them. At pitch 53.5 the first entry
// lies halfway from 42 to 65, giving -0.5, so P23 drops from 0.8176 to 0.3176. Below 42 it adds
// -1, and the clamp gives 0.
constexpr synth_dsp_wind_keymap_t cylysax_keymap[] = {
    {{-1.0f, 0.0f, -0.004185f, -0.06822f}, {42, 65, 83, 95}, 4, 23},
    {{0.0f, -0.350865f}, {84, 106}, 2, 21},
};

constexpr synth_dsp_wind_biquad_t cylysax_biquads[] = {
    {0.235695f, 0.036918f, 0.071457f, -1.143468f, 0.487537f},
    {0.980355f, -1.960216f, 0.980355f, -1.960216f, 0.960711f},
    {1.029147f, -1.924629f, 0.954956f, -1.924629f, 0.984103f},
};

// Pocket sax: Noise, Growl, Timbre, Color.
constexpr synth_dsp_wind_route_t pocketsax_routes[] = {
    route(level, 4, -0.070597f, 0.705824f),
    route(control(0), 4, 0.12571f, 0.5f),
    route(control(1), 11, 1.0f, 0.5f),
    route(control(2), 30, -0.306463f, 0.5f),
    route(control(3), 3, -1.0f, 0.5f),
};

// The first entry adds 1 to the drive parameter P21 up to note 23, then fades to 0 at note 48. At
// 35.5 it adds 0.5, taking P21 from 0.1928 to 0.6928.
constexpr synth_dsp_wind_keymap_t pocketsax_keymap[] = {
    {{1.0f, 1.0f, 0.0f}, {21, 23, 48}, 3, 21},
    {{-0.87779f, -0.406669f, 0.0f}, {13, 31, 48}, 3, 15},
    {{0.15904f, 0.0f}, {32, 51}, 2, 30},
    {{-0.211541f, 0.0f}, {28, 42}, 2, 19},
};

constexpr synth_dsp_wind_biquad_t pocketsax_biquads[] = {
    {0.987151f, -1.964157f, 0.977123f, -1.963501f, 0.96493f},
};

// Flute: Growl.
constexpr synth_dsp_wind_route_t flute_routes[] = {
    route(control(0), 11, 1.0f, 0.496901f),
};

} // namespace

// Fields after the parameters: correction, key map, routes, biquads, their
// counts, valve mode, output taps A and B, modulation tap, ratio index,
// line-1 length source, low and high note, body filter, interpolation, edge mode.

const synth_dsp_wind_preset_t synth_dsp_brass_preset = {
    {
        0.25f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 1.0f, 0.955416f,
        0.500455f, 0.499119f, 1.0f, 0.0f, 0.0f, 0.1455f, 0.0f, 0.857084f,
        0.386748f, 0.769796f, 0.538475f, 1.0f, 0.0f, 0.0f, 1.0f, 0.697398f,
        0.0f, 0.0f, 0.404811f, 0.019766f, 0.981761f, 0.5f, 0.154488f, 0.0f,
        0.291559f, 0.0f, 0.461584f, 0.0f, 0.0f, 0.0f, 0.0f, 0.002705f,
        0.180392f, 0.113986f, 0.399054f, 0.688058f, 0.526228f, 1.0f, 0.5f, 0.5f,
        0.5f, 0.25f, 0.5f, 1.0f,
    },
    nullptr, nullptr, brass_routes, brass_biquads, 0, 5, 1,
    0, SYNTH_DSP_WIND_TAP_DIFFERENCE, SYNTH_DSP_WIND_TAP_REFLECTIONS, SYNTH_DSP_WIND_TAP_FLOW, 0, 0,
    47, 86, 0, 0, 0,
};

const synth_dsp_wind_preset_t synth_dsp_bass_brass_preset = {
    {
        0.25f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 1.0f, 1.0f,
        0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.1455f, 0.622122f, 0.857084f,
        0.386748f, 0.906602f, 0.555363f, 1.0f, 0.288504f, 0.0f, 1.0f, 0.495594f,
        0.0f, 0.0f, 0.393327f, 0.0f, 0.714051f, 0.085115f, 0.154488f, 0.0f,
        0.291559f, 0.0f, 0.461584f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
        0.180392f, 0.113986f, 0.399054f, 0.688058f, 0.542763f, 1.0f, 0.5f, 0.847509f,
        0.905956f, 0.1f, 0.5f, 1.0f,
    },
    nullptr, nullptr, brass_routes, brass_biquads, 0, 5, 1,
    0, SYNTH_DSP_WIND_TAP_DIFFERENCE, SYNTH_DSP_WIND_TAP_REFLECTIONS, SYNTH_DSP_WIND_TAP_FLOW, 0, 0,
    11, 98, 0, 0, 0,
};

// Edge mode is 2, but P37 and P39 are 0. Inside 48..101 no edge fade starts; outside, the output
// becomes a sine of zero amplitude.
const synth_dsp_wind_preset_t synth_dsp_cylysax_preset = {
    {
        0.28636f, 0.5f, 0.5f, 1.0f, 0.026551f, 0.5f, 0.68985f, 0.571105f,
        0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.773941f, 0.0f, 0.918233f,
        1.0f, 0.5f, 1.0f, 0.496593f, 0.592458f, 0.289797f, 0.361783f, 0.817552f,
        0.0f, 0.447574f, 0.55968f, 0.568353f, 0.5f, 0.5f, 0.682037f, 0.5f,
        0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f,
        0.25f, 0.11613f, 0.0f, 0.76119f, 0.708118f, 0.63058f, 0.871505f, 0.501938f,
        0.555921f, 0.25f, 0.5f, 1.0f,
    },
    &synth_dsp_cylysax_correction, cylysax_keymap, cylysax_routes, cylysax_biquads, 2, 4, 3,
    0, SYNTH_DSP_WIND_TAP_REFLECTION1, SYNTH_DSP_WIND_TAP_JUNCTION, SYNTH_DSP_WIND_TAP_FLOW, 0, 0,
    48, 101, 1, 0, 2,
};

// The level route lowers P4, the noise amount, as breath rises, while the Noise control raises it.
const synth_dsp_wind_preset_t synth_dsp_pocketsax_preset = {
    {
        0.224794f, 0.5f, 0.5f, 1.0f, 0.0f, 0.521247f, 0.848052f, 0.633895f,
        0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.807908f, 0.0f, 0.737912f,
        1.0f, 0.5f, 1.0f, 0.482079f, 0.63437f, 0.192752f, 0.0f, 1.0f,
        0.0f, 0.411529f, 0.408995f, 0.550098f, 0.488862f, 0.5f, 0.344225f, 0.5f,
        0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.098105f, 0.0f,
        0.25f, 0.156646f, 0.584354f, 0.922033f, 0.597366f, 1.0f, 0.642552f, 0.512405f,
        0.56609f, 0.221653f, 0.501689f, 0.842378f,
    },
    &synth_dsp_pocketsax_correction, pocketsax_keymap, pocketsax_routes, pocketsax_biquads, 4, 5, 1,
    0, SYNTH_DSP_WIND_TAP_REFLECTIONS, SYNTH_DSP_WIND_TAP_LINE1, SYNTH_DSP_WIND_TAP_FLOW, 0, 0,
    24, 103, 1, 0, 2,
};

// With no biquads the cascade is skipped. P12 is 0, so the AM runs at ratio_table[0], 1/8 of the
// model frequency. Growl adds to P11, and the AM depth target is P11 squared.
const synth_dsp_wind_preset_t synth_dsp_flute_preset = {
    {
        0.198978f, 0.46687f, 0.5f, 1.0f, 0.08767f, 0.445224f, 0.693873f, 0.304071f,
        0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.197574f, 0.0f, 0.76821f,
        1.0f, 0.584293f, 0.815907f, 0.536184f, 0.624295f, 0.09513f, 0.132636f, 1.0f,
        0.0f, 0.160098f, 0.174078f, 0.363722f, 0.654253f, 0.5f, 0.836002f, 0.617217f,
        0.0f, 0.0f, 0.0f, 0.236078f, 0.0f, 0.0f, 0.0f, 0.0f,
        0.347832f, 0.102326f, 0.163504f, 0.5f, 1.0f, 1.0f, 0.5f, 0.5f,
        0.5f, 0.25f, 0.5f, 1.0f,
    },
    &synth_dsp_flute_correction, nullptr, flute_routes, nullptr, 0, 1, 0,
    0, SYNTH_DSP_WIND_TAP_REFLECTIONS, SYNTH_DSP_WIND_TAP_JUNCTION, SYNTH_DSP_WIND_TAP_FLOW, 0, 0,
    48, 110, 1, 0, 2,
};
