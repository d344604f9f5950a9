// A whole voice as a musician hears it: a patch of classic oscillators, an
// envelope on the controller gate and the voice's reverb, played by driving
// the voice's note record the way the MIDI parser and the processor do.
// Before the note it is silent, a note-on sounds at the note's pitch, a
// note-off releases it over the envelope's release, and silence follows.
#include "engine/catalogue/catalogue.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/oscillators/physical/bagpipe.h"
#include "engine/voice/voice.h"
#include "engine/voice/voice_control.h"
#include "engine/voice/voice_signal.h"
#include "support/dsp_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <vector>

namespace
{

constexpr int frames = SYNTH_DSP_BLOCK;

class VoiceRender : public testing::Test
{
protected:
    void SetUp() override
    {
        engine = synth_dsp_engine_create();
        ASSERT_NE(engine, nullptr);
        metapatch_t* p = &engine->working_patch;
        uint8_t* b = p->bytes;
        // Every parameter at its default, the module kinds with theirs, then the sound.
        metapatch_set_defaults(p);
        set_kind(b + METAPATCH_OSC_OFFSET, metapatch_osc_kinds, 37);                        // sawtooth
        set_kind(b + METAPATCH_OSC_OFFSET + METAPATCH_OSC_BYTES, metapatch_osc_kinds, 36); // square
        set_kind(b + METAPATCH_MOD_OFFSET, metapatch_mod_kinds, 5); // envelope on the controller gate

        uint8_t* osc1 = b + METAPATCH_OSC_OFFSET;
        uint8_t* osc2 = osc1 + METAPATCH_OSC_BYTES;
        osc1[1] = 1, osc1[2] = 64, osc1[3] = 64;       // the controller's pitch
        osc2[1] = 1, osc2[2] = 76, osc2[3] = 64;       // an octave up
        b[32] = 110, b[33] = 70, b[36] = 127, b[38] = 64; // Main bus: both oscillators, centred
        b[0] = 110;                                       // volume
        b[64] = 0, b[65] = 90, b[66] = 30, b[67] = 70;    // reverb: on, a third wet, medium time
        b[37] = 60;                                       // Main bus reverb send
        uint8_t* env = b + METAPATCH_MOD_OFFSET;
        env[1] = 5, env[2] = 30, env[3] = 100, env[4] = 40; // fast attack, sustain, a short release

        // The envelope drives the patch expression, the level of every oscillator.
        uint8_t* m = b + METAPATCH_MAPPING_OFFSET;
        const metapatch_module_t& patch_kind = metapatch_general_kinds[METAPATCH_GENERAL_PATCH];
        uint8_t expression = 0;
        while (patch_kind.destinations[expression] != METAPATCH_DESTINATION_EXTRA)
            ++expression;
        const uint8_t mapping[METAPATCH_MAPPING_BYTES] = {METAPATCH_VALUE_SOURCE_MOD1, 0, expression, 127, 0, 127,
                                                          64, 0, 127, 0, 64};
        std::memcpy(m, mapping, sizeof mapping);

        voice = &engine->voices[0];
        synth_dsp_voice_reset(voice, p);
        note = &engine->notes[0];
    }

    static void set_kind(uint8_t* slot, const metapatch_module_t* kinds, uint8_t kind)
    {
        slot[0] = kind;
        for (size_t k = 1; k < kinds[kind].param_count; ++k)
            slot[kinds[kind].params[k].byte_position] = uint8_t(kinds[kind].params[k].default_value);
    }

    void TearDown() override { synth_dsp_engine_destroy(engine); }

    void note_on(uint8_t n, uint8_t velocity)
    {
        note->held_notes[0] = n;
        note->held_velocities[0] = velocity;
        note->held_count = 1;
        note->note = n;
        note->velocity = velocity / 127.0f;
        note->note_on_time = time_ms;
        note->retrigger = 1;
    }

    void note_off() { note->held_count = 0; }

    // Renders blocks as the processor does: a per-block copy of the note
    // record, the retrigger flag cleared after each block.
    std::vector<float> render(int blocks, std::vector<float>* right = nullptr,
                              std::vector<float>* test_values = nullptr)
    {
        std::vector<float> left;
        float l[frames], r[frames];
        for (int k = 0; k < blocks; ++k)
        {
            synth_dsp_voice_note_t copy = *note;
            copy.clock = time_ms / 20;
            const uint32_t result = synth_dsp_voice_render(voice, &copy, synth_dsp_zero_block, synth_dsp_zero_block, l,
                                                           r, 1.0f, &engine->working_patch, 0, 0, time_ms++,
                                                           &synth_dsp_equal_tuning, nullptr, SYNTH_DSP_MONITOR_OFF);
            if (time_ms > SYNTH_DSP_MUTED_BLOCKS) // past the 16 muted blocks of a new voice
            {
                EXPECT_EQ(result, 0u) << "block " << time_ms;
            }
            note->retrigger = 0;
            left.insert(left.end(), l, l + frames);
            if (right != nullptr)
                right->insert(right->end(), r, r + frames);
            if (test_values != nullptr)
            {
                float sum = 0.0f;
                for (int n = 0; n < frames; ++n)
                    sum += l[n] + r[n];
                test_values->push_back(std::fabs(sum));
            }
        }
        return left;
    }

