// Display formatters of the numeric value types and the value-source describer.
//
// Every computed figure is a single-precision float, widened only for printing,
// so the texts round exactly as the engine's own arithmetic does.
#include "engine/catalogue/formatters.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/effects/dynamics_tables.h"
#include "engine/modulators/chaos_tables.h"
#include "engine/modulators/envelope_tables.h"
#include "engine/modulators/lfo_tables.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// ---------------------------------------------------------------------------
// Text output
// ---------------------------------------------------------------------------

// Writes a text made of one or more parts, each after the previous one in the
// space that is left. The buffer always ends with a zero (when it has room for
// one) and is never written past its size; length() is the full text length.
class text_sink
{
public:
    // A null buffer is given size 0, so every later part is only measured and nothing is written;
    // this lets a caller ask for the length first.
    text_sink(char* text, size_t size) noexcept : text_(text), size_(text != nullptr ? size : 0) {}

    // The format attribute counts the hidden this pointer as argument 1, so the format string is
    // argument 2 and the variadic arguments start at 3.
    __attribute__((format(printf, 2, 3))) void print(const char* format, ...) noexcept
    {
        va_list args;
        va_start(args, format);
        vprint(format, args);
        va_end(args);
    }

    void vprint(const char* format, va_list args) noexcept
    {
        // Once the text has filled the buffer, room is 0 and vsnprintf gets a null pointer with
        // size 0. It writes nothing but still returns the length the part would need, so length_
        // keeps counting. For example, with size 8, "Fade-in " writes 7 characters and a zero,
        // length_ becomes 8, and the next part is only counted.
        const size_t room = length_ < size_ ? size_ - length_ : 0;
        const int n = std::vsnprintf(room > 0 ? text_ + length_ : nullptr, room, format, args);
        // A negative result (an encoding error) or an empty part leaves the length unchanged.
        if (n > 0)
            length_ += static_cast<size_t>(n);
    }

    // Like snprintf, a result of size or more means the text was cut short.
    int length() const noexcept { return static_cast<int>(length_); }

private:
    char* text_;
    size_t size_;
    size_t length_ = 0;
};

// A text of one part.
__attribute__((format(printf, 3, 4))) int format_text(char* text, size_t size, const char* format, ...) noexcept
{
    // Gives the same result and cutting as snprintf over one format.
    text_sink out(text, size);
    va_list args;
    va_start(args, format);
    out.vprint(format, args);
    va_end(args);
    return out.length();
}

// ---------------------------------------------------------------------------
// Arithmetic helpers
// ---------------------------------------------------------------------------

// v x scale + offset, or exactly `top` for a byte of 127 and above.
float scaled(uint8_t v, float scale, float offset, float top) noexcept
{
    // The top case keeps the scale's end value exact. For the default percent, byte 64 gives 64 x
    // 0.78125 = 50, but byte 127 gives 100 rather than 99.2. Bytes above 127 also give top.
    return v >= 127 ? top : static_cast<float>(v) * scale + offset;
}

float clamp01(float x) noexcept
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// T[i] + (T[i + 1] - T[i]) x (p - i), i the integer part of p. At or past the
// last entry the last entry itself is returned, so no read leaves the table.
template <size_t N>
float interp(const float (&table)[N], float p) noexcept
{
    // Written as !(p > 0) so that zero, negative and NaN positions all read the first entry.
    if (!(p > 0.0f))
        return table[0];
    const int i = static_cast<int>(p);
    // With the five-point release table, p = 1.5 gives 0.1 + (1 - 0.1) x 0.5 = 0.55. At p = 3, i
    // is 3 and the result is T[3] plus T[4] - T[3] weighted by zero.
    if (i >= static_cast<int>(N) - 1)
        return table[N - 1];
    return table[i] + (table[i + 1] - table[i]) * (p - static_cast<float>(i));
}

// Position v x 3/128 in a five-point dynamics table, 3 at v >= 127.
float dynamics_position(uint8_t v) noexcept
{
    // 0.0234375 is 3/128: byte 64 gives 1.5 and byte 126 gives 2.953. The position never passes 3,
    // so the fifth entry of each table enters only with weight zero.
    return v >= 127 ? 3.0f : static_cast<float>(v) * 0.0234375f;
}

// ---------------------------------------------------------------------------
// Tables read only for display
// ---------------------------------------------------------------------------

// Attack and release times in seconds of the compressor and the gate (the
// ratio and the hold times are the effects' own tables).
constexpr float compressor_attack_times[] = {0.00001f, 0.001f, 0.01f, 1.0f, 1.0f};
// Each table repeats its fourth entry as its fifth, for the reason given at the position helper.
constexpr float compressor_release_times[] = {0.001f, 0.1f, 1.0f, 3.0f, 3.0f};
constexpr float gate_attack_times[] = {0.0001f, 0.05f, 0.1f, 0.15f, 0.15f};
constexpr float gate_release_times[] = {0.0001f, 0.005f, 0.1f, 1.0f, 1.0f};

