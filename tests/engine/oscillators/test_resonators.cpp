// Resonator oscillators: pitch, the rotation of three voices on triggers, the
// voice-count and trigger-source bytes, strikes at the slot level, the
// smoothing of the controls and the string's work memory.
#include "engine/oscillators/resonators.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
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
