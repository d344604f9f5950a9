#include "engine/oscillators/quorin/quorin_frame.h"

namespace
{

constexpr int32_t octave = 1536;      // 1/128 semitone
constexpr int32_t table_low = 14848;  // pitch of entry 0 of the increment and delay tables (116 semitones)
constexpr int32_t table_high = 16383; // the last pitch the tables' top octave covers

// The table's octave (14848..16383) that pitch p falls in after k octaves up,
// and k. p at most 16383.
struct octave_t
{
    int32_t p;
    int32_t k;
};

octave_t fold_into_table(int32_t p)
{
    // Far below any pitch a kind plays; the shifts run out long before.
    if (p < -65536)
        p = -65536;
    const int32_t k = (table_high - p) / octave;
    return {p + octave * k, k};
}

// Entry index ((p - 14848) >> 4) of a table of 97, interpolated in sixteenths.
int64_t read_table(const uint32_t* table, int32_t p)
{
    const int32_t index = (p - table_low) >> 4;
    const int64_t a = table[index], b = table[index + 1];
    return a + (((p & 15) * (b - a)) >> 4);
}

} // namespace

uint32_t synth_dsp_quorin_pitch_increment(int32_t p)
{
    if (p > table_high)
        p = table_high;
    const octave_t o = fold_into_table(p);
    // One halving per octave below the table, and one more for the table's 2^33 scale.
    const int32_t shift = o.k + 1;
    if (shift >= 32)
        return 0;
    return uint32_t(read_table(synth_dsp_quorin_increment_table, o.p) >> shift);
}

uint32_t synth_dsp_quorin_pitch_delay(int32_t d)
{
    constexpr uint32_t longest = 0x20000000u;
    if (d > table_high)
        return synth_dsp_quorin_delay_table[0] >> 12;
    const octave_t o = fold_into_table(d);
    // The table holds 2^27 per sample: 11 shifts give 16.16 in the top octave,
    // and one fewer per octave down. Below 11 octaves the delay would be
    // longer than the line; it is held at the longest.
    const int32_t shift = 11 - o.k;
    if (shift < 0)
        return longest;
    const int64_t delay = read_table(synth_dsp_quorin_delay_table, o.p) >> shift;
    return delay < int64_t(longest) ? uint32_t(delay) : longest;
}
