// Ventaro: the four models play in tune over their notes and hold their
// pitch across the breath, mute the notes their level table mutes, clamp the note range; a
// preset change silences the lines at once; the breath and the output gate
// close; note changes crossfade between the two instances (a change during a
// crossfade waits; none while gliding); reads beyond a line give 0.
#include "engine/oscillators/physical/ventaro.h"

#include "engine/dsp/shared_random.h"
#include "engine/dsp/lanes.h"

#include "support/dsp_analysis.h"
#include "support/lane_check.h"
#include "support/module_rig.h"
#include "support/sweep_sample.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

namespace
{

// A Ventaro slot with the catalogue's defaults, one preset, one note; the
// note starts with a note change (trigger source 1) in its first block.
struct ventaro_rig : rig::osc_rig
{
    rig::script_t script;

    ventaro_rig(uint8_t preset, float note, float breath) : rig::osc_rig(15)
    {
        set_pitch(note);
        params[synth_dsp_osc_ventaro::loss_filter_byte] = 64;
        params[synth_dsp_osc_ventaro::am_depth_byte] = 64;
        params[synth_dsp_osc_ventaro::preset_byte] = preset;
        level = breath;
        script.triggers = {{0, 1}};
    }
    synth_dsp_osc_ventaro& v() { return *static_cast<synth_dsp_osc_ventaro*>(module()); }
};

} // namespace

// Every note a preset does not mute holds its pitch across the breath: the
// bore-pitch table and the breath trim are calibrated at breath 0.2, 0.3, ...
// 1.0, and the rows between those levels show the trim's straight lines hold
// too. Quiet breaths below about 0.4 do not start the highest notes; where a
// note sounds it is in tune. The top notes of Duduk and Clarelle cannot reach
// their pitch: their bore stops at its highest pitch (note 116), and they stay
// flat (below). Reed One's notes 57..59 at full breath still drift for
// seconds (the generator tunes where they settle): 15 cents there.
TEST(Ventaro, PlaysInTune)
{
    struct row
    {
        uint8_t preset;
        int first, last;
    };
    const row rows[] = {{0, 48, 87}, {1, 64, 103}, {2, 33, 93}, {3, 32, 92}};
    constexpr double tolerance = 10.0;
    for (const row& r : rows)
        for (float breath : {0.3f, 0.45f, 0.5f, 0.65f, 0.85f, 1.0f})
        {
            double worst = 0.0;
            int worst_note = 0;
            for (int note = r.first; note <= r.last; ++note)
            {
                if (!sweep::take(size_t(note - r.first))) // a sample under emulation (support/sweep_sample.h)
                    continue;
                SCOPED_TRACE(testing::Message() << "preset " << int(r.preset) << ", note " << note << ", breath " << breath);
                ventaro_rig v(r.preset, float(note), breath);
                const std::vector<float> out = v.run(600, v.script);
                const auto tail = rig::blocks(out, 400, 200);
                if (breath >= 0.5f)
                    EXPECT_GT(rig::rms(tail), 0.02f);
                else if (rig::rms(tail) <= 0.02f)
                    continue;
                const double expected = rig::note_hz(note);
                const double cents = rig::cents(rig::frequency_autocorrelation(tail, expected / 1.3, expected * 2.2), expected);
                const bool drifting = r.preset == 0 && note >= 57 && note <= 59 && breath > 0.9f;
                EXPECT_LE(std::fabs(cents), drifting ? 15.0 : tolerance);
                if (std::fabs(cents) > std::fabs(worst))
                {
                    worst = cents;
                    worst_note = note;
                }
            }
            std::printf("preset %d at breath %.2f, notes %d..%d: worst %+.1f cents at %d\n", r.preset, breath, r.first,
                        r.last, worst, worst_note);
        }

    // The notes under the bore's ceiling.
    struct edge_note
    {
        uint8_t preset;
        int note;
        double low, high; // cents at breath 0.5
    };
    const edge_note edges[] = {{3, 93, -10.0, 10.0}, {2, 94, -90.0, 0.0}, {2, 95, -250.0, -100.0},
                               {3, 94, -180.0, -50.0}, {3, 95, -300.0, -150.0}};
    for (const edge_note& e : edges)
    {
        ventaro_rig v(e.preset, float(e.note), 0.5f);
        const std::vector<float> out = v.run(600, v.script);
        const double expected = rig::note_hz(e.note);
        const double cents =
            rig::cents(rig::frequency_autocorrelation(rig::blocks(out, 400, 200), expected / 1.6, expected * 2.2), expected);
        EXPECT_GT(cents, e.low) << int(e.preset) << " " << e.note;
        EXPECT_LT(cents, e.high) << int(e.preset) << " " << e.note;
    }
}

