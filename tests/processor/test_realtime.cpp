// The audio path under real-time rules: no allocation and no lock but the
// keyboard state's on the audio thread, and the message thread editing the
// state while the audio thread renders and receives program changes (run
// this one under ThreadSanitizer).
#include "processor_rig.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

using namespace prig;

// Under a sanitizer the allocator is the sanitizer's: no allocation trap, and
// the pause below runs from the sanitizer's allocation hook.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(ORVANE_SANITIZED)
#define ORVANE_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_UNDER_SANITIZER 1
#endif
#endif
#if !ORVANE_UNDER_SANITIZER
#define ORVANE_TRAP_MALLOC 1
#elif __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC installs no header for the hook its sanitizer runtimes export.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace
{
// A pause at the calling thread's next allocation, run once: a point inside a
// call that allocates (a restore's parse), reached without any timing.
thread_local void (*pauseAtAllocation)(void*) = nullptr;
thread_local void* pauseArgument = nullptr;
void runAllocationPause()
{
    if (auto pause = pauseAtAllocation)
    {
        pauseAtAllocation = nullptr;
        pause(pauseArgument);
    }
}
#if !ORVANE_TRAP_MALLOC
// The runtime installs no hook pair with a null half: the free hook does nothing.
[[maybe_unused]] const int pauseHookInstalled = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t) { runAllocationPause(); }, [](const volatile void*) {});
#endif
} // namespace

#if ORVANE_TRAP_MALLOC
// Every allocation and release, and every mutex taken, of the process goes
// through these; while a thread has its trap set, they are counted.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

namespace
{
thread_local bool trapping = false;
std::atomic<int> trapped { 0 };
std::atomic<int> locks { 0 };
void count()
{
    if (trapping)
        trapped.fetch_add(1);
}
void countLock()
{
    if (trapping)
        locks.fetch_add(1);
}

using MutexCall = int (*)(pthread_mutex_t*);
using RwlockCall = int (*)(pthread_rwlock_t*);

// The C library's own functions, found before the tests run (finding one can
// take a lock itself).
struct RealLocks
{
    MutexCall lock = nullptr, trylock = nullptr;
    RwlockCall rdlock = nullptr, wrlock = nullptr;
    RealLocks& resolved()
    {
        if (lock == nullptr)
        {
            lock = reinterpret_cast<MutexCall>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
            trylock = reinterpret_cast<MutexCall>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
            rdlock = reinterpret_cast<RwlockCall>(dlsym(RTLD_NEXT, "pthread_rwlock_rdlock"));
            wrlock = reinterpret_cast<RwlockCall>(dlsym(RTLD_NEXT, "pthread_rwlock_wrlock"));
        }
        return *this;
    }
} realLocks;
[[maybe_unused]] const bool realLocksFound = realLocks.resolved().lock != nullptr;
} // namespace

extern "C" void* malloc(size_t size)
{
    count();
    runAllocationPause();
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size)
{
    count();
    runAllocationPause();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size)
{
    count();
    runAllocationPause();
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
    runAllocationPause();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;
}
extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    count();
    runAllocationPause();
    return __libc_memalign(alignment, size);
}
extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    countLock();
    return realLocks.resolved().lock(m);
}
extern "C" int pthread_mutex_trylock(pthread_mutex_t* m)
{
    countLock();
    return realLocks.resolved().trylock(m);
}
extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    countLock();
    return realLocks.resolved().rdlock(l);
}
extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    countLock();
    return realLocks.resolved().wrlock(l);
}