    synth_dsp_engine_t* engine = nullptr;
    synth_dsp_voice_t* voice = nullptr;
    synth_dsp_voice_note_t* note = nullptr;
    uint32_t time_ms = 0;
};

TEST_F(VoiceRender, NoteOnSoundsAtItsPitchNoteOffReleasesThenSilence)
{
    if (voice->osc[0] == nullptr || voice->mod[0] == nullptr)
        GTEST_SKIP() << "the classic oscillators or the envelope are not built yet";

    // Nothing held: the envelope stays closed and the voice is silent.
    const auto before = render(100);
    EXPECT_LT(rig::peak(before), 1e-6f);

    for (uint8_t pitch : {69, 57})
    {
        SCOPED_TRACE(testing::Message() << "note " << int(pitch));
        note_on(pitch, 100);
        std::vector<float> right;
        const auto held = render(400, &right);
        ASSERT_TRUE(rig::all_finite(held));
        ASSERT_TRUE(rig::all_finite(right));
        const std::span<const float> sustain(held.data() + 200 * frames, 200 * frames);
        EXPECT_GT(rig::rms(sustain), 0.05f);
        EXPECT_LT(rig::peak(held), 1.5f);
        const double hz = rig::frequency_autocorrelation(sustain, 60.0, 2000.0);
        EXPECT_NEAR(rig::cents(hz, rig::note_hz(pitch)), 0.0, 5.0) << hz << " Hz";
        // Centred: both channels carry it.
        EXPECT_GT(rig::rms(std::span(right).subspan(200 * frames)), 0.05f);

        // Note-off: the release carries on for a while, then the sound dies away.
        const float level = rig::rms(sustain);
        note_off();
        std::vector<float> tests;
        const auto released = render(4000, nullptr, &tests);
        EXPECT_GT(rig::rms(std::span(released).first(5 * frames)), 0.2f * level); // a release, not a cut
        EXPECT_LT(rig::rms(std::span(released).subspan(1000 * frames, 100 * frames)), 0.05f * level);
        // The processor's silence test would stop the voice: 201 quiet blocks in a row.
        int quiet_run = 0, longest = 0;
        for (float t : tests)
        {
            quiet_run = t < 0.005f ? quiet_run + 1 : 0;
            longest = std::max(longest, quiet_run);
        }
        EXPECT_GE(longest, 201);
        EXPECT_LT(rig::peak(std::span(released).last(100 * frames)), 1e-3f);
    }
}

// The patch the render borrowed comes back unchanged every block.
TEST_F(VoiceRender, LeavesTheWorkingPatchAsItFoundIt)
{
    const metapatch_t before = engine->working_patch;
    note_on(60, 90);
    render(50);
    note_off();
    render(50);
    EXPECT_EQ(std::memcmp(&before, &engine->working_patch, sizeof before), 0);
}

// A voice plays a started note from its very first block. The bagpipe shows
// it: a note below middle C in its first block would tune and start the drone
// (and a drone once started keeps sounding under the chanter notes after it).
// Without a level mapping the bagpipe's level is 1 from the first block on.
TEST_F(VoiceRender, AStartedNoteSoundsAtItsPitchFromTheFirstBlock)
{
    struct
    {
        const char* what;
        int warm_blocks; // blocks the voice rendered (with no note) before the note
        uint8_t semitone, glide;
        uint8_t note;
        float pitch; // what the first block plays
    } cases[] = {
        {"a voice never rendered", 0, 64, 0, 62, 62.0f},
        {"a warm voice", 20, 64, 0, 72, 72.0f},
        {"transposed, with glide", 0, 67, 90, 62, 65.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        synth_dsp_engine_destroy(engine);
        engine = synth_dsp_engine_create();
        ASSERT_NE(engine, nullptr);
        uint8_t* b = engine->working_patch.bytes;
        metapatch_set_defaults(&engine->working_patch);
        set_kind(b + METAPATCH_OSC_OFFSET, metapatch_osc_kinds, 27); // bagpipe
        b[METAPATCH_OSC_OFFSET + 1] = 1;                              // the controller's pitch
        b[SYNTH_DSP_PATCH_SEMITONE] = c.semitone;
        b[SYNTH_DSP_PATCH_GLIDE_TIME] = c.glide;
        voice = &engine->voices[0];
        note = &engine->notes[0];
        time_ms = 0;
        synth_dsp_voice_reset(voice, &engine->working_patch);
        ASSERT_NE(voice->osc[0], nullptr);
        const auto& bagpipe = *static_cast<const synth_dsp_osc_bagpipe*>(voice->osc[0]);
        render(c.warm_blocks);
        note_on(c.note, 100);
        render(1);
        EXPECT_EQ(bagpipe.last_chanter_note, c.pitch);
        EXPECT_EQ(voice->pitch_table[1], c.pitch); // what the control section gave the note agrees
        EXPECT_EQ(bagpipe.drone_active, 0);
        render(100);
        EXPECT_EQ(bagpipe.drone_active, 0);
    }
}

} // namespace
