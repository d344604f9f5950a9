// Engine and voice state, module slots and factories, the pitch computation
// shared by the oscillators, and the voice reset.
#include "engine/dsp/dsp_tables.h"
#include "engine/effects/fx.h"
#include "engine/effects/reverb.h"
#include "engine/modulators/mod.h"
#include "engine/oscillators/classic.h"
#include "engine/oscillators/osc.h"
#include "engine/voice/voice.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{

// --- factories -----------------------------------------------------------------------------------

struct factory_case_t
{
    const char* name;
    size_t storage_size;
    size_t work_size;
    uint8_t last_kind; // kinds above this, and 0, never yield a module
    bool (*create_and_destroy)(uint8_t kind, void* storage, void* work); // true when a module was built
};

// Builds an oscillator of the given kind into the storage, checks that any module it returns sits
// at the very start of that storage, destroys it at once, and reports whether one was built.
bool make_osc(uint8_t kind, void* storage, void* work)
{
    synth_dsp_osc* m = synth_dsp_osc_create(kind, storage, work);
    EXPECT_TRUE(m == nullptr || static_cast<void*>(m) == storage) << "kind " << int(kind);
    synth_dsp_osc_destroy(m);
    return m != nullptr;
}

// Same probe as make_osc for the effect factory: any returned module must start at the storage
// address.
bool make_fx(uint8_t kind, void* storage, void* work)
{
    synth_dsp_fx* m = synth_dsp_fx_create(kind, storage, work);
    EXPECT_TRUE(m == nullptr || static_cast<void*>(m) == storage) << "kind " << int(kind);
    synth_dsp_fx_destroy(m);
    return m != nullptr;
}

// Same probe for the modulator factory, so the one loop below can drive all three factories alike.
bool make_mod(uint8_t kind, void* storage, void* work)
{
    synth_dsp_mod* m = synth_dsp_mod_create(kind, storage, work);
    EXPECT_TRUE(m == nullptr || static_cast<void*>(m) == storage) << "kind " << int(kind);
    synth_dsp_mod_destroy(m);
    return m != nullptr;
}

// Every kind byte 0..255 through each factory: empty, replicant, out-of-range
// and not-yet-built kinds give no module and leave the storage as it was;
// built kinds are placed at the start of the storage.
TEST(ModuleFactory, NullKindsLeaveStorageUntouched)
{
    // Each row pairs a factory with its own storage and work sizes and its highest kind, so one
    // loop checks every kind byte against the right bounds.
    const factory_case_t cases[] = {
        {"oscillator", SYNTH_DSP_OSC_STORAGE_SIZE, SYNTH_DSP_OSC_WORK_SIZE, SYNTH_DSP_OSC_KIND_LAST, make_osc},
        {"effect", SYNTH_DSP_FX_STORAGE_SIZE, SYNTH_DSP_FX_WORK_SIZE, SYNTH_DSP_FX_KIND_LAST, make_fx},
        {"modulator", SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, SYNTH_DSP_MOD_KIND_LAST, make_mod},
    };
    for (const factory_case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Buffers sized for this factory, with 0xA5 passed as the fill byte.
        rig::module_memory memory(c.storage_size, c.work_size, 0xA5);
        // A read-only byte view of the same storage, scanned after each call that built nothing.
        const auto* storage = static_cast<const uint8_t*>(memory.storage());
        for (int kind = 0; kind < 256; ++kind)
        {
            // Refilled before every kind so that bytes left by a module built for an earlier kind
            // are not blamed on a later kind that builds nothing.
            std::memset(memory.storage(), 0xA5, c.storage_size);
            const bool built = c.create_and_destroy(uint8_t(kind), memory.storage(), memory.work());
            // Kind 0 and kinds past last_kind must build nothing; kinds from 1 to last_kind may or
            // may not build, and only the untouched-storage check below applies to them.
            if (kind == 0 || kind > c.last_kind)
            {
                EXPECT_FALSE(built) << "kind " << kind;
            }
            if (!built)
            {
                // Every storage byte must still be 0xA5; one changed byte fails the kind.
                bool untouched = true;
                for (size_t i = 0; i < c.storage_size; ++i)
                    untouched = untouched && storage[i] == 0xA5;
                EXPECT_TRUE(untouched) << "kind " << kind << " wrote to the storage without building a module";
            }
        }
    }
    // No storage: nothing is built.
    EXPECT_EQ(synth_dsp_osc_create(34, nullptr, nullptr), nullptr);
    // With null storage and work, even a kind the factories accept must return null.
    EXPECT_EQ(synth_dsp_fx_create(34, nullptr, nullptr), nullptr);
    EXPECT_EQ(synth_dsp_mod_create(5, nullptr, nullptr), nullptr);
}

