// The processor through its host-facing calls: fresh state, preparing, host
// blocks with rate conversion, the start-up fade, MIDI carried between blocks,
// program changes, tuning messages, tempo and transport, and MTS-ESP.
#include "host_test_helpers.h"
#include "processor_rig.h"

#include "engine/patch/factory_bank.h"
#include "engine/voice/voice_control.h"
#include "tests/support/dsp_analysis.h"
#include "tests/support/sweep_sample.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace prig;
using prig::Events;
using prig::bulkDump;

namespace
{

float peakOf(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::fmax(p, std::fabs(x[i]));
    return p;
}

int notesHeld(OrvaneProcessor& p)
{
    int n = 0;
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        n += p.getEngine().voice_note[v] != 255 ? 1 : 0;
    return n;
}

// A prepared processor whose patch sends the audio input (its two channels
// summed) to the Main bus.
std::unique_ptr<OrvaneProcessor> makeInputListener(double rate, int blockSize)
{
    auto p = makeProcessor();
    {
        auto access = p->accessState();
        access->currentPatch.image.bytes[2 * 16 + 3] = 100; // Main bus: audio input level
        access->currentPatch.image.bytes[2 * 16 + 7] = 3;   // the input's two channels summed
    }
    p->prepareToPlay(rate, blockSize);
    return p;
}

} // namespace

TEST(Processor, FreshState)
{
    auto p = makeProcessor();
    std::vector<metapatch_record_t> factory(ORVANE_BANK_SIZE);
    ASSERT_EQ(metapatch_load_factory_bank(factory.data()), 200u);
    const OrvaneStateBlock& s = p->getState();
    EXPECT_EQ(std::memcmp(&s.currentPatch, &factory[0], sizeof(metapatch_record_t)), 0);
    EXPECT_EQ(std::memcmp(s.bank, factory.data(), sizeof s.bank), 0);
    EXPECT_EQ(s.bankIndex, 0u);
    for (const OrvaneUserTuning& t : s.userTunings)
    {
        for (int n = 0; n < 128; ++n)
        {
            EXPECT_EQ(t.semitones[n], n);
            EXPECT_EQ(t.fractions[n], 0);
        }
        EXPECT_EQ(t.name[0], 0);
    }
    EXPECT_EQ(s.polyphony, 16);
    EXPECT_EQ(s.masterVolume, 160);
    EXPECT_EQ(s.internalClockTempo, 120);
    EXPECT_EQ(s.polyphonic, 0);
    EXPECT_EQ(s.mpe, 0);
    EXPECT_EQ(s.midiMapping.exprCC0, orvane_midi_mapping_defaults.exprCC0);
    EXPECT_EQ(p->getMidiVoiceModeOverride(), 2);
    EXPECT_EQ(p->getMidiMpeOverride(), 2);
    EXPECT_EQ(p->getUndoRing().position, 0u);
    EXPECT_EQ(p->getCurrentTuningIndex(), ORVANE_BUILT_IN_TUNING);
    EXPECT_EQ(p->getNumPrograms(), 200);
    EXPECT_EQ(p->getProgramName(0), "Round Sine Bass");
    EXPECT_EQ(p->getProgramName(250), "");
    EXPECT_EQ(p->getEngine().limiter_on, 0); // not the standalone program
}

TEST(Processor, SilentBeforePrepareAndAfterRelease)
{
    auto p = makeProcessor();
    juce::AudioBuffer<float> buffer(2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample(c, i, 0.7f);
    juce::MidiBuffer midi = noteOn(60);
    p->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);
    EXPECT_TRUE(midi.isEmpty());

    p->prepareToPlay(48000.0, 256);
    p->releaseResources();
    buffer.applyGain(0.0f);
    buffer.setSample(0, 0, 1.0f);
    p->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);

    // Rates that cannot be used (none, or beyond the converters' 1/256..256)
    // leave the processor silent, not broken or hanging.
    for (const double rate : { 0.0, -44100.0, 100.0, 20e6 })
    {
        p->prepareToPlay(rate, 256);
        for (int b = 0; b < 200; ++b)
        {
            buffer.clear();
            midi = noteOn(60);
            p->processBlock(buffer, midi);
            EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f) << rate;
        }
    }
}

TEST(Processor, MissingChannelsAreHandled)
{
    // Buffers with fewer channels than the buses: one channel gets the left
    // output, none at all is no fault.
    auto p = makeProcessor();
    p->prepareToPlay(48000.0, 480);
    juce::AudioBuffer<float> mono(1, 480), none(0, 480);
    juce::MidiBuffer midi = noteOn(69);
    float peak = 0.0f;
    for (int b = 0; b < 100; ++b)
    {
        mono.clear();
        p->processBlock(mono, midi);
        p->processBlock(none, midi);
        peak = std::fmax(peak, mono.getMagnitude(0, 480));
    }
    EXPECT_GT(peak, 0.05f);
}

TEST(Processor, StartUpFadeAndPitchAtHostRates)
{
    // Factory patch 0 is a sine: A4 must sound at 440 Hz at every host rate.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto p = makeProcessor();
        p->prepareToPlay(rate, 480);
        const std::vector<float> out = renderFor(*p, rate, 480, 1200.0, noteOn(69));
        const size_t at250 = size_t(std::floor(0.25 * rate / 480)) * 480; // last block ending before 250 ms
        EXPECT_EQ(peakOf(out, 0, at250), 0.0f) << rate;
        const std::vector<float> tail(out.begin() + size_t(0.7 * rate), out.end());
        EXPECT_GT(rig::peak(tail), 0.05f) << rate;
        EXPECT_NEAR(rig::frequency_zero_crossings(tail, rate), 440.0, 0.5) << rate;
        EXPECT_TRUE(rig::all_finite(out));
    }
}

