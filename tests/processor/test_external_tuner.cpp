// The MTS-ESP client code, run against the fake master libraries the build makes.

#include "processor/OrvaneExternalTuner.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>

// Counts the allocations of the thread that asks for it.
namespace
{
thread_local bool countAllocations = false;
thread_local int allocationCount = 0;
}  // namespace

void* operator new(std::size_t size)
{
    if (countAllocations)
        ++allocationCount;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace
{
// The fake library's controls, reached through a handle of our own: dlopen of the
// same path gives the instance the client loaded.
struct FakeMaster
{
    explicit FakeMaster(const char* path)
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        reset = reinterpret_cast<void (*)()>(dlsym(handle, "fake_mts_reset"));
        setFrequency = reinterpret_cast<void (*)(int, double)>(dlsym(handle, "fake_mts_set_frequency"));
        setTableAvailable = reinterpret_cast<void (*)(bool)>(dlsym(handle, "fake_mts_set_table_available"));
        setMaster = reinterpret_cast<void (*)(bool)>(dlsym(handle, "fake_mts_set_master"));
        setScaleName = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "fake_mts_set_scale_name"));
        registrations = reinterpret_cast<int (*)()>(dlsym(handle, "fake_mts_registrations"));
        deregistrations = reinterpret_cast<int (*)()>(dlsym(handle, "fake_mts_deregistrations"));
        reset();
    }
    ~FakeMaster()
    {
        if (handle != nullptr)
        {
            reset();
            dlclose(handle);
        }
    }

    // Sets note's frequency to its equal-tempered one moved by the given semitones.
    void retune(int note, double semitones)
    {
        setFrequency(note, 440.0 * std::exp2((note - 69 + semitones) / 12.0));
    }

    void* handle = nullptr;
    void (*reset)() = nullptr;
    void (*setFrequency)(int, double) = nullptr;
    void (*setTableAvailable)(bool) = nullptr;
    void (*setMaster)(bool) = nullptr;
    void (*setScaleName)(const char*) = nullptr;
    int (*registrations)() = nullptr;
    int (*deregistrations)() = nullptr;
};

void expectNoMaster(OrvaneMtsClient& client)
{
    EXPECT_FALSE(client.hasMaster());
    EXPECT_EQ(client.getScaleName(), "12-TET");
    for (int note : { 0, 60, 69, 127 })
        EXPECT_EQ(client.retuningInCents(static_cast<int8_t>(note)), 0) << "note " << note;
}
}  // namespace

TEST(MtsClient, MissingLibraryMeansNoMaster)
{
    // Paths that give no usable library: none at all, and not a shared object.
    const char* const paths[] = { nullptr, "/nonexistent/libMTS.so", __FILE__ };
    for (const char* path : paths)
    {
        SCOPED_TRACE(path == nullptr ? "(null)" : path);
        OrvaneMtsClient client(path);
        EXPECT_FALSE(client.isLibraryLoaded());
        expectNoMaster(client);
        client.MTS_RegisterClient();
        EXPECT_TRUE(client.isRegistered());
        expectNoMaster(client);
        client.MTS_DeregisterClient();
        EXPECT_FALSE(client.isRegistered());
    }
}