// Read at position v/16, from 0 to 8. Byte 48 gives position 3, which reads exactly 3.44949.
constexpr float logistic_map_rs[] = {2.0f,    2.5f,    3.0f,    3.44949f, 3.54409f,
                                     3.54409f, 3.56995f, 3.82843f, 3.9999f,  3.9999f};
// Read at position v/64, from 0 to 2. Byte 32 gives 1 + 0.4142135 x 0.5, about 1.20711.
constexpr float tent_map_mus[] = {1.0f, 1.4142135f, 1.999f, 1.999f};

// Indexed 0..19 by the wavetable formatter; bytes of 127 and above pick the last name.
constexpr const char* wavetable_names[20] = {
    "01. Male",    "02. Female",      "03. Choir",    "04. Space voice", "05. Tampura",
    "06. Shamus",  "07. Swept string", "08. Bowed",   "09. Cello",       "10. Vibes",
    "11. Slap",    "12. Piano",       "13. Organ!",   "14. Waves!",      "15. Digital",
    "16. Drone 1", "17. Drone 2",     "18. Metallic", "19. Fantasy",     "20. Bell"};

// Whole names sit at bytes 0, 32, 64 and 96 and at 127 and above; bytes between them show a
// crossfade of the two neighbours.
constexpr const char* va_waveform_names[5] = {"Sine", "Tri.", "Saw", "Sqr.", "Pulse"};

// Short names of the chaotic map equations; a crossfade shows pair (k, k + 1).
constexpr const char* chaotic_map_names[5] = {"Duff.", "Duff.", "Ggbr.", "Bern.", "Henon"};

// ---------------------------------------------------------------------------
// Shared text shapes
// ---------------------------------------------------------------------------

int percent(char* text, size_t size, float x) noexcept
{
    // %.0f rounds to whole percent and %% prints the sign, so 50 gives "50%".
    return format_text(text, size, "%.0f%%", x);
}

// A frequency: "%.2f Hz" below 1000 Hz, else "%.2f kHz" with its own figure.
int frequency(char* text, size_t size, float hz, float khz) noexcept
{
    // Only hz picks the unit. The caller computes the kHz figure on its own rather than dividing
    // the Hz figure, so each text shows its own float result.
    if (hz < 1000.0f)
        return format_text(text, size, "%.2f Hz", hz);
    return format_text(text, size, "%.2f kHz", khz);
}

// An LFO rate: the increment of the LFO rate table at position c.
int lfo_frequency(char* text, size_t size, int32_t c) noexcept
{
    // The table increment is widened to float, and the Hz and kHz figures each come from one
    // multiplication; their factors differ by exactly 1000.
    const float increment = static_cast<float>(synth_dsp_lfo_rate_lookup(synth_dsp_lfo_rate_table, c));
    return frequency(text, size, increment * 2.3283064e-7f, increment * 2.3283064e-10f);
}

// A time in seconds: "%.3f s" from 1 s up, else whole milliseconds.
void seconds_or_ms(text_sink& out, float t, float ms) noexcept
{
    // The unit is chosen on t alone. The millisecond figure is the caller's, which lets
    // envelope_time force very short times to "0 ms".
    if (t >= 1.0f)
        out.print("%.3f s", t);
    else
        out.print("%.0f ms", ms);
}

// A segment time of the envelope generator at table position p (0..256),
// `unit` seconds being the time of a segment whose rate is 1 per block.
void envelope_time(text_sink& out, float p, float unit) noexcept
{
    // The time is unit divided by the rate the envelope table gives at p.
    const float t = unit / synth_dsp_envelope_table_read(synth_dsp_envelope_rate_table, p);
    // Times of 2 ms or less print as "0 ms" instead of a rounded fraction.
    seconds_or_ms(out, t, t > 0.002f ? t * 1000.0f : 0.0f);
}

// Delay and chorus times: finer figures for the shorter times.
int tiered_time(char* text, size_t size, float t, float ms) noexcept
{
    // Thresholds are tested on the seconds figure, but the printed figure is ms. Delay byte 1
    // gives 7.874 ms, printed "7.87 ms"; byte 64 gives 0.504 s, printed "504 ms".
    if (t < 0.01f)
        return format_text(text, size, "%.2f ms", ms);
    if (t < 0.1f)
        return format_text(text, size, "%.1f ms", ms);
    if (t < 1.0f)
        return format_text(text, size, "%.0f ms", ms);
    return format_text(text, size, "%.3f s", t);
}