TEST(Processor, FadeRampEndsAt500Ms)
{
    auto p = makeProcessor();
    p->prepareToPlay(48000.0, 480);
    // Hold a note so the output is loud, then look at the block gains.
    renderBlock(*p, 480, noteOn(69));
    for (int b = 1; b < 25; ++b)
        renderBlock(*p, 480);
    // 250..260 ms: the gain ramps from 0 to ((260 - 250) x 0.004)^2.
    EXPECT_EQ(p->getEngine().limiter_on, 0);
    std::vector<float> block = renderBlock(*p, 480).left; // ends at 260 ms
    EXPECT_LE(peakOf(block), 0.0016f * 1.3f);
    for (int b = 26; b < 50; ++b)
        renderBlock(*p, 480);
    // From the block ending at 500 ms on the output is untouched.
    std::vector<float> a = renderBlock(*p, 480).left;
    EXPECT_GT(peakOf(a), 0.1f);
}

TEST(Processor, EveryHostBlockSizeWorks)
{
    // Blocks of any size, larger than prepared ones included, keep the pitch.
    for (const int block : { 1, 7, 48, 441, 512, 4096 })
    {
        auto p = makeProcessor();
        p->prepareToPlay(44100.0, 512);
        std::vector<float> out = renderFor(*p, 44100.0, block, 1000.0, noteOn(69));
        const std::vector<float> tail(out.begin() + 30000, out.end());
        EXPECT_NEAR(rig::frequency_zero_crossings(tail, 44100.0), 440.0, 0.5) << block;
    }
}

TEST(Processor, ZeroSampleBlockCarriesItsMidi)
{
    auto p = makeProcessor();
    p->prepareToPlay(48000.0, 480);
    renderBlock(*p, 480);
    renderBlock(*p, 0, noteOn(60));
    EXPECT_EQ(notesHeld(*p), 0);
    renderBlock(*p, 480);
    EXPECT_EQ(notesHeld(*p), 1);
}

TEST(Processor, EventsOfABlockWithoutEngineBlockWaitForTheNext)
{
    // 16-frame host blocks at 48 kHz: only every third one renders an engine
    // block, so the others dispatch nothing and carry their MIDI over.
    auto p = makeProcessor();
    p->prepareToPlay(48000.0, 16);
    renderBlock(*p, 16); // renders one engine block
    renderBlock(*p, 16, noteOn(60, 3));
    EXPECT_EQ(notesHeld(*p), 0);
    renderBlock(*p, 16); // parsed at the start of the next host block
    EXPECT_EQ(notesHeld(*p), 1);
}

TEST(Processor, MidiProgramChangeSelectsTheBankPatch)
{
    auto p = makeProcessor();
    p->prepareToPlay(48000.0, 480);
    renderBlock(*p, 480, message(juce::MidiMessage::programChange(1, 3)));
    EXPECT_EQ(p->getCurrentProgram(), 3);
    EXPECT_EQ(std::memcmp(&p->getState().currentPatch, &p->getState().bank[3], sizeof(metapatch_record_t)), 0);
    EXPECT_EQ(p->getUndoRing().position, 1u);
    EXPECT_EQ(p->getProgramName(3), "Growl VA Bass");

    // Beyond the bank nothing changes (the parser passes 0..127, the bank has 200).
    p->setCurrentProgram(250);
    EXPECT_EQ(p->getCurrentProgram(), 3);
}

TEST(Processor, AudioThreadWritesWaitWhileTheStateIsHeld)
{
    auto p = makeProcessor();
    p->prepareToPlay(48000.0, 480);
    renderBlock(*p, 480);
    GuardHolder other(*p); // another thread holds the state
    renderBlock(*p, 480, message(juce::MidiMessage::programChange(1, 7)));
    renderBlock(*p, 480, message(bulkDump(2, "held", false, 1)));
    other.release();
    EXPECT_EQ(p->getState().bankIndex, 0u);
    EXPECT_EQ(p->getState().userTunings[2].semitones[60], 60);
    EXPECT_EQ(p->getUndoRing().position, 0u);

    renderBlock(*p, 480); // the deferred writes land at the next block
    EXPECT_EQ(p->getState().bankIndex, 7u);
    EXPECT_EQ(p->getState().userTunings[2].semitones[60], 61);
    EXPECT_EQ(p->getUndoRing().position, 2u);
}

TEST(Processor, QueuedMidiWritesLandInArrivalOrder)
{
    // 16-frame host blocks at 48 kHz: blocks 0, 3, 6, ... render an engine
    // block at their first frame. The first message is parsed while another
    // thread holds the state; the second is held over from a held block and
    // parsed at the start of the next one, where the state is free. The newer
    // message must win.
    const struct
    {
        const char* what;
        juce::MidiMessage first, second;
        std::function<bool(const OrvaneStateBlock&)> newestWon;
    } cases[] = {
        { "program changes", juce::MidiMessage::programChange(1, 5), juce::MidiMessage::programChange(1, 9),
          [](const OrvaneStateBlock& s) { return s.bankIndex == 9; } },
        { "tuning dumps", bulkDump(1, "first", false, 1), bulkDump(1, "second", false, 2),
          [](const OrvaneStateBlock& s) {
              return std::strcmp(reinterpret_cast<const char*>(s.userTunings[1].name), "second") == 0 &&
                     s.userTunings[1].semitones[60] == 62;
          } },
    };
    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        p->prepareToPlay(48000.0, 16);
        for (int b = 0; b < 3; ++b)
            renderBlock(*p, 16);
        {
            GuardHolder other(*p);
            renderBlock(*p, 16, message(c.first));  // block 3: parsed before its engine block
            renderBlock(*p, 16, message(c.second)); // block 4: no engine block, held over
        }
        for (int b = 0; b < 20; ++b)
            renderBlock(*p, 16);
        EXPECT_TRUE(c.newestWon(p->getState())) << c.what;
        EXPECT_EQ(p->getUndoRing().position, 2u) << c.what;
    }
}