// --- parameter bytes and pitch -------------------------------------------------------------------

TEST(ModuleParams, ModulatedBytesReadTheirSlotClamped)
{
    // Slot values chosen outside 0..127, plus a NaN, so the cases show how a modulated byte is
    // clamped.
    synth_dsp_modulation_slots_t slots = {};
    slots.values[0] = 33.5f;
    slots.values[1] = -4.0f;
    slots.values[2] = 300.0f;
    slots.values[3] = std::numeric_limits<float>::quiet_NaN();
    slots.values[31] = 127.0f;
    // A byte below 0x80 is its own value; 0x80 plus n reads slot n clamped to 0..127. Example:
    // 0x81 reads -4 and gives 0, 0x82 reads 300 and gives 127, 0x83 reads NaN and gives 0.
    struct
    {
        uint8_t byte;
        const synth_dsp_modulation_slots_t* table;
        float value;
    } cases[] = {
        {0, &slots, 0.0f},      {100, &slots, 100.0f}, {127, &slots, 127.0f}, {0x80, &slots, 33.5f},
        {0x81, &slots, 0.0f},   {0x82, &slots, 127.0f}, {0x83, &slots, 0.0f}, {0x9F, &slots, 127.0f},
        {0xA0, &slots, 0.0f}, // slot 32 and above cannot come from the voice: 0, no read past the table
        {0xFF, &slots, 0.0f},   {0x85, nullptr, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(synth_dsp_param_value(c.byte, c.table), c.value) << "byte " << int(c.byte);

    // The unit mapping divides by 128 but sends 127 to exactly 1, so 126 gives 0.984375 and the
    // top byte reaches full scale.
    EXPECT_EQ(synth_dsp_unit(126.0f), 126.0f / 128.0f);
    EXPECT_EQ(synth_dsp_unit(127.0f), 1.0f);
    // The bipolar mapping puts 0 at -1, 64 at exactly 0 and 127 at +1.
    EXPECT_EQ(synth_dsp_bipolar(0.0f), -1.0f);
    EXPECT_EQ(synth_dsp_bipolar(64.0f), 0.0f);
    EXPECT_EQ(synth_dsp_bipolar(127.0f), 1.0f);
}

// One oscillator pitch case: the three bytes follow kind byte 34 in the slot, and expected_note is
// the clamped note that synth_dsp_osc_note returns.
struct pitch_case_t
{
    const char* what;
    uint8_t source, semitone, fine;
    float expected_note;
};

TEST(OscPitch, NoteFromPitchBytes)
{
    // The note each pitch source plays: source 0 is 64 and sources 1 to 9 are 60 to 69 with 64
    // skipped, so a result shows which source was read.
    float pitch_table[SYNTH_DSP_PITCH_SOURCES] = {64, 60, 61, 62, 63, 65, 66, 67, 68, 69};
    synth_dsp_modulation_slots_t slots = {};
    slots.values[2] = 70.0f;
    // Semitone 64 and fine 64 add nothing; semitone 76 adds 12; fine spans one semitone on each
    // side of 64, so 96 is 32 steps up, half a semitone; byte 0x82 reads slot 2 (70), which is six
    // semitones above 64, giving 60 + 6 = 66.
    const pitch_case_t cases[] = {
        {"fixed source, no offset", 0, 64, 64, 64.0f},
        {"controller source", 1, 64, 64, 60.0f},
        {"last source", 9, 64, 64, 69.0f},
        {"source 10 reads the fixed pitch", 10, 64, 64, 64.0f},
        {"source 255 reads the fixed pitch", 255, 64, 64, 64.0f},
        {"semitone +12", 1, 76, 64, 72.0f},
        {"fine 127 adds exactly one semitone", 1, 64, 127, 61.0f},
        {"fine 0 subtracts one semitone", 1, 64, 0, 59.0f},
        {"fine 96 adds half a semitone", 1, 64, 96, 60.5f},
        {"modulated semitone reads its slot", 1, 0x82, 64, 66.0f},
        {"below 1 is clamped", 1, 0, 0, 1.0f},
        {"above 127 is clamped", 9, 127, 127, 127.0f},
    };
    for (const pitch_case_t& c : cases)
    {
        // Slot bytes in order: kind, source, semitone, fine; the rest stay zero.
        uint8_t params[SYNTH_DSP_SLOT_BYTES] = {34, c.source, c.semitone, c.fine};
        synth_dsp_osc_context_t ctx = {};
        ctx.params = params;
        ctx.pitch_table = pitch_table;
        ctx.mod_slots = &slots;
        EXPECT_FLOAT_EQ(synth_dsp_osc_note(&ctx), c.expected_note) << c.what;
    }

    // A replicant takes its pitch bytes from its own slot.
    uint8_t source[SYNTH_DSP_SLOT_BYTES] = {34, 1, 64, 64};
    // The replicant's own bytes pick source 0 (64) and semitone 71 (+7), so the 71 expected below
    // can only come from its own slot, not from the source slot that would give 60.
    uint8_t own[SYNTH_DSP_SLOT_BYTES] = {60, 0, 71, 64};
    synth_dsp_osc_context_t ctx = {};
    ctx.params = source;
    ctx.own_params = own;
    ctx.pitch_table = pitch_table;
    EXPECT_FLOAT_EQ(synth_dsp_osc_note(&ctx), 71.0f);
}

// Whole notes must equal the note table exactly, so the increment is a table lookup rather than a
// formula.
TEST(OscPitch, IncrementFollowsThePitchTables)
{
    for (int note = 1; note <= 127; ++note)
        EXPECT_FLOAT_EQ(synth_dsp_osc_note_increment(float(note)), synth_dsp_note_table[note]) << note;
    // Half a semitone up: fraction table entry 128.
    EXPECT_FLOAT_EQ(synth_dsp_osc_note_increment(69.5f), synth_dsp_note_table[69] * synth_dsp_fraction_table[128]);
    // Out of range and NaN stay on the table.
    EXPECT_FLOAT_EQ(synth_dsp_osc_note_increment(-40.0f), synth_dsp_note_table[1]);
    // Notes past either end, and NaN, fall back to the table's edge entries (1 and 127) instead of
    // indexing outside it.
    EXPECT_FLOAT_EQ(synth_dsp_osc_note_increment(500.0f), synth_dsp_note_table[127]);
    EXPECT_FLOAT_EQ(synth_dsp_osc_note_increment(std::numeric_limits<float>::quiet_NaN()), synth_dsp_note_table[1]);
    // Note 69 times a 48 kHz rate comes to 440 Hz, so the increment is the phase step per sample
    // at that rate.
    EXPECT_NEAR(synth_dsp_osc_note_increment(69.0f) * 48000.0f, 440.0f, 0.01f);
}

TEST(OscPitch, TuningTableRetunesAndStaysInBounds)
{
    // A table that plays every note a quarter tone sharp, except note 61 which sits at 70.
    synth_dsp_tuning_table_t tuning;
    for (int n = 0; n < 128; ++n)
    {
        tuning.semitones[n] = uint8_t(n);
        tuning.fractions[n] = 8192;
    }
    // Note 61 is moved far from its neighbours so that interpolation between entries 60 and 61 is
    // easy to see.
    tuning.semitones[61] = 70;
    tuning.fractions[61] = 0;

    // Sources 2 and 3 are set to 1 and 127 to push the computed note past both ends of the tuning
    // table.
    float pitch_table[SYNTH_DSP_PITCH_SOURCES] = {64, 60, 1, 127, 64, 64, 64, 64, 64, 64};
    // Second case: source 60 plus half a semitone of fine lies halfway between entry 60 (60.5) and
    // entry 61 (70), so the result is 60.5 + 4.75 = 65.25.
    struct
    {
        uint8_t source, semitone, fine;
        float expected;
    } cases[] = {
        {1, 64, 64, 60.5f},         // on a note
        {1, 64, 96, 60.5f + 4.75f}, // halfway from 60.5 to 70
        {2, 0, 0, 1.0f},            // far below the table: its first entry, clamped to 1
        {3, 127, 127, 127.0f},      // far above: the last entry, clamped
    };
    for (const auto& c : cases)
    {
        uint8_t params[SYNTH_DSP_SLOT_BYTES] = {34, c.source, c.semitone, c.fine};
        synth_dsp_osc_context_t ctx = {};
        ctx.params = params;
        ctx.pitch_table = pitch_table;
        ctx.tuning_table = &tuning;
        EXPECT_FLOAT_EQ(synth_dsp_osc_note(&ctx), c.expected);
    }
}

// --- voice ---------------------------------------------------------------------------------------

constexpr int warm_blocks = 40;

// Fixture around a heap engine: it zeroes the working patch, opens the levels, and drives voice 0
// with a copy of engine note record 0.
class VoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = synth_dsp_engine_create();
        ASSERT_NE(engine, nullptr);
        std::memset(&patch(), 0, sizeof(metapatch_t));
        // Levels that let every oscillator through to both outputs, reverb bypassed.
        uint8_t* b = patch().bytes;
        b[0] = 127;                      // volume
        b[32] = b[33] = b[34] = 127;     // Main levels of oscillators 1-3
        b[36] = 127;                     // Main output level
        b[38] = 64;                      // Main pan
        b[64] = 1;                       // reverb bypass
        // Copying the engine's record keeps its list pointers, so held_notes[0] below writes into
        // the engine's own held list.
        note = engine->notes[0];
        note.note = 64;
        note.velocity = 1.0f;
        note.held_count = 1;
        note.held_notes[0] = 64;
        note.held_velocities[0] = 127;
    }

    void TearDown() override { synth_dsp_engine_destroy(engine); }

    // Slot helpers write straight into the engine's working patch, so a kind change is seen on the
    // next render call.
    metapatch_t& patch() { return engine->working_patch; }
    synth_dsp_voice_t* voice() { return &engine->voices[0]; }
    // Slot i starts at the section offset plus i times the slot size.
    uint8_t* osc_slot(int i) { return patch().bytes + METAPATCH_OSC_OFFSET + i * METAPATCH_OSC_BYTES; }
    uint8_t* fx_slot(int i) { return patch().bytes + METAPATCH_FX_OFFSET + i * METAPATCH_FX_BYTES; }
    uint8_t* mod_slot(int i) { return patch().bytes + METAPATCH_MOD_OFFSET + i * METAPATCH_MOD_BYTES; }

    // An oscillator at a fixed note (source 0 is note 64).
    void set_osc(int i, uint8_t kind, int fixed_note)
    {
        // Source 0 plays note 64 and a semitone byte of 64 means no offset, so semitone byte N
        // gives note N; for example 69 is 64 + 5.
        uint8_t* s = osc_slot(i);
        s[0] = kind;
        s[1] = 0;
        s[2] = uint8_t(fixed_note);
        s[3] = 64;
    }

    // Renders and returns the left output.
    std::vector<float> render(int blocks)
    {
        // Each block gets the next time_ms value, so time keeps rising across calls; only the left
        // channel is kept.
        std::vector<float> left;
        alignas(16) float l[SYNTH_DSP_BLOCK], r[SYNTH_DSP_BLOCK];
        for (int i = 0; i < blocks; ++i)
        {
            synth_dsp_voice_render(voice(), &note, synth_dsp_zero_block, synth_dsp_zero_block, l, r, 1.0f, &patch(), 0,
                                   0, time_ms++, &synth_dsp_equal_tuning, nullptr, SYNTH_DSP_MONITOR_OFF);
            left.insert(left.end(), l, l + SYNTH_DSP_BLOCK);
        }
        return left;
    }

    synth_dsp_engine_t* engine = nullptr;
    synth_dsp_voice_note_t note = {};
    uint32_t time_ms = 0;
};