// The tiers of the compressor and gate times.
int dynamics_time(char* text, size_t size, float t) noexcept
{
    // With the release table's 0.55 s this prints "550 ms"; the attack table's 0.00001 s prints
    // "0.01 ms".
    if (t >= 1.0f)
        return format_text(text, size, "%.1f s", t);
    const float ms = t * 1000.0f;
    if (ms < 10.0f)
        return format_text(text, size, "%.2f ms", ms);
    if (ms < 100.0f)
        return format_text(text, size, "%.1f ms", ms);
    return format_text(text, size, "%.0f ms", ms);
}

// "A/B 30/70": a crossfade between two named points, f the share of B.
int crossfade(char* text, size_t size, const char* a, const char* b, float f) noexcept
{
    // %02.0f pads each share to two digits. f = 0.03125 gives 96.875 and 3.125, shown as "97/03".
    return format_text(text, size, "%s/%s %02.0f/%02.0f", a, b, 100.0f - 100.0f * f, 100.0f * f);
}

// Quadratic level in dB of x = v / 128 (1 at v >= 127).
int quadratic_db(char* text, size_t size, uint8_t v, float range) noexcept
{
    // Byte 64 gives x = 0.5, so a knee range of 18 shows 18 x 0.25 = "4.5 dB".
    const float x = scaled(v, 0.0078125f, 0.0f, 1.0f);
    return format_text(text, size, "%.1f dB", range * x * x);
}
} // namespace

// Each use defines metapatch_format_<id> with one shared signature and returns the text_sink
// length. Of the formatters here, only the Euclidean proportion reads coords and patch.
#define FORMATTER(id)                                                                              \
    int metapatch_format_##id(char* text, size_t size, uint8_t v,                                  \
                              [[maybe_unused]] const metapatch_param_coords_t* coords,             \
                              [[maybe_unused]] const metapatch_t* patch) noexcept

// ---------------------------------------------------------------------------
// Percentages and plain numbers
// ---------------------------------------------------------------------------

FORMATTER(default) { return percent(text, size, scaled(v, 0.78125f, 0.0f, 100.0f)); }
// Same scale as the default: 0..100% in steps of 0.78125.
FORMATTER(volume) { return percent(text, size, scaled(v, 0.78125f, 0.0f, 100.0f)); }
FORMATTER(fx_dry_wet) { return percent(text, size, scaled(v, 0.78125f, 0.0f, 100.0f)); }
FORMATTER(macro) { return percent(text, size, scaled(v, 0.78125f, 0.0f, 100.0f)); }
FORMATTER(arpeggiator_swing) { return percent(text, size, scaled(v, 0.78125f, 0.0f, 100.0f)); }
FORMATTER(compressor_makeup_gain) { return percent(text, size, scaled(v, 0.78125f, 0.0f, 100.0f)); }

// Byte 0 gives -100%, 64 gives 0% and 127 and above give +100%.
FORMATTER(bidirectional) { return percent(text, size, scaled(v, 1.5625f, -100.0f, 100.0f)); }
FORMATTER(keyfollow) { return percent(text, size, scaled(v, 1.5625f, -100.0f, 100.0f)); }
FORMATTER(mapping_amount) { return percent(text, size, scaled(v, 1.5625f, -100.0f, 100.0f)); }
FORMATTER(envelope_shape) { return percent(text, size, scaled(v, 1.5625f, -100.0f, 100.0f)); }
FORMATTER(curve_amount) { return percent(text, size, scaled(v, 1.5625f, -100.0f, 100.0f)); }
FORMATTER(booster_amount) { return percent(text, size, scaled(v, 1.5625f, -100.0f, 100.0f)); }

// 0..25% with 127 and above exactly 25.
FORMATTER(25percent) { return percent(text, size, scaled(v, 0.1953125f, 0.0f, 25.0f)); }
// Byte 32 gives 100%; 127 and above give 400%.
FORMATTER(gain) { return percent(text, size, scaled(v, 3.125f, 0.0f, 400.0f)); }
// Byte 64 gives 100%; 127 and above give 200%.
FORMATTER(arpeggiator_gate) { return percent(text, size, scaled(v, 1.5625f, 0.0f, 200.0f)); }

FORMATTER(bouncing_ball_initial_height)
{
    // Byte 0 is a named choice instead of 0%.
    if (v == 0)
        return format_text(text, size, "%s", "Current");
    return percent(text, size, scaled(v, 0.78125f, 0.0f, 100.0f));
}

FORMATTER(fm_operator_scale)
{
    // Runs from 1 at byte 0 to exactly 100 at 127; byte 126 gives 98.45, shown "98".
    return format_text(text, size, "%.0f", scaled(v, 0.7734375f, 1.0f, 100.0f));
}

