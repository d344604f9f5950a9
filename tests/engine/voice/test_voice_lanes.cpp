// Voices rendered together (synth_dsp_voice_render_voices): with lanes, an
// oscillator or effect slot whose kind has a lane form runs for up to eight
// voices at once (up to four in the 4-lane type, five to eight in the 8-lane
// type); the output, every voice's state and the shared random stream must be
// those of the voice-by-voice render to the bit. Each case renders eleven
// voices (a group of eight and one of three) holding different notes, then
// releases them.
#include "engine/dsp/shared_random.h"
#include "engine/voice/voice.h"
#include "engine/voice/voice_control.h"
#include "engine/voice/voice_slots.h"
#include "support/kind_harness.h"
#include "support/reference_patches.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int VOICES = 11;
constexpr int lane_blocks = 24;
constexpr int RELEASE = 16;
constexpr uint8_t SVF = 7;
constexpr uint8_t SAWTOOTH = 37;
constexpr uint8_t NOISE = 4; // white noise: draws its own block, not ahead
constexpr uint8_t WIND = 19; // pocket sax
constexpr uint8_t MODAL = 1, STRING = 2; // the resonator effects
constexpr uint8_t NOIS = 5;   // Quorin NOIS: draws one block per call
constexpr uint8_t GUITAR = 28; // overdrive guitar
constexpr uint8_t MODULE_OSC2 = 9;

struct render_t
{
    std::vector<uint32_t> bits; // outputs, results and the mapping outputs of the monitored voice
    uint32_t next_random = 0;   // the shared stream's next value after the render
    int voices_in_lanes = 0;
};

struct options_t
{
    int32_t monitor_point = SYNTH_DSP_MONITOR_OFF;
    uint32_t ticks_per_block = 1;
    void (*edit)(metapatch_t&) = nullptr; // an edit of the playing patch before block 10
    int voices = VOICES;                   // 1..SYNTH_DSP_VOICES
    int retrigger = -1;                    // a block in which every held note is struck again
};

constexpr int EDIT = 10;

// One engine for every render (building one zeroes its whole work pool).
synth_dsp_engine_t* shared_engine()
{
    static synth_dsp_engine_t* engine = synth_dsp_engine_create();
    return engine;
}

render_t render(const metapatch_t& patch, bool lanes, const options_t& o = {})
{
    render_t r;
    synth_dsp_engine_t* e = shared_engine();
    if (e == nullptr)
        return r;
    e->working_patch = patch;
    synth_dsp_seed_shared_random(0x5EED); // before the modules, some of which draw when they are built
    const int voices = o.voices;
    synth_dsp_voice_note_t notes[SYNTH_DSP_VOICES];
    for (int v = 0; v < voices; ++v)
    {
        // The voice as construction leaves it, then reset on the patch.
        synth_dsp_voice_t* voice = &e->voices[v];
        synth_dsp_voice_clear_modules(voice);
        std::memset(static_cast<void*>(voice), 0, sizeof *voice);
        synth_dsp_voice_init(voice, e->work_pool[v]);
        synth_dsp_voice_reset(voice, &e->working_patch);
        reference::hold_note(e->notes[v], uint8_t(45 + 5 * v));
        notes[v] = e->notes[v];
    }
    // Voice 2 is the monitored one: its lamps and mapping outputs run.
    float activity[27] = {}, followers[27] = {}, mapping_outputs[METAPATCH_MAPPING_SLOTS] = {};
    e->voices[2].monitor.activity = activity;
    e->voices[2].monitor.mapping_outputs = mapping_outputs;

    alignas(16) float left[SYNTH_DSP_VOICES][SYNTH_DSP_BLOCK], right[SYNTH_DSP_VOICES][SYNTH_DSP_BLOCK];
    for (int b = 0; b < lane_blocks; ++b)
    {
        if (b == EDIT && o.edit != nullptr)
            o.edit(e->working_patch);
        synth_dsp_voice_job_t jobs[SYNTH_DSP_VOICES];
        for (int v = 0; v < voices; ++v)
        {
            if (b == RELEASE)
                notes[v].held_count = 0;
            if (o.retrigger >= 0)
                notes[v].retrigger = b == o.retrigger ? 1 : 0;
            notes[v].clock = uint32_t(b) * o.ticks_per_block;
            jobs[v] = {&e->voices[v], &notes[v], left[v], right[v], int16_t(v * 7 - 10),
                       v == 2 ? followers : nullptr, 0};
        }
        const synth_dsp_voice_block_t block{synth_dsp_zero_block, synth_dsp_zero_block, 0.9f, &e->working_patch, 0,
                                            uint32_t(b), &synth_dsp_equal_tuning, o.monitor_point};
        r.voices_in_lanes += synth_dsp_voice_render_voices(jobs, voices, &block, lanes ? &e->voice_group : nullptr);
        for (int v = 0; v < voices; ++v)
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                r.bits.push_back(std::bit_cast<uint32_t>(left[v][n]));
                r.bits.push_back(std::bit_cast<uint32_t>(right[v][n]));
            }
            r.bits.push_back(jobs[v].result);
            for (float source : e->voices[v].monitor.value_sources)
                r.bits.push_back(std::bit_cast<uint32_t>(source));
        }
        for (float a : activity)
            r.bits.push_back(std::bit_cast<uint32_t>(a));
        for (float m : mapping_outputs)
            r.bits.push_back(std::bit_cast<uint32_t>(m));
    }
    r.next_random = nextSharedRandom();
    e->voices[2].monitor.activity = nullptr;
    e->voices[2].monitor.mapping_outputs = nullptr;
    return r;
}