// Probes whether kind 34 builds a module; tests that need the sine skip when it does not.
bool sine_built()
{
    rig::osc_rig r(34);
    return r.module() != nullptr;
}

TEST_F(VoiceTest, KindChangeReplacesTheObjectInTheSameStorage)
{
    if (!sine_built())
        GTEST_SKIP() << "the sine is not built yet";
    set_osc(0, 34, 69);
    render(2);
    // Captured so the kind change below can be checked to reuse this same storage.
    synth_dsp_osc* first = voice()->osc[0];
    ASSERT_NE(dynamic_cast<synth_dsp_osc_sine*>(first), nullptr);
    EXPECT_EQ(static_cast<void*>(first), voice()->osc_storage[0]);
    EXPECT_EQ(voice()->osc_kinds[0], 34);

    // 34 -> 35: the triangle takes the sine's place before the block renders.
    osc_slot(0)[0] = 35;
    const auto out = render(1);
    ASSERT_NE(dynamic_cast<synth_dsp_osc_triangle*>(voice()->osc[0]), nullptr);
    EXPECT_EQ(static_cast<void*>(voice()->osc[0]), voice()->osc_storage[0]);
    EXPECT_EQ(voice()->osc_kinds[0], 35);
    EXPECT_TRUE(rig::all_finite(out));

    // An empty or unknown kind removes the object; the slot is silent.
    for (uint8_t kind : {uint8_t(0), uint8_t(61), uint8_t(200)})
    {
        osc_slot(0)[0] = 35;
        render(1);
        osc_slot(0)[0] = kind;
        const auto silent = render(4);
        EXPECT_EQ(voice()->osc[0], nullptr) << int(kind);
        EXPECT_EQ(voice()->osc_kinds[0], 0) << int(kind);
        // Only the last of the four blocks must be exactly silent, which leaves the earlier blocks
        // room to decay.
        EXPECT_EQ(rig::peak(std::span(silent).subspan(SYNTH_DSP_BLOCK * 3)), 0.0f) << int(kind);
    }
}