FORMATTER(tonewheel_organ_drawbar)
{
    // Steps of 1/16: byte 64 gives "4.0" and 127 and above give "8.0".
    return format_text(text, size, "%.1f", scaled(v, 0.0625f, 0.0f, 8.0f));
}

FORMATTER(cellular_automaton_cell)
{
    // 0..31 rounded to whole cells; byte 64 gives 15.5.
    return format_text(text, size, "%.0f", scaled(v, 0.2421875f, 0.0f, 31.0f));
}

FORMATTER(counter_steps)
{
    // Bytes 0, 1 and 2 all show 2; every other byte shows itself.
    return format_text(text, size, "%d", v < 3 ? 2 : static_cast<int>(v));
}

FORMATTER(hexadecimal_sequencer_digit)
{
    // Eight bytes per digit: 0..7 show "0x0" and 120..127 show "0xF".
    return format_text(text, size, "0x%X", static_cast<unsigned>(v >> 3));
}

// ---------------------------------------------------------------------------
// Pitch and pan
// ---------------------------------------------------------------------------

FORMATTER(pitch_semitone) { return format_text(text, size, "%d st", static_cast<int>(v) - 64); }

FORMATTER(pitch_fine)
{
    // Same scale as the bidirectional percent, shown in cents.
    return format_text(text, size, "%.0f cents", scaled(v, 1.5625f, -100.0f, 100.0f));
}

FORMATTER(quorin_x3_detune)
{
    // Byte 64 gives 0 cents; 127 and above give +50.
    return format_text(text, size, "%.0f cents", scaled(v, 0.78125f, -50.0f, 50.0f));
}

FORMATTER(pitch_octave)
{
    // Steps of 0.1875 semitone, with 64 at 0 and 127 and above at +12.
    return format_text(text, size, "%.1f st", scaled(v, 0.1875f, -12.0f, 12.0f));
}

FORMATTER(pan)
{
    // Byte 64 gives exactly 0 and shows "Center"; byte 32 gives -50 and shows "L 50%".
    const float p = scaled(v, 1.5625f, -100.0f, 100.0f);
    if (p < 0.0f)
        return format_text(text, size, "L %.0f%%", -p);
    if (p > 0.0f)
        return format_text(text, size, "R %.0f%%", p);
    return format_text(text, size, "%s", "Center");
}

FORMATTER(bus_balance)
{
    // Only one side drops below 100 at a time. Byte 32 (b = -0.5) shows "Main 100 / 50 Aux", byte
    // 96 shows "Main 50 / 100 Aux" and byte 64 shows 100 on both.
    const float b = scaled(v, 1.0f / 64.0f, -1.0f, 1.0f);
    return format_text(text, size, "Main %.0f / %.0f Aux", 100.0f - 100.0f * clamp01(b),
                       100.0f * clamp01(b + 1.0f));
}

FORMATTER(arpeggiator_offset)
{
    // Bytes 57..71 fall strictly between -1 and 1 and show "0", so %.0f never prints "-0" or a
    // rounded ±1 for them.
    const float o = scaled(v, 0.125f, -8.0f, 8.0f);
    if (o > -1.0f && o < 1.0f)
        return format_text(text, size, "%s", "0");
    return format_text(text, size, "%.0f", o);
}

// ---------------------------------------------------------------------------
// Frequencies
// ---------------------------------------------------------------------------

FORMATTER(filter_cutoff)
{
    // 1.5 times the frequency of MIDI note v; a byte past the table shows its last note.
    const float note = synth_dsp_note_table[v < SYNTH_DSP_NOTE_TABLE_SIZE ? v : SYNTH_DSP_NOTE_TABLE_SIZE - 1];
    // 72000 x note is the Hz figure. The kHz figure is computed from the note directly with its
    // own factor.
    return frequency(text, size, 72000.0f * note, note * 72.00001f);
}

FORMATTER(chorus_rate)
{
    // The byte becomes a table position truncated toward zero. Byte 127 reaches about 45874,
    // against about 65535 for the LFO rate below.
    return lfo_frequency(text, size, static_cast<int32_t>(static_cast<float>(v) * 361.21652f));
}

FORMATTER(lfo_rate)
{
    return lfo_frequency(text, size, static_cast<int32_t>(static_cast<float>(v) * 516.0236f));
}

// ---------------------------------------------------------------------------
// Times
// ---------------------------------------------------------------------------

FORMATTER(envelope_time)
{
    text_sink out(text, size);
    // 2.015748 maps byte 127 to about 256, the end of the table.
    envelope_time(out, static_cast<float>(v) * 2.015748f, 0.001f);
    return out.length();
}

FORMATTER(slow_envelope_time)
{
    text_sink out(text, size);
    // Same position as envelope_time with eight times the unit, so each shown time is eight times
    // as long.
    envelope_time(out, static_cast<float>(v) * 2.015748f, 0.008f);
    return out.length();
}