// Values render() records per block.
size_t per_block(int voices)
{
    return size_t(voices) * (2 * SYNTH_DSP_BLOCK + 1 + SYNTH_DSP_VALUE_SOURCES) + 27 + METAPATCH_MAPPING_SLOTS;
}

bool lanes_built()
{
    return synth_dsp_fx_lane_form(SVF) != nullptr && synth_dsp_osc_lane_form(WIND) != nullptr;
}

// The same bits both ways, and the same stream position after.
void expect_same_both_ways(const metapatch_t& patch, const char* what, const options_t& o = {})
{
    const render_t by_voice = render(patch, false, o);
    const render_t in_lanes = render(patch, true, o);
    ASSERT_EQ(by_voice.voices_in_lanes, 0);
    size_t first = 0;
    while (first < by_voice.bits.size() && first < in_lanes.bits.size() && by_voice.bits[first] == in_lanes.bits[first])
        ++first;
    EXPECT_TRUE(by_voice.bits == in_lanes.bits) << what << ": first difference in block " << first / per_block(o.voices);
    EXPECT_EQ(by_voice.next_random, in_lanes.next_random) << what;
}

// The same both ways with `voices` voices, most of them in lanes.
void expect_in_lanes_both_ways(const metapatch_t& patch, const char* name, int voices)
{
    options_t o;
    o.voices = voices;
    char what[160];
    std::snprintf(what, sizeof what, "%s, %d voices", name, voices);
    expect_same_both_ways(patch, what, o);
    EXPECT_GT(render(patch, true, o).voices_in_lanes, lane_blocks * voices / 2) << what;
}

// A rich patch (every modulator slot busy, 32 mappings, reverb) with state-variable
// filters in effect slots 1 (low-pass, under the mappings of effect 1) and 5
// (band-pass), so that the lanes run first and last in the chain.
metapatch_t lane_patch()
{
    metapatch_t patch;
    reference::full_patch(&patch);
    uint8_t* fx = patch.bytes + METAPATCH_FX_OFFSET;
    reference::set_slot(fx + 0 * METAPATCH_FX_BYTES, {SVF, 0, 110, 0, 70, 100, 100});
    reference::set_slot(fx + 4 * METAPATCH_FX_BYTES, {SVF, 0, 90, 2, 60, 127, 64});
    return patch;
}

// Places a kind with its catalogue defaults: an oscillator in slot 3, an
// effect in slot 3 (between the filters), a modulator in slot 3.
void place_kind(metapatch_t& patch, rig::family f, uint8_t kind)
{
    switch (f)
    {
    case rig::family::osc:
        reference::place(patch.bytes + METAPATCH_OSC_OFFSET + 2 * METAPATCH_OSC_BYTES, metapatch_osc_kinds[kind],
                         kind);
        break;
    case rig::family::fx:
        reference::place(patch.bytes + METAPATCH_FX_OFFSET + 2 * METAPATCH_FX_BYTES, metapatch_fx_kinds[kind], kind);
        break;
    case rig::family::mod:
        reference::place(patch.bytes + METAPATCH_MOD_OFFSET + 2 * METAPATCH_MOD_BYTES, metapatch_mod_kinds[kind],
                         kind);
        break;
    }
}

