// Every Quorin kind built here plays the note it is given, stays within full
// scale and leaves the slot level to the voice.
#include "quorin_rig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct pitched_t
{
    uint8_t kind;
    const char* id;
    std::initializer_list<std::pair<int, int>> bytes; // over the defaults, where they hide the pitch
    double cents; // tolerance: the estimator's own error grows to about 2.5 cents at note 93
};

const pitched_t kinds[] = {
    {39, "sub", {{5, 64}}, 3}, // byte 5 = 0 adds a sub two octaves down
    {40, "csaw", {}, 3},
    {41, "morph", {}, 3},
    {42, "sawsqr", {}, 3},
    {44, "sync", {}, 3},
    {49, "vosm", {}, 3},
    {50, "vowl", {{4, 0}}, 3},
    {51, "vfof", {}, 3},
    {52, "harm", {{4, 0}}, 3},
    {53, "fm", {}, 3},
    {55, "zpdf", {{4, 0}}, 3},
    {56, "wtbl", {}, 3},
    {57, "wmap", {}, 3},
    {58, "wlin", {{4, 84}}, 3},
    {59, "wtx4", {}, 4}, // the voices' detune beats
};

TEST(QuorinKinds, PlayTheirNote)
{
    for (const pitched_t& k : kinds)
        for (float note : {45.0f, 69.0f, 93.0f})
        {
            SCOPED_TRACE(std::string(k.id) + " at note " + std::to_string(note));
            quorin_test::fixture f(k.kind, note, k.bytes);
            const std::vector<float> x = f.settled();
            const double hz = rig::frequency_autocorrelation(x, 50, 2500);
            EXPECT_NEAR(rig::cents(hz, rig::note_hz(note)), 0.0, k.cents);
            EXPECT_LE(rig::peak(x), 32768.0f / 32767.0f);
            EXPECT_GT(rig::rms(x), 0.05f);
            EXPECT_FALSE(f.r.module()->ownsAmplitude());
        }
}

} // namespace
