// The kinds' shortcuts through a block at rest (synth_dsp_rest_shortcuts): a
// voice plays rests, notes, releases and rests again, once with the shortcuts
// and once without, and every output sample, every result, the whole voice
// (its record and its work memory) and the shared random stream must come out
// the same to the bit. Every factory patch, and every kind in a rich patch.
#include "engine/dsp/shared_random.h"
#include "engine/midi/midi_parser.h"
#include "engine/patch/factory_bank.h"
#include "engine/patch/metapatch_codec.h"
#include "engine/voice/voice.h"
#include "engine/voice/voice_slots.h"
#include "support/kind_harness.h"
#include "support/reference_patches.h"
#include "support/sweep_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The script: a long rest first (the warm voice as the processor keeps it,
// long enough for the idle guards' two windows of 128 blocks), a note, its
// release and a rest, then a second note over the tail of the first.
constexpr int BLOCKS = 1400;
struct event_t
{
    int block;
    int note; // 0: release
};
constexpr event_t script[] = {{400, 57}, {440, 0}, {900, 69}, {905, 0}, {1000, 64}, {1030, 0}};

struct run_t
{
    std::vector<uint32_t> bits; // every output sample and result
    std::vector<uint8_t> voice; // the voice record, then its work memory, after the script
    uint32_t next_random = 0;
};

synth_dsp_engine_t* shared_engine()
{
    static synth_dsp_engine_t* engine = synth_dsp_engine_create();
    return engine;
}

run_t play(const metapatch_t& patch, bool shortcuts)
{
    run_t r;
    synth_dsp_engine_t* e = shared_engine();
    if (e == nullptr)
        return r;
    synth_dsp_rest_shortcuts = shortcuts;
    e->working_patch = patch;
    synth_dsp_seed_shared_random(0x5EED);
    synth_dsp_voice_t* voice = &e->voices[0];
    synth_dsp_voice_clear_modules(voice);
    std::memset(static_cast<void*>(voice), 0, sizeof *voice);
    std::memset(e->work_pool[0], 0, sizeof e->work_pool[0]);
    synth_dsp_voice_init(voice, e->work_pool[0]);
    synth_dsp_voice_reset(voice, &e->working_patch);
    synth_dsp_clear_note_lists(e, 0);
    synth_dsp_voice_note_t note = e->notes[0];

    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    size_t next = 0;
    for (int b = 0; b < BLOCKS; ++b)
    {
        note.retrigger = 0;
        for (; next < std::size(script) && script[next].block == b; ++next)
        {
            if (script[next].note == 0)
                note.held_count = 0;
            else
            {
                reference::hold_note(note, uint8_t(script[next].note));
                note.note_on_time = uint32_t(b);
                note.retrigger = 1;
            }
        }
        note.clock = uint32_t(b) / 20;
        synth_dsp_voice_job_t job{voice, &note, left, right, 0, nullptr, 0};
        const synth_dsp_voice_block_t block{synth_dsp_zero_block, synth_dsp_zero_block, 0.8f, &e->working_patch, 0,
                                            uint32_t(b),           &synth_dsp_equal_tuning, SYNTH_DSP_MONITOR_OFF};
        synth_dsp_voice_render_voices(&job, 1, &block, nullptr);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            r.bits.push_back(std::bit_cast<uint32_t>(left[n]));
            r.bits.push_back(std::bit_cast<uint32_t>(right[n]));
        }
        r.bits.push_back(job.result);
    }
    r.next_random = nextSharedRandom();
    const auto* record = reinterpret_cast<const uint8_t*>(voice);
    r.voice.assign(record, record + sizeof *voice);
    // Not the mapping plan: a cache of what the patch's mapping section asks,
    // whose records' padding holds whatever the stack held when it was made.
    std::fill_n(r.voice.begin() + offsetof(synth_dsp_voice_t, mapping_plan), sizeof voice->mapping_plan, uint8_t(0));
    r.voice.insert(r.voice.end(), e->work_pool[0], e->work_pool[0] + sizeof e->work_pool[0]);
    synth_dsp_rest_shortcuts = true;
    return r;
}

