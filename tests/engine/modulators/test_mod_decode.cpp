// The LFOs, envelopes, the hexadecimal sequencer and the xform, curve, smooth,
// accumulate, spring-damper, compare and morph modulators, the logistic and tent maps and
// the gate and trigger delays and the delay modulator keep their decoded bytes between blocks: a modulator that
// decodes again on every block must give the same outputs, triggers and gates,
// to the bit, while its bytes change, read modulation slots whose values move,
// and its gate and triggers come and go.
#include "engine/dsp/shared_random.h"
#include "engine/modulators/chaos.h"
#include "engine/modulators/constrain.h"
#include "engine/modulators/envelope.h"
#include "engine/modulators/lfo.h"
#include "engine/modulators/logic.h"
#include "engine/modulators/physics.h"
#include "engine/modulators/react.h"
#include "engine/modulators/sequencer.h"
#include "engine/modulators/shape.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace
{

// Resets the cache key to SYNTH_DSP_MOD_NO_KEY so the next process call decodes the bytes again.
template <typename T>
void forget_decoded(synth_dsp_mod* m)
{
    static_cast<T*>(m)->decoded_key = SYNTH_DSP_MOD_NO_KEY;
}

// For kinds cached by a decoded_byte field, 0xFFFF is the value these helpers use to mark nothing
// decoded.
template <typename T>
void forget_decoded_byte(synth_dsp_mod* m)
{
    static_cast<T*>(m)->decoded_byte = 0xFFFF;
}

// The delay kinds keep their cache inside their delay member.
template <typename T>
void forget_delay(synth_dsp_mod* m)
{
    static_cast<T*>(m)->delay.decoded_byte = 0xFFFF;
}

// The hexadecimal sequencer caches its pattern under decoded_low_key, which is the key reset here.
void forget_hex_pattern(synth_dsp_mod* m)
{
    static_cast<synth_dsp_mod_hexadecimal_sequencer*>(m)->decoded_low_key = SYNTH_DSP_MOD_NO_KEY;
}

// Pairs a modulator kind with the helper that clears that kind's decode cache.
struct decode_case_t
{
    uint8_t kind;
    void (*forget)(synth_dsp_mod*);
};

class ModDecodeCache : public ::testing::TestWithParam<decode_case_t>
{
};

TEST_P(ModDecodeCache, KeptDecodeGivesWhatDecodingEveryBlockGives)
{
    const decode_case_t c = GetParam();
    // Two instances in separate memory: kept decodes only when its cache says so, while fresh has
    // its cache cleared before every block.
    rig::module_memory kept_memory(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, 0);
    rig::module_memory fresh_memory(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, 0);
    // Each create is preceded by the same seed, so any random state drawn at creation matches
    // between the two.
    synth_dsp_seed_shared_random(7);
    synth_dsp_mod* kept = synth_dsp_mod_create(c.kind, kept_memory.storage(), kept_memory.work());
    synth_dsp_seed_shared_random(7);
    synth_dsp_mod* fresh = synth_dsp_mod_create(c.kind, fresh_memory.storage(), fresh_memory.work());
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(fresh, nullptr);

    rig::voice_inputs kept_in, fresh_in;
    const float* zero = synth_dsp_zero_block;
    uint32_t noise = 0x2468ACE1u;
    // A linear congruential generator with a fixed seed, so every run replays the same byte, gate
    // and trigger sequence. It returns the upper 24 bits.
    const auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return noise >> 8;
    };
    // Byte 0 holds the kind, and the loop only ever changes bytes 1..11.
    uint8_t bytes[SYNTH_DSP_SLOT_BYTES] = {c.kind, 20, 0, 64, 64, 64, 64, 0, 0, 0, 0, 0};
    float slot_value = 40.0f;
    bool gate = false;
    for (int block = 0; block < 60000; ++block)
    {
        // Every few blocks one of bytes 1..11 takes a new value: a plain value,
        // often a small one (a gate or trigger source the block drives, a
        // switch), sometimes a modulation slot (whose value moves every block).
        if (block % 29 == 0)
        {
            const int byte = 1 + int(next() % 11);
            const uint32_t r = next();
            // Traced: when r % 5 == 0 the byte becomes 0x80 | (r % 3), for example r = 10 gives
            // 0x81, a modulation slot. When r % 5 is 1 or 2 it is r % 26, for example r = 7 gives
            // 7. Otherwise it is r % 128.
            bytes[byte] = r % 5 == 0 ? uint8_t(0x80 | (r % 3)) : uint8_t(r % 5 < 3 ? r % 26 : r % 128);
        }
        if (block % 17 == 0)
            gate = next() % 3 != 0;
        const bool fire = next() % 13 == 0;
        // slot_value runs 0.0..127.9 in steps of 0.1. Slot 1 gets 127 minus it, so slots move in
        // opposite directions.
        slot_value = float(next() % 1280) * 0.1f;

        for (rig::voice_inputs* in : {&kept_in, &fresh_in})
        {
            std::memcpy(in->params, bytes, sizeof bytes);
            for (int s = 0; s < 3; ++s)
                in->slots.values[s] = s == 1 ? 127.0f - slot_value : slot_value;
            for (int s = 0; s < SYNTH_DSP_VALUE_SOURCES; ++s)
                in->value_sources[s] = float((block * (s + 3)) % 37) / 18.0f - 1.0f;
            // Triggers are cleared each block so both instances start the block from identical
            // arrays before their outputs are compared.
            std::memset(in->triggers, 0, sizeof in->triggers);
            for (int g = 0; g < SYNTH_DSP_GATE_SOURCES; ++g)
                in->gates[g] = gate ? 1 : 0;
            // Only trigger entries 1 up to SYNTH_DSP_TRIGGER_OUTPUT_BASE are driven. The entries
            // from that base up stay zero before process runs.
            for (int t = 1; t < SYNTH_DSP_TRIGGER_OUTPUT_BASE; ++t)
                in->triggers[t] = fire ? 1 : 0;
            in->clock += 1.92;
        }
        synth_dsp_mod_context_t kc = kept_in.mod_context(zero, zero, zero, zero);
        synth_dsp_mod_context_t fc = fresh_in.mod_context(zero, zero, zero, zero);
        // With 1.92 added per block, truncating to whole ticks makes the tick count advance by 1
        // on some blocks and by 2 on others.
        kc.clock_ticks = fc.clock_ticks = uint32_t(kept_in.clock);

        // Reseeding before each process gives both instances the same shared random draws in this
        // block.
        synth_dsp_seed_shared_random(uint32_t(block) + 1);
        kept->process(&kc);
        // Only fresh loses its cache, so any difference in output, triggers or gates comes from
        // relying on the kept decode.
        c.forget(fresh);
        synth_dsp_seed_shared_random(uint32_t(block) + 1);
        fresh->process(&fc);

        // Comparing bit patterns makes +0.0 and -0.0 differ and lets two identical NaNs match, a
        // stricter test than float equality.
        ASSERT_EQ(std::bit_cast<uint32_t>(kc.output), std::bit_cast<uint32_t>(fc.output))
            << "block " << block << ": " << kc.output << " against " << fc.output;
        ASSERT_EQ(0, std::memcmp(kept_in.triggers, fresh_in.triggers, sizeof kept_in.triggers)) << "block " << block;
        ASSERT_EQ(0, std::memcmp(kept_in.gates, fresh_in.gates, sizeof kept_in.gates)) << "block " << block;
    }
    synth_dsp_mod_destroy(kept);
    synth_dsp_mod_destroy(fresh);
}