TEST_F(VoiceTest, ReplicantsRepeatTheSourceAtTheirOwnPitch)
{
    if (!sine_built())
        GTEST_SKIP() << "the sine is not built yet";
    // Notes 57, 69 and 76 put the three oscillators at 220 Hz, 440 Hz and about 659 Hz; kind 60
    // makes slots 1 and 2 replicants of slot 0.
    set_osc(0, 34, 57); // 220 Hz
    set_osc(1, 60, 69); // 440 Hz
    set_osc(2, 60, 76); // 659.26 Hz
    synth_dsp_voice_reset(voice(), &patch());
    render(warm_blocks);
    const auto out = render(200);

    for (int i = 0; i < 3; ++i)
    {
        // A replicant records the source's kind 34 in osc_kinds and owns its own sine object,
        // while requested_osc_kinds keeps the 60 that was asked for.
        EXPECT_EQ(voice()->osc_kinds[i], 34) << i;
        EXPECT_NE(dynamic_cast<synth_dsp_osc_sine*>(voice()->osc[i]), nullptr) << i;
        EXPECT_EQ(static_cast<void*>(voice()->osc[i]), voice()->osc_storage[i]) << i;
    }
    EXPECT_EQ(voice()->requested_osc_kinds[1], 60);

    const double a1 = rig::tone_amplitude(out, 220.0);
    const double a2 = rig::tone_amplitude(out, 440.0);
    const double a3 = rig::tone_amplitude(out, rig::note_hz(76));
    EXPECT_GT(a1, 0.1);
    // Equal levels within 20 percent, and almost nothing at 330 Hz, show three clean tones rather
    // than a mix of pitches.
    EXPECT_NEAR(a2 / a1, 1.0, 0.2);
    EXPECT_NEAR(a3 / a1, 1.0, 0.2);
    EXPECT_LT(rig::tone_amplitude(out, 330.0), 0.05 * a1);

    // The replicants read the source slot's bytes beside their own.
    const uint8_t* params[3];
    const uint8_t* own[3];
    // For a replicant, params points at the source slot and own at its own slot; a slot that is no
    // replicant gets a null own pointer.
    synth_dsp_voice_update_osc_slots(voice(), &patch(), params, own);
    EXPECT_EQ(params[1], osc_slot(0));
    EXPECT_EQ(own[1], osc_slot(1));
    EXPECT_EQ(params[2], osc_slot(0));
    EXPECT_EQ(own[2], osc_slot(2));
    EXPECT_EQ(own[0], nullptr);
}

