#pragma once

// External tuning through MTS-ESP.
//
// OrvaneExternalTuner is what the engine sees of an external tuning source: the
// retuning of one note in cents. OrvaneProcessor implements it on top of
// OrvaneMtsClient, the processor's own MTS-ESP client code.
//
// OrvaneMtsClient loads the MTS-ESP master library (libMTS) once, when it is
// constructed, and closes it when it is destroyed. Each of the library's entry
// points is optional and used only where it is present: registering and
// deregistering reach the library only when it has those entries (the client
// counts as registered either way); without the master query there is no
// master to report, and the retuning comes from the tuning table alone; without
// the tuning table there is no retuning; without the scale name the name is
// "12-TET". Whatever is missing - the library, the tuning table, a connected
// master, a usable value - reads as equal temperament with A4 = 440 Hz at note
// 69 and a retuning of 0.
//
// Threads. Construction, destruction, MTS_RegisterClient, MTS_DeregisterClient,
// hasMaster and getScaleName run on the message thread (or the host's state
// thread). retuningInSemitones and retuningInCents may run on the audio thread at
// the same time: they neither allocate, lock nor wait. The library's functions
// are looked up once in the constructor and never change afterwards; the library
// is closed only in the destructor, which the owner runs after its audio side
// has stopped calling. Registration is one atomic flag, so a query racing a
// deregistration reads either the master's retuning or 0, never freed memory.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class OrvaneExternalTuner
{
public:
    // The retuning of a MIDI note (0..127) in cents.
    virtual int32_t retuningInCents(int8_t note) = 0;
};

class OrvaneMtsClient
{
public:
    static constexpr const char* defaultLibraryPath = "/usr/local/lib/libMTS.so";
    static constexpr const char* equalTemperamentName = "12-TET";

    // A retuning further than this from equal temperament (in semitones) is held at
    // this bound; it keeps cents well inside a signed 16-bit value.
    static constexpr double maxRetuningSemitones = 256.0;

    explicit OrvaneMtsClient(const char* libraryPath = defaultLibraryPath);
    ~OrvaneMtsClient();

    OrvaneMtsClient(const OrvaneMtsClient&) = delete;
    OrvaneMtsClient& operator=(const OrvaneMtsClient&) = delete;

    // True when the library was found (with any of the functions the client uses).
    bool isLibraryLoaded() const noexcept { return library != nullptr; }

    // Registers this client with the library. Registering while registered keeps
    // the one registration.
    void MTS_RegisterClient();

    // Ends the registration, if there is one.
    void MTS_DeregisterClient();

    bool isRegistered() const noexcept { return registered.load(std::memory_order_acquire); }

    // Whether a master is connected to the library (false without the library).
    bool hasMaster() const noexcept;

    // The master's scale name; "12-TET" without a master.
    std::string getScaleName() const;

    // The master's deviation of a note (0..127) from equal temperament, in semitones:
    // 0 when not registered, without a master, for a note out of range, or when the
    // master's frequency for the note is not a finite positive number. Audio-thread safe.
    double retuningInSemitones(int8_t note) const noexcept;

    // retuningInSemitones in cents: converted to float, times 100, truncated toward zero.
    int32_t retuningInCents(int8_t note) const noexcept;

private:
    using VoidFunction = void (*)();
    using BoolFunction = bool (*)();
    using TableFunction = const double* (*)();
    using NameFunction = const char* (*)();

    void* library = nullptr;
    VoidFunction libraryRegisterClient = nullptr;
    VoidFunction libraryDeregisterClient = nullptr;
    BoolFunction libraryHasMaster = nullptr;
    TableFunction libraryGetTuningTable = nullptr;
    NameFunction libraryGetScaleName = nullptr;

    std::atomic<bool> registered { false };
    std::mutex registrationLock;  // orders registering and deregistering; never taken by a query
};