TEST(Processor, MidiWritesApplyOneUndoStepPerHoldAndAnnounceOnlyWhatLanded)
{
    auto p = makeProcessor();
    p->prepareToPlay(48000.0, 48);
    renderBlock(*p, 48);
    htest::MessageRecorder recorder(*p);
    while (!recorder.collect().empty())
    {
    }

    GuardHolder other(*p);
    juce::MidiBuffer midi;
    for (int slot = 0; slot < 8; ++slot)
        midi.addEvent(bulkDump(slot, "dump", false, 1), 0);
    midi.addEvent(juce::MidiMessage::programChange(1, 3), 0);
    renderBlock(*p, 48, midi);
    // Nothing has landed, so nothing is announced.
    const auto early = recorder.collect();
    EXPECT_EQ(std::find(early.begin(), early.end(), &p->tuningsChanged), early.end());
    EXPECT_EQ(std::find(early.begin(), early.end(), &p->patchChanged), early.end());
    other.release();

    // A host block of no frames holds the state once: one write with its undo step.
    for (int hold = 1; hold <= 9; ++hold)
    {
        renderBlock(*p, 0);
        EXPECT_EQ(p->getUndoRing().position, uint64_t(hold));
    }
    EXPECT_EQ(p->getState().bankIndex, 3u);
    for (const OrvaneUserTuning& t : p->getState().userTunings)
        EXPECT_EQ(t.semitones[60], 61);
    const auto messages = recorder.collect();
    EXPECT_NE(std::find(messages.begin(), messages.end(), &p->tuningsChanged), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), &p->patchChanged), messages.end());

    // A full queue drops further tuning messages, but a program change always
    // finds room: the newest one wins.
    {
        GuardHolder again(*p);
        juce::MidiBuffer flood;
        for (int k = 1; k <= 40; ++k)
        {
            const uint8_t change[] = { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 60, uint8_t(k), 0, 0, 0xF7 };
            flood.addEvent(juce::MidiMessage(change, sizeof change), 0);
        }
        flood.addEvent(juce::MidiMessage::programChange(1, 7), 0);
        flood.addEvent(juce::MidiMessage::programChange(1, 8), 0);
        renderBlock(*p, 48, flood);
    }
    for (int b = 0; b < 4; ++b)
        renderBlock(*p, 48);
    EXPECT_EQ(p->getState().userTunings[0].semitones[60], 31); // 31 changes queued, the rest dropped
    EXPECT_EQ(p->getState().bankIndex, 8u);
}

TEST(Processor, TuningMessages)
{
    auto p = makeProcessor();
    p->prepareToPlay(48000.0, 480);
    renderBlock(*p, 480);
    const OrvaneStateBlock& s = p->getState();

    // Slot 8 and above: nothing, no undo step.
    renderBlock(*p, 480, message(bulkDump(8, "x", false, 1)));
    EXPECT_EQ(p->getUndoRing().position, 0u);

    // All "no change": only the name, still one snapshot.
    renderBlock(*p, 480, message(bulkDump(1, "Just", true)));
    EXPECT_EQ(p->getUndoRing().position, 1u);
    EXPECT_STREQ((const char*)s.userTunings[1].name, "Just");
    EXPECT_EQ(s.userTunings[1].semitones[60], 60);

    // A 16-character name keeps 15; values land in the slot.
    renderBlock(*p, 480, message(bulkDump(1, "ABCDEFGHIJKLMNOP", false, 2)));
    EXPECT_EQ(std::string((const char*)s.userTunings[1].name, 15), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(s.userTunings[1].name[15], 0);
    EXPECT_EQ(s.userTunings[1].semitones[60], 62);
    EXPECT_EQ(s.userTunings[1].fractions[60], 0x20 << 7);

    // Single-note change: count 4 or less stores nothing, pushes nothing.
    const uint8_t shortChange[] = { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x01, 0x01, 60, 70, 0, 0xF7 };
    renderBlock(*p, 480, message(juce::MidiMessage(shortChange, sizeof shortChange)));
    EXPECT_EQ(s.userTunings[1].semitones[60], 62);
    const uint8_t change[] = { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x01, 0x01, 60, 70, 0, 0, 0xF7 };
    renderBlock(*p, 480, message(juce::MidiMessage(change, sizeof change)));
    EXPECT_EQ(s.userTunings[1].semitones[60], 70);
    EXPECT_EQ(p->getUndoRing().position, 2u);
}

TEST(Processor, OnScreenKeyboardAndHostMidiMeet)
{
    // The keyboard state sees the host's notes, and the notes the on-screen
    // keyboard queued join the host's MIDI, which keeps its own messages, a
    // tuning dump among them, each once and in order.
    auto p = makeProcessor();
    p->accessState()->polyphonic = 1;
    p->prepareToPlay(48000.0, 480);
    renderBlock(*p, 480);
    p->keyboardState.noteOn(1, 64, 0.8f); // a click on the on-screen keyboard
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 0);
    midi.addEvent(bulkDump(2, "Both", false, 1), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 62, juce::uint8(100)), 0);
    renderBlock(*p, 480, midi);
    renderBlock(*p, 480);
    EXPECT_TRUE(p->keyboardState.isNoteOn(1, 60));
    EXPECT_TRUE(p->keyboardState.isNoteOn(1, 62));
    EXPECT_EQ(notesHeld(*p), 3);
    std::vector<int> notes;
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        if (p->getEngine().voice_note[v] != 255)
            notes.push_back(p->getEngine().voice_note[v]);
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<int> { 60, 62, 64 }));
    EXPECT_STREQ(reinterpret_cast<const char*>(p->accessState()->userTunings[2].name), "Both");
    EXPECT_EQ(p->getUndoRing().position, 1u); // the dump, once
}

