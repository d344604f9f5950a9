// The processor through its host-facing calls: fresh state, preparing, host
// blocks with rate conversion, the start-up fade, MIDI carried between blocks,
// program changes, tuning messages, tempo and transport, and MTS-ESP.
#include "processor_rig.h"

#include "engine/patch/factory_bank.h"
#include "tests/support/dsp_analysis.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace prig;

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

// A MIDI Tuning Standard bulk dump for `slot`: every note n sounds at
// `semitoneOf(n)` with `fraction`, or "no change" when `noChange`.
juce::MidiMessage bulkDump(int slot, const char* name, bool noChange, int shift = 0)
{
    std::vector<uint8_t> m = { 0xF0, 0x7E, 0x7F, 0x08, 0x01, uint8_t(slot) };
    for (int k = 0; k < 16; ++k)
        m.push_back(uint8_t(k < int(std::strlen(name)) ? name[k] : 0));
    for (int n = 0; n < 128; ++n)
    {
        if (noChange)
            m.insert(m.end(), { 0x7F, 0x7F, 0x7F });
        else
            m.insert(m.end(), { uint8_t(std::clamp(n + shift, 0, 127)), 0x20, 0x00 });
    }
    m.push_back(0); // checksum (not checked)
    m.push_back(0xF7);
    return juce::MidiMessage(m.data(), int(m.size()));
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
    p->getStateGuard().enter(); // another thread holds the state
    renderBlock(*p, 480, message(juce::MidiMessage::programChange(1, 7)));
    renderBlock(*p, 480, message(bulkDump(2, "held", false, 1)));
    p->getStateGuard().exit();
    EXPECT_EQ(p->getState().bankIndex, 0u);
    EXPECT_EQ(p->getState().userTunings[2].semitones[60], 60);
    EXPECT_EQ(p->getUndoRing().position, 0u);

    renderBlock(*p, 480); // the deferred writes land at the next block
    EXPECT_EQ(p->getState().bankIndex, 7u);
    EXPECT_EQ(p->getState().userTunings[2].semitones[60], 61);
    EXPECT_EQ(p->getUndoRing().position, 2u);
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