FORMATTER(pitch_shifter_time)
{
    // Runs from 20 ms at byte 0 to about 1 s at byte 127; byte 64 gives 0.514 s, shown "514 ms".
    const float t = static_cast<float>(v) * 0.0077165356f + 0.02f;
    text_sink out(text, size);
    seconds_or_ms(out, t, t * 1000.0f);
    return out.length();
}

FORMATTER(glide_time)
{
    // The glide table runs from 0 to 5 s over 0..127; a byte past it shows the longest time.
    const uint8_t i = v < 127 ? v : 127;
    // The table value is taken as ms, divided by 1000 and multiplied back for the ms text, so both
    // texts go through float arithmetic.
    const float t = synth_dsp_time_table[i] / 1000.0f;
    // The unit is chosen by index, not by the time: indices below 99 print ms.
    if (i < 99)
        return format_text(text, size, "%.0f ms", t * 1000.0f);
    return format_text(text, size, "%.3f s", t);
}

FORMATTER(delay_time)
{
    const float f = static_cast<float>(v);
    // The ms factor is the seconds factor times 1000, computed separately. Byte 64 gives 0.504 s.
    return tiered_time(text, size, f * 0.007874016f, f * 7.874016f);
}

FORMATTER(chorus_time)
{
    const float f = static_cast<float>(v);
    // Byte 64 gives 0.013354 s, which falls in the 10..100 ms tier as "13.4 ms".
    return tiered_time(text, size, f * 0.00020866141f, f * 0.2086614f);
}

FORMATTER(compressor_attack_time)
{
    const float x = scaled(v, 0.0078125f, 0.0f, 1.0f);
    // Byte 0 shows zero rather than the first entry. Byte 64 gives x = 0.5 and position 1.5, so
    // 0.001 + 0.009 x 0.5 = 0.0055 s, shown "5.50 ms".
    const float t = x == 0.0f ? 0.0f : interp(compressor_attack_times, 3.0f * x);
    return dynamics_time(text, size, t);
}

FORMATTER(compressor_release_time)
{
    // Byte 64 gives position 1.5, so 0.55 s, shown "550 ms".
    return dynamics_time(text, size, interp(compressor_release_times, dynamics_position(v)));
}

FORMATTER(noise_gate_attack_time)
{
    // Byte 64 gives 0.05 + 0.05 x 0.5 = 0.075 s, shown "75.0 ms".
    return dynamics_time(text, size, interp(gate_attack_times, dynamics_position(v)));
}

FORMATTER(noise_gate_hold_time)
{
    // The hold table has four entries: the top position 3 reads its last entry.
    return dynamics_time(text, size,
                         synth_dsp_dynamics_table_read(synth_dsp_gate_hold_table, SYNTH_DSP_GATE_HOLD_TABLE_SIZE,
                                                       dynamics_position(v)));
}

FORMATTER(noise_gate_release_time)
{
    // Bytes of 127 and above give position 3, so 1.0 s, shown "1.0 s".
    return dynamics_time(text, size, interp(gate_release_times, dynamics_position(v)));
}

FORMATTER(slow_lfo_period)
{
    // A byte past 127 gives a negative position, which the lookup holds at the slowest rate.
    const int32_t c = static_cast<int32_t>(static_cast<float>(127 - static_cast<int>(v)) * 516.0236f);
    const uint32_t increment = synth_dsp_lfo_rate_lookup(synth_dsp_lfo_slow_rate_table, c);
    // Same Hz factor as lfo_frequency.
    const float rate = static_cast<float>(increment) * 2.3283064e-7f;

    text_sink out(text, size);
    // A zero increment is caught here, so the division below never divides by zero.
    if (rate >= 0.99212599f || increment == 0)
    {
        out.print("%s", "Every second");
        return out.length();
    }
    out.print("%s", "Every ");
    // s is the period in seconds. Hours and minutes come from truncated products, and r is the
    // rest. s = 5000 gives h = 1, m = 83 % 60 = 23, "Every 1h23m"; s = 90 gives "Every 1m30s"; s =
    // 30 gives "Every 30.00s".
    const float s = 4294967.5f / static_cast<float>(increment);
    const int h = static_cast<int>(s * 0.00027777778f);
    const int m = static_cast<int>(s * 0.016666668f) % 60;
    const float r = s - static_cast<float>(h * 3600) - static_cast<float>(m * 60);
    // Only a period whose whole hours are exactly 24 is named "day"; other hour counts print as h
    // and m.
    if (h == 24)
    {
        out.print("%s", "day");
    }
    else if (h > 0)
    {
        out.print("%dh", h);
        out.print("%dm", m);
    }
    else if (m == 0)
    {
        out.print("%.2fs", r);
    }
    else
    {
        out.print("%dm", m);
        out.print("%ds", static_cast<int>(r));
    }
    return out.length();
}