// A bare patch: a wind model (whose kernel has a lane form) in oscillator
// slot 1 into the Main bus, nothing else.
void wind_patch(metapatch_t& p)
{
    std::memset(&p, 0, sizeof p);
    p.bytes[0] = 100;
    p.bytes[32] = 110;
    p.bytes[36] = 127;
    p.bytes[64] = 1;
    reference::place(p.bytes + METAPATCH_OSC_OFFSET, metapatch_osc_kinds[WIND], WIND);
}

// The wind patch with `second` in oscillator slot 2 and `third` (0: none) in
// slot 3, both into the Main bus.
void wind_and(metapatch_t& p, uint8_t second, uint8_t third)
{
    wind_patch(p);
    reference::place(p.bytes + METAPATCH_OSC_OFFSET + METAPATCH_OSC_BYTES, metapatch_osc_kinds[second], second);
    if (third != 0)
        reference::place(p.bytes + METAPATCH_OSC_OFFSET + 2 * METAPATCH_OSC_BYTES, metapatch_osc_kinds[third], third);
    p.bytes[33] = p.bytes[34] = 100;
}

} // namespace

// Every kind the factory builds, in the rich patch around the lanes, both ways.
TEST(VoiceLanes, EveryKindRendersTheSameBothWays)
{
    if (!lanes_built())
        GTEST_SKIP() << "no lane forms on this target: every voice renders alone";
    for (rig::family f : {rig::family::osc, rig::family::fx, rig::family::mod})
    {
        for (uint8_t kind = 1; kind <= rig::family_last_kind(f); ++kind)
        {
            if (!rig::kind_built(f, kind))
                continue;
            metapatch_t patch = lane_patch();
            place_kind(patch, f, kind);
            char what[32];
            std::snprintf(what, sizeof what, "%s kind %d", rig::family_name(f), int(kind));
            expect_same_both_ways(patch, what);
        }
    }
}