// Notes whose level offset is -1 are silent from their first sample, on a
// fresh instance and after a sounding note's release has shut the gate (no
// breath leaks while the offset would glide down); notes beyond 32..104 play
// as the nearest of them.
TEST(Ventaro, MutedNotesAndRange)
{
    struct row
    {
        uint8_t preset;
        float note;
    };
    const row muted[] = {{0, 40}, {0, 90}, {1, 60}, {1, 104}, {2, 32}, {2, 100}, {3, 100}};
    const float sounding[] = {60.0f, 72.0f, 60.0f, 60.0f}; // a note of each preset that plays
    for (const row& m : muted)
    {
        SCOPED_TRACE(testing::Message() << "preset " << int(m.preset) << ", note " << m.note);
        ventaro_rig v(m.preset, m.note, 1.0f);
        EXPECT_EQ(rig::peak(v.run(3000, v.script)), 0.0f) << "fresh";

        ventaro_rig w(m.preset, sounding[m.preset], 1.0f);
        EXPECT_GT(rig::peak(w.run(300, w.script)), 0.05f);
        rig::script_t release;
        release.gate_off = 0;
        w.run(400, release);
        ASSERT_EQ(w.v().output_gate, 0.0f);
        w.set_pitch(m.note);
        EXPECT_EQ(rig::peak(w.run(500, w.script)), 0.0f) << "after a released note";
    }
    const std::pair<float, float> clamped[] = {{20.0f, 32.0f}, {120.0f, 104.0f}};
    for (const auto& [note, as] : clamped)
    {
        ventaro_rig a(3, note, 0.8f), b(3, as, 0.8f);
        EXPECT_EQ(a.run(300, a.script), b.run(300, b.script)) << note;
    }
}

// A preset change silences the lines at once; the sound restarts from the
// breath. At level 0 the breath decays and the output gate closes (about 14 ms).
TEST(Ventaro, PresetChangeAndRelease)
{
    ventaro_rig v(0, 60.0f, 1.0f);
    v.run(300, v.script);
    v.params[synth_dsp_osc_ventaro::preset_byte] = 2;
    v.run(1);
    EXPECT_EQ(v.v().preset_index, 2);
    for (const synth_dsp_ventaro_instance_t& in : v.v().instances)
    {
        // The one block since the change wrote 48 samples; everything else is cleared.
        int nonzero = 0;
        for (uint32_t i = 0; i < in.line1.size; ++i)
            nonzero += in.line1.buffer[i] != 0.0f;
        EXPECT_LE(nonzero, SYNTH_DSP_BLOCK);
    }
    EXPECT_GT(rig::rms(rig::blocks(v.run(300), 200, 100)), 0.05f);

    rig::script_t off;
    off.gate_off = 0;
    const std::vector<float> after = v.run(100, off);
    EXPECT_LT(v.v().output_gate, 0.02f);
    EXPECT_LT(rig::peak(rig::blocks(after, 60, 40)), 0.01f);
}

// A note change crossfades to the other instance over 25 ms; one during the
// crossfade is carried out after it; with glide active the trigger starts
// none and the playing instance follows the pitch.
TEST(Ventaro, NoteChanges)
{
    ventaro_rig v(0, 60.0f, 0.8f);
    v.run(100, v.script);
    EXPECT_EQ(v.v().toggle, 1);
    EXPECT_EQ(v.v().crossfading, 0);

    v.set_pitch(62.0f);
    rig::script_t twice;
    twice.triggers = {{0, 1}, {5, 1}};
    v.run(6, twice);
    EXPECT_EQ(v.v().toggle, 0);
    EXPECT_EQ(v.v().change_pending, 1);
    v.run(20); // 25 ms after the first change
    EXPECT_EQ(v.v().change_pending, 0);
    EXPECT_EQ(v.v().toggle, 1);

    ventaro_rig g(0, 60.0f, 0.8f);
    g.run(100, g.script);
    g.glide_active = 1;
    g.set_pitch(64.0f);
    g.run(10, g.script);
    EXPECT_EQ(g.v().toggle, 1);
    EXPECT_EQ(g.v().crossfading, 0);
    EXPECT_NEAR(g.v().instances[1].length_target, 1.0f / synth_dsp_wind_frequency(g.v().instances[1].bore_pitch + 4.0f) - 1.0f,
                0.1f * g.v().instances[1].length_target);
}