TEST_F(VoiceTest, ReplicantsWithoutAnEarlierSourceAreSilent)
{
    if (!sine_built())
        GTEST_SKIP() << "the sine is not built yet";
    // Slots 0 and 1 are replicants with no non-replicant slot before them; the sine in slot 2
    // comes after them and does not count as their source.
    set_osc(0, 60, 57);
    set_osc(1, 60, 69);
    set_osc(2, 34, 76);
    synth_dsp_voice_reset(voice(), &patch());
    render(warm_blocks);
    const auto out = render(200);

    EXPECT_EQ(voice()->osc[0], nullptr);
    EXPECT_EQ(voice()->osc[1], nullptr);
    // The replicant kind stays in osc_kinds even though no object was built.
    EXPECT_EQ(voice()->osc_kinds[1], 60);
    EXPECT_NE(dynamic_cast<synth_dsp_osc_sine*>(voice()->osc[2]), nullptr);

    const double a3 = rig::tone_amplitude(out, rig::note_hz(76));
    EXPECT_GT(a3, 0.1);
    EXPECT_LT(rig::tone_amplitude(out, 220.0), 0.02 * a3);
    EXPECT_LT(rig::tone_amplitude(out, 440.0), 0.02 * a3);

    // A replicant of an empty slot is silent too.
    set_osc(0, 0, 57);
    set_osc(1, 60, 69);
    set_osc(2, 0, 76);
    render(1);
    EXPECT_EQ(voice()->osc[1], nullptr);
    EXPECT_EQ(rig::peak(render(4)), 0.0f);
}

