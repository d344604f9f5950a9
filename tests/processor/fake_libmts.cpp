// A stand-in for the MTS-ESP master library, built only for the tests.
//
// It exports the functions the client looks up, answering from state the tests set
// through the fake_mts_* controls, and counts registrations. Built once complete and
// once per FAKE_MTS_WITHOUT_* switch with that function left out.

#include <atomic>
#include <cmath>

namespace
{
// The table sits between two guard bands of frequencies no note has, so a read
// outside it shows up as a retuning.
double tableStorage[128 * 3];
double* const tuningTable = tableStorage + 128;
bool tableAvailable = true;
std::atomic<bool> masterConnected { true };
const char* scaleName = "Fake scale";
std::atomic<int> registrations { 0 };
std::atomic<int> deregistrations { 0 };
}  // namespace

#define FAKE_MTS_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_MTS_EXPORT void fake_mts_reset()
{
    for (double& frequency : tableStorage)
        frequency = 1000.0;
    for (int note = 0; note < 128; ++note)
        tuningTable[note] = 440.0 * std::exp2((note - 69) / 12.0);
    tableAvailable = true;
    masterConnected = true;
    scaleName = "Fake scale";
    registrations = 0;
    deregistrations = 0;
}

FAKE_MTS_EXPORT void fake_mts_set_frequency(int note, double frequency) { tuningTable[note] = frequency; }
FAKE_MTS_EXPORT void fake_mts_set_table_available(bool available) { tableAvailable = available; }
FAKE_MTS_EXPORT void fake_mts_set_master(bool connected) { masterConnected = connected; }
FAKE_MTS_EXPORT void fake_mts_set_scale_name(const char* name) { scaleName = name; }
FAKE_MTS_EXPORT int fake_mts_registrations() { return registrations; }
FAKE_MTS_EXPORT int fake_mts_deregistrations() { return deregistrations; }

#ifndef FAKE_MTS_WITHOUT_REGISTER
FAKE_MTS_EXPORT void MTS_RegisterClient() { ++registrations; }
#endif
#ifndef FAKE_MTS_WITHOUT_DEREGISTER
FAKE_MTS_EXPORT void MTS_DeregisterClient() { ++deregistrations; }
#endif
#ifndef FAKE_MTS_WITHOUT_HAS_MASTER
FAKE_MTS_EXPORT bool MTS_HasMaster() { return masterConnected; }
#endif
#ifndef FAKE_MTS_WITHOUT_TUNING_TABLE
FAKE_MTS_EXPORT const double* MTS_GetTuningTable() { return tableAvailable ? tuningTable : nullptr; }
#endif
#ifndef FAKE_MTS_WITHOUT_SCALE_NAME
FAKE_MTS_EXPORT const char* MTS_GetScaleName() { return scaleName; }
#endif

// Equal temperament from the moment the library is loaded.
namespace
{
struct Initialiser
{
    Initialiser() { fake_mts_reset(); }
} initialiser;
}  // namespace