FORMATTER(lfo_fade)
{
    // b runs -1..1 around byte 64. Its magnitude is put back on a 0..127 byte scale and then
    // mapped to an envelope position. Byte 96 gives b = 0.5, k = 64 and p = 129; byte 64 gives
    // "Fade-in" at position 0.
    const float b = scaled(v, 1.0f / 64.0f, -1.0f, 1.0f);
    text_sink out(text, size);
    float p;
    if (b >= 0.0f)
    {
        out.print("%s", "Fade-in ");
        const auto k = static_cast<uint8_t>(static_cast<int>(128.0f * b));
        // Only b = 1 (byte 127 and above) passes 0.9921875 and reads the table end at 256; below
        // it k is at most 124.
        p = b >= 0.9921875f ? 256.0f : static_cast<float>(k) * 2.015748f;
    }
    else
    {
        out.print("%s", "Fade-out ");
        const auto k = static_cast<uint8_t>(static_cast<int>(-128.0f * b));
        // Byte 0 gives b = -1 and so the longest fade-out.
        p = b <= -0.9921875f ? 256.0f : static_cast<float>(k) * 2.015748f;
    }
    // Uses the same unit as the envelope_time formatter.
    envelope_time(out, p, 0.001f);
    return out.length();
}

// ---------------------------------------------------------------------------
// Levels and ratios
// ---------------------------------------------------------------------------

FORMATTER(compressor_threshold)
{
    // x falls from 1 at byte 0 to 0. Byte 0 gives d = 60, shown "-inf dB"; byte 64 gives 15, "-15
    // dB"; byte 120 gives 0.234375, "-0.23 dB"; 127 and above give "0 dB".
    const float x = v >= 127 ? 0.0f : 1.0f - static_cast<float>(v) * 0.0078125f;
    const float d = 60.0f * x * x;
    if (d == 0.0f)
        return format_text(text, size, "%s", "0 dB");
    if (d >= 60.0f)
        return format_text(text, size, "%s", "-inf dB");
    if (d >= 10.0f)
        return format_text(text, size, "-%.0f dB", d);
    return format_text(text, size, "-%.2f dB", d);
}

// The knee spans 0..18 dB and the hysteresis 0..24 dB, both quadratic in the byte.
FORMATTER(compressor_knee_width) { return quadratic_db(text, size, v, 18.0f); }
FORMATTER(noise_gate_hysteresis) { return quadratic_db(text, size, v, 24.0f); }

FORMATTER(compressor_ratio)
{
    // The position runs 0..4 at 1/32 per byte. The infinite ratio is recognised by exact
    // comparison with the table's own marker value.
    const float r = synth_dsp_dynamics_table_read(synth_dsp_ratio_table, SYNTH_DSP_RATIO_TABLE_SIZE,
                                                  scaled(v, 1.0f / 32.0f, 0.0f, 4.0f));
    if (r == SYNTH_DSP_RATIO_INFINITE)
        return format_text(text, size, "%s", "inf:1");
    if (r < 1.01f)
        return format_text(text, size, "%s", "1:1");
    if (r < 10.0f)
        return format_text(text, size, "%.2f:1", r);
    return format_text(text, size, "%.0f:1", r);
}

FORMATTER(bitcrusher_depth)
{
    // Falls by 0.1171875 per byte from 16. Byte 64 gives "8.50 bits", byte 120 gives 1.9375, shown
    // "1.94 bit", and 127 and above give "1.00 bit".
    const float b = scaled(v, -0.1171875f, 16.0f, 1.0f);
    return format_text(text, size, "%.2f bit%s", b, b >= 2.0f ? "s" : "");
}

FORMATTER(bitcrusher_reduction)
{
    // Byte 64 gives 1 + 23.5 = "24.50x".
    return format_text(text, size, "%.2fx", scaled(v, 0.3671875f, 1.0f, 48.0f));
}

// ---------------------------------------------------------------------------
// Chaotic maps and automata
// ---------------------------------------------------------------------------

FORMATTER(logistic_map_r)
{
    // Byte 40 gives position 2.5, midway between 3.0 and 3.44949.
    return format_text(text, size, "%.5f", interp(logistic_map_rs, scaled(v, 1.0f / 16.0f, 0.0f, 8.0f)));
}

FORMATTER(tent_map_mu)
{
    // Byte 32 gives position 0.5, so about 1.20711.
    return format_text(text, size, "%.3f", interp(tent_map_mus, scaled(v, 1.0f / 64.0f, 0.0f, 2.0f)));
}