TEST_F(VoiceTest, EffectKindZeroKeepsTheObjectForLater)
{
    if (!sine_built())
        GTEST_SKIP() << "the sine is not built yet";
    set_osc(0, 34, 69);
    // Effect slot 1 set to kind 34, which the code below reads as the reverb.
    uint8_t* fx = fx_slot(1);
    fx[0] = 34; // reverb
    fx[2] = 127;
    fx[3] = 64;
    fx[4] = 100;
    render(20);
    auto* reverb = dynamic_cast<synth_dsp_fx_reverb*>(voice()->fx[1]);
    if (reverb == nullptr)
        GTEST_SKIP() << "the reverb effect is not built yet";
    // The reverb's write index moves only while it processes, so it marks whether the object was
    // called.
    const int32_t write_index = reverb->core.write_index;

    // Kind 0: the object stays, is not called, and the buses pass through.
    fx[0] = 0;
    render(5);
    EXPECT_EQ(voice()->fx[1], reverb);
    EXPECT_EQ(voice()->fx_kinds[1], 34);
    EXPECT_EQ(reverb->core.write_index, write_index);
    // Out-of-range kinds behave the same.
    fx[0] = 36;
    render(1);
    EXPECT_EQ(voice()->fx[1], reverb);
    EXPECT_EQ(reverb->core.write_index, write_index);

    // Back to the same kind: the same object carries on where it stopped.
    fx[0] = 34;
    render(1);
    EXPECT_EQ(voice()->fx[1], reverb);
    EXPECT_NE(reverb->core.write_index, write_index);
}

TEST_F(VoiceTest, ModulatorSlotsOutputZeroWithoutAnObject)
{
    // Modulator slot n writes its output to value source SYNTH_DSP_MOD_OUTPUT_SOURCE + n.
    float* sources = voice()->monitor.value_sources;
    mod_slot(3)[0] = 5; // envelope
    render(2);
    synth_dsp_mod* env = voice()->mod[3];
    if (env == nullptr)
        GTEST_SKIP() << "the envelope modulator is not built yet";
    EXPECT_EQ(voice()->mod_kinds[3], 5);

    for (uint8_t kind : {uint8_t(0), uint8_t(48), uint8_t(255)})
    {
        // Preset to 0.7 so the zero read back proves the slot wrote 0 itself rather than leaving
        // the old value.
        sources[SYNTH_DSP_MOD_OUTPUT_SOURCE + 3] = 0.7f;
        mod_slot(3)[0] = kind;
        render(1);
        EXPECT_EQ(sources[SYNTH_DSP_MOD_OUTPUT_SOURCE + 3], 0.0f) << int(kind);
        EXPECT_EQ(voice()->mod[3], env) << int(kind); // kept for later
        EXPECT_EQ(voice()->mod_kinds[3], 5) << int(kind);
    }
    // Another kind replaces it in the same storage.
    mod_slot(3)[0] = 6;
    render(1);
    EXPECT_EQ(voice()->mod_kinds[3], 6);
    EXPECT_EQ(static_cast<void*>(voice()->mod[3]), voice()->mod_storage[3]);
}