TEST(Processor, OnScreenKeyboardAfterSilentBlocks)
{
    // Host blocks without a note leave the keyboard state alone; a click on
    // the on-screen keyboard after any number of them still plays in the next
    // block, and so does its release, and a host note in between changes none
    // of that.
    auto p = makeProcessor();
    p->accessState()->polyphonic = 1;
    p->prepareToPlay(48000.0, 480);
    for (int b = 0; b < 8; ++b)
        renderBlock(*p, 480);
    p->keyboardState.noteOn(1, 64, 0.8f);
    renderBlock(*p, 480);
    EXPECT_EQ(notesHeld(*p), 1);
    for (int b = 0; b < 8; ++b)
        renderBlock(*p, 480);
    p->keyboardState.noteOff(1, 64, 0.0f);
    renderBlock(*p, 480);
    EXPECT_EQ(notesHeld(*p), 0);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 0);
    renderBlock(*p, 480, midi);
    renderBlock(*p, 480);
    EXPECT_TRUE(p->keyboardState.isNoteOn(1, 60));
    p->keyboardState.noteOn(1, 67, 0.8f);
    p->keyboardState.noteOff(1, 67, 0.0f); // a click and its release between two blocks
    p->keyboardState.noteOn(1, 71, 0.8f);
    renderBlock(*p, 480);
    std::vector<int> notes;
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        if (p->getEngine().voice_note[v] != 255)
            notes.push_back(p->getEngine().voice_note[v]);
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<int> { 60, 71 }));
}

TEST(Processor, CarriedMidiKeepsEveryNoteOff)
{
    // With 16-frame host blocks at 48 kHz only every third block renders an
    // engine block; the MIDI of the others waits for the next block. Large
    // system messages among it must not push out a note-off or an all-notes-off.
    const struct
    {
        const char* what;
        std::vector<int> sysExSizes;
        juce::MidiMessage release;
    } cases[] = {
        { "one message larger than the storage", { 70000 }, juce::MidiMessage::noteOff(1, 60) },
        { "several that fill it", { 20000, 20000, 20000, 20000 }, juce::MidiMessage::noteOff(1, 60) },
        { "all notes off after them", { 30000, 30000, 30000 }, juce::MidiMessage::allNotesOff(1) },
    };
    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        p->prepareToPlay(48000.0, 16);
        renderBlock(*p, 16, noteOn(60));
        for (int b = 1; b < 6; ++b)
            renderBlock(*p, 16);
        ASSERT_EQ(p->getEngine().notes[0].held_count, 1);
        renderBlock(*p, 16); // block 6 renders an engine block; 7 and 8 do not
        juce::MidiBuffer midi;
        for (const int size : c.sysExSizes)
        {
            std::vector<uint8_t> data(size_t(size), 0x11);
            midi.addEvent(juce::MidiMessage::createSysExMessage(data.data(), int(data.size())), 2);
        }
        midi.addEvent(c.release, 10);
        renderBlock(*p, 16, midi);
        for (int b = 8; b < 12; ++b)
            renderBlock(*p, 16);
        EXPECT_EQ(p->getEngine().notes[0].held_count, 0) << c.what;
    }
}

TEST(Processor, EditorClockSettingsCountFromTheNextHostBlock)
{
    // A tempo or clock setting made between two host blocks is read by the
    // next block's play-head step: that block reports the new tempo, and the
    // engine runs on it from the block after.
    auto p = makeProcessor();
    TestPlayHead head;
    head.playing = true;
    head.bpm = 100.0;
    p->setPlayHead(&head);
    p->prepareToPlay(48000.0, 480);
    renderBlock(*p, 480);
    renderBlock(*p, 480);
    ASSERT_EQ(p->getClockMode(), 3);
    ASSERT_EQ(p->getTempoWord(), 100u);

    p->accessState()->forceInternalClock = 1;
    renderBlock(*p, 480);
    EXPECT_EQ(p->getClockMode(), 1);
    EXPECT_EQ(p->getTempoWord(), 120u);
    renderBlock(*p, 480);
    EXPECT_EQ(p->getEngine().tempo_word, 120u);

    p->accessState()->internalClockTempo = 90;
    renderBlock(*p, 480);
    EXPECT_EQ(p->getTempoWord(), 90u);
    renderBlock(*p, 480);
    EXPECT_EQ(p->getEngine().tempo_word, 90u);
    p->setPlayHead(nullptr);
}

TEST(Processor, UserTuningChangesThePitch)
{
    auto p = makeProcessor();
    // Patch 0 uses the global tuning slot (0) when its tuning byte is 0.
    {
        OrvaneStateGuard::Scoped hold(p->getStateGuard());
        p->getState().currentPatch.image.bytes[6] = 1; // user slot 0
    }
    p->prepareToPlay(48000.0, 480);
    renderBlock(*p, 480, message(bulkDump(0, "up", false, 12)));
    std::vector<float> out = renderFor(*p, 48000.0, 480, 1000.0, noteOn(57));
    const std::vector<float> tail(out.begin() + 30000, out.end());
    // Note 57 sounds at semitone 69 plus a quarter of a semitone (0x20 << 7 = 4096/16384).
    EXPECT_NEAR(rig::cents(rig::frequency_zero_crossings(tail, 48000.0), 440.0), 25.0, 2.0);
    EXPECT_EQ(p->getCurrentTuningIndex(), 0u);
}

