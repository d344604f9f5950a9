// Resonator oscillators: pitch, the rotation of three voices on triggers, the
// voice-count and trigger-source bytes, strikes at the slot level, the
// smoothing of the controls, the string's work memory and its lane form.
#include "engine/oscillators/resonators.h"
#include "support/dsp_analysis.h"
#include "support/lane_check.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{

constexpr uint8_t modal_kind = 13, string_kind = 14;
constexpr int voices_byte = 8;

int trigger_byte(uint8_t kind)
{
    return kind == modal_kind ? 10 : 9;
}

// A resonator oscillator at its catalogue defaults, played at `note`.
struct resonator_rig : rig::osc_rig
{
    explicit resonator_rig(uint8_t kind, float note = 69.0f) : rig::osc_rig(kind)
    {
        set_pitch(note);
        params[4] = kind == modal_kind ? 36 : 0; // modal: harmonic modes
        params[5] = kind == modal_kind ? 64 : 127;
        params[6] = 64;
        params[7] = 64;
        params[voices_byte] = 1;
        params[9] = kind == modal_kind ? 0 : 1;
        params[10] = 1;
    }
    template <class T>
    T& osc()
    {
        return *static_cast<T*>(module());
    }
    // Renders `blocks` blocks with the gate on, firing the trigger source (1) in the first.
    std::vector<float> strike(int blocks)
    {
        rig::script_t s;
        s.gate_on = 0;
        s.triggers = {{0, 1}};
        return run(blocks, s);
    }
    std::vector<float> ring(int blocks)
    {
        rig::script_t s;
        s.gate_on = 0;
        return run(blocks, s);
    }
};

template <class F>
void for_both(F f)
{
    for (uint8_t kind : {modal_kind, string_kind})
    {
        SCOPED_TRACE(kind == modal_kind ? "modal" : "string");
        f(kind);
    }
}

template <class F>
auto with_osc(resonator_rig& r, uint8_t kind, F f)
{
    return kind == modal_kind ? f(r.osc<synth_dsp_osc_modal_resonator>().resonator)
                              : f(r.osc<synth_dsp_osc_string_resonator>().resonator);
}

} // namespace

TEST(ResonatorOscillators, StruckAtTheSlotPitch)
{
    for_both([](uint8_t kind) {
        for (float note : {57.0f, 69.0f, 81.0f})
        {
            resonator_rig r(kind, note);
            r.level = 0.8f;
            rig::script_t script;
            script.gate_on = 30; // the controls settle, then the note-on strikes
            const std::vector<float> out = r.run(180, script);
            ASSERT_NE(r.module(), nullptr);
            EXPECT_TRUE(r.module()->ownsAmplitude());
            const double measured =
                rig::frequency_autocorrelation(std::span<const float>(out).subspan(2640, 4800), 50.0, 2000.0);
            EXPECT_NEAR(rig::cents(measured, rig::note_hz(note)), 0.0, 8.0) << "note " << note;
            EXPECT_GT(rig::rms(out), 0.01f);
            EXPECT_LE(rig::peak(out), 1.0f);
        }
    });
}