TEST_F(VoiceTest, ResetClearsTheVoiceAndRebuildsItsModules)
{
    set_osc(0, 34, 69);
    fx_slot(0)[0] = 34;
    fx_slot(0)[2] = 127;
    fx_slot(0)[4] = 120;
    mod_slot(0)[0] = 5;
    synth_dsp_voice_reset(voice(), &patch());
    render(30);

    synth_dsp_voice_t* v = voice();
    // Dirty the state the reset must clear, and the state it must keep.
    for (size_t i = 0; i < SYNTH_DSP_REVERB_RING_FLOATS; i += 97)
        v->reverb.ring[i] = 0.25f;
    v->reverb.write_index = 1234;
    v->reverb.lowpass = 0.5f;
    v->note_history[0] = 1;
    v->note_history[1] = 2;
    v->note_history[2] = 3;
    v->clock_restart_request = 0;
    v->arpeggiator.running = 1;
    v->arpeggiator.step_counter = 9;
    v->triggers[3] = 1;
    v->monitor.gates[2] = 1;
    v->monitor.value_sources[5] = 0.5f;
    v->osc_levels[1][2] = 0.8f;
    v->input_levels[0] = 0.3f;
    v->outputs.fade = 0.9f;
    v->outputs.volume = 0.9f;
    // Fields marked kept must survive the reset unchanged; every other field dirtied here must
    // come back cleared or at its start value.
    v->outputs.main_pan = 0.3f;     // kept
    v->outputs.dry_wet_left = 0.6f; // kept
    v->mappings[4].current = 17.0f; // kept
    v->bend_states[0] = 0.4f;
    v->bend_states[1] = 2.0f; // kept
    v->blocks_since_change = 7; // kept
    v->delayed_gate.counter = 5;
    v->previous_gate = 1;

    synth_dsp_osc* osc_before = v->osc[0];
    synth_dsp_voice_reset(v, &patch());

    EXPECT_EQ(v->note_history[0], 64);
    EXPECT_EQ(v->note_history[1], 64);
    EXPECT_EQ(v->note_history[2], 64);
    EXPECT_EQ(v->clock_restart_request, 1);
    EXPECT_EQ(v->arpeggiator.running, 0);
    EXPECT_EQ(v->arpeggiator.step_counter, 0u);
    EXPECT_EQ(v->triggers[3], 0);
    EXPECT_EQ(v->monitor.gates[2], 0);
    EXPECT_EQ(v->monitor.value_sources[5], 0.0f);
    EXPECT_EQ(v->osc_levels[1][2], 0.0f);
    EXPECT_EQ(v->input_levels[0], 0.0f);
    EXPECT_EQ(v->outputs.fade, 0.0f);
    EXPECT_EQ(v->outputs.volume, 0.0f);
    EXPECT_EQ(v->bend_states[0], 0.0f);
    EXPECT_EQ(v->delayed_gate.counter, 0u);
    EXPECT_EQ(v->delayed_gate.delay, SYNTH_DSP_GATE_DELAY_BLOCKS);
    EXPECT_EQ(v->previous_gate, 0);
    EXPECT_EQ(v->outputs.main_pan, 0.3f);
    EXPECT_EQ(v->outputs.dry_wet_left, 0.6f);
    EXPECT_EQ(v->mappings[4].current, 17.0f);
    EXPECT_EQ(v->bend_states[1], 2.0f);
    EXPECT_EQ(v->blocks_since_change, 7u);

    // The voice's own reverb starts over on its cleared ring.
    EXPECT_EQ(v->reverb.ring, reinterpret_cast<float*>(engine->work_pool[0] + SYNTH_DSP_VOICE_REVERB_OFFSET));
    EXPECT_EQ(v->reverb.write_index, 0);
    EXPECT_EQ(v->reverb.lowpass, 0.0f);
    EXPECT_EQ(v->reverb.lfo1.value, SYNTH_DSP_REVERB_LFO1_START.value);
    bool ring_clear = true;
    for (size_t i = 0; i < SYNTH_DSP_REVERB_RING_FLOATS; ++i)
        ring_clear = ring_clear && v->reverb.ring[i] == 0.0f;
    EXPECT_TRUE(ring_clear);

    // Modules are built anew in their storage.
    if (auto* sine = dynamic_cast<synth_dsp_osc_sine*>(v->osc[0]))
    {
        EXPECT_EQ(osc_before, v->osc[0]);
        EXPECT_EQ(sine->phase, 0.0f);
        EXPECT_EQ(v->osc_kinds[0], 34);
    }
    if (auto* reverb = dynamic_cast<synth_dsp_fx_reverb*>(v->fx[0]))
    {
        EXPECT_EQ(reverb->core.write_index, 0);
    }
    EXPECT_EQ(v->fx_kinds[0], 34);
    EXPECT_EQ(v->mod_kinds[0], 5);
    // Slots never set keep kind 0 after the reset.
    EXPECT_EQ(v->fx_kinds[1], 0);
    EXPECT_EQ(v->mod_kinds[1], 0);
}

TEST_F(VoiceTest, GarbagePatchesRenderFiniteAndLeaveThePatchUnchanged)
{
    // A fixed seed makes every run replay the same byte patterns.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> byte(0, 255);
    // Kind ranges run a few values past the kinds the other tests use, so unknown kinds are mixed
    // in with known ones.
    std::uniform_int_distribution<int> osc_kind(0, 62), fx_kind(0, 37), mod_kind(0, 49);
    for (int round = 0; round < 12; ++round)
    {
        for (uint8_t& b : patch().bytes)
            b = uint8_t(byte(random));
        for (int i = 0; i < 3; ++i)
            osc_slot(i)[0] = uint8_t(osc_kind(random));
        for (int i = 0; i < 5; ++i)
            fx_slot(i)[0] = uint8_t(fx_kind(random));
        for (int i = 0; i < 16; ++i)
            mod_slot(i)[0] = uint8_t(mod_kind(random));
        // A byte copy of the patch taken before rendering; the compare below fails if the render
        // writes any patch byte.
        const metapatch_t before = patch();
        // Rounds 0, 3, 6 and 9 also reset the voice first, so both fresh and carried-over module
        // states see garbage.
        if (round % 3 == 0)
            synth_dsp_voice_reset(voice(), &patch());
        const auto out = render(25);
        EXPECT_TRUE(rig::all_finite(out)) << "round " << round;
        EXPECT_EQ(std::memcmp(&before, &patch(), sizeof before), 0) << "round " << round;
    }
}

// --- engine --------------------------------------------------------------------------------------

