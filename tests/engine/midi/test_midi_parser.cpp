#include "engine/midi/midi_mapping.h"
#include "engine/midi/midi_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

struct EngineDeleter
{
    void operator()(synth_dsp_engine_t* e) const { synth_dsp_engine_destroy(e); }
};

// What the engine callbacks received.
struct Calls
{
    std::vector<int> programs;
    std::vector<int> polyphony;
    std::vector<int> mpe;
    struct Dump
    {
        int program;
        std::string name;
        Bytes data;
    };
    std::vector<Dump> dumps;
    struct SingleNote
    {
        int program;
        Bytes data;
    };
    std::vector<SingleNote> single_notes;
};

// The parser's part of the engine state, from the message buffer to the hold pedal.
uint8_t* parser_state(synth_dsp_engine_t* e)
{
    return reinterpret_cast<uint8_t*>(&e->midi_buffer);
}
size_t parser_state_size(synth_dsp_engine_t* e)
{
    return size_t(reinterpret_cast<uint8_t*>(&e->hold_pedal + 1) - parser_state(e));
}

// One engine for the whole suite (it is tens of megabytes); every test starts
// from the parser state of a freshly constructed engine.
class MidiParser : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        shared.reset(synth_dsp_engine_create());
        ASSERT_NE(shared, nullptr);
        pristine.assign(parser_state(shared.get()), parser_state(shared.get()) + parser_state_size(shared.get()));
    }
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override
    {
        e = shared.get();
        ASSERT_NE(e, nullptr);
        std::memcpy(parser_state(e), pristine.data(), pristine.size());
        std::memset(e->in_use, 0, sizeof e->in_use); // every voice free
        std::memset(e->sounding, 0, sizeof e->sounding);
        e->monitored_voice = 0;
        e->polyphonic = 1;
        e->mpe = 0;
        e->master_volume = 1.0f;
        e->device_id = 127;
        mapping = orvane_midi_mapping_defaults;
        e->midi_mapping = &mapping;
        e->voice_count_in_force = 16;
        calls = Calls();
        e->on_program_change = [this](uint8_t p) { calls.programs.push_back(p); };
        e->on_polyphony = [this](uint8_t p) { calls.polyphony.push_back(p); };
        e->on_mpe = [this](uint8_t m) { calls.mpe.push_back(m); };
        e->on_tuning_dump = [this](uint8_t p, const char* name, const uint8_t* data) {
            calls.dumps.push_back({p, name, Bytes(data, data + 384)});
        };
        e->on_single_note_tuning = [this](uint8_t p, const uint8_t* data, size_t n) {
            calls.single_notes.push_back({p, Bytes(data, data + n)});
        };
    }

    void TearDown() override
    {
        // Nothing of this fixture stays reachable from the shared engine.
        e->midi_mapping = nullptr;
        e->on_program_change = nullptr;
        e->on_polyphony = nullptr;
        e->on_mpe = nullptr;
        e->on_tuning_dump = nullptr;
        e->on_single_note_tuning = nullptr;
    }

    void feed(const Bytes& bytes, uint32_t t) { parseMidiBytes(e, bytes.data(), bytes.size(), t); }
    void on(int note, uint32_t t, int channel = 0, int velocity = 100)
    {
        feed({uint8_t(0x90 | channel), uint8_t(note), uint8_t(velocity)}, t);
    }
    void off(int note, uint32_t t, int channel = 0) { feed({uint8_t(0x80 | channel), uint8_t(note), 0x40}, t); }
    void cc(int controller, int value, uint32_t t, int channel = 0)
    {
        feed({uint8_t(0xB0 | channel), uint8_t(controller), uint8_t(value)}, t);
    }
    void mpe_rpn(int value, int channel = 0)
    {
        cc(101, 0, 1, channel);
        cc(100, 6, 1, channel);
        cc(6, value, 1, channel);
    }

    Bytes held(int v) const
    {
        const synth_dsp_voice_note_t& r = e->notes[v];
        return Bytes(r.held_notes, r.held_notes + r.held_count);
    }
    Bytes voice_notes() const { return Bytes(e->voice_note, e->voice_note + SYNTH_DSP_VOICES); }

    static inline std::unique_ptr<synth_dsp_engine_t, EngineDeleter> shared;
    static inline Bytes pristine;
    synth_dsp_engine_t* e = nullptr;
    OrvaneMidiMapping mapping;
    Calls calls;
};