// Each trigger moves to the next voice and strikes it at the current pitch;
// the voices left behind ring on at the pitch they had.
TEST(ResonatorOscillators, TriggersRotateThroughTheVoices)
{
    for_both([](uint8_t kind) {
        resonator_rig r(kind, 60.0f);
        r.params[voices_byte] = 3;
        r.params[6] = 20; // long rings
        const float notes[] = {60.0f, 64.0f, 67.0f};
        std::vector<float> out;
        for (int i = 0; i < 3; ++i)
        {
            r.pitch_table[1] = notes[i];
            out = r.strike(100); // the first block's note-on and trigger count once
        }
        with_osc(r, kind, [&](auto& o) {
            EXPECT_EQ(o.triggers, 3u);
            EXPECT_EQ(o.voice_count, 3u);
            // Triggers 1, 2 and 3 struck voices 1, 2 and 0.
            EXPECT_FLOAT_EQ(o.frequencies[1], float(rig::note_hz(60.0) / 48000.0));
            EXPECT_FLOAT_EQ(o.frequencies[2], float(rig::note_hz(64.0) / 48000.0));
            EXPECT_FLOAT_EQ(o.frequencies[0], float(rig::note_hz(67.0) / 48000.0));
            return 0;
        });
        const auto tail = std::span<const float>(out).subspan(0, 2400);
        for (float note : notes)
            EXPECT_GT(rig::tone_amplitude(tail, rig::note_hz(note)), 0.003) << "note " << note;
        // Without a trigger the current voice follows the pitch.
        r.pitch_table[1] = 72.0f;
        r.ring(1);
        with_osc(r, kind, [&](auto& o) {
            EXPECT_FLOAT_EQ(o.frequencies[0], float(rig::note_hz(72.0) / 48000.0));
            EXPECT_FLOAT_EQ(o.frequencies[1], float(rig::note_hz(60.0) / 48000.0));
            return 0;
        });
    });
}

TEST(ResonatorOscillators, Facts)
{
    for_both([](uint8_t kind) {
        {
            SCOPED_TRACE("with one voice every trigger restrikes the same resonator without clearing it");
            resonator_rig r(kind);
            const std::vector<float> first = r.strike(20);
            const std::vector<float> again = r.strike(1);
            with_osc(r, kind, [&](auto& o) {
                EXPECT_EQ(o.triggers, 2u);
                EXPECT_EQ(o.frequencies[1], 0.0f);
                EXPECT_EQ(o.frequencies[2], 0.0f);
                return 0;
            });
            EXPECT_GT(rig::rms(std::span<const float>(again).subspan(0, 8)), 0.0f); // still ringing from the first
        }
        {
            SCOPED_TRACE("a trigger at slot level 0 strikes silently but counts");
            resonator_rig r(kind);
            r.level = 0.0f;
            rig::script_t s;
            s.gate_on = 100; // the gate stays off: level 0
            s.triggers = {{0, 1}};
            const std::vector<float> out = r.run(20, s);
            with_osc(r, kind, [](auto& o) {
                EXPECT_EQ(o.triggers, 1u);
                return 0;
            });
            EXPECT_EQ(rig::peak(out), 0.0f);
        }
        {
            SCOPED_TRACE("a voice never struck is skipped");
            resonator_rig r(kind);
            r.params[voices_byte] = 3;
            r.ring(1);
            with_osc(r, kind, [](auto& o) {
                EXPECT_EQ(o.triggers, 1u); // the note-on moved to voice 1
                EXPECT_EQ(o.frequencies[0], 0.0f);
                EXPECT_GT(o.frequencies[1], 0.0f);
                EXPECT_EQ(o.frequencies[2], 0.0f);
                return 0;
            });
        }
        {
            SCOPED_TRACE("a trigger source above 25 leaves only the note-on");
            resonator_rig r(kind);
            r.params[trigger_byte(kind)] = 26;
            rig::script_t s;
            s.gate_on = 0;
            for (int b = 1; b < 20; ++b)
                for (int t = 0; t < SYNTH_DSP_TRIGGER_SOURCES; ++t)
                    s.triggers.push_back({b, t});
            r.run(20, s);
            with_osc(r, kind, [](auto& o) {
                EXPECT_EQ(o.triggers, 1u);
                return 0;
            });
        }
    });
}