TEST(Engine, CreatedOnTheHeapWithItsDefaults)
{
    // unique_ptr with synth_dsp_engine_destroy as its deleter frees the engine even when an ASSERT
    // returns early.
    std::unique_ptr<synth_dsp_engine_t, void (*)(synth_dsp_engine_t*)> engine(synth_dsp_engine_create(),
                                                                              synth_dsp_engine_destroy);
    ASSERT_NE(engine, nullptr);
    synth_dsp_engine_t* e = engine.get();

    EXPECT_EQ(e->polyphonic, 1);
    EXPECT_EQ(e->mpe, 0);
    EXPECT_EQ(e->master_volume, 1.0f);
    EXPECT_EQ(e->tempo_word, 120u);
    EXPECT_EQ(e->device_id, 127);
    EXPECT_EQ(e->voice_count, 16u);
    EXPECT_EQ(e->monitor_point, SYNTH_DSP_MONITOR_OFF);
    EXPECT_EQ(e->limiter_peak, 0.5f);
    EXPECT_EQ(e->change_pending, 1);
    EXPECT_EQ(e->reset_now, 1);
    // Only voice 0 is marked in use at creation; the loop below requires every other voice to be
    // free.
    EXPECT_EQ(e->in_use[0], 1);
    EXPECT_EQ(e->tuning_table, &synth_dsp_equal_tuning);
    EXPECT_EQ(e->voice_count_in_force, 0u);
    EXPECT_EQ(e->tick_period, 208333u);
    EXPECT_EQ(e->last_engine_time, -1.0);
    EXPECT_EQ(e->rpn[0], 0x7F);
    for (int v = 1; v < SYNTH_DSP_VOICES; ++v)
        EXPECT_EQ(e->in_use[v], 0);

    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        SCOPED_TRACE(v);
        const synth_dsp_voice_t& voice = e->voices[v];
        const uint8_t* region = e->work_pool[v];
        // Work regions in order, back to back, inside the voice's own region.
        size_t offset = 0;
        // Regions 0 to 2 take the oscillator work size, 3 to 7 the effect size and the rest the
        // modulator size; for example region 4 starts at three oscillator sizes plus one effect
        // size.
        for (int i = 0; i < SYNTH_DSP_WORK_REGIONS; ++i)
        {
            EXPECT_EQ(voice.work[i], region + offset) << "region " << i;
            // Each region start must also fall on a 64-byte boundary.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(voice.work[i]) % 64, 0u);
            offset += i < 3 ? SYNTH_DSP_OSC_WORK_SIZE : i < 8 ? SYNTH_DSP_FX_WORK_SIZE : SYNTH_DSP_MOD_WORK_SIZE;
        }
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(voice.reverb.ring), region + offset);
        // The reverb ring follows the last module region and ends exactly at the voice's work
        // size, leaving no gap or overrun.
        EXPECT_EQ(offset + SYNTH_DSP_REVERB_RING_SIZE, SYNTH_DSP_VOICE_WORK_SIZE);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(voice.osc_storage[i]) % SYNTH_DSP_STORAGE_ALIGN, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(voice.fx_storage[0]) % SYNTH_DSP_STORAGE_ALIGN, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(voice.mod_storage[0]) % SYNTH_DSP_STORAGE_ALIGN, 0u);

        EXPECT_EQ(voice.note_history[0], 64);
        EXPECT_EQ(voice.clock_restart_request, 1);
        EXPECT_EQ(voice.delayed_gate.delay, 22u);
        EXPECT_EQ(voice.osc[0], nullptr);
        EXPECT_EQ(voice.reverb.lfo2.coefficient, SYNTH_DSP_REVERB_LFO2_START.coefficient);

        // Note records point at the voice's own lists.
        const synth_dsp_voice_note_t& note = e->notes[v];
        // Each note record must point into its own voice's lists, which the VoiceTest fixture
        // relies on when it copies record 0.
        EXPECT_EQ(note.held_notes, e->note_lists[v][SYNTH_DSP_LIST_HELD]);
        EXPECT_EQ(note.chord_velocities, e->note_lists[v][SYNTH_DSP_LIST_CHORD_VELOCITY]);
        EXPECT_EQ(note.note, 64);
        EXPECT_EQ(e->note_stacks[v].note, &e->notes[v]);
        EXPECT_EQ(e->note_stacks[v].expression_memory, 3);
        // 255 in voice_note and voice_channel, and all ones in note_on_time, are the start values
        // of each voice.
        EXPECT_EQ(e->voice_note[v], 255);
        EXPECT_EQ(e->voice_channel[v], 255);
        EXPECT_EQ(e->voice_note_on_time[v], 0xFFFFFFFFu);
    }

    // The pool starts zeroed.
    bool zero = true;
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        for (size_t i = 0; i < SYNTH_DSP_VOICE_WORK_SIZE; i += 61)
            zero = zero && e->work_pool[v][i] == 0;
    EXPECT_TRUE(zero);
}

} // namespace
