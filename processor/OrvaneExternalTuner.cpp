/*
 * Wraps an MTS-ESP library loaded with dlopen, using whichever of its five entry points are
 * present. The constructor resolves every entry once and keeps the handle only if at least one is
 * found. Registration goes through a mutex and publishes an atomic flag, which the lock-free
 * retuning query reads. Each note's retuning compares the library's frequency with equal
 * temperament at A4 = 440 Hz. The destructor deregisters before it unloads.
 */
#include "processor/OrvaneExternalTuner.h"

#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace
{
// Longest scale name taken from the library; a longer one is cut.
constexpr size_t maxScaleNameBytes = 256;

template <typename Function>
Function lookUp(void* library, const char* name) noexcept
{
    // dlsym gives null for a missing symbol, so each entry pointer is either usable or null.
    return reinterpret_cast<Function>(dlsym(library, name));
}
}  // namespace

OrvaneMtsClient::OrvaneMtsClient(const char* libraryPath)
{
    if (libraryPath == nullptr)
        return;

    // RTLD_NOW resolves every symbol at load, so a library with unresolvable references fails here
    // and not on a later call.
    void* handle = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;

    const auto registerClient = lookUp<VoidFunction>(handle, "MTS_RegisterClient");
    const auto deregisterClient = lookUp<VoidFunction>(handle, "MTS_DeregisterClient");
    const auto hasMasterFunction = lookUp<BoolFunction>(handle, "MTS_HasMaster");
    const auto getTuningTable = lookUp<TableFunction>(handle, "MTS_GetTuningTable");
    const auto getScaleNameFunction = lookUp<NameFunction>(handle, "MTS_GetScaleName");

    // Every entry is optional; a library with none of them is of no use.
    if (registerClient == nullptr && deregisterClient == nullptr && hasMasterFunction == nullptr
        && getTuningTable == nullptr && getScaleNameFunction == nullptr)
    {
        dlclose(handle);
        return;
    }

    // Set once, before any other thread can see this object; never changed until the destructor.
    library = handle;
    libraryRegisterClient = registerClient;
    libraryDeregisterClient = deregisterClient;
    libraryHasMaster = hasMasterFunction;
    libraryGetTuningTable = getTuningTable;
    libraryGetScaleName = getScaleNameFunction;
}

OrvaneMtsClient::~OrvaneMtsClient()
{
    // Deregistration comes first so the library's deregister entry is still mapped when it is
    // called.
    MTS_DeregisterClient();
    if (library != nullptr)
        dlclose(library);
}

void OrvaneMtsClient::MTS_RegisterClient()
{
    const std::lock_guard<std::mutex> guard(registrationLock);
    if (registered.load(std::memory_order_relaxed))
        return;
    if (libraryRegisterClient != nullptr)
        libraryRegisterClient();
    registered.store(true, std::memory_order_release);
}

void OrvaneMtsClient::MTS_DeregisterClient()
{
    const std::lock_guard<std::mutex> guard(registrationLock);
    if (!registered.load(std::memory_order_relaxed))
        return;
    // A query that loads the flag after this store returns 0 and does not read the table while the
    // library deregisters.
    registered.store(false, std::memory_order_release);
    if (libraryDeregisterClient != nullptr)
        libraryDeregisterClient();
}

bool OrvaneMtsClient::hasMaster() const noexcept
{
    return libraryHasMaster != nullptr && libraryHasMaster();
}

std::string OrvaneMtsClient::getScaleName() const
{
    if (!hasMaster() || libraryGetScaleName == nullptr)
        return equalTemperamentName;
    const char* name = libraryGetScaleName();
    if (name == nullptr)
        return equalTemperamentName;
    // A name with no NUL in its first 256 bytes is cut at 256.
    return std::string(name, strnlen(name, maxScaleNameBytes));
}

double OrvaneMtsClient::retuningInSemitones(int8_t note) const noexcept
{
    // The table is indexed by note, so a negative note is rejected before the read.
    if (note < 0 || !registered.load(std::memory_order_acquire) || libraryGetTuningTable == nullptr)
        return 0.0;
    // Without a master the table is equal temperament anyway; a library
    // without the master query is taken at its table.
    if (libraryHasMaster != nullptr && !libraryHasMaster())
        return 0.0;
    const double* table = libraryGetTuningTable();
    if (table == nullptr)
        return 0.0;

    const double frequency = table[note];
    if (!std::isfinite(frequency) || !(frequency > 0.0))
        return 0.0;

    // For example, note 57 gives 440 · 2^(−12/12) = 220 Hz, and note 69 gives 440 Hz.
    const double equalTempered = 440.0 * std::exp2((note - 69) / 12.0);
    // A table value of 466.16 Hz for note 69 gives 12 · log2(466.16/440) ≈ 1.0 semitone.
    const double semitones = 12.0 * std::log2(frequency / equalTempered);
    return std::fmin(std::fmax(semitones, -maxRetuningSemitones), maxRetuningSemitones);
}

int32_t OrvaneMtsClient::retuningInCents(int8_t note) const noexcept
{
    // 0.0149 semitones becomes 1.49 and is truncated to 1 cent; −0.0149 becomes −1.
    return static_cast<int32_t>(static_cast<float>(retuningInSemitones(note)) * 100.0f);
}