// Voice count byte: string 0 is 1 and above 3 is 2, modal 0 is 1 and 3 or
// more is 3. A change of the count silences the voices.
TEST(ResonatorOscillators, VoiceCountByte)
{
    const struct
    {
        uint8_t kind, byte;
        uint64_t count;
    } cases[] = {
        {string_kind, 0, 1}, {string_kind, 2, 2}, {string_kind, 3, 3}, {string_kind, 4, 2}, {string_kind, 255, 2},
        {modal_kind, 0, 1},  {modal_kind, 2, 2},  {modal_kind, 3, 3},  {modal_kind, 4, 3},  {modal_kind, 255, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " byte " << int(c.byte));
        resonator_rig r(c.kind);
        r.strike(10);
        r.params[voices_byte] = c.byte;
        r.ring(1);
        with_osc(r, c.kind, [&](auto& o) {
            EXPECT_EQ(o.voice_count, c.count);
            return 0;
        });
    }

    // The string clears every voice's lines on a change; a voice no longer
    // played keeps them clear.
    resonator_rig s(string_kind);
    s.params[voices_byte] = 2;
    s.strike(30);
    s.params[voices_byte] = 1;
    s.ring(1);
    EXPECT_TRUE(s.memory().work_zero(SYNTH_DSP_STRING_VOICE_WORK_SIZE, SYNTH_DSP_STRING_VOICE_WORK_SIZE));
    // The modal forgets the voices' pitches and stills them.
    resonator_rig m(modal_kind);
    m.params[voices_byte] = 2;
    m.strike(30);
    m.strike(30);
    m.params[voices_byte] = 3;
    const std::vector<float> out = m.ring(1);
    EXPECT_EQ(rig::peak(out), 0.0f);
    EXPECT_EQ(m.osc<synth_dsp_osc_modal_resonator>().resonator.frequencies[0], 0.0f);
    EXPECT_EQ(m.osc<synth_dsp_osc_modal_resonator>().resonator.frequencies[1], 0.0f);
}

// Structure, brightness and damping move 1 - 0.8709245 of the way to their
// levels a block, the position 1 - 0.9332334 (string) or 1 - 0.9727385 (modal).
TEST(ResonatorOscillators, ControlsAreSmoothedPerBlock)
{
    for_both([](uint8_t kind) {
        resonator_rig r(kind);
        r.params[4] = r.params[5] = r.params[6] = r.params[7] = 127;
        r.ring(1);
        with_osc(r, kind, [kind](auto& o) {
            EXPECT_FLOAT_EQ(o.structure, 1.0f - 0.8709245f);
            EXPECT_FLOAT_EQ(o.brightness, 1.0f - 0.8709245f);
            EXPECT_FLOAT_EQ(o.damping, 1.0f - 0.8709245f);
            EXPECT_FLOAT_EQ(o.position, 1.0f - (kind == modal_kind ? 0.9727385f : 0.9332334f));
            return 0;
        });
    });
}

// The string attaches one delay and one dispersion line per voice, 5,120 bytes
// apart, clears them, and touches nothing of the work memory beyond.
TEST(ResonatorOscillators, StringWorkMemory)
{
    resonator_rig r(string_kind);
    const size_t used = 3 * SYNTH_DSP_STRING_VOICE_WORK_SIZE;
    EXPECT_EQ(used, 15360u);
    EXPECT_TRUE(r.memory().work_zero(0, used));
    EXPECT_TRUE(r.memory().work_untouched(used, SYNTH_DSP_OSC_WORK_SIZE - used));
    const auto& o = r.osc<synth_dsp_osc_string_resonator>().resonator;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(reinterpret_cast<uint8_t*>(o.voices[i].delay_line), r.memory().work() + 5120 * i);
        EXPECT_EQ(o.voices[i].dispersion_line, o.voices[i].delay_line + 1024);
        EXPECT_EQ(o.voices[i].step_phase, 1.0f);
        EXPECT_EQ(o.voices[i].dc_coefficient, 0.9995833f);
    }
    EXPECT_EQ(o.peak, 0.5f);
    EXPECT_EQ(o.voice_count, 1u);
    r.params[voices_byte] = 3;
    rig::script_t s;
    s.gate_on = 0;
    for (int b = 0; b < 30; b += 10)
        s.triggers.push_back({b, 1});
    r.run(30, s);
    EXPECT_TRUE(r.memory().work_untouched(used, SYNTH_DSP_OSC_WORK_SIZE - used));
    EXPECT_TRUE(r.memory().guards_intact());
}