// Voices that may draw shared random values after the lanes close their group
// early; the lanes still run wherever a group forms.
TEST(VoiceLanes, DrawsAfterTheLanesKeepVoiceOrder)
{
    if (!lanes_built())
        GTEST_SKIP() << "no lane forms on this target: every voice renders alone";
    struct case_t
    {
        const char* name;
        void (*edit)(metapatch_t&);
        options_t options;
        int lanes; // 1: most voices run in lanes, 0: none does, -1: not checked
    };
    const case_t cases[] = {
        {"plain", [](metapatch_t&) {}, {}, 1},
        {"LFO on its noise shape (whether it draws is known before the block: taken ahead)",
         [](metapatch_t& p) {
             reference::set_slot(p.bytes + METAPATCH_MOD_OFFSET + 3 * METAPATCH_MOD_BYTES, {2, 127, 0, 4, 64});
         },
         {},
         1},
        {"arpeggiator stepping at a fast division",
         [](metapatch_t& p) { p.bytes[SYNTH_DSP_ARPEGGIATOR_OFFSET + SYNTH_DSP_ARP_RATE] = 0; },
         {SYNTH_DSP_MONITOR_OFF, 3, nullptr},
         -1},
        {"granular processor after the first filter (its spawn draws taken ahead)",
         [](metapatch_t& p) { place_kind(p, rig::family::fx, 35); },
         {},
         1},
        {"a snare drum after the first filter, a granular processor after it (both drawn ahead)",
         [](metapatch_t& p) {
             place_kind(p, rig::family::fx, 3);
             reference::place(p.bytes + METAPATCH_FX_OFFSET + 3 * METAPATCH_FX_BYTES, metapatch_fx_kinds[35], 35);
         },
         {},
         1},
        {"a snare drum in the first effect slot, before the filters (the lanes start at it, its draws taken ahead)",
         [](metapatch_t& p) { reference::place(p.bytes + METAPATCH_FX_OFFSET, metapatch_fx_kinds[3], 3); },
         {},
         1},
        {"a sawtooth into two snare drums, one at its costliest, the second built while the voices play",
         [](metapatch_t& p) {
             std::memset(&p, 0, sizeof p);
             p.bytes[0] = 100;
             p.bytes[32] = 110;
             p.bytes[36] = 127;
             p.bytes[64] = 1;
             reference::set_slot(p.bytes + METAPATCH_OSC_OFFSET, {SAWTOOTH, 1, 64, 64});
             reference::set_slot(p.bytes + METAPATCH_FX_OFFSET, {3, 0, 127, 64, 127, 25, 114, 0});
         },
         {SYNTH_DSP_MONITOR_OFF, 1,
          [](metapatch_t& p) { reference::place(p.bytes + METAPATCH_FX_OFFSET + METAPATCH_FX_BYTES, metapatch_fx_kinds[3], 3); }},
         1},
        {"three granular processors after the first filter, one built while the voices play",
         [](metapatch_t& p) {
             place_kind(p, rig::family::fx, 35);
             reference::place(p.bytes + METAPATCH_FX_OFFSET + 3 * METAPATCH_FX_BYTES, metapatch_fx_kinds[35], 35);
         },
         {SYNTH_DSP_MONITOR_OFF, 1,
          [](metapatch_t& p) {
              reference::place(p.bytes + METAPATCH_FX_OFFSET + 1 * METAPATCH_FX_BYTES, metapatch_fx_kinds[35], 35);
          }},
         1},
        {"effects and modulators built while the voices play (the LFOs among them draw when built)",
         [](metapatch_t&) {},
         {SYNTH_DSP_MONITOR_OFF, 1,
          [](metapatch_t& p) {
              place_kind(p, rig::family::fx, 25);  // chorus
              place_kind(p, rig::family::mod, 2);  // LFO
          }},
         1},
        {"a granular processor after the first filter (its draws taken ahead), an LFO built while the voices play "
         "in modulator slot 1 (it draws when built: the group closes)",
         [](metapatch_t& p) { place_kind(p, rig::family::fx, 35); },
         {SYNTH_DSP_MONITOR_OFF, 1,
          [](metapatch_t& p) { reference::place(p.bytes + METAPATCH_MOD_OFFSET, metapatch_mod_kinds[2], 2); }},
         1},
        {"the same with the LFO built in modulator slot 16",
         [](metapatch_t& p) { place_kind(p, rig::family::fx, 35); },
         {SYNTH_DSP_MONITOR_OFF, 1,
          [](metapatch_t& p) {
              reference::place(p.bytes + METAPATCH_MOD_OFFSET + 15 * METAPATCH_MOD_BYTES, metapatch_mod_kinds[2], 2);
          }},
         1},
        {"an LFO on its noise shape in the last modulator slot (its draws taken ahead too)",
         [](metapatch_t& p) {
             reference::set_slot(p.bytes + METAPATCH_MOD_OFFSET + 15 * METAPATCH_MOD_BYTES, {2, 127, 0, 4, 64});
         },
         {},
         1},
        {"listening after effect 1", [](metapatch_t&) {}, {SYNTH_DSP_MONITOR_FX1, 1, nullptr}, 1},
        {"a sawtooth into one filter, nothing else",
         [](metapatch_t& p) {
             std::memset(&p, 0, sizeof p);
             p.bytes[0] = 100;
             p.bytes[32] = 110;
             p.bytes[36] = 127;
             p.bytes[64] = 1;
             reference::set_slot(p.bytes + METAPATCH_OSC_OFFSET, {SAWTOOTH, 1, 64, 64});
             reference::set_slot(p.bytes + METAPATCH_FX_OFFSET, {SVF, 0, 127, 1, 50, 120, 90});
         },
         {},
         1},
        {"a wind model alone (its kernel in lanes, its breath noise drawn ahead)",
         [](metapatch_t& p) { wind_patch(p); },
         {},
         1},
        {"a wind model, the audio input's noise into both buses and a granular processor (both drawn ahead)",
         [](metapatch_t& p) {
             wind_patch(p);
             p.bytes[35] = 90; // noise into Main
             p.bytes[51] = 60; // and into Aux
             reference::place(p.bytes + METAPATCH_FX_OFFSET, metapatch_fx_kinds[35], 35);
         },
         {},
         1},
        {"a wind model, the audio input's noise into Aux alone, turned off while the voices play (read while its "
         "gain falls, then only taken)",
         [](metapatch_t& p) {
             wind_patch(p);
             p.bytes[51] = 60; // noise into Aux
         },
         {SYNTH_DSP_MONITOR_OFF, 1, [](metapatch_t& p) { p.bytes[51] = 0; }},
         1},
        {"a wind model, then white noise in the slot after it (it draws: the group closes)",
         [](metapatch_t& p) {
             wind_patch(p);
             reference::set_slot(p.bytes + METAPATCH_OSC_OFFSET + METAPATCH_OSC_BYTES, {NOISE, 0});
         },
         {},
         0},
        {"a wind model, then a Quorin NOIS and an overdrive guitar after it (the noise drawn ahead, both lane slots "
         "meet)",
         [](metapatch_t& p) { wind_and(p, NOIS, GUITAR); },
         {},
         1},
        {"two wind models (two lane slots of one kind)", [](metapatch_t& p) { wind_and(p, WIND, 0); }, {}, 1},
        {"a wind model and an overdrive guitar (two lane kinds)",
         [](metapatch_t& p) { wind_and(p, GUITAR, 0); },
         {},
         1},
        {"a wind model, white noise, an overdrive guitar (the noise draws: the lanes start at the guitar)",
         [](metapatch_t& p) {
             wind_and(p, GUITAR, GUITAR);
             reference::set_slot(p.bytes + METAPATCH_OSC_OFFSET + METAPATCH_OSC_BYTES, {NOISE, 0});
         },
         {},
         1},
        {"two wind models, the second played only by the voices above a pitch, a Quorin NOIS after them",
         [](metapatch_t& p) {
             wind_and(p, WIND, NOIS);
             reference::costly::mapping(&p, 0, METAPATCH_VALUE_SOURCE_PITCH, MODULE_OSC2, 0);
             uint8_t* m = p.bytes + METAPATCH_MAPPING_OFFSET;
             m[METAPATCH_MAPPING_MIN] = m[METAPATCH_MAPPING_MAX] = 10; // a threshold: the higher notes play it
         },
         {},
         1},
        {"a wind model, then an overdrive guitar built while the voices play",
         [](metapatch_t& p) { wind_and(p, NOIS, 0); },
         {SYNTH_DSP_MONITOR_OFF, 1,
          [](metapatch_t& p) {
              reference::place(p.bytes + METAPATCH_OSC_OFFSET + 2 * METAPATCH_OSC_BYTES, metapatch_osc_kinds[GUITAR],
                               GUITAR);
          }},
         1},
        {"white noise, a string resonator in effect slot 1 at rest (it draws nothing: the lanes start there)",
         [](metapatch_t& p) {
             reference::set_slot(p.bytes + METAPATCH_OSC_OFFSET + 2 * METAPATCH_OSC_BYTES, {NOISE, 0});
             p.bytes[34] = 100; // into the Main bus
             reference::set_slot(p.bytes + METAPATCH_FX_OFFSET, {STRING, 0, 127, 64, 20, 64, 64, 64, 1, 1, 64, 64});
         },
         {},
         1},
        {"white noise, a string resonator in effect slot 1 at full structure (its jitter drawn ahead: the lanes run)",
         [](metapatch_t& p) {
             reference::set_slot(p.bytes + METAPATCH_OSC_OFFSET + 2 * METAPATCH_OSC_BYTES, {NOISE, 0});
             p.bytes[34] = 100; // into the Main bus
             reference::set_slot(p.bytes + METAPATCH_FX_OFFSET, {STRING, 0, 127, 64, 127, 64, 64, 64, 1, 1, 64, 64});
         },
         {},
         1},
        {"a string resonator at its costliest setting in effect slot 3, three strings jittering in slot 4",
         [](metapatch_t& p) {
             reference::set_slot(p.bytes + METAPATCH_FX_OFFSET + 2 * METAPATCH_FX_BYTES,
                                 {STRING, 0, 127, 64, 127, 64, 64, 64, 1, 1, 127, 64});
             reference::set_slot(p.bytes + METAPATCH_FX_OFFSET + 3 * METAPATCH_FX_BYTES,
                                 {STRING, 0, 100, 90, 127, 100, 20, 30, 3, 1, 20, 64});
         },
         {},
         1},
        {"white noise, a string resonator whose structure falls from full while the voices play, a second one after it",
         [](metapatch_t& p) {
             reference::set_slot(p.bytes + METAPATCH_OSC_OFFSET + 2 * METAPATCH_OSC_BYTES, {NOISE, 0});
             p.bytes[34] = 100; // into the Main bus
             reference::set_slot(p.bytes + METAPATCH_FX_OFFSET, {STRING, 0, 127, 64, 127, 64, 64, 64, 2, 1, 64, 64});
             reference::set_slot(p.bytes + METAPATCH_FX_OFFSET + METAPATCH_FX_BYTES,
                                 {STRING, 1, 127, 64, 30, 64, 64, 64, 1, 1, 52, 64});
         },
         {SYNTH_DSP_MONITOR_OFF, 1, [](metapatch_t& p) { p.bytes[METAPATCH_FX_OFFSET + 4] = 0; }},
         -1},
        {"a modal resonator in effect slot 1 behind white noise (never struck, it draws nothing)",
         [](metapatch_t& p) {
             reference::set_slot(p.bytes + METAPATCH_OSC_OFFSET + 2 * METAPATCH_OSC_BYTES, {NOISE, 0});
             p.bytes[34] = 100; // into the Main bus
             reference::set_slot(p.bytes + METAPATCH_FX_OFFSET, {MODAL, 0, 127, 64, 64, 64, 64, 64, 3, 1, 64, 64, 0});
         },
         {},
         1},
        {"a wind model listened to, under the rich patch's filters",
         [](metapatch_t& p) {
             reference::place(p.bytes + METAPATCH_OSC_OFFSET + 2 * METAPATCH_OSC_BYTES, metapatch_osc_kinds[WIND],
                              WIND);
         },
         {SYNTH_DSP_MONITOR_OSC1 + 2, 1, nullptr},
         1},
    };
    for (const case_t& c : cases)
    {
        metapatch_t patch = lane_patch();
        c.edit(patch);
        expect_same_both_ways(patch, c.name, c.options);
        const int in_lanes = render(patch, true, c.options).voices_in_lanes;
        if (c.lanes == 1)
        {
            EXPECT_GT(in_lanes, lane_blocks * c.options.voices / 2) << c.name;
        }
        else if (c.lanes == 0)
        {
            EXPECT_EQ(in_lanes, 0) << c.name;
        }
    }
}

