#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int pressure_byte = 4;
constexpr int geometry_byte = 5;
// The DC blocker's pole (/4096) sits at about 4 Hz, below every note the loop
// plays: a blocker at 76 Hz weakens and advances the fundamental of the low
// notes so much that the loop settles on their third harmonic.
constexpr int32_t dc_blocker_pole = 4094;

} // namespace

void synth_dsp_quorin_breath_block_reference(int32_t b, int32_t noise, const uint32_t* draws, int32_t* blown)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        blown[n] = b + ((b * ((noise * synth_dsp_quorin_signed(draws[n], 16)) >> 12)) >> 15);
}

void synth_dsp_quorin_breath_block(int32_t b, int32_t noise, const uint32_t* draws, int32_t* blown)
{
#if defined(__SSE2__)
    // Four samples at a time, both products from pmaddwd's low 16-bit halves
    // (the high halves multiplied by 0): the draw >> 16 is a 16-bit value,
    // and for noise within +-4095 so is its product >> 12; b x y >> 15 is
    // (b / 2) y >> 14 for an even b, whose half fits 16 bits. The render's
    // breath (b even, 0..34078; noise 52..2100) always qualifies.
    if ((b & 1) == 0 && b >= 0 && b <= 65534 && noise >= -4095 && noise <= 4095)
    {
        const __m128i scale = _mm_set1_epi32(noise & 0xFFFF), half = _mm_set1_epi32(b >> 1), base = _mm_set1_epi32(b);
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        {
            const __m128i draw = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + n)), 16);
            const __m128i y = _mm_srai_epi32(_mm_madd_epi16(draw, scale), 12);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blown + n),
                             _mm_add_epi32(base, _mm_srai_epi32(_mm_madd_epi16(y, half), 14)));
        }
        return;
    }
#endif
    synth_dsp_quorin_breath_block_reference(b, noise, draws, blown);
}

void synth_dsp_quorin_to_8bit_block_reference(const int32_t* x, int8_t* out)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_to_8bit(x[n]);
}

void synth_dsp_quorin_to_8bit_block(const int32_t* x, int8_t* out)
{
#if defined(__SSE2__)
    // Sixteen at a time: packssdw holds each value to -32768..32767 and
    // packsswb that to -128..127, together the clamp to_8bit makes.
    const auto load = [x](int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + n)); };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                         _mm_packs_epi16(_mm_packs_epi32(load(n), load(n + 4)), _mm_packs_epi32(load(n + 8), load(n + 12))));
#else
    synth_dsp_quorin_to_8bit_block_reference(x, out);
#endif
}