TEST(Processor, MidiModeSwitchesOverrideTheSetting)
{
    auto p = makeProcessor();
    p->prepareToPlay(48000.0, 480);
    renderBlock(*p, 480, message(juce::MidiMessage::controllerEvent(1, 127, 0)));
    EXPECT_EQ(p->getMidiVoiceModeOverride(), 1);
    renderBlock(*p, 480);
    EXPECT_EQ(p->getEngine().polyphonic, 1);
    renderBlock(*p, 480, message(juce::MidiMessage::controllerEvent(1, 126, 0)));
    EXPECT_EQ(p->getMidiVoiceModeOverride(), 0);
    renderBlock(*p, 480);
    EXPECT_EQ(p->getEngine().polyphonic, 0);
    // The patch's polyphony byte forces a mode over both.
    {
        OrvaneStateGuard::Scoped hold(p->getStateGuard());
        p->getState().currentPatch.image.bytes[7] = 1;
    }
    renderBlock(*p, 480);
    EXPECT_EQ(p->getEngine().polyphonic, 1);
    p->clearMidiVoiceModeOverride();
    EXPECT_EQ(p->getMidiVoiceModeOverride(), 2);
}

TEST(Processor, PolyphonyChangeResetsTheVoices)
{
    auto p = makeProcessor();
    p->prepareToPlay(48000.0, 480);
    renderBlock(*p, 480);
    {
        OrvaneStateGuard::Scoped hold(p->getStateGuard());
        p->getState().polyphonic = 1;
    }
    renderFor(*p, 48000.0, 480, 100.0);
    juce::MidiBuffer chord;
    for (int n : { 60, 64, 67 })
        chord.addEvent(juce::MidiMessage::noteOn(1, n, juce::uint8(100)), 0);
    renderBlock(*p, 480, chord);
    renderBlock(*p, 480);
    EXPECT_EQ(notesHeld(*p), 3);
    {
        OrvaneStateGuard::Scoped hold(p->getStateGuard());
        p->getState().polyphony = 8;
    }
    renderBlock(*p, 480);
    EXPECT_EQ(p->getEngine().voice_count_in_force, 8u);
    EXPECT_EQ(notesHeld(*p), 0);
    // Out-of-range values stay within the voices there are.
    {
        OrvaneStateGuard::Scoped hold(p->getStateGuard());
        p->getState().polyphony = 200;
    }
    renderBlock(*p, 480);
    EXPECT_EQ(p->getEngine().voice_count_in_force, 16u);
}

TEST(Processor, SilenceTestFreesReleasedVoices)
{
    auto p = makeProcessor();
    {
        OrvaneStateGuard::Scoped hold(p->getStateGuard());
        p->getState().polyphonic = 1;
    }
    p->prepareToPlay(48000.0, 480);
    renderFor(*p, 48000.0, 480, 100.0);
    juce::MidiBuffer chord;
    for (int n : { 60, 64, 67 })
        chord.addEvent(juce::MidiMessage::noteOn(1, n, juce::uint8(100)), 0);
    renderBlock(*p, 480, chord);
    renderFor(*p, 48000.0, 480, 300.0);
    int inUse = 0;
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        inUse += p->getEngine().in_use[v];
    EXPECT_GE(inUse, 3);
    juce::MidiBuffer off;
    for (int n : { 60, 64, 67 })
        off.addEvent(juce::MidiMessage::noteOff(1, n), 0);
    renderBlock(*p, 480, off);
    renderFor(*p, 48000.0, 480, 3000.0);
    inUse = 0;
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        inUse += p->getEngine().in_use[v];
    EXPECT_EQ(inUse, 0);
}

TEST(Processor, HostTempoAndTransport)
{
    auto p = makeProcessor();
    TestPlayHead head;
    p->setPlayHead(&head);
    p->prepareToPlay(48000.0, 480);
    const struct
    {
        double bpm;
        uint32_t tempo;
    } cases[] = { { 128.7, 128 }, { 0.0, 120 }, { -5.0, 120 }, { std::nan(""), 120 }, { 1e12, 1023 }, { 0.5, 1 } };
    for (const auto& c : cases)
    {
        head.bpm = c.bpm;
        renderBlock(*p, 480);
        EXPECT_EQ(p->getTempoWord(), c.tempo) << c.bpm;
        renderBlock(*p, 480);
        EXPECT_EQ(p->getEngine().tempo_word, c.tempo) << c.bpm;
    }
    EXPECT_EQ(p->getClockMode(), 1);
    EXPECT_TRUE(p->isHostPositionValid());

    // Playing: host clock; a stop clears the notes, also with the internal clock forced.
    for (const bool forced : { false, true })
    {
        {
            OrvaneStateGuard::Scoped hold(p->getStateGuard());
            p->getState().forceInternalClock = forced ? 1 : 0;
        }
        head.bpm = 100.0;
        head.playing = true;
        renderBlock(*p, 480);
        renderBlock(*p, 480, noteOn(60));
        renderBlock(*p, 480);
        EXPECT_EQ(p->getClockMode(), forced ? 1 : 3);
        EXPECT_EQ(p->getTempoWord(), forced ? 120u : 100u);
        EXPECT_EQ(notesHeld(*p), 1);
        head.playing = false;
        renderBlock(*p, 480);
        EXPECT_EQ(notesHeld(*p), 0) << forced;
    }

    // No position: internal clock.
    head.hasPosition = false;
    renderBlock(*p, 480);
    EXPECT_FALSE(p->isHostPositionValid());
    p->setPlayHead(nullptr);
}