namespace
{

uint8_t* mod_slot(metapatch_t& p, int i)
{
    return p.bytes + METAPATCH_MOD_OFFSET + size_t(i) * METAPATCH_MOD_BYTES;
}

void arpeggiator(metapatch_t& p, uint8_t rate, uint8_t swing)
{
    uint8_t* arp = p.bytes + SYNTH_DSP_ARPEGGIATOR_OFFSET;
    arp[SYNTH_DSP_ARP_MODE] = 14; // random: the step's draw picks the note
    arp[SYNTH_DSP_ARP_RATE] = rate;
    arp[SYNTH_DSP_ARP_SWING] = swing;
    arp[SYNTH_DSP_ARP_ENABLED] = 1;
}

// Every modulator slot a comparator that fires trigger output `output` on
// each crossing of its thresholds (6: the clock's sync reset, 5: an
// arpeggiator step).
void comparators(metapatch_t& p, uint8_t output)
{
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
        reference::set_slot(mod_slot(p, i), {41, 46, 70, 57, 0, 0, output, output});
}

// Advanced and slow LFOs on the noise shape at several rates, reset by
// triggers the block's start tells (none, legato, last note released, a
// clock division) and by one it does not (a modulator's trigger output).
void noise_lfos(metapatch_t& p)
{
    reference::set_slot(mod_slot(p, 0), {2, 127, 0, 4, 64});
    reference::set_slot(mod_slot(p, 1), {2, 19, 2, 4, 64, 0, 40});
    reference::set_slot(mod_slot(p, 4), {2, 90, 4, 4, 100, 64, 90});
    reference::set_slot(mod_slot(p, 5), {2, 110, 8, 4, 20, 64, 127, 3});
    reference::set_slot(mod_slot(p, 7), {3, 0, 6, 4, 64, 64});
    reference::set_slot(mod_slot(p, 9), {2, 100, 23, 4, 64, 64, 30});
}

} // namespace