// Where two runs first differ, as text; empty when they agree.
std::string difference(const run_t& with, const run_t& without)
{
    constexpr size_t per_block = 2 * SYNTH_DSP_BLOCK + 1;
    for (size_t i = 0; i < with.bits.size() && i < without.bits.size(); ++i)
        if (with.bits[i] != without.bits[i])
            return "output differs from block " + std::to_string(i / per_block);
    if (with.bits.size() != without.bits.size())
        return "output lengths differ";
    if (with.next_random != without.next_random)
        return "the shared random stream differs";
    for (size_t i = 0; i < with.voice.size() && i < without.voice.size(); ++i)
        if (with.voice[i] != without.voice[i])
            return i < sizeof(synth_dsp_voice_t) ? "voice record differs at byte " + std::to_string(i)
                                                 : "work memory differs at byte " +
                                                       std::to_string(i - sizeof(synth_dsp_voice_t));
    return {};
}

TEST(VoiceRest, ShortcutsRenderEveryFactoryPatchAsTheWholeRender)
{
    std::vector<metapatch_record_t> bank(METAPATCH_BANK_PATCHES);
    metapatch_load_factory_bank(bank.data());
    for (size_t i = 0; i < bank.size(); ++i)
    {
        if (metapatch_is_empty(&bank[i]) || !sweep::take(i))
            continue;
        const std::string fault = difference(play(bank[i].image, true), play(bank[i].image, false));
        EXPECT_EQ(fault, "") << "factory patch " << i;
    }
}

TEST(VoiceRest, ShortcutsRenderEveryKindAsTheWholeRender)
{
    // Each kind at its defaults in slot 3 of its section in a rich patch, and
    // an oscillator kind alone as well, so that nothing else keeps its buses
    // or its effects moving.
    size_t row = 0;
    for (rig::family f : {rig::family::osc, rig::family::fx, rig::family::mod})
        for (uint8_t kind = 1; kind <= rig::family_last_kind(f); ++kind)
        {
            if (!rig::kind_built(f, kind) || !sweep::take(row++))
                continue;
            metapatch_t rich;
            reference::full_patch(&rich);
            const size_t offset = f == rig::family::osc  ? METAPATCH_OSC_OFFSET + 2 * METAPATCH_OSC_BYTES
                                  : f == rig::family::fx ? METAPATCH_FX_OFFSET + 2 * METAPATCH_FX_BYTES
                                                         : METAPATCH_MOD_OFFSET + 2 * METAPATCH_MOD_BYTES;
            reference::place(rich.bytes + offset, rig::kind_record(f, kind), kind);
            EXPECT_EQ(difference(play(rich, true), play(rich, false)), "")
                << rig::family_name(f) << " kind " << int(kind) << " in the rich patch";
            if (f != rig::family::osc)
                continue;
            metapatch_t alone{};
            alone.bytes[0] = 100;
            alone.bytes[32] = 110;
            alone.bytes[36] = 127;
            alone.bytes[64] = 1;
            reference::place(alone.bytes + METAPATCH_OSC_OFFSET, rig::kind_record(f, kind), kind);
            EXPECT_EQ(difference(play(alone, true), play(alone, false)), "") << "osc kind " << int(kind) << " alone";
        }
}