constexpr uint8_t X = SYNTH_DSP_NO_NOTE;

} // namespace

TEST(MidiMessageLength, ByStatus)
{
    const struct
    {
        uint8_t status;
        uint64_t length;
    } cases[] = {
        {0x80, 3}, {0x9F, 3}, {0xA3, 3}, {0xB0, 3}, {0xEF, 3}, {0xF2, 3}, {0xC0, 2}, {0xDF, 2},
        {0xF1, 2}, {0xF3, 2}, {0xF0, 0}, {0xF7, 0}, {0xF4, 1}, {0xF6, 1}, {0xF8, 1}, {0xFF, 1},
        {0x00, 1}, {0x7F, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(midiMessageLengthForStatus(c.status), c.length) << std::hex << int(c.status);
}

// --- assembly ------------------------------------------------------------------------------------

TEST_F(MidiParser, RunningStatusPlaysBothNotes)
{
    feed({0x90, 0x3C, 0x64, 0x3E, 0x64}, 1);
    EXPECT_EQ(e->voice_note[0], 60);
    EXPECT_EQ(e->voice_note[1], 62);
    EXPECT_EQ(e->notes[1].velocity, 100.0f / 127.0f);
    EXPECT_EQ(e->in_use[0] + e->in_use[1], 2);
    EXPECT_EQ(e->monitored_voice, 1u);
    feed({0x80, 0x3C, 0x00, 0x3E, 0x00}, 3);
    EXPECT_EQ(e->voice_note[0], X);
    EXPECT_EQ(e->voice_note[1], X);
}

TEST_F(MidiParser, MessagesSplitAcrossEvents)
{
    // Data bytes before any status are dropped; a realtime byte inside a
    // message is handled at once and leaves the message whole.
    for (uint8_t b : Bytes{0x22, 0x33, 0x90, 0x40, 0xF8, 0x64, 0x41})
        feed({b}, 2);
    EXPECT_EQ(e->midi_realtime, 0); // cleared by the next byte
    EXPECT_EQ(e->clock_received, 1);
    feed({0x7F}, 2);
    EXPECT_EQ(voice_notes(), (Bytes{64, 65, X, X, X, X, X, X, X, X, X, X, X, X, X, X}));
    feed({0xFE}, 2);
    EXPECT_EQ(e->midi_realtime, 0xFE);
}

TEST_F(MidiParser, SystemMessagesEndRunningStatus)
{
    feed({0x90, 0x3C, 0x64, 0xF2, 0x01, 0x02, 0x3E, 0x64}, 1);
    feed({0xF6, 0x40, 0x64}, 1);
    EXPECT_EQ(voice_notes(), (Bytes{60, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}));
    // Size 0 and a null pointer do nothing.
    parseMidiBytes(e, nullptr, 5, 1);
    parseMidiBytes(e, reinterpret_cast<const uint8_t*>("\x90\x3e\x64"), 0, 1);
    EXPECT_EQ(e->voice_note[1], X);
}

TEST_F(MidiParser, VelocityZeroIsNoteOff)
{
    on(60, 1);
    EXPECT_EQ(held(0), Bytes{60});
    on(60, 2, 0, 0);
    EXPECT_EQ(held(0), Bytes{});
    EXPECT_EQ(e->voice_note[0], X);
    EXPECT_EQ(e->note_stacks[0].note_order[60], 0u);
}

TEST_F(MidiParser, ChannelFilter)
{
    mapping.channel = 2; // receives MIDI channel 3 only
    on(60, 1, 0);
    on(61, 1, 2);
    EXPECT_EQ(e->voice_note[0], 61);
    EXPECT_EQ(e->voice_note[1], X);
    mapping.channel = 15; // 15 and above: every channel
    on(62, 2, 9);
    EXPECT_EQ(e->voice_note[1], 62);
}

// --- voice allocation ----------------------------------------------------------------------------

TEST_F(MidiParser, SeventeenthNoteStealsTheOldest)
{
    for (int i = 0; i < 16; ++i)
        on(40 + i, 100 + uint32_t(i) * 10);
    EXPECT_EQ(voice_notes(), (Bytes{40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55}));
    on(70, 300);
    EXPECT_EQ(e->voice_note[0], 70);
    EXPECT_EQ(held(0), Bytes{70}); // the stolen note is released
    EXPECT_EQ(e->notes[0].note, 70);
    EXPECT_EQ(e->notes[0].retrigger, 1);
    on(71, 301);
    EXPECT_EQ(e->voice_note[1], 71);
}

TEST_F(MidiParser, ReleasedVoiceBeforeStealing)
{
    for (int i = 0; i < 16; ++i)
        on(40 + i, 100 + uint32_t(i));
    off(49, 200); // voice 9, note-on at 109
    off(45, 201); // voice 5, note-on at 105: the older of the two released voices
    EXPECT_EQ(e->voice_note[5], X);
    on(80, 202);
    EXPECT_EQ(e->voice_note[5], 80);
    on(81, 203);
    EXPECT_EQ(e->voice_note[9], 81);
    on(82, 204); // none released: steal the oldest, voice 0
    EXPECT_EQ(e->voice_note[0], 82);
}

TEST_F(MidiParser, FreeVoicesAndVoiceCount)
{
    on(59, 1);
    off(59, 1); // voice 0 is released but still rings (in use)
    on(60, 2);  // a free voice wins over it
    EXPECT_EQ(e->voice_note[1], 60);

    e->voice_count_in_force = 2;
    on(61, 3); // no free voice: the released voice 0
    on(62, 4); // steals voice 1 (older)
    EXPECT_EQ((Bytes{e->voice_note[0], e->voice_note[1], e->voice_note[2]}), (Bytes{61, 62, X}));

    e->voice_count_in_force = 0;
    on(63, 5);
    EXPECT_EQ((Bytes{e->voice_note[0], e->voice_note[1]}), (Bytes{61, 62}));

    // Voices whose notes the processor cleared (note-on time all ones) are only
    // taken once they are silent and out of use.
    e->voice_count_in_force = 16;
    for (int v = 0; v < 16; ++v)
    {
        e->voice_note[v] = X;
        e->voice_note_on_time[v] = SYNTH_DSP_NO_NOTE_TIME;
        e->in_use[v] = 1;
    }
    on(64, 6);
    EXPECT_EQ(voice_notes(), Bytes(16, X));
    e->in_use[7] = 0;
    on(64, 7);
    EXPECT_EQ(e->voice_note[7], 64);
}

TEST_F(MidiParser, MonophonicLastNotePriority)
{
    e->polyphonic = 0;
    on(60, 1);
    on(64, 2);
    on(67, 3);
    EXPECT_EQ(held(0), (Bytes{60, 64, 67}));
    EXPECT_EQ(e->notes[0].note, 67);
    off(67, 4);
    EXPECT_EQ(e->notes[0].note, 64);
    off(60, 5);
    EXPECT_EQ(e->notes[0].note, 64);
    EXPECT_EQ(held(0), Bytes{64});
    off(64, 6);
    EXPECT_EQ(held(0), Bytes{});
    EXPECT_EQ(e->notes[0].note, 64); // the last note stays when none is held
    for (int v = 1; v < 16; ++v)
        EXPECT_EQ(e->notes[v].held_count, 0);
}

TEST_F(MidiParser, ThirtyThirdHeldNoteDropsTheOldest)
{
    e->polyphonic = 0;
    for (int i = 0; i < 33; ++i)
        on(30 + i, 10 + uint32_t(i));
    EXPECT_EQ(e->notes[0].held_count, 32);
    EXPECT_EQ(held(0).front(), 31);
    EXPECT_EQ(held(0).back(), 62);
    EXPECT_EQ(e->note_stacks[0].note_order[30], 0u);
    EXPECT_EQ(e->note_stacks[0].note_order[62], 42u);
}

TEST_F(MidiParser, LatchAndChordLists)
{
    e->polyphonic = 0;
    on(60, 1, 0, 10);
    on(64, 2, 0, 20);
    on(67, 3, 0, 30);
    const synth_dsp_voice_note_t& r = e->notes[0];
    EXPECT_EQ(Bytes(r.latched_notes, r.latched_notes + r.latched_count), (Bytes{60, 64, 67}));
    EXPECT_EQ(Bytes(r.chord_velocities, r.chord_velocities + r.chord_count), (Bytes{10, 20, 30}));
    off(64, 4);
    EXPECT_EQ(Bytes(r.chord_velocities, r.chord_velocities + r.chord_count), (Bytes{10, 0, 30}));
    on(64, 5, 0, 40); // pressed over others: toggles its latch off, takes the free chord slot
    EXPECT_EQ(Bytes(r.latched_notes, r.latched_notes + r.latched_count), (Bytes{60, 67}));
    EXPECT_EQ(Bytes(r.chord_notes, r.chord_notes + r.chord_count), (Bytes{60, 64, 67}));
    EXPECT_EQ(r.chord_velocities[1], 40);
    off(60, 6);
    off(64, 6);
    off(67, 6);
    on(50, 7); // alone: the latch restarts
    EXPECT_EQ(Bytes(r.latched_notes, r.latched_notes + r.latched_count), Bytes{50});
}

// --- hold pedal ----------------------------------------------------------------------------------

TEST_F(MidiParser, HoldPedalDefersReleases)
{
    for (int poly = 0; poly < 2; ++poly)
    {
        SCOPED_TRACE(poly ? "polyphonic" : "monophonic");
        e->polyphonic = uint8_t(poly);
        std::memset(e->in_use, 0, sizeof e->in_use);
        cc(64, 127, 1);
        on(60, 2);
        on(64, 3);
        off(60, 4);
        off(64, 5);
        const int v = poly ? 1 : 0;
        EXPECT_EQ(held(v), poly ? Bytes{64} : (Bytes{60, 64}));
        EXPECT_EQ(e->note_stacks[v].deferred_release[64], 1);
        EXPECT_EQ(e->notes[v].hold_pedal, 1);
        cc(64, 63, 6); // up
        EXPECT_EQ(e->hold_pedal, 0);
        for (int w = 0; w < 16; ++w)
        {
            EXPECT_EQ(e->notes[w].held_count, 0) << w;
            EXPECT_EQ(e->voice_note[w], X) << w;
        }
        cc(123, 0, 7);
    }
}

TEST_F(MidiParser, StolenVoiceKeepsItsNewNoteWhenThePedalRises)
{
    e->voice_count_in_force = 1;
    cc(64, 127, 1);
    on(60, 2);
    off(60, 3); // deferred
    on(72, 4);  // steals voice 0: 60 stays deferred, 72 is held
    EXPECT_EQ(held(0), (Bytes{60, 72}));
    cc(64, 0, 5);
    EXPECT_EQ(held(0), Bytes{72});
    EXPECT_EQ(e->voice_note[0], 72);
    off(72, 6);
    EXPECT_EQ(held(0), Bytes{});
    EXPECT_EQ(e->voice_note[0], X);
}

TEST_F(MidiParser, PedalReleasesEveryVoiceAfterASwitchToMonophonic)
{
    cc(64, 127, 1);
    on(60, 2);
    on(64, 2);
    off(60, 3);
    off(64, 3);
    e->polyphonic = 0; // the processor switched modes; the held voices keep their notes
    cc(64, 0, 4);
    EXPECT_EQ(held(0), Bytes{});
    EXPECT_EQ(held(1), Bytes{});
    EXPECT_EQ(voice_notes(), Bytes(16, X));
}

// --- controllers ---------------------------------------------------------------------------------

TEST_F(MidiParser, MappedControllersAndBend)
{
    on(60, 1);
    on(62, 1);
    cc(1, 127, 2);  // Control A
    cc(74, 64, 2);  // Control B
    feed({0xD0, 127}, 2); // channel pressure: Control C
    cc(84, 32, 2);  // Control D
    cc(11, 127, 2); // expression
    cc(7, 0, 2);    // volume
    for (int v = 0; v < 2; ++v)
    {
        EXPECT_EQ(e->notes[v].controls[0], 1.0f);
        EXPECT_EQ(e->notes[v].controls[1], 64.0f / 127.0f);
        EXPECT_EQ(e->notes[v].controls[2], 1.0f);
        EXPECT_EQ(e->notes[v].controls[3], 32.0f / 127.0f);
        EXPECT_EQ(e->notes[v].expression, 1.0f);
        EXPECT_EQ(e->notes[v].expression_gate, 1); // expression memory 3
    }
    EXPECT_EQ(e->channel_controllers[0][SYNTH_DSP_CHANNEL_CONTROL_A], 1.0f);
    EXPECT_EQ(e->master_volume, 0.0f);
    on(64, 3); // a new voice takes the channel's values
    EXPECT_EQ(e->notes[2].controls[0], 1.0f);

    const struct
    {
        uint8_t lsb, msb;
        float bend;
    } bends[] = {{0, 0, -1.0f}, {0, 0x40, 0.0f}, {0x7F, 0x7F, 1.0f}, {1, 0, -8191.0f / 8191.0f}};
    for (const auto& b : bends)
    {
        feed({0xE0, b.lsb, b.msb}, 4);
        EXPECT_FLOAT_EQ(e->notes[1].bend, b.bend);
        EXPECT_FLOAT_EQ(e->channel_controllers[0][SYNTH_DSP_CHANNEL_BEND], b.bend);
    }

    // Polyphonic pressure drives the first source mapped to channel pressure, on that note only.
    feed({0xA0, 62, 0}, 5);
    EXPECT_EQ(e->notes[1].controls[2], 0.0f);
    EXPECT_EQ(e->notes[0].controls[2], 1.0f);
}

TEST_F(MidiParser, ExpressionMemoryWindow)
{
    e->polyphonic = 0;
    e->note_stacks[0].expression_memory = 2; // 501 ms
    on(60, 10);
    cc(2, 100, 20);
    off(60, 30);
    on(60, 520); // 500 ms after the expression: kept
    EXPECT_EQ(e->notes[0].expression, 100.0f / 127.0f);
    off(60, 530);
    on(60, 521 + 500); // 501 ms: the gated expression falls back to 0
    EXPECT_EQ(e->notes[0].expression, 0.0f);
    EXPECT_EQ(e->notes[0].expression_gate, 0);
}

TEST_F(MidiParser, ModeAndResetControllers)
{
    on(60, 1);
    on(62, 1);
    cc(1, 100, 2);
    cc(64, 127, 2);
    cc(123, 0, 3); // the pedal is down: notes stay
    EXPECT_EQ(held(0), Bytes{60});
    cc(121, 0, 4); // controllers cleared, pedal released in the records, nothing deferred
    EXPECT_EQ(e->notes[0].controls[0], 0.0f);
    EXPECT_EQ(e->notes[0].hold_pedal, 0);
    cc(64, 0, 4);
    cc(123, 0, 5);
    EXPECT_EQ(voice_notes(), Bytes(16, X));
    EXPECT_EQ(held(0), Bytes{});

    on(60, 6);
    cc(126, 0, 7, 5);
    cc(127, 0, 7, 9);
    EXPECT_EQ(calls.polyphony, (std::vector<int>{0, 1}));
    EXPECT_EQ(voice_notes(), Bytes(16, X));

    on(60, 8);
    cc(64, 127, 8);
    cc(120, 0, 9); // all sound off ignores the pedal
    EXPECT_EQ(voice_notes(), Bytes(16, X));
    EXPECT_EQ(e->hold_pedal, 0);

    feed({0xC5, 17}, 10);
    EXPECT_EQ(calls.programs, std::vector<int>{17});
}

// Clearing a voice's note lists leaves its note and channel for the caller.
TEST_F(MidiParser, ClearNoteListsKeepsTheVoiceNote)
{
    on(60, 1);
    cc(64, 127, 2);
    feed({0x80, 60, 0}, 3); // deferred by the pedal
    ASSERT_EQ(e->note_stacks[0].deferred_release[60], 1);
    synth_dsp_clear_note_lists(e, 0);
    EXPECT_EQ(held(0), Bytes{});
    EXPECT_EQ(e->notes[0].latched_count, 0);
    EXPECT_EQ(e->notes[0].chord_count, 0);
    EXPECT_EQ(e->notes[0].hold_pedal, 0);
    EXPECT_EQ(e->note_stacks[0].note_order[60], 0u);
    EXPECT_EQ(e->note_stacks[0].deferred_release[60], 0);
    EXPECT_EQ(e->voice_note[0], 60);
    synth_dsp_clear_note_lists(e, SYNTH_DSP_VOICES); // out of range: nothing happens
    synth_dsp_clear_note_lists(nullptr, 0);
}

// --- MPE -----------------------------------------------------------------------------------------

TEST_F(MidiParser, MpeConfigurationCallsBackOnChange)
{
    mpe_rpn(0);
    EXPECT_EQ(calls.mpe, std::vector<int>{});
    mpe_rpn(15);
    EXPECT_EQ(e->mpe, 1);
    mpe_rpn(7);
    mpe_rpn(0, 1); // not the master channel: only the data entry is stored
    EXPECT_EQ(e->data_entry, 0);
    EXPECT_EQ(calls.mpe, std::vector<int>{1});
    cc(101, 0, 1);
    cc(100, 0, 1); // pitch-bend range, not MPE
    cc(6, 0, 1);
    EXPECT_EQ(e->mpe, 1);
    mpe_rpn(0);
    EXPECT_EQ(e->mpe, 0);
    EXPECT_EQ(calls.mpe, (std::vector<int>{1, 0}));
}

TEST_F(MidiParser, MpePerChannelBendPressureAndSlide)
{
    mapping.channel = 0; // MPE takes every channel regardless
    mpe_rpn(15);
    on(60, 10, 1);
    on(60, 11, 2);
    on(64, 12, 3);
    EXPECT_EQ((Bytes{e->voice_channel[0], e->voice_channel[1], e->voice_channel[2]}), (Bytes{1, 2, 3}));
    feed({0xE1, 0x7F, 0x7F}, 13); // bend up on channel 2
    cc(74, 127, 13, 2);           // slide on channel 3: Control B
    feed({0xD3, 64}, 13);         // pressure on channel 4: expression
    EXPECT_EQ(e->notes[0].bend, 1.0f);
    EXPECT_EQ(e->notes[1].bend, 0.0f);
    EXPECT_EQ(e->notes[1].controls[1], 1.0f);
    EXPECT_EQ(e->notes[0].controls[1], 0.0f);
    EXPECT_EQ(e->notes[2].expression, 64.0f / 127.0f);
    EXPECT_EQ(e->notes[0].expression, 0.0f);
    EXPECT_EQ(e->channel_controllers[3][SYNTH_DSP_CHANNEL_EXPRESSION], 64.0f / 127.0f);

    mapping.mpeSlide = ORVANE_MPE_TARGET_NONE;
    cc(74, 0, 14, 2);
    EXPECT_EQ(e->notes[1].controls[1], 1.0f);

    off(60, 15, 2); // releases channel 3's note 60 only
    EXPECT_EQ(e->voice_note[1], X);
    EXPECT_EQ(e->voice_note[0], 60);
    feed({0xC1, 5}, 16); // program changes only from the master channel
    feed({0xC0, 6}, 16);
    EXPECT_EQ(calls.programs, std::vector<int>{6});
}

TEST_F(MidiParser, MpeMonophonicFollowsTheLatestChannel)
{
    e->polyphonic = 0;
    mpe_rpn(15);
    feed({0xE2, 0x00, 0x00}, 1); // channel 3 bent down
    on(60, 10, 2);
    on(64, 20, 4);
    EXPECT_EQ(e->voice_channel[0], 4);
    off(64, 30, 4);
    EXPECT_EQ(e->voice_channel[0], 2);
    EXPECT_EQ(e->notes[0].bend, -1.0f);
    EXPECT_EQ(e->notes[0].note, 60);
}

// --- clock ---------------------------------------------------------------------------------------

TEST_F(MidiParser, ClockCountsAndRestarts)
{
    const struct
    {
        uint8_t byte;
        uint32_t t;
        double count;
    } steps[] = {
        {0xF8, 2000, 0}, // first clock after more than a second: restart
        {0xF8, 2020, 1},
        {0xF8, 3020, 2}, // 1000 ms later: still running
        {0xF8, 4021, 0}, // 1001 ms: restart
        {0xF8, 4041, 1},
        {0xFA, 4050, 1}, // Start: restart at the next clock
        {0xF8, 4061, 0},
        {0xF8, 4081, 1},
        {0xFC, 4090, 1},
        {0xF8, 4101, 0},
    };
    for (const auto& s : steps)
    {
        feed({s.byte}, s.t);
        EXPECT_EQ(e->clock_count, s.count) << s.t;
    }
    EXPECT_EQ(e->last_clock_time, 4101u);
    EXPECT_EQ(e->clock_received, 1);
    EXPECT_EQ(e->start_pending, 0);
}

// --- MIDI Tuning Standard ------------------------------------------------------------------------

namespace
{

Bytes bulk_dump(uint8_t device, uint8_t program)
{
    Bytes m = {0xF0, 0x7E, device, 0x08, 0x01, program};
    const char name[16] = {'J', 'u', 's', 't', ' ', 'C', 0, 'x', 'x'};
    for (const char c : name)
        m.push_back(uint8_t(c));
    for (int k = 0; k < 128; ++k)
        m.insert(m.end(), {uint8_t(k), uint8_t(k & 0x7F), uint8_t(127 - k)});
    m.push_back(0x55); // checksum
    m.push_back(0xF7);
    return m;
}

} // namespace

TEST_F(MidiParser, TuningBulkDump)
{
    Bytes dump = bulk_dump(0x7F, 3);
    ASSERT_EQ(dump.size(), 408u);
    // Realtime bytes anywhere inside are taken out; the dump arrives split.
    dump.insert(dump.begin() + 100, 0xF8);
    feed(Bytes(dump.begin(), dump.begin() + 200), 1);
    feed(Bytes(dump.begin() + 200, dump.end()), 2);
    ASSERT_EQ(calls.dumps.size(), 1u);
    EXPECT_EQ(calls.dumps[0].program, 3);
    EXPECT_EQ(calls.dumps[0].name, "Just C");
    EXPECT_EQ(calls.dumps[0].data[3 * 60], 60);
    EXPECT_EQ(calls.dumps[0].data[3 * 127 + 2], 0);
    EXPECT_EQ(e->clock_received, 1);

    feed({0xF7, 0x01, 0xF7}, 3); // stray bytes after it do not repeat it
    EXPECT_EQ(calls.dumps.size(), 1u);

    e->device_id = 5;
    const struct
    {
        uint8_t device;
        size_t cut; // bytes removed before the F7
        bool accepted;
    } cases[] = {{5, 0, true}, {6, 0, false}, {0x7F, 0, true}, {5, 1, false}};
    for (const auto& c : cases)
    {
        Bytes m = bulk_dump(c.device, 1);
        m.erase(m.end() - 1 - ptrdiff_t(c.cut), m.end() - 1);
        const size_t before = calls.dumps.size();
        feed(m, 4);
        EXPECT_EQ(calls.dumps.size() - before, c.accepted ? 1u : 0u) << int(c.device) << " cut " << c.cut;
    }
    e->device_id = 0x7F; // a device id of 7F takes every device byte
    feed(bulk_dump(9, 1), 5);
    EXPECT_EQ(calls.dumps.size(), 4u);
}

TEST_F(MidiParser, SingleNoteTuningAndOtherSysEx)
{
    feed({0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x05, 0x01, 0x3C, 0x3D, 0x00, 0x00, 0xF7}, 1);
    ASSERT_EQ(calls.single_notes.size(), 1u);
    EXPECT_EQ(calls.single_notes[0].program, 5);
    EXPECT_EQ(calls.single_notes[0].data, (Bytes{0x01, 0x3C, 0x3D, 0x00, 0x00}));
    feed({0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x06, 0xF7}, 2); // header only: no records
    ASSERT_EQ(calls.single_notes.size(), 2u);
    EXPECT_EQ(calls.single_notes[1].data, Bytes{});

    // Ignored: a single-note change under 7E, a dump under 7F, other sub-ids, a cut-off message.
    feed({0xF0, 0x7E, 0x7F, 0x08, 0x02, 0x05, 0x00, 0xF7}, 3);
    feed({0xF0, 0x7F, 0x7F, 0x08, 0x01, 0x05, 0x00, 0xF7}, 3);
    feed({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 3);
    feed({0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x05, 0x00, 0x90, 0x3C, 0x64}, 3);
    EXPECT_EQ(calls.single_notes.size(), 2u);
    EXPECT_EQ(e->voice_note[0], 60); // the status byte ended the SysEx and started a note

    // Over-long SysEx stops collecting at the buffer's end and stays in bounds.
    Bytes big = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x01, 0x00};
    big.resize(20000, 0x11);
    big.push_back(0xF7);
    feed(big, 4);
    ASSERT_EQ(calls.single_notes.size(), 3u);
    EXPECT_EQ(calls.single_notes[2].data.size(), size_t(SYNTH_DSP_MIDI_BUFFER - 7));
    feed({0xF7}, 5);
    EXPECT_EQ(calls.single_notes.size(), 3u);
}

// --- time stamps ---------------------------------------------------------------------------------

TEST_F(MidiParser, NoteAtTimeZeroIsReleasable)
{
    on(60, 0);
    EXPECT_NE(e->note_stacks[0].note_order[60], 0u);
    off(60, 0);
    EXPECT_EQ(held(0), Bytes{});
    EXPECT_EQ(e->voice_note[0], X);

    e->polyphonic = 0;
    on(50, 0);
    on(52, 5);
    off(52, 6);
    EXPECT_EQ(e->notes[0].note, 50);
    off(50, 7);
    EXPECT_EQ(e->notes[0].held_count, 0);
}

TEST_F(MidiParser, EngineTimeWrap)
{
    // Polyphonic: the note from before the wrap is the oldest.
    e->voice_count_in_force = 2;
    on(60, 0xFFFFFFF0u);
    on(62, 0xFFFFFFFFu); // its note-on time must not read as "cleared"
    on(64, 0x10);
    EXPECT_EQ((Bytes{e->voice_note[0], e->voice_note[1]}), (Bytes{64, 62}));
    on(65, 0x11);
    EXPECT_EQ((Bytes{e->voice_note[0], e->voice_note[1]}), (Bytes{64, 65}));

    // Monophonic: last-note priority and the 33rd-note drop across the wrap.
    cc(123, 0, 0x12);
    e->polyphonic = 0;
    for (int i = 0; i < 32; ++i)
        on(40 + i, 0xFFFFFFF0u + uint32_t(i)); // wraps after 16 notes, one of them at time 0
    EXPECT_EQ(e->notes[0].held_count, 32);
    off(71, 0x20);
    EXPECT_EQ(e->notes[0].note, 70);
    on(80, 0x21);
    on(81, 0x22);
    EXPECT_EQ(held(0).front(), 41); // 40, from before the wrap, dropped first
    EXPECT_EQ(held(0).size(), 32u);
    off(81, 0x23);
    EXPECT_EQ(e->notes[0].note, 80);
    for (int i = 0; i < 128; ++i)
        off(i, 0x24);
    EXPECT_EQ(e->notes[0].held_count, 0);
}

// --- untrusted input -----------------------------------------------------------------------------

namespace
{

// Every held-list entry is a held note (non-zero order) and every held note is listed once.
::testing::AssertionResult lists_consistent(const synth_dsp_engine_t* e)
{
    if (e->midi_count > SYNTH_DSP_MIDI_BUFFER)
        return ::testing::AssertionFailure() << "byte count " << e->midi_count;
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        const synth_dsp_voice_note_t& r = e->notes[v];
        const synth_dsp_note_stack_t& s = e->note_stacks[v];
        if (r.held_count > SYNTH_DSP_NOTE_LIST || r.latched_count > SYNTH_DSP_NOTE_LIST || r.chord_count > 3)
            return ::testing::AssertionFailure() << "voice " << v << " list counts";
        int orders = 0;
        for (uint32_t o : s.note_order)
            orders += o != 0;
        if (orders != r.held_count)
            return ::testing::AssertionFailure() << "voice " << v << ": " << orders << " orders, "
                                                 << int(r.held_count) << " held";
        for (int i = 0; i < r.held_count; ++i)
            if (r.held_notes[i] > 127 || s.note_order[r.held_notes[i]] == 0)
                return ::testing::AssertionFailure() << "voice " << v << " entry " << i;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(MidiParser, RandomStreamsEndSilentAfterAllNotesOff)
{
    std::mt19937 rng(20261213);
    for (int run = 0; run < 40; ++run)
    {
        SCOPED_TRACE(run);
        SetUp();
        e->polyphonic = uint8_t(run & 1);
        e->voice_count_in_force = run % 7 == 3 ? 0 : 1 + rng() % 16;
        if (run % 5 == 4)
            mapping.channel = uint8_t(rng() % 17);
        uint32_t t = run % 3 == 0 ? 0xFFFFF000u : 0;
        for (int event = 0; event < 1500; ++event)
        {
            Bytes bytes(1 + rng() % 12);
            for (uint8_t& b : bytes)
            {
                const unsigned r = rng() % 100;
                if (r < 25) // mostly the messages the parser acts on
                    b = uint8_t(0x80 + (rng() % 7) * 0x10 + (rng() % 4));
                else if (r < 28)
                    b = uint8_t(0xF0 + rng() % 16);
                else if (r < 40)
                    b = uint8_t(Bytes{1, 2, 6, 7, 11, 64, 74, 100, 101, 120, 121, 123, 126, 127}[rng() % 14]);
                else
                    b = uint8_t(rng() % 128);
            }
            t += rng() % 4 == 0 ? rng() % 1500 : rng() % 3;
            feed(bytes, t);
            if (event % 100 == 0)
                e->polyphonic = uint8_t(rng() % 2); // a mode change without the processor's clearing
            ASSERT_TRUE(lists_consistent(e));
        }
        const uint8_t channel = e->mpe == 0 && mapping.channel <= 14 ? mapping.channel : 0;
        feed({uint8_t(0xB0 | channel), 64, 0, 123, 0}, t); // pedal up, all notes off
        for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        {
            EXPECT_EQ(e->notes[v].held_count, 0) << v;
            EXPECT_EQ(e->voice_note[v], X) << v;
        }
        ASSERT_TRUE(lists_consistent(e));
    }
}