// Voices whose arpeggiator steps or whose LFOs draw noise after their audio
// path: where that is known before the block, the draws are taken ahead in
// voice order and the group stays together; the output, every value source
// and the stream's position stay those of the voice-by-voice render, in
// groups of every size.
TEST(VoiceLanes, ArpeggiatorAndNoiseDrawsTakenAhead)
{
    if (!lanes_built())
        GTEST_SKIP() << "no lane forms on this target: every voice renders alone";
    struct case_t
    {
        const char* name;
        void (*edit)(metapatch_t&);
        uint32_t ticks_per_block;
        bool in_lanes; // most voices run in lanes
    };
    const case_t cases[] = {
        {"comparators resetting the clock every crossing, the arpeggiator at the fastest division",
         [](metapatch_t& p) {
             comparators(p, 6);
             arpeggiator(p, 0, 64);
         },
         1, true},
        {"comparators resetting the clock, the arpeggiator at a slow division with swing, odd ticks per block",
         [](metapatch_t& p) {
             comparators(p, 6);
             arpeggiator(p, 6, 100);
         },
         7, true},
        {"comparators requesting arpeggiator steps on their crossings",
         [](metapatch_t& p) {
             comparators(p, 5);
             arpeggiator(p, SYNTH_DSP_ARP_RATE_TRIGGER, 64);
         },
         1, true},
        {"the arpeggiator stepping at odd times, latched", [](metapatch_t& p) {
             arpeggiator(p, 3, 20);
             p.bytes[SYNTH_DSP_ARPEGGIATOR_OFFSET + SYNTH_DSP_ARP_ENABLED] = SYNTH_DSP_ARP_LATCH;
         },
         5, true},
        {"LFOs on the noise shape", noise_lfos, 3, false},
        {"LFOs on the noise shape, the arpeggiator stepping, a wind model and a granular processor drawing ahead too",
         [](metapatch_t& p) {
             noise_lfos(p);
             arpeggiator(p, 2, 64);
             reference::place(p.bytes + METAPATCH_OSC_OFFSET + 2 * METAPATCH_OSC_BYTES, metapatch_osc_kinds[WIND],
                              WIND);
             reference::place(p.bytes + METAPATCH_FX_OFFSET + 2 * METAPATCH_FX_BYTES, metapatch_fx_kinds[35], 35);
         },
         2, false},
        {"comparators resetting the clock, LFOs on the noise shape reset by legato, a Quorin NOIS",
         [](metapatch_t& p) {
             comparators(p, 6);
             for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; i += 3)
                 reference::set_slot(mod_slot(p, i), {2, uint8_t(19 + 6 * i), 2, 4, 64});
             arpeggiator(p, 1, 64);
             reference::place(p.bytes + METAPATCH_OSC_OFFSET + 1 * METAPATCH_OSC_BYTES, metapatch_osc_kinds[NOIS],
                              NOIS);
         },
         1, true},
    };
    for (const case_t& c : cases)
        for (int voices : {1, 3, 4, 5, 7, 8, 11, 16})
        {
            metapatch_t patch = lane_patch();
            c.edit(patch);
            options_t o;
            o.ticks_per_block = c.ticks_per_block;
            o.voices = voices;
            o.retrigger = 9;
            char what[200];
            std::snprintf(what, sizeof what, "%s, %d voices", c.name, voices);
            expect_same_both_ways(patch, what, o);
            if (c.in_lanes && voices > 1)
                EXPECT_GT(render(patch, true, o).voices_in_lanes, lane_blocks * voices / 2) << what;
        }
}