// ---- the lane forms ---------------------------------------------------------------------------

namespace
{

// A resonator voice of a lane test (the string's on lines of its own): its
// note, semitone byte and bytes 4..10, its level, its trigger firing every
// `every` blocks (and a note-on in block 0), and from block `moved` on a new
// note, structure and voice count.
struct resonator_lane_row
{
    float note;
    uint8_t semitone;
    uint8_t bytes[7]; // 4..10
    float level;
    int every, moved;
    float later_note;
    uint8_t later_structure, later_voices;
};

template <class Osc>
struct resonator_lane_voice : lane_check::voice_object<Osc>
{
    static constexpr uint8_t kind = std::is_same_v<Osc, synth_dsp_osc_string_resonator> ? string_kind : modal_kind;
    static constexpr size_t line_bytes = kind == string_kind ? 3 * SYNTH_DSP_STRING_VOICE_WORK_SIZE : 0;
    resonator_lane_row row;
    rig::voice_inputs in;
    alignas(16) uint8_t lines[line_bytes + 1] = {};

    explicit resonator_lane_voice(const resonator_lane_row& r) : row(r), in(resonator_lane_voice::kind_inputs(kind, r.note, r.bytes[0], r.bytes[1]))
    {
        in.params[SYNTH_DSP_OSC_SEMITONE] = r.semitone;
        std::copy(std::begin(r.bytes), std::end(r.bytes), in.params + 4);
        if (kind == string_kind)
            this->osc->prepare(lines);
    }
    synth_dsp_osc_context_t context(int b, const uint32_t* noise)
    {
        if (b == row.moved)
        {
            in.pitch_table[1] = row.later_note;
            in.params[4] = row.later_structure;
            in.params[voices_byte] = row.later_voices;
        }
        std::fill(std::begin(in.triggers), std::end(in.triggers), uint8_t(0));
        const uint8_t source = in.params[trigger_byte(kind)];
        if (source < SYNTH_DSP_TRIGGER_SOURCES)
            in.triggers[source] = b % row.every == row.every - 1;
        synth_dsp_osc_context_t ctx = this->block_context(in, row.level, noise);
        ctx.note_on = b == 0;
        return ctx;
    }
    // The resonator with the string's line addresses left out, then its lines.
    std::vector<uint8_t> state() const
    {
        const auto& r = this->osc->resonator;
        std::vector<uint8_t> bytes(sizeof r);
        std::memcpy(bytes.data(), &r, sizeof r);
        if constexpr (kind == string_kind)
        {
            const auto* base = reinterpret_cast<const uint8_t*>(&r);
            for (const synth_dsp_string_voice_t& v : r.voices)
                for (const void* field : {static_cast<const void*>(&v.delay_line), static_cast<const void*>(&v.dispersion_line)})
                    std::memset(bytes.data() + (static_cast<const uint8_t*>(field) - base), 0, sizeof(float*));
        }
        bytes.insert(bytes.end(), std::begin(lines), std::end(lines));
        return bytes;
    }
};

// The string's costliest bytes (also its defaults) beside jittered loops
// (structure above about 0.82) with three or two voices struck often, low
// notes whose bursts span blocks and whose strings step less than once a
// sample, the top of the range at the shortest period, no trigger and quiet
// levels; mid-run the notes cross the 47 Hz line, structures cross into and
// out of the jitter and the dispersion, and voice counts change (which
// clears the bursts).
const resonator_lane_row string_lane_rows[] = {
    {60, 64, {0, 127, 64, 64, 1, 1, 0}, 1.0f, 7, 50, 48, 0, 1},
    {24, 64, {127, 127, 20, 10, 3, 2, 0}, 1.0f, 2, 40, 31, 110, 2},
    {30.5f, 64, {110, 40, 127, 127, 2, 1, 0}, 0.6f, 3, 60, 90, 0, 3},
    {127, 127, {64, 0, 0, 0, 3, 4, 0}, 1.0f, 5, 30, 1, 127, 0},
    {1, 64, {3, 127, 100, 64, 0, 99, 0}, 1.0f, 9, 70, 45, 4, 3},
    {96.5f, 80, {127, 90, 64, 30, 4, 26, 0}, 0.25f, 4, 20, 20, 64, 1},
    {36, 64, {90, 64, 127, 100, 3, 3, 0}, 1.0f, 3, 80, 84, 127, 3},
    {108, 64, {0, 127, 64, 64, 2, 5, 0}, 1.0f, 11, 55, 15, 100, 2},
};

// The modal's costliest bytes and its defaults, every quality, three and two
// voices struck often at low notes (bursts over blocks), the top of the
// range, no trigger and quiet levels; mid-run new notes, structures and voice
// counts (which forget the voices' pitches).
const resonator_lane_row modal_lane_rows[] = {
    {60, 64, {64, 63, 64, 64, 1, 0, 1}, 1.0f, 7, 50, 48, 64, 1},
    {60, 64, {36, 64, 64, 64, 1, 1, 1}, 1.0f, 8, 45, 67, 36, 1},
    {12, 64, {0, 127, 0, 0, 3, 2, 2}, 1.0f, 2, 40, 31, 127, 2},
    {127, 127, {127, 0, 127, 127, 3, 3, 4}, 0.7f, 3, 60, 90, 0, 3},
    {1, 64, {90, 90, 10, 30, 2, 4, 99}, 1.0f, 9, 70, 45, 20, 3},
    {96.5f, 80, {20, 30, 100, 90, 0, 9, 26}, 0.25f, 4, 20, 20, 64, 0},
    {36, 64, {64, 64, 127, 100, 3, 0, 3}, 1.0f, 3, 80, 84, 127, 1},
    {108, 64, {100, 127, 64, 64, 2, 1, 5}, 1.0f, 11, 55, 15, 100, 2},
};

// The lane form of Osc against render() voice by voice, outputs, states and
// the shared random stream, in groups of 8, 7, 5, 4, 3 and 1: the rows
// above, then every note of the range eight a group (the top ones also
// pushed on by the semitone byte), structures, voice counts and triggers in
// turn, the notes moved mid-run.
template <class Osc>
void expect_resonator_lanes_match(const resonator_lane_row (&rows)[8])
{
    constexpr uint8_t kind = resonator_lane_voice<Osc>::kind;
    const synth_dsp_osc_lanes_t eight = lane_check::eight_lanes_of<Osc>();
    for (int shift = 0; shift < 8; shift += 3)
    {
        SCOPED_TRACE(shift);
        const auto make = [&](int v) { return std::make_unique<resonator_lane_voice<Osc>>(rows[size_t(v + shift) % 8]); };
        lane_check::expect_lanes_match(kind, eight, {8, 7, 5, 4, 3, 1}, 120, make);
    }
    const uint8_t structures[] = {0, 3, 40, 100, 127};
    for (int first = 1; first <= 143; first += 8)
    {
        const uint8_t semitone = first > 127 ? (first > 135 ? 127 : 100) : 64;
        SCOPED_TRACE(testing::Message() << "notes from " << first << ", semitone byte " << int(semitone));
        const auto make = [&](int v) {
            const int note = first > 127 ? 120 + v : std::min(first + v, 127);
            const float later = float(note % 2 == 0 ? std::max(note - 7, 1) : std::min(note + 12, 127));
            resonator_lane_row r{float(note), semitone, {structures[size_t(note) % 5], 127, 64, 64, uint8_t(1 + note % 3), 1, 1},
                       1.0f, 3 + v, 45, later, structures[size_t(note + 2) % 5], uint8_t(1 + (note + 1) % 3)};
            if (kind == modal_kind)
                r.bytes[5] = uint8_t(note % 5); // quality
            return std::make_unique<resonator_lane_voice<Osc>>(r);
        };
        lane_check::expect_lanes_match(kind, eight, {8, 7, 5, 4, 3, 1}, 100, make);
    }
}

// The values the voice counts (synth_dsp_osc_lane_draws), drawn ahead in
// voice order and handed over, render the group through each lane form as
// the voices that draw their own one by one, and leave the shared stream
// where they leave it; no count passes SYNTH_DSP_OSC_DRAWS_MAX. Returns the
// most one voice drew in a block.
template <class Osc>
int expect_resonator_draws_ahead_match(const resonator_lane_row (&rows)[8])
{
    constexpr uint8_t kind = resonator_lane_voice<Osc>::kind;
    EXPECT_TRUE(synth_dsp_osc_draws_counted(kind));
    int most = 0;
    for (const lane_check::form& f : lane_check::forms(kind))
    {
        SCOPED_TRACE(f.name);
        std::vector<std::unique_ptr<resonator_lane_voice<Osc>>> own, ahead;
        for (const resonator_lane_row& r : rows)
        {
            own.push_back(std::make_unique<resonator_lane_voice<Osc>>(r));
            ahead.push_back(std::make_unique<resonator_lane_voice<Osc>>(r));
        }
        int none = 0;
        for (int b = 0; b < 120; ++b)
        {
            SCOPED_TRACE(testing::Message() << "block " << b);
            synth_dsp_seed_shared_random(uint64_t(100 + b));
            for (auto& v : own)
            {
                const synth_dsp_osc_context_t ctx = v->context(b, nullptr);
                v->osc->render(&ctx);
            }
            const uint32_t after = nextSharedRandom();

            synth_dsp_seed_shared_random(uint64_t(100 + b));
            static uint32_t drawn[8][SYNTH_DSP_OSC_DRAWS_MAX];
            synth_dsp_osc_context_t contexts[8];
            const synth_dsp_osc_context_t* context_of[8];
            synth_dsp_osc* objects[8];
            for (size_t v = 0; v < ahead.size(); ++v)
            {
                contexts[v] = ahead[v]->context(b, nullptr);
                const int count = synth_dsp_osc_lane_draws(kind, ahead[v]->osc, &contexts[v]);
                EXPECT_LE(count, SYNTH_DSP_OSC_DRAWS_MAX);
                if (count > SYNTH_DSP_OSC_DRAWS_MAX)
                    return most;
                most = std::max(most, count);
                none += count == 0;
                nextSharedRandomBlock(drawn[v], uint32_t(count));
                contexts[v].random_block = drawn[v];
                context_of[v] = &contexts[v];
                objects[v] = ahead[v]->osc;
            }
            f.render(objects, context_of, 8);
            EXPECT_EQ(nextSharedRandom(), after);
            for (size_t v = 0; v < own.size(); ++v)
            {
                EXPECT_EQ(std::memcmp(own[v]->out, ahead[v]->out, sizeof own[v]->out), 0) << "voice " << v;
                EXPECT_EQ(own[v]->state(), ahead[v]->state()) << "voice " << v;
            }
            if (testing::Test::HasFailure())
                return most;
        }
        EXPECT_GT(none, 0);
    }
    return most;
}

} // namespace

TEST(ResonatorOscillatorLanes, StringMatchesVoiceByVoice)
{
    expect_resonator_lanes_match<synth_dsp_osc_string_resonator>(string_lane_rows);
}

TEST(ResonatorOscillatorLanes, ModalMatchesVoiceByVoice)
{
    expect_resonator_lanes_match<synth_dsp_osc_modal_resonator>(modal_lane_rows);
}

TEST(ResonatorOscillatorLanes, DrawsAheadRenderAsDrawnInTheRender)
{
    // Strings draw bursts beside jitter, several at once; modal voices bursts alone.
    EXPECT_GT(expect_resonator_draws_ahead_match<synth_dsp_osc_string_resonator>(string_lane_rows), 2 * SYNTH_DSP_BLOCK);
    EXPECT_GT(expect_resonator_draws_ahead_match<synth_dsp_osc_modal_resonator>(modal_lane_rows), SYNTH_DSP_BLOCK);
}
