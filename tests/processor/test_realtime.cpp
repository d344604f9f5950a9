// The audio path under real-time rules: no allocation in processBlock after
// warm-up, and the message thread editing the state while the audio thread
// renders and receives program changes (run this one under ThreadSanitizer).
#include "processor_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace prig;

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORVANE_TRAP_MALLOC 1
#endif

#if ORVANE_TRAP_MALLOC
// Every allocation and release of the process goes through these; while a
// thread has its trap set, they are counted.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace
{
thread_local bool trapping = false;
std::atomic<int> trapped { 0 };
void count()
{
    if (trapping)
        trapped.fetch_add(1);
}
} // namespace

extern "C" void* malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size)
{
    count();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size)
{
    count();
    return __libc_realloc(p, size);
}
extern "C" void free(void* p)
{
    if (p != nullptr)
        count();
    __libc_free(p);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
    count();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;
}
extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

TEST(Realtime, ProcessBlockDoesNotAllocate)
{
    const struct
    {
        double rate;
        int block;
    } cases[] = { { 44100.0, 512 }, { 48000.0, 480 }, { 96000.0, 64 } };
    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        TestPlayHead head;
        head.playing = true;
        p->setPlayHead(&head);
        p->prepareToPlay(c.rate, c.block);
        juce::AudioBuffer<float> buffer(2, c.block * 2);
        juce::MidiBuffer midi;
        midi.ensureSize(4096);
        // The trap itself works.
        trapping = true;
        void* volatile probe = malloc(16);
        free(probe);
        trapping = false;
        ASSERT_EQ(trapped.exchange(0), 2);

        int allocations = 0;
        for (int b = 0; b < 400; ++b)
        {
            // The host's buffer is filled before the call, as a host does.
            const int frames = (b % 3 == 0) ? c.block * 2 : c.block; // larger than prepared too
            midi.clear();
            if (b % 50 == 1)
                for (int n = 0; n < 16; ++n)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 40 + 2 * n, juce::uint8(100)), n * 7);
            if (b % 50 == 30)
                midi.addEvent(juce::MidiMessage::allNotesOff(1), frames - 1);
            if (b == 120)
                midi.addEvent(juce::MidiMessage::programChange(1, 4), 5);
            if (b == 200)
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 126, 0), 5);
            if (b == 250)
                head.playing = false;
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, frames);
            trapping = b >= 100; // after warm-up
            trapped = 0;
            p->processBlock(view, midi);
            trapping = false;
            allocations += trapped.load();
        }
        EXPECT_EQ(allocations, 0) << c.rate;
        p->setPlayHead(nullptr);
    }
}
#endif

TEST(Realtime, MessageThreadEditsWhileTheAudioThreadRenders)
{
    auto p = makeProcessor();
    p->prepareToPlay(44100.0, 256);
    std::atomic<bool> stop { false };

    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; !stop.load(); ++b)
        {
            midi.clear();
            if (b % 4 == 0)
                midi.addEvent(juce::MidiMessage::programChange(1, b % 20), 0);
            if (b % 8 == 1)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + b % 24, juce::uint8(90)), 10);
            if (b % 8 == 5)
                midi.addEvent(juce::MidiMessage::allNotesOff(1), 10);
            buffer.clear();
            p->processBlock(buffer, midi);
        }
    });

    // The message thread: patch selection, edits of the current patch and of
    // the globals, each under the guard, and reads of whole records.
    int torn = 0;
    for (int k = 0; k < 400; ++k)
    {
        p->selectPatch(uint64_t(k % 30));
        {
            OrvaneStateGuard::Scoped hold(p->getStateGuard());
            OrvaneStateBlock& s = p->getState();
            s.currentPatch.image.bytes[0] = uint8_t(k & 127);
            s.masterVolume = uint8_t(100 + k % 100);
            s.polyphonic = uint8_t(k & 1);
            // A record copied under the guard is whole: it is one bank entry.
            const uint64_t index = s.bankIndex;
            metapatch_record_t copy = s.currentPatch;
            copy.image.bytes[0] = s.bank[index].image.bytes[0];
            torn += std::memcmp(&copy, &s.bank[index], sizeof copy) != 0 ? 1 : 0;
        }
        p->getCurrentProgram();
        p->getProgramName(k % 200);
        std::this_thread::yield();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(p->getUndoRing().position, 0u);
}