// Every size of group, from two voices to two full groups of eight: the
// 4-lane type runs groups of two to four, the 8-lane type five to eight, with
// unused lanes beside them.
TEST(VoiceLanes, GroupsOfEverySize)
{
    if (!lanes_built())
        GTEST_SKIP() << "no lane forms on this target: every voice renders alone";
    struct case_t
    {
        const char* name;
        void (*edit)(metapatch_t&);
    };
    const case_t cases[] = {
        {"the rich patch's filters", [](metapatch_t&) {}},
        {"a wind model alone", wind_patch},
        {"a ladder, a booster and a phaser after the first filter",
         [](metapatch_t& p) {
             uint8_t* fx = p.bytes + METAPATCH_FX_OFFSET;
             reference::place(fx + 1 * METAPATCH_FX_BYTES, metapatch_fx_kinds[8], 8);
             reference::place(fx + 2 * METAPATCH_FX_BYTES, metapatch_fx_kinds[14], 14);
             reference::place(fx + 3 * METAPATCH_FX_BYTES, metapatch_fx_kinds[26], 26);
         }},
        {"an overdrive guitar", [](metapatch_t& p) { place_kind(p, rig::family::osc, 28); }},
        {"a Ventaro", [](metapatch_t& p) { place_kind(p, rig::family::osc, 15); }},
        {"a brass model (its DC blocker in lanes)", [](metapatch_t& p) { place_kind(p, rig::family::osc, 16); }},
        {"two overdrive guitars and a wind model", [](metapatch_t& p) { wind_and(p, GUITAR, GUITAR); }},
    };
    for (const case_t& c : cases)
        for (int voices : {2, 4, 5, 6, 7, 8, 12, 16})
        {
            metapatch_t patch = lane_patch();
            c.edit(patch);
            expect_in_lanes_both_ways(patch, c.name, voices);
        }
}

