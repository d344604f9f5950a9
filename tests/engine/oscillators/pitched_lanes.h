// The lane forms of the pitched single-waveform kinds against their render()
// voice by voice: every note of the range in groups of eight, the top ones
// pushed on by the semitone byte to the increment's clamp at 1, byte 4
// (waveform or width) walked through its values, and at set blocks, once the
// first glide has settled, the notes and byte 4 moved (a jump of the morph or width to glide through, a
// pitch step to ramp through), so that lanes of one group cross corners,
// edges and wraps at different samples.
#pragma once

#include "engine/oscillators/osc.h"

#include "support/lane_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace pitched_lanes
{

template <class Osc>
struct voice : lane_check::voice_object<Osc>
{
    rig::voice_inputs inputs;
    float later_note;
    uint8_t later_byte4;

    voice(uint8_t kind, float note, uint8_t semitone, uint8_t byte4, float later, uint8_t later4)
        : inputs(voice::kind_inputs(kind, note, byte4, 0)), later_note(later), later_byte4(later4)
    {
        inputs.params[SYNTH_DSP_OSC_SEMITONE] = semitone;
    }
    synth_dsp_osc_context_t context(int b, const uint32_t* noise)
    {
        if (b == 70)
            inputs.params[4] = later_byte4;
        if (b == 45)
            inputs.pitch_table[1] = later_note;
        return this->block_context(inputs, 1.0f, noise);
    }
};

// Every note 1..127 (eight a group; the last groups also at semitone bytes
// 100 and 127), byte 4 from `bytes` in turn, through every lane form of
// `kind` in groups of 8, 7, 5, 4, 3 and 1.
template <class Osc, size_t Bytes>
void expect_lanes_match(uint8_t kind, const uint8_t (&bytes)[Bytes])
{
    struct group
    {
        int first_note;
        uint8_t semitone;
    };
    std::vector<group> groups;
    for (int note = 1; note <= 127; note += 8)
        groups.push_back({note, 64});
    groups.push_back({104, 100});
    groups.push_back({120, 127});
    for (const group& g : groups)
    {
        SCOPED_TRACE(testing::Message() << "notes from " << g.first_note << ", semitone byte " << int(g.semitone));
        const auto make = [&](int v) {
            const int note = g.first_note + v > 127 ? 127 - v : g.first_note + v;
            const size_t k = size_t(note) % Bytes;
            // The later note a fifth down or an octave up, in turns.
            const float later = v % 2 == 0 ? float(note > 8 ? note - 7 : note + 12) : float(note < 116 ? note + 12 : 1);
            return std::make_unique<voice<Osc>>(kind, float(note), g.semitone, bytes[k], later, bytes[(k + 3) % Bytes]);
        };
        lane_check::expect_lanes_match(kind, lane_check::eight_lanes_of<Osc>(), {8, 7, 5, 4, 3, 1}, 100, make);
    }
}

} // namespace pitched_lanes