TEST(MtsClient, EveryEntryPointIsOptional)
{
    // A library without one entry point: the client uses the others.
    const struct
    {
        const char* path;
        int registrations, deregistrations; // calls that reach the library for one register and deregister
        bool master;                        // a connected master is reported
        int32_t cents;                      // the retuning of note 60 while registered
        const char* scale;
    } cases[] = {
        { ORVANE_FAKE_LIBMTS, 1, 1, true, 50, "Fake scale" },
        { ORVANE_FAKE_LIBMTS_WITHOUT_REGISTER, 0, 1, true, 50, "Fake scale" },
        { ORVANE_FAKE_LIBMTS_WITHOUT_DEREGISTER, 1, 0, true, 50, "Fake scale" },
        { ORVANE_FAKE_LIBMTS_WITHOUT_HAS_MASTER, 1, 1, false, 50, "12-TET" },
        { ORVANE_FAKE_LIBMTS_WITHOUT_TUNING_TABLE, 1, 1, true, 0, "Fake scale" },
        { ORVANE_FAKE_LIBMTS_WITHOUT_SCALE_NAME, 1, 1, true, 50, "12-TET" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        FakeMaster fake(c.path);
        ASSERT_NE(fake.handle, nullptr) << dlerror();
        fake.retune(60, 0.5);
        {
            OrvaneMtsClient client(c.path);
            EXPECT_TRUE(client.isLibraryLoaded());
            EXPECT_EQ(client.retuningInCents(60), 0); // not registered yet
            client.MTS_RegisterClient();
            EXPECT_TRUE(client.isRegistered());
            EXPECT_EQ(client.hasMaster(), c.master);
            EXPECT_EQ(client.getScaleName(), c.scale);
            EXPECT_EQ(client.retuningInCents(60), c.cents);
            EXPECT_EQ(client.retuningInCents(61), 0);
            client.MTS_DeregisterClient();
            EXPECT_FALSE(client.isRegistered());
            EXPECT_EQ(client.retuningInCents(60), 0);
        }
        EXPECT_EQ(fake.registrations(), c.registrations);
        EXPECT_EQ(fake.deregistrations(), c.deregistrations);
    }
}

TEST(MtsClient, ReadsTheMastersRetuningWhileRegistered)
{
    OrvaneMtsClient client(ORVANE_FAKE_LIBMTS);
    FakeMaster fake(ORVANE_FAKE_LIBMTS);
    ASSERT_TRUE(client.isLibraryLoaded());

    struct Case
    {
        int note;
        double semitones;
        int32_t cents;
    };
    const Case cases[] = {
        { 60, 0.5, 50 },      // a quarter tone up
        { 61, 0.126, 12 },    // truncated toward zero
        { 62, -0.126, -12 },  // also toward zero when negative
        { 63, -1.5, -150 },
        { 0, 2.0, 200 },
        { 127, -12.0, -1200 },
        { 69, 0.0, 0 },
    };
    for (const Case& c : cases)
        fake.retune(c.note, c.semitones);
    fake.setScaleName("Werckmeister III");

    // Not registered yet: no retuning, though the master is there.
    EXPECT_TRUE(client.hasMaster());
    EXPECT_EQ(client.getScaleName(), "Werckmeister III");
    EXPECT_EQ(client.retuningInCents(60), 0);

    client.MTS_RegisterClient();
    for (const Case& c : cases)
    {
        EXPECT_EQ(client.retuningInCents(static_cast<int8_t>(c.note)), c.cents) << "note " << c.note;
        EXPECT_NEAR(client.retuningInSemitones(static_cast<int8_t>(c.note)), c.semitones, 1e-9);
    }

    client.MTS_DeregisterClient();
    EXPECT_EQ(client.retuningInCents(60), 0);
}

TEST(MtsClient, IgnoresUnusableValuesFromTheMaster)
{
    OrvaneMtsClient client(ORVANE_FAKE_LIBMTS);
    FakeMaster fake(ORVANE_FAKE_LIBMTS);
    client.MTS_RegisterClient();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double bad[] = { nan, -nan, inf, -inf, 0.0, -0.0, -261.6, -std::numeric_limits<double>::min() };
    for (double frequency : bad)
    {
        fake.setFrequency(60, frequency);
        EXPECT_EQ(client.retuningInSemitones(60), 0.0) << frequency;
        EXPECT_EQ(client.retuningInCents(60), 0) << frequency;
    }

    // Finite but absurd frequencies are held at the furthest retuning, whose cents
    // still fit a signed 16-bit value.
    fake.setFrequency(60, 1e300);
    EXPECT_EQ(client.retuningInCents(60), 25600);
    fake.setFrequency(60, std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(client.retuningInCents(60), -25600);

    // Notes outside 0..127 are never looked up.
    fake.retune(0, 1.0);
    for (int note : { -1, -128 })
        EXPECT_EQ(client.retuningInCents(static_cast<int8_t>(note)), 0) << note;

    // No table, no master, no name.
    fake.retune(60, 0.5);
    ASSERT_EQ(client.retuningInCents(60), 50);
    fake.setTableAvailable(false);
    EXPECT_EQ(client.retuningInCents(60), 0);
    fake.setTableAvailable(true);
    fake.setScaleName(nullptr);
    EXPECT_EQ(client.getScaleName(), "12-TET");
    fake.setScaleName("Fake scale");
    fake.setMaster(false);
    expectNoMaster(client);
}

TEST(MtsClient, RegistrationsReachTheLibraryOnceEach)
{
    FakeMaster fake(ORVANE_FAKE_LIBMTS);
    {
        OrvaneMtsClient client(ORVANE_FAKE_LIBMTS);
        client.MTS_RegisterClient();
        client.MTS_RegisterClient();  // still one registration
        EXPECT_EQ(fake.registrations(), 1);
        EXPECT_EQ(fake.deregistrations(), 0);

        client.MTS_DeregisterClient();
        client.MTS_DeregisterClient();  // nothing left to end
        EXPECT_EQ(fake.deregistrations(), 1);

        client.MTS_RegisterClient();
        EXPECT_EQ(fake.registrations(), 2);
    }
    // Destroyed while registered: the registration ends with it.
    EXPECT_EQ(fake.deregistrations(), 2);

    {
        OrvaneMtsClient client(ORVANE_FAKE_LIBMTS);
    }
    EXPECT_EQ(fake.registrations(), 2);
    EXPECT_EQ(fake.deregistrations(), 2);
}

TEST(MtsClient, QueryDoesNotAllocate)
{
    OrvaneMtsClient client(ORVANE_FAKE_LIBMTS);
    FakeMaster fake(ORVANE_FAKE_LIBMTS);
    fake.retune(60, 0.5);
    client.MTS_RegisterClient();

    countAllocations = true;
    allocationCount = 0;
    int32_t sum = 0;
    for (int note = 0; note < 128; ++note)
        sum += client.retuningInCents(static_cast<int8_t>(note));
    countAllocations = false;
    EXPECT_EQ(allocationCount, 0);
    EXPECT_EQ(sum, 50);
}

// The message thread registers and deregisters while the audio thread queries:
// every answer is either the master's retuning or none, and the library sees
// balanced registrations.
TEST(MtsClient, QueriesRaceRegistrationSafely)
{
    FakeMaster fake(ORVANE_FAKE_LIBMTS);
    fake.retune(60, 0.5);
    constexpr int toggles = 2000;
    {
        OrvaneMtsClient client(ORVANE_FAKE_LIBMTS);
        std::atomic<bool> stop { false };
        std::atomic<int> wrongAnswers { 0 };

        std::thread audio([&] {
            while (!stop.load(std::memory_order_relaxed))
            {
                const int32_t cents = client.retuningInCents(60);
                if (cents != 0 && cents != 50)
                    wrongAnswers.fetch_add(1, std::memory_order_relaxed);
            }
        });

        for (int i = 0; i < toggles; ++i)
        {
            client.MTS_RegisterClient();
            EXPECT_EQ(client.getScaleName(), "Fake scale");
            client.MTS_DeregisterClient();
        }
        client.MTS_RegisterClient();
        stop = true;
        audio.join();

        EXPECT_EQ(wrongAnswers.load(), 0);
        EXPECT_EQ(client.retuningInCents(60), 50);
    }
    EXPECT_EQ(fake.registrations(), toggles + 1);
    EXPECT_EQ(fake.deregistrations(), toggles + 1);
}