TEST(Processor, EveryNoteOnFiresNotePlayedOnce)
{
    // Notes 100 ms apart, each at another frame of its host block. The
    // "Note played" trigger of the monitored voice must fire once per note, in
    // the note's first block, or 22 blocks later with the expression gate (an
    // expression controller just before the note-on holds the gate back).
    // Under emulation and the sanitizers the cases take the sweep's sample: the
    // 7-frame blocks first, so every sample holds them.
    const struct
    {
        double rate;
        int block;
        bool expression;
    } cases[] = { { 44100.0, 7, false },   { 48000.0, 16, false }, { 48000.0, 480, false }, { 44100.0, 512, false },
                  { 48000.0, 512, false }, { 44100.0, 441, false }, { 96000.0, 1024, false }, { 22050.0, 300, false },
                  { 48000.0, 512, true },  { 44100.0, 512, true }, { 44100.0, 64, true },    { 96000.0, 333, true } };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        if (!sweep::take(index))
            continue;
        const auto& c = cases[index];
        SCOPED_TRACE(std::to_string(int(c.rate)) + " Hz, blocks of " + std::to_string(c.block) +
                     (c.expression ? ", expression gate" : ""));
        auto p = makeProcessor();
        p->prepareToPlay(c.rate, c.block);
        const int notes = 40;
        Events events;
        std::vector<double> noteMs;
        for (int k = 0; k < notes; ++k)
        {
            const int64_t at = int64_t((0.1 + 0.1 * k) * c.rate) + (k * 37) % c.block;
            if (c.expression)
                events.push_back({ at, juce::MidiMessage::controllerEvent(1, 2, 100) });
            events.push_back({ at, juce::MidiMessage::noteOn(1, 60 + k % 12, juce::uint8(100)) });
            events.push_back({ at + int64_t(0.05 * c.rate), juce::MidiMessage::noteOff(1, 60 + k % 12) });
            noteMs.push_back(double(at) * 1000.0 / c.rate);
        }
        std::vector<uint32_t> fired;
        OrvaneMonitorValues mirror {};
        ASSERT_TRUE(p->monitorMirror.read(mirror));
        uint32_t last = mirror.block.trigger_times[SYNTH_DSP_TRIGGER_NOTE_PLAYED];
        renderEvents(*p, int64_t((0.2 + 0.1 * notes) * c.rate), [&](int) { return c.block; }, events, [&] {
            ASSERT_TRUE(p->monitorMirror.read(mirror));
            const uint32_t t = mirror.block.trigger_times[SYNTH_DSP_TRIGGER_NOTE_PLAYED];
            if (t != last)
                fired.push_back(t);
            last = t;
        });
        ASSERT_EQ(fired.size(), size_t(notes));
        const double delay = c.expression ? 22.0 : 0.0;
        for (int k = 0; k < notes; ++k)
        {
            EXPECT_GE(double(fired[size_t(k)]), std::floor(noteMs[size_t(k)] + delay) - 1.0) << k;
            EXPECT_LE(double(fired[size_t(k)]), noteMs[size_t(k)] + delay + 2.0) << k;
        }
    }
}

TEST(Processor, HostBlockSizesDoNotChangeTheOutput)
{
    // The same notes, controllers, program change and audio input, cut into
    // host blocks of different sizes, give the same output sample for sample
    // from 500 ms on (before that the start-up fade ramps per host block). The
    // patch sends the audio input (a tone with a silence long enough for the
    // input converter to rest) to the Main bus beside its sine. Under emulation
    // and the sanitizers the rates take the sweep's sample; every partition runs.
    const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.0 };
    for (size_t index = 0; index < std::size(rates); ++index)
    {
        if (!sweep::take(index))
            continue;
        const double rate = rates[index];
        SCOPED_TRACE(rate);
        const int64_t total = int64_t(2.0 * rate);
        const auto at = [rate](double ms, int64_t extra) { return int64_t(ms * rate / 1000.0) + extra; };
        const Events events = {
            { at(300, 17), juce::MidiMessage::noteOn(1, 69, juce::uint8(100)) },
            { at(610, 3), juce::MidiMessage::pitchWheel(1, 12000) },
            { at(700, 333), juce::MidiMessage::noteOn(1, 72, juce::uint8(90)) },
            { at(900, 1), juce::MidiMessage::controllerEvent(1, 1, 100) },
            { at(1000, 5), juce::MidiMessage::programChange(1, 3) },
            { at(1200, 29), juce::MidiMessage::noteOn(1, 45, juce::uint8(110)) },
            { at(1500, 40), juce::MidiMessage::noteOff(1, 45) },
        };
        std::mt19937 rng(7);
        const std::function<int(int)> partitions[] = {
            [](int) { return 512; },
            [](int) { return 441; },
            [](int) { return 7; },
            [&rng](int) { return 1 + int(rng() % 1024); },
        };
        std::vector<std::vector<float>> outs;
        for (const auto& partition : partitions)
        {
            auto p = makeInputListener(rate, 1024);
            std::vector<float> out;
            int64_t done = 0;
            size_t next = 0;
            juce::AudioBuffer<float> buffer(2, 1024);
            for (int k = 0; done < total; ++k)
            {
                const int frames = int(std::min<int64_t>(partition(k), total - done));
                juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, frames);
                for (int i = 0; i < frames; ++i)
                {
                    const double t = double(done + i) / rate;
                    const float x = t > 0.9 && t < 1.3 ? 0.0f : float(0.3 * std::sin(2.0 * 3.14159265 * 997.0 * t));
                    view.setSample(0, i, x);
                    view.setSample(1, i, -0.5f * x);
                }
                juce::MidiBuffer midi;
                for (; next < events.size() && events[next].first < done + frames; ++next)
                    midi.addEvent(events[next].second, int(events[next].first - done));
                p->processBlock(view, midi);
                out.insert(out.end(), view.getReadPointer(0), view.getReadPointer(0) + frames);
                done += frames;
            }
            outs.push_back(std::move(out));
        }
        const size_t from = size_t(0.5 * rate);
        EXPECT_GT(peakOf(outs[0], from), 0.05f);
        for (size_t k = 1; k < outs.size(); ++k)
        {
            size_t firstDifference = outs[0].size();
            for (size_t i = from; i < outs[0].size() && firstDifference == outs[0].size(); ++i)
                if (outs[k][i] != outs[0][i])
                    firstDifference = i;
            EXPECT_EQ(firstDifference, outs[0].size()) << "partition " << k << " differs from frame "
                                                        << firstDifference;
        }
    }
}