// Each listed kind runs as its own test, named kind_ followed by its number.
INSTANTIATE_TEST_SUITE_P(Kinds, ModDecodeCache,
                         ::testing::Values(decode_case_t{1, forget_decoded<synth_dsp_mod_lfo_simple>},
                                           decode_case_t{2, forget_decoded<synth_dsp_mod_lfo>},
                                           decode_case_t{3, forget_decoded<synth_dsp_mod_slow_lfo>},
                                           decode_case_t{4, forget_decoded<synth_dsp_mod_lfo_sync>},
                                           decode_case_t{5, forget_decoded<synth_dsp_mod_env_simple>},
                                           decode_case_t{6, forget_decoded<synth_dsp_mod_env>},
                                           decode_case_t{7, forget_decoded<synth_dsp_mod_slow_env>},
                                           decode_case_t{10, forget_hex_pattern},
                                           decode_case_t{14, forget_decoded<synth_dsp_mod_xform>},
                                           decode_case_t{15, forget_decoded<synth_dsp_mod_curve>},
                                           decode_case_t{18, forget_decoded<synth_dsp_mod_smooth>},
                                           decode_case_t{19, forget_decoded<synth_dsp_mod_accumulate>},
                                           decode_case_t{23, forget_decoded<synth_dsp_mod_spring_damper>},
                                           decode_case_t{24, forget_decoded_byte<synth_dsp_mod_logistic_map>},
                                           decode_case_t{25, forget_decoded_byte<synth_dsp_mod_tent_map>},
                                           decode_case_t{32, forget_delay<synth_dsp_mod_gate_delay>},
                                           decode_case_t{33, forget_delay<synth_dsp_mod_trigger_delay>},
                                           decode_case_t{37, forget_decoded_byte<synth_dsp_mod_delay>},
                                           decode_case_t{41, forget_decoded<synth_dsp_mod_compare>},
                                           decode_case_t{46, forget_decoded<synth_dsp_mod_morph>}),
                         [](const ::testing::TestParamInfo<decode_case_t>& info) {
                             return "kind_" + std::to_string(info.param.kind);
                         });

} // namespace
