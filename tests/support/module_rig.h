// Test rigs for oscillator, effect and modulator kinds.
//
// A rig owns the module's placement storage and its work memory, both filled
// with a byte pattern before the module is built (so a kind that forgets to
// clear what it reads shows up as non-finite or wrong output), builds the
// render context directly, drives the module block by block from a script
// (input signal, gate, triggers, clock) and records what comes out.
//
// Typical use:
//     rig::osc_rig r(34);                 // through the factory
//     r.set_pitch(69.0f);
//     auto out = r.run(100);
//     EXPECT_NEAR(rig::cents(rig::frequency_zero_crossings(out), 440.0), 0.0, 2.0);
#pragma once

#include "engine/dsp/synth_dsp.h"
#include "engine/effects/fx.h"
#include "engine/modulators/mod.h"
#include "engine/oscillators/osc.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace rig
{

// Blocks first .. first + count - 1 of a rendered output.
inline std::span<const float> blocks(const std::vector<float>& out, int first, int count)
{
    return std::span<const float>(out).subspan(size_t(first) * SYNTH_DSP_BLOCK, size_t(count) * SYNTH_DSP_BLOCK);
}

enum class signal
{
    silence,
    dc,      // constant `amplitude`
    impulse, // `amplitude` at the first sample of the run, then zeros
    sine,    // `amplitude` x sin at `frequency` Hz
    noise,   // uniform in -amplitude..amplitude, fixed seed
    hostile, // noise, with bursts of NaN, of +-1e30 and of +-1e6 samples every 16 blocks
};

// What the rig feeds the module, block by block.
struct script_t
{
    signal input = signal::silence;
    float amplitude = 1.0f;
    float frequency = 440.0f;
    int gate_on = 0;         // first block with the gate on
    int gate_off = INT_MAX;  // first block with the gate off again
    std::vector<std::pair<int, int>> triggers; // (block, trigger index) set during that block
    double ticks_per_block = 0.0;              // clock advance per block; 0.048 is 120 bpm
    std::function<void(int block)> before_block; // any other change, before each block
};

// Pattern written over storage and work memory before a module is built.
constexpr uint8_t default_pattern = 0xFF; // reads as NaN in every float

// Storage and work memory of one module, owned by the rig. Both are followed
// by a guard region holding the pattern, so a module that writes past its
// storage or its work memory is caught.
class module_memory
{
public:
    static constexpr size_t guard_size = 4096;

    module_memory(size_t storage_size, size_t work_size, uint8_t pattern);
    void* storage() { return storage_.get(); }
    uint8_t* work() { return work_.get(); }
    size_t work_size() const { return work_size_; }
    uint8_t pattern() const { return pattern_; }
    // True when every byte of the range is zero / still the pattern.
    bool work_zero(size_t offset, size_t bytes) const;
    bool work_untouched(size_t offset, size_t bytes) const;
    // True while both guard regions still hold the pattern.
    bool guards_intact() const;

private:
    struct aligned_delete
    {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, aligned_delete> storage_;
    std::unique_ptr<uint8_t, aligned_delete> work_;
    size_t storage_size_;
    size_t work_size_;
    uint8_t pattern_;
};

// Voice-side inputs every context reads, owned by the rig and free to change between runs.
struct voice_inputs
{
    voice_inputs();

    uint8_t params[SYNTH_DSP_SLOT_BYTES] = {};
    synth_dsp_modulation_slots_t slots;                  // all free, values 0
    float value_sources[SYNTH_DSP_VALUE_SOURCES] = {};
    uint8_t triggers[SYNTH_DSP_TRIGGER_SOURCES] = {};
    uint8_t gates[SYNTH_DSP_GATE_SOURCES] = {};
    float pitch_table[SYNTH_DSP_PITCH_SOURCES];          // all 64
    float expression_levels[SYNTH_DSP_EXPRESSION_LEVELS] = {0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    double clock = 0.0;                                  // ticks, advanced by the script
    bool keep_recording = true; // false: run() returns the samples but `recorded` does not grow

    // Makes parameter byte `byte` read modulation slot `slot`, holding `value`.
    void modulate(int byte, int slot, float value);

    // An oscillator's block context in module slot 8 on these bytes, sources,
    // triggers and pitches, writing `out` with `work` as its scratch blocks and
    // gated while `level` is above 0; inputs silent.
    synth_dsp_osc_context_t osc_context(float* out, float (*work)[SYNTH_DSP_BLOCK], float level) const;

    // An effect's block context in module slot 11 on these bytes, sources,
    // triggers, gates, pitches, expression levels and clock, processing the
    // buses `main` and `aux` with `work` as its scratch blocks; inputs silent.
    // Not const: the effect may set the gates.
    synth_dsp_fx_context_t fx_context(float* main, float* aux, float (*work)[SYNTH_DSP_BLOCK]);

    // A modulator's block context in module slot 16 on these bytes, sources,
    // triggers, gates and pitches, reading the audio input's channels `left`
    // and `right` and the buses `main` and `aux`. Not const: the modulator may
    // set the triggers and gates.
    synth_dsp_mod_context_t mod_context(const float* left, const float* right, const float* main, const float* aux);

protected:
    alignas(16) float input_left_[SYNTH_DSP_BLOCK] = {};
    alignas(16) float input_right_[SYNTH_DSP_BLOCK] = {};
    alignas(16) float hostile_[SYNTH_DSP_BLOCK] = {}; // the input signal before the audio input's sanitising
    alignas(16) float work_blocks_[4][SYNTH_DSP_BLOCK] = {};
    uint64_t sample_ = 0; // samples produced since the rig was built
    uint32_t noise_ = 0x12345678u;
    int block_ = 0;       // block index inside the current run

    // Prepares the inputs of one block: hook, input signal, gate, triggers, clock.
    // Returns whether the script's gate is on.
    bool begin_block(const script_t& s);
    void poison_work_blocks(); // scratch starts every block as NaN
};

using osc_factory_t = synth_dsp_osc* (*)(void* storage, void* work);
using fx_factory_t = synth_dsp_fx* (*)(void* storage, void* work);
using mod_factory_t = synth_dsp_mod* (*)(void* storage, void* work);

// Oscillator rig. The gate of the script sets the slot level (`level` while
// on, 0 while off); note-on follows the gate's rising edge.
class osc_rig : public voice_inputs
{
public:
    explicit osc_rig(uint8_t kind, uint8_t pattern = default_pattern); // through synth_dsp_osc_create
    explicit osc_rig(osc_factory_t create, uint8_t pattern = default_pattern); // e.g. synth_dsp_osc_place<T>
    ~osc_rig();
    osc_rig(const osc_rig&) = delete;
    osc_rig& operator=(const osc_rig&) = delete;

    synth_dsp_osc* module() const { return osc_; }
    module_memory& memory() { return memory_; }

    // Pitch bytes for a pitched kind: the controller source at `note`, no offset.
    void set_pitch(float note);

    // Renders `blocks` blocks; returns their samples (also appended to `recorded`).
    std::vector<float> run(int blocks, const script_t& s = {});

    float level = 1.0f;
    float bend = 0.0f;
    uint8_t glide_active = 0;
    uint8_t module_number = 8;
    const synth_dsp_tuning_table_t* tuning_table = nullptr;
    const uint8_t* own_params = nullptr; // a replicant's own bytes
    std::vector<float> recorded;
    std::vector<uint8_t> owns_amplitude; // ownsAmplitude() per rendered block

private:
    module_memory memory_;
    synth_dsp_osc* osc_ = nullptr;
    uint8_t previous_gate_ = 0;
};

// Effect rig. The input signal goes to the buses the rig feeds; both buses are recorded.
class fx_rig : public voice_inputs
{
public:
    explicit fx_rig(uint8_t kind, uint8_t pattern = default_pattern);
    explicit fx_rig(fx_factory_t create, uint8_t pattern = default_pattern);
    ~fx_rig();
    fx_rig(const fx_rig&) = delete;
    fx_rig& operator=(const fx_rig&) = delete;

    synth_dsp_fx* module() const { return fx_; }
    module_memory& memory() { return memory_; }

    struct buses_t
    {
        std::vector<float> main, aux;
    };
    buses_t run(int blocks, const script_t& s = {});

    bool feed_main = true; // the input signal goes into the Main bus
    bool feed_aux = false; // ... and/or the Aux bus (silence otherwise)
    uint8_t module_number = 11;
    const synth_dsp_tuning_table_t* tuning_table = nullptr;
    buses_t recorded;

private:
    module_memory memory_;
    synth_dsp_fx* fx_ = nullptr;
};

// Modulator rig. The script's gate drives gates[gate_index] and the
// "Controller" gate; the output is recorded once per block and stored as the
// slot's value source, as the voice does.
class mod_rig : public voice_inputs
{
public:
    explicit mod_rig(uint8_t kind, uint8_t pattern = default_pattern);
    explicit mod_rig(mod_factory_t create, uint8_t pattern = default_pattern);
    ~mod_rig();
    mod_rig(const mod_rig&) = delete;
    mod_rig& operator=(const mod_rig&) = delete;

    synth_dsp_mod* module() const { return mod_; }
    module_memory& memory() { return memory_; }

    std::vector<float> run(int blocks, const script_t& s = {});

    int slot = 0;       // 0..15: module number 16 + slot, value source 12 + slot
    int gate_index = 1; // the gate source the script drives
    std::vector<float> recorded;
    std::vector<std::vector<uint8_t>> fired; // triggers set by the module, per block

private:
    module_memory memory_;
    synth_dsp_mod* mod_ = nullptr;
};

// Processes `count` effect objects' blocks: in one call of the lane form
// `lanes`, or each object alone where it is null.
inline void process_fx(synth_dsp_fx_lanes_t lanes, synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx,
                       int count)
{
    if (lanes != nullptr)
        lanes(fx, ctx, count);
    else
        for (int l = 0; l < count; ++l)
            fx[l]->process(ctx[l]);
}

} // namespace rig