TEST(Processor, HostInputResumingAfterALongSilenceIsHeardFromItsFirstFrame)
{
    // The audio input goes quiet long enough for the input converter to rest,
    // then sounds again at frames falling everywhere in a host block (the
    // first frame, the last, and around groups of eight), one channel three
    // frames before the other. Host blocks of 512 frames must give what blocks
    // of 7 give (those are scanned frame by frame) with a note held and the
    // input sent to the Main bus.
    constexpr double rate = 44100.0;
    constexpr int64_t total = 44100;
    size_t row = 0;
    for (const int offset : { 0, 1, 7, 8, 9, 255, 503, 511 })
        for (const int early : { 0, 1 }) // the channel that sounds first
        {
            // A sample under emulation (support/sweep_sample.h): there the first
            // offset with one channel first and the last with the other.
            const size_t index = row + row / 8;
            ++row;
            if (!sweep::take(index))
                continue;
            const int64_t resume = 65 * 512 + offset; // after 0.2 s of silence
            std::vector<std::vector<float>> outs;
            for (const int block : { 512, 7 })
            {
                auto p = makeInputListener(rate, 512);
                std::vector<float> out;
                juce::AudioBuffer<float> buffer(2, 512);
                for (int64_t done = 0; done < total;)
                {
                    const int frames = int(std::min<int64_t>(block, total - done));
                    juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, frames);
                    for (int i = 0; i < frames; ++i)
                        for (int channel = 0; channel < 2; ++channel)
                        {
                            const int64_t frame = done + i;
                            const int64_t end = resume + (channel == early ? 0 : 3);
                            const bool quiet = frame >= 24000 && frame < end;
                            view.setSample(channel, i, quiet ? 0.0f : float(0.3 * std::sin(0.05 * double(frame))));
                        }
                    juce::MidiBuffer midi;
                    if (done == 0)
                        midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 0);
                    p->processBlock(view, midi);
                    out.insert(out.end(), view.getReadPointer(0), view.getReadPointer(0) + frames);
                    done += frames;
                }
                outs.push_back(std::move(out));
            }
            const size_t from = size_t(resume);
            EXPECT_GT(peakOf(outs[0], from), 0.01f) << offset;
            size_t firstDifference = outs[0].size();
            for (size_t i = from - 2000; i < outs[0].size() && firstDifference == outs[0].size(); ++i)
                if (outs[1][i] != outs[0][i])
                    firstDifference = i;
            EXPECT_EQ(firstDifference, outs[0].size())
                << "sound resuming at offset " << offset << ", channel " << early << " first";
        }
}

TEST(Processor, FreshAndRepreparedInstancesRenderAlike)
{
    // A note held over from a block of no frames into the first block, on a
    // fresh instance and on one that has played and changed patch before being
    // prepared again: the same output, sample for sample.
    const auto render = [](OrvaneProcessor& p) {
        p.prepareToPlay(44100.0, 256);
        renderBlock(p, 0, noteOn(69));
        return renderEvents(p, 44100, [](int) { return 256; }, {});
    };
    auto fresh = makeProcessor();
    const std::vector<float> a = render(*fresh);
    auto used = makeProcessor();
    used->prepareToPlay(44100.0, 256);
    renderEvents(*used, 30000, [](int) { return 100; },
                 { { 10, juce::MidiMessage::noteOn(1, 50, juce::uint8(80)) },
                   { 9000, juce::MidiMessage::programChange(1, 0) },
                   { 20000, juce::MidiMessage::noteOff(1, 50) } });
    const std::vector<float> b = render(*used);
    EXPECT_GT(peakOf(a, 30000), 0.05f);
    size_t firstDifference = a.size();
    for (size_t i = 0; i < a.size() && firstDifference == a.size(); ++i)
        if (a[i] != b[i])
            firstDifference = i;
    EXPECT_EQ(firstDifference, a.size());
}