namespace
{
// A host's audio thread: runs one job at a time for the test's thread, which
// is the message thread.
class AudioThread
{
public:
    AudioThread() : thread([this] { loop(); }) {}
    ~AudioThread()
    {
        run({});
        thread.join();
    }
    // Runs `job` on the audio thread and waits for it; an empty job ends the thread.
    void run(std::function<void()> job)
    {
        pending = std::move(job);
        state.store(1, std::memory_order_release);
        while (state.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }

private:
    void loop()
    {
        for (;;)
        {
            while (state.load(std::memory_order_acquire) != 1)
                std::this_thread::yield();
            const bool end = !pending;
            if (!end)
                pending();
            state.store(0, std::memory_order_release);
            if (end)
                return;
        }
    }
    std::function<void()> pending;
    std::atomic<int> state { 0 };
    std::thread thread;
};
} // namespace

TEST(Realtime, TheAudioThreadNeitherAllocatesNorLocks)
{
    // A host's audio thread (not the message thread) through notes, tuning
    // dumps and single-note tuning changes (system exclusive messages, longer
    // than the 8 bytes a MIDI message holds without the heap), program
    // changes, module kind changes and state restores made on the message
    // thread between blocks, and host automation set on the audio thread as
    // JUCE's VST3 wrapper sets it. Inside processBlock and setValue nothing is
    // allocated, and the one lock taken is the keyboard state's: once in a
    // block that brings a note message or finds a note the keyboard state took
    // since the last (its watch pending) as it merges the on-screen keyboard,
    // in no other block, and once more where the host's transport stops and
    // the keyboard is reset.
    const struct
    {
        double rate;
        int block;
    } cases[] = { { 44100.0, 512 }, { 48000.0, 480 }, { 96000.0, 64 } };
    const juce::MidiMessage dump = bulkDump(1, "Trap", false, 1);
    const uint8_t singleNote[] = { 0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x01, 0x02, 60, 61, 0x10, 0, 62, 63, 0, 0x20, 0xF7 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        auto p = makeProcessor();
        juce::MemoryBlock saved;
        p->getStateInformation(saved);
        TestPlayHead head;
        head.playing = true;
        p->setPlayHead(&head);
        p->prepareToPlay(c.rate, c.block);
        juce::AudioBuffer<float> buffer(2, c.block * 2);
        juce::MidiBuffer midi;
        midi.ensureSize(8192);
        AudioThread audio;
        // The trap itself works, on that thread.
        audio.run([] {
            trapped = 0;
            locks = 0;
            trapping = true;
            void* volatile probe = malloc(16);
            free(probe);
            pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
            pthread_mutex_lock(&m);
            pthread_mutex_unlock(&m);
            trapping = false;
        });
        ASSERT_EQ(trapped.exchange(0), 2);
        ASSERT_EQ(locks.exchange(0), 1);

        int allocations = 0, extraLocks = 0;
        for (int b = 0; b < 200; ++b)
        {
            // The message thread, between blocks: kind changes and restores.
            if (b % 37 == 20)
            {
                auto access = p->accessState();
                uint8_t* bytes = access->currentPatch.image.bytes;
                bytes[METAPATCH_FX_OFFSET] = uint8_t(1 + b % 35);  // effect slot 1
                bytes[METAPATCH_OSC_OFFSET] = uint8_t(1 + b % 59); // oscillator slot 1
            }
            if ((b == 60 || b == 130) && &c == cases) // restores parse for a while: at one rate
                p->setStateInformation(saved.getData(), int(saved.getSize()));
            // The host's buffer is filled before the call, as a host does.
            const int frames = (b % 3 == 0) ? c.block * 2 : c.block; // larger than prepared too
            midi.clear();
            if (b % 50 == 1)
                for (int n = 0; n < 16; ++n)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 40 + 2 * n, juce::uint8(100)), n * 7);
            if (b % 50 == 30)
                midi.addEvent(juce::MidiMessage::allNotesOff(1), frames - 1);
            if (b % 20 == 7)
                midi.addEvent(dump, 3);
            if (b % 20 == 13)
                midi.addEvent(singleNote, int(sizeof singleNote), 5);
            if (b % 60 == 45)
                midi.addEvent(juce::MidiMessage::programChange(1, b % 9), 5);
            if (b == 100)
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 126, 0), 5);
            const bool stopping = b == 170;
            if (stopping)
                head.playing = false;
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, frames);
            OPEAudioParameter* parameter = p->hostParameters[b % ORVANE_HOST_PARAMETER_COUNT];
            const float value = float((b * 37) % 128) / 127.0f;
            audio.run([&] {
                const bool notes = b % 50 == 1 || b % 50 == 30;
                const bool merging = notes || p->keyboardQueueWatch.pending.load();
                trapped = 0;
                locks = 0;
                trapping = b >= 10; // after warm-up
                parameter->setValue(value);
                p->processBlock(view, midi);
                trapping = false;
                if (b >= 10)
                {
                    allocations += trapped.load();
                    extraLocks += locks.load() - (merging ? 1 : 0) - (stopping ? 1 : 0);
                }
            });
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(extraLocks, 0);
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
    // A restore parses for tens of milliseconds before it takes the guard. A
    // MIDI program change or a host parameter value that arrives in that time
    // must survive it. The restoring thread stops at its first allocation (in
    // the parse: the restore has begun, the guard is free) until the write has
    // been made, so the write always lands there.
    enum Writer
    {
        midiProgramChange,
        hostParameter
    };
    struct Handshake
    {
        std::atomic<bool> parsing { false }, written { false };
    };
    for (const Writer writer : { midiProgramChange, hostParameter })
    {
        auto p = makeProcessor();
        p->prepareToPlay(48000.0, 16);
        juce::MemoryBlock saved;
        p->getStateInformation(saved); // bank index 0, the factory bank
        Handshake handshake;
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };

        std::thread audio([&] {
            juce::AudioBuffer<float> buffer(2, 16);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                midi.clear();
                const bool write = writer == midiProgramChange && handshake.parsing && !handshake.written;
                if (write)
                    midi.addEvent(juce::MidiMessage::programChange(1, 9), 0);
                buffer.clear();
                p->processBlock(buffer, midi);
                if (write)
                    handshake.written = true;
                blocks.fetch_add(1);
            }
        });
        std::thread host([&] {
            if (writer != hostParameter)
                return;
            while (!handshake.parsing)
                std::this_thread::yield();
            p->hostParameters[28]->setValue(0.5f); // "Volume"
            handshake.written = true;
        });

        pauseArgument = &handshake;
        pauseAtAllocation = [](void* argument) {
            auto& h = *static_cast<Handshake*>(argument);
            h.parsing = true;
            while (!h.written)
                std::this_thread::yield();
        };
        p->setStateInformation(saved.getData(), int(saved.getSize()));
        pauseAtAllocation = nullptr;
        const bool pausedInTheRestore = handshake.parsing.exchange(true);
        host.join();
        while (!handshake.written)
            std::this_thread::yield();
        // A program change queued on the audio thread is applied by its next
        // block that finds the guard free: two whole blocks after the restore.
        const int restoredAt = blocks.load();
        while (blocks.load() < restoredAt + 2)
            std::this_thread::yield();
        stop = true;
        audio.join();

        EXPECT_TRUE(pausedInTheRestore);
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