// The set-up keeps what it derives while its inputs hold: a voice that
// derives all of it afresh every block renders the same bits, through moves
// of the note (with note changes), the level, bytes 4..7 and the preset.
TEST(Ventaro, KeptSetUpIsDerivedAfresh)
{
    // One input moves at a time, each after the last has settled (a byte
    // follows its value over some 100 blocks).
    constexpr int apart = 150;
    const int bytes[] = {synth_dsp_osc_ventaro::loss_filter_byte, synth_dsp_osc_ventaro::noise_byte,
                         synth_dsp_osc_ventaro::growl_byte, synth_dsp_osc_ventaro::am_depth_byte};
    const uint8_t byte_values[] = {110, 120, 127, 0};
    std::vector<float> out[2];
    for (const bool afresh : {false, true})
    {
        ventaro_rig g(0, 60.0f, 0.7f);
        // A note change, and one during its crossfade (carried out after it,
        // the note held).
        g.script.triggers.insert(g.script.triggers.end(), {{apart, 1}, {apart + 5, 1}});
        g.script.before_block = [&](int b) {
            if (b == apart)
                g.set_pitch(63.0f);
            if (b >= 2 * apart && b < 2 * apart + 20)
                g.level = 0.7f + 0.01f * float(b - 2 * apart); // a rising breath
            for (int i = 0; i < 4; ++i)
                if (b == (3 + i) * apart)
                    g.params[bytes[i]] = byte_values[i];
            if (b == 7 * apart)
                g.params[synth_dsp_osc_ventaro::preset_byte] = 1;
            if (afresh)
                g.v().derived = {};
        };
        out[afresh] = g.run(8 * apart, g.script);
    }
    ASSERT_EQ(out[0].size(), out[1].size());
    EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0);
    EXPECT_GT(rig::rms(std::span<const float>(out[0])), 1e-3f);
}

// A read of a line at a delay beyond its size (length modulation can ask
// for one) reads 0; below 4 samples the read stays at 4.
TEST(Ventaro, LineReads)
{
    float buffer[16];
    for (int i = 0; i < 16; ++i)
        buffer[i] = float(i + 1);
    synth_dsp_ventaro_line_t line = {buffer, 16, 10};
    EXPECT_FLOAT_EQ(synth_dsp_ventaro_line_read(line, 5.0f), 6.0f);  // position 5
    EXPECT_FLOAT_EQ(synth_dsp_ventaro_line_read(line, 1.0f), 7.0f);  // held at 4 back: position 6
    EXPECT_FLOAT_EQ(synth_dsp_ventaro_line_read(line, 12.0f), 15.0f); // wraps once: position 14
    EXPECT_FLOAT_EQ(synth_dsp_ventaro_line_read(line, 26.0f), 1.0f);  // the oldest sample: position 0
    EXPECT_EQ(synth_dsp_ventaro_line_read(line, 27.0f), 0.0f);        // beyond the line
    EXPECT_EQ(synth_dsp_ventaro_line_read(line, 1e30f), 0.0f);
}

