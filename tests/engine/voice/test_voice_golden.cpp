// Golden renders: the reference patches played through the whole voice render
// from a fixed random seed, compared block by block with a fingerprint kept in
// tests/engine/data. They hold the sound still while the render is reworked
// for speed: reordered arithmetic moves a fingerprint by far less than the
// tolerance, a changed sound by far more.
//
#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/voice/voice.h"
#include "support/golden.h"
#include "support/reference_patches.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr int golden_frames = SYNTH_DSP_BLOCK;
constexpr int HELD_BLOCKS = 300;
constexpr int golden_blocks = 500; // the held note, then 200 blocks after the note-off

// Per block and channel: the RMS and the correlation with a fixed +-1 pattern,
// which follows the waveform and not only its energy.
struct fingerprint_t
{
    std::vector<double> values; // 4 per block: rms L, rms R, pattern L, pattern R
};

float pattern(int n)
{
    return ((n * 2654435761u) >> 7) & 1 ? 1.0f : -1.0f;
}

fingerprint_t render(void (*make)(metapatch_t*))
{
    synth_dsp_seed_shared_random(0x2B7E15162ULL);
    synth_dsp_engine_t* engine = synth_dsp_engine_create();
    fingerprint_t f;
    if (engine == nullptr)
        return f;
    make(&engine->working_patch);
    synth_dsp_voice_t* voice = &engine->voices[0];
    synth_dsp_voice_reset(voice, &engine->working_patch);
    synth_dsp_voice_note_t note = engine->notes[0]; // its lists are the engine's
    reference::hold_note(note, 52);
    note.retrigger = 1;

    alignas(16) float l[golden_frames], r[golden_frames];
    for (uint32_t t = 0; t < uint32_t(golden_blocks); ++t)
    {
        if (t == HELD_BLOCKS)
            note.held_count = 0;
        note.clock = t / 20;
        synth_dsp_voice_render(voice, &note, synth_dsp_zero_block, synth_dsp_zero_block, l, r, 0.8f,
                               &engine->working_patch, 0, 0, t, &synth_dsp_equal_tuning, nullptr,
                               SYNTH_DSP_MONITOR_OFF);
        note.retrigger = 0;
        double sl = 0, sr = 0, pl = 0, pr = 0;
        for (int n = 0; n < golden_frames; ++n)
        {
            sl += double(l[n]) * l[n];
            sr += double(r[n]) * r[n];
            pl += double(l[n]) * pattern(n);
            pr += double(r[n]) * pattern(n);
        }
        f.values.insert(f.values.end(), {std::sqrt(sl / golden_frames), std::sqrt(sr / golden_frames), pl / golden_frames, pr / golden_frames});
    }
    synth_dsp_engine_destroy(engine);
    return f;
}

void check_against_golden(const std::string& name, void (*make)(metapatch_t*))
{
    const fingerprint_t now = render(make);
    ASSERT_EQ(now.values.size(), size_t(4 * golden_blocks));
    const std::string path = std::string(ORVANE_TEST_DATA_DIR) + "/" + name + ".golden";
    if (rig::golden_write_requested())
    {
        ASSERT_TRUE(rig::write_golden(path, {}, now.values)) << "cannot write " << path;
        GTEST_SKIP() << "recorded " << path;
    }
    const rig::golden_file_t golden = rig::read_golden(path);
    ASSERT_TRUE(golden.found) << "no golden fingerprint at " << path;
    ASSERT_GT(*std::max_element(golden.values.begin(), golden.values.end()), 1e-3) << "the reference render is silent";
    rig::expect_matches_golden(name, now.values, golden.values, 1e-4, 4);
}

TEST(VoiceGolden, ReferencePatchesRenderAsRecorded)
{
    check_against_golden("classic_patch", reference::classic_patch);
    check_against_golden("full_patch", reference::full_patch);
}

} // namespace