TEST(Processor, HostInputNeverPoisonsTheSound)
{
    // A note whose voice takes the host's audio input on its Main bus; the
    // input carries a NaN, an infinity and 1e30 samples now and then. The
    // output stays finite and keeps sounding, with and without rate conversion.
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE(rate);
        auto p = makeProcessor();
        {
            auto access = p->accessState();
            access->currentPatch.image.bytes[2 * 16 + 3] = 100; // Main bus: audio input level
            access->currentPatch.image.bytes[2 * 16 + 7] = 3;   // the input's two channels summed
        }
        p->prepareToPlay(rate, 256);
        juce::AudioBuffer<float> buffer(2, 256);
        std::vector<float> out;
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              1e30f, -1e30f };
        for (int b = 0; b < int(1.5 * rate) / 256; ++b)
        {
            for (int i = 0; i < 256; ++i)
            {
                const double t = double(b * 256 + i) / rate;
                const float x = float(0.3 * std::sin(2.0 * 3.14159265 * 500.0 * t));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, b % 10 == 3 && i == 100 ? bad[(b / 10) % 4] : x);
            }
            juce::MidiBuffer midi = b == 0 ? noteOn(69) : juce::MidiBuffer();
            p->processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 256);
        }
        EXPECT_TRUE(rig::all_finite(out));
        EXPECT_GT(peakOf(out, out.size() - size_t(0.2 * rate)), 0.05f);
    }
}

TEST(Processor, MtsEspRetuning)
{
    auto p = makeProcessor(ORVANE_FAKE_LIBMTS);
    ASSERT_TRUE(p->getMtsClient().isLibraryLoaded());
    void* lib = dlopen(ORVANE_FAKE_LIBMTS, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto reset = reinterpret_cast<void (*)()>(dlsym(lib, "fake_mts_reset"));
    auto setFrequency = reinterpret_cast<void (*)(int, double)>(dlsym(lib, "fake_mts_set_frequency"));
    reset();
    setFrequency(69, 440.0 * std::exp2(0.5 / 12.0)); // a quarter tone up
    EXPECT_EQ(p->retuningInCents(69), 0);
    p->registerMtsClient();
    p->registerMtsClient(); // one registration, not two
    EXPECT_TRUE(p->isMtsClientRegistered());
    EXPECT_EQ(p->retuningInCents(69), 50);

    p->prepareToPlay(48000.0, 480);
    std::vector<float> out = renderFor(*p, 48000.0, 480, 1000.0, noteOn(69));
    const std::vector<float> tail(out.begin() + 30000, out.end());
    EXPECT_NEAR(rig::cents(rig::frequency_zero_crossings(tail, 48000.0), 440.0), 50.0, 2.0);

    p->dropMtsClient();
    EXPECT_EQ(p->retuningInCents(69), 0);
    dlclose(lib);
}

TEST(Processor, SyncedDelaysSitAtTheirDivisionFromTheFirstEcho)
{
    // A click on the host's audio input, 600 ms in, through a synced delay set
    // to "1/8" with no feedback: its one echo comes the division's time after
    // the dry click, within a sample, whether the host's transport or the
    // internal clock gives the tempo. (The internal clock stands still for its
    // first second, and a measure of the division would not be ready in time.)
    constexpr uint8_t delaySync = 31, pingPongSync = 33;
    const struct
    {
        uint8_t kind;
        bool hostPlaying;
        double bpm;
    } cases[] = {
        { delaySync, true, 120.0 },    { delaySync, false, 100.0 },
        { pingPongSync, true, 120.0 }, { pingPongSync, false, 100.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << (c.hostPlaying ? ", host" : ", internal")
                                        << " clock at " << c.bpm << " bpm");
        auto p = makeProcessor();
        TestPlayHead head;
        head.playing = c.hostPlaying;
        head.bpm = c.bpm;
        if (c.hostPlaying)
            p->setPlayHead(&head);
        {
            auto access = p->accessState();
            access->internalClockTempo = uint16_t(c.bpm);
            uint8_t* bytes = access->currentPatch.image.bytes;
            metapatch_set_defaults(&access->currentPatch.image);
            for (int slot = 0; slot < 3; ++slot)
                bytes[128 + 20 * slot] = 0; // no oscillators
            bytes[2 * 16 + 3] = 100;        // Main bus: audio input level
            bytes[2 * 16 + 7] = 3;          // the input's two channels summed
            uint8_t* fx = bytes + 188;
            const uint8_t delay[] = { delaySync, 0, 127, 64, 8, 0, 0 };       // bus, send, dry/wet, time, feedback, damping
            const uint8_t pingPong[] = { pingPongSync, 127, 64, 0, 8, 0, 0 }; // send, dry/wet, balance (Main), ...
            std::memcpy(fx, c.kind == delaySync ? delay : pingPong, 7);
        }
        p->prepareToPlay(48000.0, 480);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer(2, 480);
        for (int b = 0; b < 100; ++b) // one second
        {
            buffer.clear();
            if (b == 60)
                buffer.setSample(0, 0, 1.0f);
            juce::MidiBuffer midi = b == 0 ? noteOn(60) : juce::MidiBuffer();
            p->processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 480);
        }
        p->setPlayHead(nullptr);
        // The dry click and its echo: the two loudest samples, one division apart.
        const auto loudest = [&out](size_t from, size_t to) {
            size_t at = from;
            for (size_t i = from; i < to; ++i)
                if (std::fabs(out[i]) > std::fabs(out[at]))
                    at = i;
            return at;
        };
        const size_t dry = loudest(28800, 28800 + 2000);
        const size_t echo = loudest(dry + 100, out.size());
        const double expected = 12.0 * 60.0 / (24.0 * c.bpm) * 48000.0; // 12 ticks
        ASSERT_GT(std::fabs(out[dry]), 0.01f);
        EXPECT_NEAR(std::fabs(out[echo]) / std::fabs(out[dry]), 1.0, 0.2);
        EXPECT_NEAR(double(echo - dry), expected, 1.0);
    }
}