// The two instances run side by side in the 4-lane type; its plain C++ form
// (the ARM builds') gives the same bits, for every loss filter, tap and branch.
TEST(Ventaro, LaneFormsAgree)
{
    struct row
    {
        uint8_t preset;
        int loss_type, tap_type;
        bool jet, invert;
    };
    const row rows[] = {
        {0, 3, 2, false, true}, {0, 1, 1, false, false}, {1, 4, 3, true, false},
        {1, 2, 0, true, true},  {2, 2, 1, false, true},  {3, 0, 2, true, false},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "preset " << int(r.preset) << " loss " << r.loss_type << " tap " << r.tap_type);
        ventaro_rig g(r.preset, 60.0f, 0.9f);
        g.run(40, g.script); // a sounding state, both instances moved (a note change at block 0)

        // Two copies of both instances, each on its own copy of the lines.
        std::vector<float> lines[2];
        synth_dsp_ventaro_instance_t copies[2][2];
        for (int c = 0; c < 2; ++c)
        {
            lines[c].resize(4 * SYNTH_DSP_VENTARO_LINE);
            for (int i = 0; i < 2; ++i)
            {
                copies[c][i] = g.v().instances[i];
                float* l1 = lines[c].data() + (2 * i) * SYNTH_DSP_VENTARO_LINE;
                float* l2 = lines[c].data() + (2 * i + 1) * SYNTH_DSP_VENTARO_LINE;
                std::copy_n(g.v().instances[i].line1.buffer, SYNTH_DSP_VENTARO_LINE, l1);
                std::copy_n(g.v().instances[i].line2.buffer, SYNTH_DSP_VENTARO_LINE, l2);
                copies[c][i].line1.buffer = l1;
                copies[c][i].line2.buffer = l2;
            }
        }
        const synth_dsp_ventaro_block_t k{.Rg = -0.8f, .gd = 0.3f, .depth = 0.2f, .slope = 0.4f, .offset = 0.5f,
                                          .drive_input = 0.9f, .drive_output = 1.5f, .jet_offset = 0.4f,
                                          .share2 = 0.35f, .cE = 0.6f, .envelope_offset = r.jet ? 0.1f : 0.5f,
                                          .loss_type = r.loss_type, .tap_type = r.tap_type, .jet = r.jet,
                                          .invert = r.invert};
        float excitation[SYNTH_DSP_BLOCK], envelope[SYNTH_DSP_BLOCK];
        bool same = true;
        for (int b = 0; b < 30; ++b)
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                envelope[n] = 0.7f + 0.2f * std::sin(0.05f * float(b * SYNTH_DSP_BLOCK + n));
                excitation[n] = envelope[n] + 0.05f * std::sin(1.3f * float(b * SYNTH_DSP_BLOCK + n));
            }
            float out[2][2][SYNTH_DSP_BLOCK];
            for (int c = 0; c < 2; ++c)
                synth_dsp_ventaro_instances(copies[c], 0.75f, k, excitation, envelope, out[c][0], out[c][1], c == 1);
            same = same && std::memcmp(out[0], out[1], sizeof out[0]) == 0;
        }
        EXPECT_TRUE(same);
        EXPECT_EQ(std::memcmp(lines[0].data(), lines[1].data(), lines[0].size() * sizeof(float)), 0);
        EXPECT_GT(rig::rms(std::span<const float>(lines[0])), 1e-4f); // the loop sounds
    }
}

// Work memory for voices, every other voice's more than 4 GiB from the
// others' (so the AVX2 loops' lines lie too far apart to reach from one base):
// a reservation of address space of which only the pages used are backed.
// Empty where the address space is 32 bits or the reservation fails.
struct far_work
{
    static constexpr size_t apart = size_t(5) << 30;
    static constexpr size_t size = apart + 32 * SYNTH_DSP_VENTARO_WORK_SIZE;
    void* region = MAP_FAILED;