void synth_dsp_osc_quorin_flut::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float pressure = synth_dsp_quorin_smooth_unit(smoothed_pressure, ctx, pressure_byte);
    const float geometry = synth_dsp_quorin_smooth_unit(smoothed_geometry, ctx, geometry_byte);
    const float rest = 1.0f - synth_dsp_quorin_strength(ctx);
    const int32_t b = 2 * synth_dsp_quorin_trunc(17039.0f - 17039.0f * (rest * rest) * (rest * rest));
    const int32_t noise = 2100 - (synth_dsp_quorin_q15(pressure) >> 4);
    const int32_t k = synth_dsp_quorin_loss_table[synth_dsp_quorin_clamp(p >> 7, 0, 127)];

    // The loop (jet and bore) is twice the period less the loss filter's own
    // delay, (4096 - k) / k samples at low frequencies. The jet takes its
    // share by the geometry (48..79 / 256); the bore is 7/8 of the loop less
    // half the jet, so it is 3/4 of the loop at the middle share and a longer
    // or shorter jet leaves the note where it is. Lines too short for the low
    // notes play them an octave (or more) up.
    const uint32_t filter_delay = (uint32_t(4096 - k) << 16) / uint32_t(k);
    const uint32_t total = 2 * synth_dsp_quorin_pitch_delay(p) - filter_delay;
    const int32_t share = synth_dsp_quorin_q15(geometry) >> 10; // 0..31
    uint32_t jet_delay = (total >> 8) * uint32_t(share + 48);
    uint32_t bore_delay = (total >> 3) * 7 - (jet_delay >> 1);
    while (bore_delay > 0xFFF0000u || jet_delay > 0x3FF0000u)
    {
        bore_delay >>= 1;
        jet_delay >>= 1;
    }

    const synth_dsp_quorin_draws_t draws;
    // The breath into the jet, and (below) the output from the bore's reads:
    // neither is on the loop's chain, so each runs over the block apart.
    int32_t blown[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_breath_block(b, noise, draws.values, blown);
    // The states live in locals for the block: every store into the 8-bit
    // lines could otherwise alias them and force a reload each sample.
    uint32_t w = write;
    int64_t filtered = loss, blocked = dc_blocker;
    int16_t h[SYNTH_DSP_BLOCK]; // the bore's output
    // One sample of the loop's filters: the bore's loss (a one-pole low-pass
    // that also inverts) and a DC blocker; then (the callers) the jet written,
    // and the bore from the jet's table value after the jet's write. The
    // loss's output is a weighted mean of its state and -512 h (k within
    // 30..2867, h within 8 bits), so it stays within +-65536 and the 32 bits
    // it is stored in hold it as it is: the chains stay in 64 bits, and the
    // blocker adds its input's change apart from its own chain.
    // The loss filter's input, k x -512 h (within +-2^28), is off the chain:
    // taken for the block at once, the loop adds it. The blocker's decay,
    // (blocked x 4094) >> 12, is blocked + ((-blocked) >> 11) (4094 = 4096 -
    // 2, and a shift of the exact multiple 4096 blocked drops nothing), one
    // step shorter on its chain than the multiply.
    static_assert(dc_blocker_pole == 4094);
    int32_t pushed[SYNTH_DSP_BLOCK];
    const auto filters = [&](int n) {
        const int64_t m = (filtered * (4096 - k) + pushed[n]) >> 12;
        const int64_t change = m - filtered;
        // Its limits are almost never reached: tested by predicted branches
        // rather than on the chain from one sample to the next.
        blocked = synth_dsp_quorin_clamp_rare((change + blocked) + ((-blocked) >> 11), -0x40000000, 0x3FFFFFFF);
        filtered = m;
        return int32_t(blocked >> 1);
    };
    const auto push = [&](int n) { pushed[n] = int32_t(int16_t(k) * h[n]) * -512; };
    // The jet's table at a read's top bits: clamp((read >> 7) & ~511, 0,
    // 65535) >> 8, which for a read of an 8-bit line (its top, read >> 16,
    // within -128..127) is 2 max(top, 0). The top follows the bore's noisy
    // signal, so its sign is taken by a mask rather than a branch the
    // processor would mispredict.
    const auto jet_value = [](int32_t top) { return synth_dsp_quorin_jet_table[2 * (top & ~(top >> 31))]; };
    if (synth_dsp_quorin_reads_ahead<4096>(bore_delay) && synth_dsp_quorin_reads_ahead<1024>(jet_delay))
    {
        // No read of the block reaches its writes: both lines are read for the
        // whole block first, only the filters' chain goes sample by sample,
        // and the block's writes follow it.
        int16_t jet_read[SYNTH_DSP_BLOCK];
        int32_t j[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_read8_tops(bore, w, bore_delay, h, SYNTH_DSP_BLOCK);
        synth_dsp_quorin_read8_tops(jet, w, jet_delay, jet_read, SYNTH_DSP_BLOCK);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            push(n);
        // The jet's table reads beside the filters' chain, in the slots its
        // latency leaves free.
        int32_t half[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            j[n] = jet_value(jet_read[n]);
            half[n] = filters(n);
        }
        int32_t into_jet[SYNTH_DSP_BLOCK], into_bore[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            into_jet[n] = (blown[n] - half[n]) >> 9;
            into_bore[n] = (half[n] + j[n]) >> 9;
        }
        int8_t to_jet[SYNTH_DSP_BLOCK], to_bore[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_to_8bit_block(into_jet, to_jet);
        synth_dsp_quorin_to_8bit_block(into_bore, to_bore);
        synth_dsp_quorin_line_write(jet, w, to_jet, SYNTH_DSP_BLOCK);
        synth_dsp_quorin_line_write(bore, w, to_bore, SYNTH_DSP_BLOCK);
        w = (w + SYNTH_DSP_BLOCK) & 4095;
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            h[n] = int16_t(synth_dsp_quorin_read8(bore, w, bore_delay) >> 16);
            push(n);
            const int32_t half = filters(n);
            jet[w & 1023] = synth_dsp_quorin_to_8bit((blown[n] - half) >> 9);
            bore[w & 4095] = synth_dsp_quorin_to_8bit((half + jet_value(synth_dsp_quorin_read8(jet, w, jet_delay) >> 16)) >> 9);
            w = (w + 1) & 4095;
        }
    }
    float* out = ctx->output;
    // (h x 64 within +-8192: the output's limits are never reached.)
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(h[n] * 64);
    write = uint16_t(w);
    loss = int32_t(filtered);
    previous_loss = int32_t(filtered);
    dc_blocker = int32_t(blocked);
}