TEST(Realtime, WritesArrivingDuringARestoreAreNotUndone)
{
    // A restore parses for tens of milliseconds. A MIDI program change or a
    // host parameter value that arrives after it began must survive it.
    enum Writer
    {
        midiProgramChange,
        hostParameter
    };
    for (const Writer writer : { midiProgramChange, hostParameter })
    {
        auto p = makeProcessor();
        p->prepareToPlay(48000.0, 16);
        juce::MemoryBlock saved;
        p->getStateInformation(saved); // bank index 0, the factory bank
        std::atomic<bool> restored { false };
        std::atomic<bool> written { false };
        std::atomic<bool> stop { false };

        std::thread audio([&] {
            juce::AudioBuffer<float> buffer(2, 16);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                midi.clear();
                if (writer == midiProgramChange && !written && p->getLastStateRestoreTime() != 0)
                {
                    midi.addEvent(juce::MidiMessage::programChange(1, 9), 0);
                    written = true;
                }
                buffer.clear();
                p->processBlock(buffer, midi);
            }
        });
        std::thread host([&] {
            if (writer != hostParameter)
                return;
            while (p->getLastStateRestoreTime() == 0)
                std::this_thread::yield();
            p->hostParameters[28]->setValue(0.5f); // "Volume"
            written = true;
        });
        p->setStateInformation(saved.getData(), int(saved.getSize()));
        restored = true;
        host.join();
        while (!written)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a few blocks after
        stop = true;
        audio.join();

        auto access = p->accessState();
        if (writer == midiProgramChange)
            EXPECT_EQ(access->bankIndex, 9u);
        else
            EXPECT_EQ(access->currentPatch.image.bytes[0], 63);
    }
}

TEST(Realtime, HostAutomationAndMidiProgramChangesTakeTurns)
{
    // A host automating from its own thread while MIDI program changes replace
    // the current patch on the audio thread (run this one under
    // ThreadSanitizer): every write is made under the guard or left for its
    // next holder, and what the host reads back is what the patch holds.
    auto p = makeProcessor();
    p->prepareToPlay(44100.0, 64);
    std::atomic<bool> stop { false };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        for (int b = 0; !stop.load(); ++b)
        {
            midi.clear();
            if (b % 3 == 0)
                midi.addEvent(juce::MidiMessage::programChange(1, b % 11), 0);
            buffer.clear();
            p->processBlock(buffer, midi);
        }
    });
    std::thread host([&] {
        for (int k = 0; !stop.load(); ++k)
        {
            p->hostParameters[k % 8]->setValue(float(k % 128) / 127.0f);
            p->hostParameters[(k + 3) % 8]->getValue();
            if (k % 64 == 0)
                p->hostParameters[2]->getText(0.5f, 16);
        }
    });
    for (int k = 0; k < 200; ++k)
    {
        p->getProgramName(k % 200);
        {
            auto access = p->accessState();
            access->currentPatch.image.bytes[0] = uint8_t(k & 127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    host.join();
    audio.join();
    prig::renderBlock(*p, 64); // lands any value still waiting
    for (int row = 0; row < 8; ++row)
    {
        const OPEAudioParameter& parameter = *p->hostParameters[row];
        const metapatch_param_coords_t c = parameter.getCoordinates();
        const uint8_t byte = p->accessState()->currentPatch.image.bytes[size_t(metapatch_section_offsets[c.section]) +
                                                                     c.slot * metapatch_families[c.section].bytes_per_slot + c.param];
        EXPECT_EQ(parameter.getValue(), parameter.normalise(byte)) << row;
    }
}