    far_work()
    {
        if constexpr (sizeof(void*) >= 8)
            region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~far_work()
    {
        if (region != MAP_FAILED)
            munmap(region, size);
    }
    bool present() const { return region != MAP_FAILED; }
    // The k-th voice's work: k / 2 even near the start, odd past `apart`.
    float* work(int k) const
    {
        return reinterpret_cast<float*>(static_cast<uint8_t*>(region) + size_t((k / 2) % 2) * apart +
                                        size_t(k) * SYNTH_DSP_VENTARO_WORK_SIZE);
    }
};

// Up to eight Ventaros rendered side by side (the lane form as the family
// hands it out, on the target's and the scalar lane types, and the target's
// 8-lane form taking every group whole: six lanes of eight at three or four
// voices) give each its own render's output and state, to the bit, with the
// noise drawn in voice order inside the form or drawn ahead by the voice,
// leaving the shared random stream where the voice-by-voice render leaves it.
// The voices differ as a chord's do: in each four, Reed One at three notes,
// one of them changing notes (a crossfade) and one starting later, and a
// Flute (another loop form, rendered beside the group); the groups take 8, 6,
// 4, 3 and 2 voices. They do so with their lines near one another, and with
// every other voice's lines more than 4 GiB from the others'; and with the
// voices rendered one by one without the shortcut of a block at rest
// (synth_dsp_rest_shortcuts; the voices silent at first rest) and side by side
// with it.
TEST(Ventaro, LanesMatchVoiceByVoice)
{
    constexpr int blocks_run = 250;
    struct voice_row
    {
        uint8_t preset;
        float note;
    };
    const voice_row settings[] = {{0, 57}, {0, 64}, {0, 45}, {1, 70}, {0, 52}, {0, 69}, {0, 40}, {1, 62}};
    struct lane_voice : lane_check::voice_object<synth_dsp_osc_ventaro>
    {
        int index;
        ventaro_rig inputs;
        std::vector<float> own = std::vector<float>(SYNTH_DSP_VENTARO_WORK_SIZE / sizeof(float));
        std::span<float> lines;
        uint8_t triggers[SYNTH_DSP_TRIGGER_SOURCES] = {};

        lane_voice(const voice_row& s, int v, float* work)
            : index(v), inputs(s.preset, s.note, 0.0f),
              lines(work != nullptr ? work : own.data(), SYNTH_DSP_VENTARO_WORK_SIZE / sizeof(float))
        {
            osc->prepare(lines.data());
        }
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            if (b == 120)
                inputs.pitch_table[1] += 3.0f; // a note change
            triggers[1] = b == 0 || b == 120;
            const int v = index;
            synth_dsp_osc_context_t ctx = block_context(
                inputs, v % 4 == 2 && b < 60 + 15 * (v / 4) ? 0.0f : 0.6f + 0.1f * float(v % 4) - 0.05f * float(v / 4), noise);
            ctx.triggers = triggers;
            return ctx;
        }
    };
    // The objects' bytes past the table pointer, the line buffers' addresses left out.
    auto bytes_of = [](const synth_dsp_osc_ventaro* o) {
        const auto* base = reinterpret_cast<const uint8_t*>(o);
        std::vector<uint8_t> b(base + sizeof(synth_dsp_osc), base + sizeof *o);
        for (const synth_dsp_ventaro_instance_t& in : o->instances)
            for (float* const* p : {&in.line1.buffer, &in.line2.buffer})
                std::fill_n(b.begin() + (reinterpret_cast<const uint8_t*>(p) - base - sizeof(synth_dsp_osc)),
                            sizeof(float*), uint8_t(0));
        return b;
    };
    const far_work far;
    for (const int ways : {0, 1, 2}) // 2: the voices alone without the shortcut
        for (const int count : {8, 6, 4, 3, 2})
            for (const lane_check::form& form :
                 lane_check::forms(15, lane_check::eight_lanes_of<synth_dsp_osc_ventaro>()))
            {
                const bool apart = ways == 1;
                if (apart && !far.present())
                    continue;
                int made = 0; // alone and side alternately, voice by voice
                synth_dsp_rest_shortcuts = ways != 2;
                const auto run = lane_check::run(
                    form, count, blocks_run,
                    [&](int v) { return std::make_unique<lane_voice>(settings[v], v, apart ? far.work(made++) : nullptr); },
                    [](int, const auto&) { synth_dsp_rest_shortcuts = true; });
                synth_dsp_rest_shortcuts = true;
                const auto where = [&] {
                    return testing::Message() << count << " voices, form " << form.name << (apart ? ", lines apart" : "")
                                              << (ways == 2 ? ", alone without the rest shortcut" : "");
                };
                EXPECT_EQ(run.first_difference, -1) << where();
                EXPECT_EQ(run.next_side, run.next_alone) << where();
                for (int v = 0; v < count; ++v)
                {
                    const lane_voice& a = *run.alone[size_t(v)];
                    const lane_voice& l = *run.side[size_t(v)];
                    EXPECT_TRUE(std::ranges::equal(a.lines, l.lines)) << where() << ", voice " << v;
                    EXPECT_EQ(bytes_of(a.osc), bytes_of(l.osc)) << where() << ", voice " << v;
                }
            }
}