// Modulator slots whose kind has a lane form (the timbre follower, the drum
// trigger) meet there, the voices alone between them: in a patch with no
// other lane kind (the voices then group for the modulators alone) and in the
// rich one (whose mappings carry modulator outputs on), the followers
// listening to the Main bus after the effects, beside modulators of other
// kinds (the rich patch's), in groups of every size. Every voice's value
// sources are compared, the followers' outputs among them.
static void followers_in(metapatch_t& p)
{
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
    {
        uint8_t* m = p.bytes + METAPATCH_MOD_OFFSET + size_t(i) * METAPATCH_MOD_BYTES;
        if (i % 3 == 0)
            reference::set_slot(m, {12, 3, uint8_t(8 * i), uint8_t(100 - 4 * i), 2, 90, uint8_t(20 + 6 * i)});
        else if (i % 3 == 1)
            reference::set_slot(m, {13, 3, uint8_t(4 * i), uint8_t(60 + 3 * i), 1, 127, uint8_t(1 + i % 7)});
    }
}

TEST(VoiceLanes, ModulatorLaneSlotsMeet)
{
    if (!lanes_built())
        GTEST_SKIP() << "no lane forms on this target: every voice renders alone";
    struct case_t
    {
        const char* name;
        void (*patch)(metapatch_t&);
    };
    const case_t cases[] = {
        {"followers over a sawtooth",
         [](metapatch_t& p) {
             reference::sawtooth_patch(&p);
             p.bytes[32] = 100;
             followers_in(p);
         }},
        {"followers in the rich patch",
         [](metapatch_t& p) {
             p = lane_patch();
             followers_in(p);
         }},
    };
    for (const case_t& c : cases)
        for (int voices : {2, 4, 5, 8, 11, 16})
        {
            metapatch_t patch;
            c.patch(patch);
            expect_in_lanes_both_ways(patch, c.name, voices);
        }
}

// Consecutive ladder filters run as one chain in lanes: each at its own
// setting (the first under the rich patch's mappings of effect 1), with the
// monitored voice's lamps after every slot, a listen point inside or at the end
// of a chain, a slot on the Aux bus that splits the run, and a group of one.
TEST(VoiceLanes, LadderChainsRenderAsTheirSlotsInTurn)
{
    if (!lanes_built())
        GTEST_SKIP() << "no lane forms on this target: every voice renders alone";
    constexpr uint8_t LADDER = 8;
    struct case_t
    {
        const char* name;
        int first, last;   // the ladder slots
        int aux_slot;      // a slot on the Aux bus, or -1
        int32_t listen;    // monitor point
        int voices = VOICES;
    };
    const case_t cases[] = {
        {"five ladders", 0, 4, -1, SYNTH_DSP_MONITOR_OFF},
        {"five ladders, a full group and one voice", 0, 4, -1, SYNTH_DSP_MONITOR_FX1 + 2, 9},
        {"five ladders, listening after the second", 0, 4, -1, SYNTH_DSP_MONITOR_FX1 + 1},
        {"five ladders, listening after the last", 0, 4, -1, SYNTH_DSP_MONITOR_FX1 + 4},
        {"five ladders, the third on Aux", 0, 4, 2, SYNTH_DSP_MONITOR_FX1 + 3},
        {"three ladders between the filters, listening after the first of them", 1, 3, -1, SYNTH_DSP_MONITOR_FX1 + 1},
        {"two ladders after the first filter", 1, 2, -1, SYNTH_DSP_MONITOR_OFF},
    };
    for (const case_t& c : cases)
    {
        metapatch_t patch = lane_patch();
        for (int i = c.first; i <= c.last; ++i)
        {
            const uint8_t bus = i == c.aux_slot ? 1 : 0;
            reference::set_slot(patch.bytes + METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES,
                                {LADDER, bus, uint8_t(127 - 9 * i), uint8_t(3 * i % 11), uint8_t(40 + 17 * i),
                                 uint8_t(60 + 15 * i), uint8_t(30 * i % 128)});
        }
        options_t o;
        o.monitor_point = c.listen;
        o.voices = c.voices;
        expect_same_both_ways(patch, c.name, o);
        EXPECT_GT(render(patch, true, o).voices_in_lanes, lane_blocks * o.voices / 2) << c.name;
    }
}