FORMATTER(chaotic_map_equation)
{
    // w runs 0..5 in steps of 5/128, and f is its fraction within the current pair.
    const float w = scaled(v, 0.0390625f, 0.0f, 5.0f);
    const int whole = static_cast<int>(w);
    const float f = w - static_cast<float>(whole);
    // Here w is below 1, so f is w itself. Byte 25 gives b = 0.2 x 0.9765625, shown "0.20".
    if (v <= 25)
        return format_text(text, size, "Duffing (b=%.2f)", 0.2f * f);
    // Byte 102 gives w = 3.984375, so a = 1.4 - 0.39375, shown "1.01". Bytes of 127 and above give
    // w = 5, f = 0 and a = 1.40.
    if (v >= 102)
        return format_text(text, size, "Henon (a=%.2f)", 1.4f - 0.4f * f);
    // Bytes 51 and 76 sit nearest the whole points 2 and 3 (w = 1.992 and 2.969) and show full
    // names instead of a near-complete crossfade.
    if (v == 51)
        return format_text(text, size, "%s", "Gingerbreadman");
    if (v == 76)
        return format_text(text, size, "%s", "Bernoulli");
    // 26..101 outside the two names: w is 1.01..3.95, pairs 1..3.
    return crossfade(text, size, chaotic_map_names[whole], chaotic_map_names[whole + 1], f);
}

// The index is v x 0.7265625 truncated; byte 64 gives 46, and 127 and above read entry 93.
FORMATTER(cellular_automaton_rule)
{
    const int i = v >= 127 ? 93 : static_cast<int>(static_cast<float>(v) * 0.7265625f);
    return format_text(text, size, "%u", static_cast<unsigned>(synth_dsp_cellular_automaton_rules[i]));
}

FORMATTER(cellular_automaton_initial_state)
{
    // Bytes 32 and above start the random seeds at 0.
    if (v <= 31)
        return format_text(text, size, "Cell %u only", static_cast<unsigned>(v));
    return format_text(text, size, "Random (seed %u)", static_cast<unsigned>(v - 32));
}

FORMATTER(euclidean_sequencer_steps)
{
    // Truncated: byte 0 gives 2, byte 64 gives 33, byte 126 gives 63, and 127 and above give 64.
    const unsigned steps =
        v >= 127 ? 64u : static_cast<uint8_t>(static_cast<int>(static_cast<float>(v) * 0.484375f + 2.0f));
    return format_text(text, size, "%u", steps);
}

