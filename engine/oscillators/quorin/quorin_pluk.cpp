#include "engine/oscillators/quorin/quorin_physical.h"
#include "engine/oscillators/quorin/quorin_kinds.h"

#include <cstring>

namespace
{

constexpr int damping_byte = 4;
constexpr int position_byte = 5;
constexpr int trigger_byte = 6;

using string_t = synth_dsp_osc_quorin_pluk::string_t;

// How a string loses energy as it is read: each step averages an entry with
// its successor, either with a probability (light damping, no attenuation)
// or always and attenuated.
struct damping_t
{
    uint32_t chance;     // averaging happens when a 16-bit random value is below this
    int32_t attenuation; // Q15 factor after each average
};

damping_t damping_of(int32_t g, uint32_t e)
{
    if (g > 16383)
        return {uint32_t(0x20000 - 31 * (g >> 3)), 0x8000};
    int32_t slope = int16_t(4096 - int32_t(e / 0x4000u));
    if (slope < 257)
        slope = 256;
    const int32_t a = ((0x4000 - g) * slope) >> 14;
    return {0x10000u, 0x8000 - a};
}

void pluck(string_t& s, uint32_t f, int32_t position)
{
    uint32_t shift = 0;
    if (f >= 0x800002u)
    {
        shift = 1;
        for (uint32_t x = f; x > 0x1000001u && shift < 9; x >>= 1)
            ++shift;
    }
    s.shift = shift;
    s.size = uint32_t(synth_dsp_osc_quorin_pluk::longest) >> shift;
    s.mask = s.size - 1;
    s.read = 0;
    s.pluck_increment = 2 * f;
    s.increment = f;
    s.excitation = uint32_t(((3 * position / 2 + 8192) * int32_t(s.size)) >> 16);
}

int32_t string_sample(string_t& s, float level, const damping_t& d)
{
    if (s.excitation > 0)
    {
        const uint32_t i = --s.excitation;
        const int32_t burst = (s.buffer[i] + 3 * synth_dsp_quorin_noise(16)) >> 2;
        s.buffer[i] = int16_t(int32_t(float(burst) * level));
        return s.buffer[i];
    }
    s.phase += s.increment;
    const uint32_t target = ((s.phase >> (s.shift + 22)) + 2) & s.mask;
    for (uint32_t i = s.read; i != target; i = (i + 1) & s.mask)
    {
        if (d.chance < 0x10000u && (nextSharedRandom() >> 16) >= d.chance)
            continue;
        const int32_t mean = (s.buffer[i] + s.buffer[(i + 1) & s.mask]) / 2;
        s.buffer[i] = int16_t(mean * d.attenuation / 0x8000);
    }
    s.read = target;
    s.buffer[s.size] = s.buffer[0];
    const uint32_t scaled = s.phase >> s.shift;
    const int32_t a = s.buffer[scaled >> 22], b = s.buffer[(scaled >> 22) + 1];
    return a + int32_t((int64_t((scaled >> 6) & 0xFFFFu) * (b - a)) >> 16);
}

} // namespace

void synth_dsp_osc_quorin_pluk::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float damping = synth_dsp_quorin_smooth_unit(smoothed_damping, ctx, damping_byte);
    const float position = synth_dsp_quorin_smooth_unit(smoothed_position, ctx, position_byte);
    const uint32_t e = synth_dsp_quorin_pitch_increment(p);
    const uint32_t f = e & ~1u;
    const int32_t g = synth_dsp_quorin_trunc16(32767.0f - 32767.0f * damping);

    if (synth_dsp_quorin_triggered(ctx, trigger_byte))
    {
        pluck_level = synth_dsp_quorin_strength(ctx);
        current = uint8_t((current + 1) % 3);
        pluck(strings[current], f, synth_dsp_quorin_q15(position));
    }
    // The string last plucked follows the pitch, up to an octave above its pluck.
    string_t& bent = strings[current];
    bent.increment = bent.pluck_increment < f ? bent.pluck_increment : f;

    const damping_t d = damping_of(g, e);
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        int32_t sum = 0;
        for (string_t& s : strings)
            sum += string_sample(s, pluck_level, d);
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sum, -32767, 32767));
    }
    // A lightly damped string averages its entries without attenuation, which
    // keeps whatever offset the burst left on it for good.
    bool idle = true;
    for (const string_t& s : strings)
        idle = idle && s.excitation == 0;
    if (guard.end_of_block(idle, out))
        for (string_t& s : strings)
            std::memset(s.buffer, 0, sizeof s.buffer);
}