TEST(VoiceRest, ShortcutsRenderTheRestingFiltersAndSinesAtTheirExtremesAsTheWholeRender)
{
    // The kinds that shortcut a block at rest, in settings where a zero's
    // sign or a settling state could set the shortcut apart from the whole
    // render: the state-variable filter in each mode at no and at full
    // resonance (its damping negative there) and with its cutoff at either
    // end (the rich patch's modulators move its coefficients, so its blocks
    // at rest take the shortcut on moving coefficients), the ladder filter
    // likewise in each of its modes (the low-pass modes take a stage as it
    // is, the others mix signed zeros), the formant filter at the ends of its vowels and ages, the phaser
    // at the ends of its rate and feedback, Quorin HARM at the ends of its
    // frequency and bandwidth, Quorin MORPH through its shapes and tones, the
    // granular processor at the ends of its density, diffusion and feedback
    // and with reversed, random, pitched grains of either size, the Ventaro in
    // each of its four models with its loss filter, noise, growl and
    // modulation depth at either end (the reflection's and the output's signs,
    // the loss filters and the modulation taps its zeros pass through), the
    // melodica at either end of its drive and bias, at 1x and decimating 2x
    // (its zeros' signs follow its sine), the bagpipe with its drone silent and
    // sounding, its chanter at either end of its timbre and colour (the signs
    // of the zeros its resting gain stages pass), the ring modulator in either
    // law with its boost at either end and where its control factor turns
    // negative (the sign of the zero it makes of silence), at 1x and 4x, the
    // snare drum at the ends of its tuning, buzz, damping and strike position
    // (the output gain, the lowpasses' cutoffs and the decay of its activity,
    // which can grow in silence), the filter bank with its filters at the ends
    // of their tunings, resonances and levels (the signs of its coefficients'
    // products with the zeros it holds), the simple EQ at the ends of its
    // corners, its band's Q and gain (its coefficients' signs), Quorin KICK and SNAR at the ends of their
    // two controls (the pulses' timing, the resonators' dampings), Quorin BLOW at the ends of its
    // pressure and geometry (the breath's noise, the bore's length), the pitch
    // shifter at the ends of its pitch and window and unshifted (its taps'
    // drift, its weight's and window's settling), the string resonator
    // oscillator and effect at the ends of their structure, brightness and
    // damping, the effect's pitch at either end (its loop stepping every
    // sample or not: the dispersion's sign, the loop lowpass's coefficients,
    // the step phase), Quorin BOWD at the ends of its friction and place (the
    // bow's force on a string at rest, the lines' lengths), the comb filter
    // on either bus at the ends of its feedback and pitch (the loop's
    // product of a line at rest, the period at its shortest and longest), the
    // envelope follower on either bus at the ends of its rise and fall (the
    // level it settles to and the pole it ends a block on). Each
    // in the first slot of its section in the rich patch, and the oscillators
    // alone as well.
    struct setting_t
    {
        rig::family f;
        uint8_t kind;
        std::vector<std::pair<int, uint8_t>> bytes; // byte of the slot, value
    };
    std::vector<setting_t> settings;
    for (uint8_t mode = 0; mode < 5; ++mode)
        for (uint8_t resonance : {0, 127})
            for (uint8_t cutoff : {0, 64, 127})
                settings.push_back({rig::family::fx, 7, {{3, mode}, {4, cutoff}, {5, resonance}}});
    for (uint8_t mode = 0; mode < 11; ++mode)
        for (uint8_t resonance : {0, 127})
            for (uint8_t cutoff : {0, 127})
                settings.push_back({rig::family::fx, 8, {{3, mode}, {4, cutoff}, {5, resonance}}});
    for (uint8_t vowel : {0, 127})
        for (uint8_t age : {0, 127})
            settings.push_back({rig::family::fx, 4, {{2, 127}, {3, 127}, {4, vowel}, {5, age}}});
    for (uint8_t rate : {0, 127})
        for (uint8_t feedback : {0, 127})
            settings.push_back({rig::family::fx, 26, {{2, 127}, {4, rate}, {5, feedback}}});
    for (uint8_t density : {0, 127})
        for (uint8_t diffusion : {0, 127})
            for (uint8_t feedback : {0, 127})
                settings.push_back({rig::family::fx, 35, {{2, 127}, {6, density}, {9, diffusion}, {12, feedback}}});
    for (uint8_t size : {0, 127})
        for (uint8_t pitch : {0, 127})
            settings.push_back({rig::family::fx, 35, {{5, size}, {6, 127}, {7, 1}, {9, 127}, {10, 1}, {11, pitch}}});
    for (uint8_t frequency : {0, 127})
        for (uint8_t bandwidth : {0, 64, 127})
            settings.push_back({rig::family::osc, 52, {{4, frequency}, {5, bandwidth}}});
    for (uint8_t waveform : {0, 64, 127})
        for (uint8_t tone : {0, 127})
            settings.push_back({rig::family::osc, 41, {{4, waveform}, {5, tone}}});
    for (uint8_t preset = 0; preset < 4; ++preset)
        for (uint8_t end : {0, 127})
            settings.push_back(
                {rig::family::osc, 15, {{4, end}, {5, uint8_t(127 - end)}, {6, end}, {7, end}, {8, preset}}});
    for (uint8_t oversampling : {0, 1})
        for (uint8_t timbre : {0, 127})
            for (uint8_t color : {0, 127})
                settings.push_back({rig::family::osc, 26, {{4, timbre}, {5, color}, {6, oversampling}}});
    for (uint8_t drone : {0, 127})
        for (uint8_t timbre : {0, 127})
            for (uint8_t color : {0, 127})
                settings.push_back({rig::family::osc, 27, {{4, timbre}, {5, color}, {6, drone}}});
    for (uint8_t analog : {0, 1})
        for (uint8_t boost : {0, 42, 127})
            for (uint8_t oversampling : {0, 2})
                settings.push_back(
                    {rig::family::fx, 22, {{2, 127}, {3, 127}, {4, 0}, {5, boost}, {6, analog}, {7, oversampling}}});
    for (uint8_t tuning : {0, 127})
        for (uint8_t buzz : {0, 127})
            for (uint8_t damping : {0, 127})
                settings.push_back({rig::family::fx,
                                    3,
                                    {{2, 127}, {3, 127}, {4, tuning}, {5, buzz}, {6, damping}, {7, uint8_t(127 - buzz)}}});
    for (uint8_t semitone : {0, 127})
        for (uint8_t resonance : {0, 127})
            for (uint8_t level : {0, 127})
                settings.push_back({rig::family::fx,
                                    6,
                                    {{3, 127},
                                     {4, semitone},
                                     {5, uint8_t(127 - semitone)},
                                     {12, resonance},
                                     {13, uint8_t(127 - resonance)},
                                     {16, level},
                                     {17, level},
                                     {18, uint8_t(127 - level)}}});
    for (uint8_t corners : {0, 127})
        for (uint8_t q : {0, 127})
            for (uint8_t gain : {0, 127})
                settings.push_back({rig::family::fx,
                                    9,
                                    {{2, 127},
                                     {3, 127},
                                     {4, corners},
                                     {5, corners},
                                     {6, uint8_t(127 - gain)},
                                     {7, q},
                                     {8, gain}}});
    for (uint8_t kind : {23, 31, 33})
        for (uint8_t first : {0, 127})
            for (uint8_t second : {0, 127})
                settings.push_back({rig::family::osc, kind, {{4, first}, {5, second}}});
    for (uint8_t pitch : {0, 64, 127})
        for (uint8_t window : {0, 127})
            settings.push_back({rig::family::fx, 27, {{2, 127}, {3, 127}, {4, pitch}, {5, window}}});
    for (uint8_t structure : {0, 127})
        for (uint8_t damping : {0, 127})
            for (uint8_t end : {0, 127})
            {
                settings.push_back({rig::family::osc, 14, {{4, structure}, {5, end}, {6, damping}, {8, 3}}});
                settings.push_back({rig::family::fx,
                                    2,
                                    {{2, 127}, {3, 127}, {4, structure}, {5, end}, {6, damping}, {8, 3}, {10, end}}});
            }
    for (uint8_t friction : {0, 127})
        for (uint8_t place : {0, 127})
            settings.push_back({rig::family::osc, 22, {{4, friction}, {5, place}}});
    for (uint8_t bus : {0, 1})
        for (uint8_t feedback : {0, 127})
            for (uint8_t pitch : {0, 127})
                settings.push_back({rig::family::fx, 5, {{1, bus}, {2, 127}, {3, 127}, {4, feedback}, {5, pitch}}});
    for (uint8_t input : {3, 4})
        for (uint8_t rise : {0, 127})
            for (uint8_t fall : {0, 127})
                settings.push_back({rig::family::mod, 11, {{1, input}, {2, rise}, {3, fall}}});
    for (size_t row = 0; row < settings.size(); ++row)
    {
        if (!sweep::take(row))
            continue;
        const setting_t& s = settings[row];
        std::string name = std::string(rig::family_name(s.f)) + " kind " + std::to_string(s.kind);
        for (const auto& [byte, value] : s.bytes)
            name += " byte " + std::to_string(byte) + "=" + std::to_string(value);
        const auto set = [&](uint8_t* slot) {
            reference::place(slot, rig::kind_record(s.f, s.kind), s.kind);
            for (const auto& [byte, value] : s.bytes)
                slot[byte] = value;
        };
        metapatch_t rich;
        reference::full_patch(&rich);
        set(rich.bytes + (s.f == rig::family::osc  ? METAPATCH_OSC_OFFSET
                          : s.f == rig::family::fx ? METAPATCH_FX_OFFSET
                                                   : METAPATCH_MOD_OFFSET));
        EXPECT_EQ(difference(play(rich, true), play(rich, false)), "") << name << " in the rich patch";
        if (s.f != rig::family::osc)
            continue;
        metapatch_t alone{};
        alone.bytes[0] = 100;
        alone.bytes[32] = 110;
        alone.bytes[36] = 127;
        alone.bytes[64] = 1;
        set(alone.bytes + METAPATCH_OSC_OFFSET);
        EXPECT_EQ(difference(play(alone, true), play(alone, false)), "") << name << " alone";
    }
}

} // namespace