FORMATTER(euclidean_sequencer_proportion)
{
    // The step count is byte 2 of the parameter's own slot. Without a patch or
    // with coordinates outside it, the slot counts as cleared (byte 2 = 0).
    const uint8_t* slot = coords != nullptr ? metapatch_find_slot_bytes(patch, coords->section, coords->slot) : nullptr;
    const uint8_t s = slot != nullptr ? slot[2] : 0;
    // Uses the same rule as the step formatter but keeps the fraction, so byte 1 counts as
    // 2.484375 steps.
    const float steps = s >= 127 ? 64.0f : static_cast<float>(s) * 0.484375f + 2.0f;
    const float p = scaled(v, 0.0078125f, 0.0f, 1.0f);
    // Byte 64 with 33 steps gives 16.5, shown "16".
    return format_text(text, size, "%u", static_cast<unsigned>(static_cast<int>(steps * p)));
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

FORMATTER(va_waveform)
{
    if (v >= 127)
        return format_text(text, size, "%s", va_waveform_names[4]);
    // Bytes 0, 32, 64 and 96 show one name; v / 32 is at most 3 here.
    if (v % 32 == 0)
        return format_text(text, size, "%s", va_waveform_names[v / 32]);
    // whole is 0..3, so whole + 1 stays within the five names. Byte 80 gives "Saw/Sqr. 50/50".
    const float w = static_cast<float>(v) * 0.03125f;
    const int whole = static_cast<int>(w);
    return crossfade(text, size, va_waveform_names[whole], va_waveform_names[whole + 1],
                     w - static_cast<float>(whole));
}

FORMATTER(quorin_wtbl_wavetable)
{
    // Byte 0 gives -0.0079, and truncation toward zero makes it index 0. Byte 7 gives 1.09, so
    // index 1, and byte 126 gives 19.68, so index 19.
    const int i = v >= 127 ? 19 : static_cast<int>(static_cast<float>(v) * 0.15625f - 0.007874016f);
    return format_text(text, size, "%s", wavetable_names[i]);
}

#undef FORMATTER

// ---------------------------------------------------------------------------
// Value-source describer
// ---------------------------------------------------------------------------

namespace
{
// Mod-kind indices the describer picks out for a detail line; every other kind gets a title only.
enum : uint8_t
{
    MOD_LFO = 2,
    MOD_XFORM = 14,
    MOD_CURVE = 15,
    MOD_QUANTIZE = 16,
    MOD_SMOOTH = 18,
    MOD_COUNT = 35,
    MOD_TIME = 36,
    MOD_LATCH = 38,
    MOD_MIN = 39,
    MOD_MAX = 40,
    MOD_CLAMP = 42,
    MOD_WRAP = 43,
    MOD_FOLD = 44,
    MOD_LERP = 45,
    MOD_MORPH = 46,
};

const char* value_source_name(uint8_t source) noexcept
{
    const metapatch_option_t* option = metapatch_find_option(&metapatch_type_value_source, source);
    // An unknown source gives an empty name rather than null, so it can go straight into %s.
    return option != nullptr ? option->name : "";
}

const char* trigger_source_name(uint8_t source) noexcept
{
    const metapatch_option_t* option = metapatch_find_option(&metapatch_type_trigger_source, source);
    return option != nullptr ? option->name : "";
}

bool is_value_source(uint8_t c) noexcept
{
    // 0 is not a source, so a byte of 0 reads as unconnected.
    return c >= 1 && c < METAPATCH_VALUE_SOURCE_COUNT;
}
} // namespace

void metapatch_describe_value_source(metapatch_value_source_description_t* out, uint8_t source,
                                     [[maybe_unused]] const void* unused, const metapatch_t* patch) noexcept
{
    // Without a record nothing is written, not even the valid flag.
    if (out == nullptr)
        return;
    // Cleared first, so a record reused from an earlier call never keeps a stale valid flag.
    out->valid = 0;
    // Only the sixteen mod sources are described; the slot index is the offset from MOD1.
    if (source < METAPATCH_VALUE_SOURCE_MOD1 || source > METAPATCH_VALUE_SOURCE_MOD16)
        return;
    const uint8_t slot_index = static_cast<uint8_t>(source - METAPATCH_VALUE_SOURCE_MOD1);
    // A missing slot or patch leaves the record invalid.
    const uint8_t* slot = metapatch_find_slot_bytes(patch, METAPATCH_SECTION_MOD, slot_index);
    if (slot == nullptr)
        return;
    const uint8_t kind_index = slot[0];
    // Byte 0 of the slot is the kind; kind 0 and kinds past the table leave the record invalid.
    if (kind_index == 0 || kind_index >= METAPATCH_MOD_KIND_COUNT)
        return;
    const metapatch_module_t& kind = metapatch_mod_kinds[kind_index];

    // detail is emptied here, so a kind that gets no detail below ends with an empty text.
    out->reserved = 0;
    out->valid = 1;
    out->detail[0] = 0;
    // The text is cut to the title field if the names are too long.
    std::snprintf(out->title, sizeof out->title, "%s (%s)", value_source_name(source), kind.name);

    // A detail only where the kind has the bytes it is read from.
    const uint64_t params = kind.param_count;
    switch (kind_index)
    {
    case MOD_LFO:
        // Byte 2 is named as a trigger only for values 0..4; other values leave the detail empty.
        if (params > 2 && slot[2] <= 4)
            std::snprintf(out->detail, sizeof out->detail, "%s", trigger_source_name(slot[2]));
        break;
    case MOD_XFORM:
    case MOD_CURVE:
    case MOD_QUANTIZE:
    case MOD_SMOOTH:
    case MOD_LATCH:
    case MOD_MIN:
    case MOD_MAX:
    case MOD_CLAMP:
    case MOD_WRAP:
    case MOD_FOLD:
        // Byte 1 holds the input source, shown as "Using <name>".
        if (params > 1 && is_value_source(slot[1]))
            std::snprintf(out->detail, sizeof out->detail, "Using %s", value_source_name(slot[1]));
        break;
    case MOD_MORPH:
        if (params > 3 && is_value_source(slot[3]))
            std::snprintf(out->detail, sizeof out->detail, "Using %s", value_source_name(slot[3]));
        break;
    case MOD_COUNT:
    case MOD_TIME:
        // Byte 1 is the trigger, with 0 excluded as no trigger.
        if (params > 1 && slot[1] >= 1 && slot[1] < METAPATCH_TRIGGER_SOURCE_COUNT)
            std::snprintf(out->detail, sizeof out->detail, "On %s", trigger_source_name(slot[1]));
        break;
    case MOD_LERP:
        // Either end may be unconnected and shows "0": only byte 2 set gives "0 <> <name>".
        if (params > 2 && (is_value_source(slot[1]) || is_value_source(slot[2])))
            std::snprintf(out->detail, sizeof out->detail, "%s <> %s",
                          is_value_source(slot[1]) ? value_source_name(slot[1]) : "0",
                          is_value_source(slot[2]) ? value_source_name(slot[2]) : "0");
        break;
    default:
        break;
    }
}
