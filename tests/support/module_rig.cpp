/*
 * Implements the test rigs that drive one oscillator, effect or modulator block by block.
 * module_memory allocates 64-byte-aligned storage and work regions, each filled with the caller's
 * pattern and followed by a guard tail that can be checked later. voice_inputs produces each
 * block's input signal, triggers, gate and clock, and assembles the three context kinds. Each
 * rig's constructor reseeds the shared random source and then places its module in that memory.
 * Each run() calls begin_block, poisons scratch with NaN, fills the context, renders, and appends
 * the block's output to `recorded` when keep_recording is set.
 */
#include "support/module_rig.h"

#include "engine/dsp/shared_random.h"
#include "engine/dsp/lanes.h"
#include "engine/oscillators/physical/exciter_tables.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

namespace rig
{

namespace
{

// Used by both the aligned new in allocate and the aligned delete, which must agree.
constexpr std::align_val_t memory_alignment{64};
// Every rig constructor reseeds the shared random source with this value before creating its
// module.
constexpr uint64_t rig_seed = 0x2545F4914F6Cull; // modules drawing random values at construction repeat

uint8_t* allocate(size_t size, uint8_t pattern)
{
    // A request for 0 bytes still allocates one byte, so a valid pointer is returned; memset then
    // writes nothing.
    auto* p = static_cast<uint8_t*>(::operator new(size == 0 ? 1 : size, memory_alignment));
    std::memset(p, pattern, size);
    return p;
}

} // namespace

// Frees with the aligned form of operator delete, matching the aligned operator new in allocate.
void module_memory::aligned_delete::operator()(uint8_t* p) const
{
    ::operator delete(p, memory_alignment);
}

// Each region is allocated guard_size bytes beyond its usable size, so its guard starts at
// storage_size_ or work_size_.
module_memory::module_memory(size_t storage_size, size_t work_size, uint8_t pattern)
    : storage_(allocate(storage_size + guard_size, pattern)), work_(allocate(work_size + guard_size, pattern)),
      storage_size_(storage_size), work_size_(work_size), pattern_(pattern)
{
}

bool module_memory::guards_intact() const
{
    // Both guard tails are checked in one pass; the first byte that differs from the pattern gives
    // false.
    for (size_t i = 0; i < guard_size; ++i)
        if (storage_.get()[storage_size_ + i] != pattern_ || work_.get()[work_size_ + i] != pattern_)
            return false;
    return true;
}

bool module_memory::work_zero(size_t offset, size_t bytes) const
{
    // The loop never reads past work_size_, and the final test rejects any range that reaches
    // beyond it. For example, offset 10 and 8 bytes in a 16-byte region checks bytes 10..15 and
    // then returns false.
    for (size_t i = offset; i < offset + bytes && i < work_size_; ++i)
        if (work_.get()[i] != 0)
            return false;
    return offset + bytes <= work_size_;
}

bool module_memory::work_untouched(size_t offset, size_t bytes) const
{
    // Same bounds rule as work_zero, but each byte is compared with the fill pattern.
    for (size_t i = offset; i < offset + bytes && i < work_size_; ++i)
        if (work_.get()[i] != pattern_)
            return false;
    return offset + bytes <= work_size_;
}

// Both audio inputs point at the shared zero block. `work` must have at least four rows, because
// four row pointers are copied.
synth_dsp_osc_context_t voice_inputs::osc_context(float* out, float (*work)[SYNTH_DSP_BLOCK], float level) const
{
    synth_dsp_osc_context_t ctx = {};
    ctx.output = out;
    for (int w = 0; w < 4; ++w)
        ctx.work[w] = work[w];
    ctx.input_left = ctx.input_right = ctx.zero_block = synth_dsp_zero_block;
    ctx.params = params;
    ctx.module_number = 8;
    ctx.value_sources = value_sources;
    ctx.triggers = triggers;
    ctx.pitch_table = pitch_table;
    ctx.mod_slots = &slots;
    ctx.level = level;
    // A level of 0 or below counts as gate off.
    ctx.gate = level > 0.0f;
    return ctx;
}

synth_dsp_mod_context_t voice_inputs::mod_context(const float* left, const float* right, const float* main,
                                                  const float* aux)
{
    synth_dsp_mod_context_t ctx = {};
    ctx.params = params;
    ctx.module_number = 16;
    ctx.zero_block = synth_dsp_zero_block;
    ctx.input_left = left;
    ctx.input_right = right;
    ctx.main_bus = main;
    ctx.aux_bus = aux;
    ctx.value_sources = value_sources;
    ctx.triggers = triggers;
    ctx.gates = gates;
    ctx.pitch_table = pitch_table;
    ctx.mod_slots = &slots;
    return ctx;
}

synth_dsp_fx_context_t voice_inputs::fx_context(float* main, float* aux, float (*work)[SYNTH_DSP_BLOCK])
{
    synth_dsp_fx_context_t ctx = {};
    ctx.main_bus = main;
    ctx.aux_bus = aux;
    for (int w = 0; w < 4; ++w)
        ctx.work[w] = work[w];
    ctx.input_left = ctx.input_right = ctx.zero_block = synth_dsp_zero_block;
    ctx.params = params;
    ctx.module_number = 11;
    ctx.value_sources = value_sources;
    ctx.triggers = triggers;
    ctx.gates = gates;
    ctx.pitch_table = pitch_table;
    ctx.expression_levels = expression_levels;
    ctx.mod_slots = &slots;
    ctx.key_follow_reference = SYNTH_DSP_KEY_FOLLOW_REFERENCE;
    // The double tick count is truncated, then wrapped to 32 bits through uint64_t; 2.9 ticks
    // gives 2.
    ctx.clock_ticks = uint32_t(uint64_t(clock));
    return ctx;
}

// Every modulation slot starts free with value 0, and every pitch starts at 64. Value source 45
// starts at 1.0; all others start at 0.
voice_inputs::voice_inputs()
{
    for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
    {
        slots.values[j] = 0.0f;
        slots.targets[j] = nullptr;
        slots.saved[j] = 0;
        slots.modules[j] = SYNTH_DSP_MODULATION_FREE;
    }
    for (float& p : pitch_table)
        p = 64.0f;
    value_sources[45] = 1.0f;
}

void voice_inputs::modulate(int byte, int slot, float value)
{
    // The top bit marks the byte as a modulation reference and the low seven bits hold the slot.
    // For slot 3, the byte becomes 0x83 and values[3] holds the value.
    params[byte] = uint8_t(0x80 | (slot & 0x7F));
    slots.values[slot & 31] = value;
}

bool voice_inputs::begin_block(const script_t& s)
{
    // The hook runs before this block's inputs are generated, so any parameter change it makes
    // applies to this block.
    if (s.before_block)
        s.before_block(block_);

    // sample_ keeps counting across runs, so a sine stays phase-continuous. block_ restarts at 0
    // in each run, so an impulse recurs at the start of each run.
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n, ++sample_)
    {
        float x = 0.0f;
        switch (s.input)
        {
        case signal::silence:
            break;
        case signal::dc:
            x = s.amplitude;
            break;
        case signal::impulse:
            x = (block_ == 0 && n == 0) ? s.amplitude : 0.0f;
            break;
        case signal::sine:
            x = s.amplitude *
                float(std::sin(2.0 * std::numbers::pi * double(s.frequency) * double(sample_) / 48000.0));
            break;
        case signal::noise:
        case signal::hostile:
            // A 32-bit linear congruential step that wraps modulo 2^32. Its top 24 bits map to
            // -1..1; noise_ >> 8 equal to 8388608 gives 0.
            noise_ = noise_ * 1664525u + 1013904223u;
            x = s.amplitude * (float(noise_ >> 8) * (2.0f / 16777216.0f) - 1.0f);
            // Only every third sample is replaced, and only in blocks whose index modulo 16 is 5,
            // 9 or 13. For example, block 21 gets NaN at samples 0, 3, 6 and so on.
            if (s.input == signal::hostile && n % 3 == 0)
            {
                const int phase = block_ % 16;
                if (phase == 5)
                    x = std::numeric_limits<float>::quiet_NaN();
                else if (phase == 9)
                    x = x < 0.0f ? -1e30f : 1e30f;
                else if (phase == 13)
                    x = x < 0.0f ? -1e6f : 1e6f;
            }
            break;
        }
        input_left_[n] = x;
        input_right_[n] = x;
        // Keeps the raw value before the two input blocks are sanitised below.
        hostile_[n] = x;
    }
    // The processor hands the voices a clean audio input; only the buses an
    // effect processes see the hostile samples as they are.
    synth_dsp_sanitize_block(input_left_);
    synth_dsp_sanitize_block(input_right_);

    // Cleared every block, so a scripted trigger lasts one block; indices outside the source range
    // are ignored.
    std::memset(triggers, 0, sizeof triggers);
    for (const auto& [block, index] : s.triggers)
        if (block == block_ && index >= 0 && index < SYNTH_DSP_TRIGGER_SOURCES)
            triggers[index] = 1;

    // The clock advances before the context is built, so block 0 already sees one ticks_per_block.
    clock += s.ticks_per_block;
    // The gate is on over the half-open range gate_on to gate_off - 1 of run-local block indices.
    return block_ >= s.gate_on && block_ < s.gate_off;
}

// Scratch rows start each block as NaN, so a module that reads scratch before writing it produces
// non-finite output.
void voice_inputs::poison_work_blocks()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto& w : work_blocks_)
        for (float& x : w)
            x = nan;
}

// --- oscillators ---------------------------------------------------------------------------------

osc_rig::osc_rig(uint8_t kind, uint8_t pattern) : memory_(SYNTH_DSP_OSC_STORAGE_SIZE, SYNTH_DSP_OSC_WORK_SIZE, pattern)
{
    // Seeding comes before creation, so random draws made by the constructor repeat.
    synth_dsp_seed_shared_random(rig_seed);
    synth_dsp_exciter_samples_attach(); // as the processor does when it is built
    // params[0] carries the kind, as a slot's first byte does; the factory constructor leaves it
    // 0.
    params[0] = kind;
    osc_ = synth_dsp_osc_create(kind, memory_.storage(), memory_.work());
}

osc_rig::osc_rig(osc_factory_t create, uint8_t pattern)
    : memory_(SYNTH_DSP_OSC_STORAGE_SIZE, SYNTH_DSP_OSC_WORK_SIZE, pattern)
{
    synth_dsp_seed_shared_random(rig_seed);
    synth_dsp_exciter_samples_attach();
    osc_ = create(memory_.storage(), memory_.work());
}

osc_rig::~osc_rig()
{
    synth_dsp_osc_destroy(osc_);
}

void osc_rig::set_pitch(float note)
{
    // Pitch source 1 reads pitch_table[1], and semitone and fine at 64 add no offset.
    params[SYNTH_DSP_OSC_PITCH_SOURCE] = 1;
    params[SYNTH_DSP_OSC_SEMITONE] = 64;
    params[SYNTH_DSP_OSC_FINE] = 64;
    pitch_table[1] = note;
}

std::vector<float> osc_rig::run(int blocks, const script_t& s)
{
    std::vector<float> out;
    out.reserve(size_t(blocks) * SYNTH_DSP_BLOCK);
    alignas(16) float block[SYNTH_DSP_BLOCK];
    for (block_ = 0; block_ < blocks; ++block_)
    {
        const bool gate_on = begin_block(s);
        // Poisoning follows begin_block, and the output block is filled with NaN, so any sample
        // the module leaves unwritten shows up.
        poison_work_blocks();
        for (float& x : block)
            x = std::numeric_limits<float>::quiet_NaN(); // every sample must be written

        synth_dsp_osc_context_t ctx = osc_context(block, work_blocks_, gate_on ? level : 0.0f);
        ctx.input_left = input_left_;
        ctx.input_right = input_right_;
        ctx.module_number = module_number;
        ctx.bend = bend;
        // previous_gate_ persists across runs, so note-on fires only on a rising edge; with
        // gate_on = 2 it is set in block 2 alone.
        ctx.note_on = ctx.gate && !previous_gate_;
        previous_gate_ = ctx.gate;
        ctx.glide_active = glide_active;
        ctx.tuning_table = tuning_table;
        ctx.own_params = own_params;

        // With no module, the block is zeroed and owns_amplitude does not grow.
        if (osc_ != nullptr)
        {
            osc_->render(&ctx);
            owns_amplitude.push_back(osc_->ownsAmplitude());
        }
        else
        {
            std::memset(block, 0, sizeof block);
        }
        out.insert(out.end(), block, block + SYNTH_DSP_BLOCK);
    }
    if (keep_recording)
        recorded.insert(recorded.end(), out.begin(), out.end());
    return out;
}

// --- effects -------------------------------------------------------------------------------------

fx_rig::fx_rig(uint8_t kind, uint8_t pattern) : memory_(SYNTH_DSP_FX_STORAGE_SIZE, SYNTH_DSP_FX_WORK_SIZE, pattern)
{
    synth_dsp_seed_shared_random(rig_seed);
    params[0] = kind;
    fx_ = synth_dsp_fx_create(kind, memory_.storage(), memory_.work());
}

fx_rig::fx_rig(fx_factory_t create, uint8_t pattern)
    : memory_(SYNTH_DSP_FX_STORAGE_SIZE, SYNTH_DSP_FX_WORK_SIZE, pattern)
{
    synth_dsp_seed_shared_random(rig_seed);
    fx_ = create(memory_.storage(), memory_.work());
}

fx_rig::~fx_rig()
{
    synth_dsp_fx_destroy(fx_);
}

fx_rig::buses_t fx_rig::run(int blocks, const script_t& s)
{
    buses_t out;
    out.main.reserve(size_t(blocks) * SYNTH_DSP_BLOCK);
    out.aux.reserve(size_t(blocks) * SYNTH_DSP_BLOCK);
    alignas(16) float main[SYNTH_DSP_BLOCK];
    alignas(16) float aux[SYNTH_DSP_BLOCK];
    for (block_ = 0; block_ < blocks; ++block_)
    {
        const bool gate_on = begin_block(s);
        gates[1] = gate_on;
        poison_work_blocks();
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            // The buses receive the unsanitised signal. Work row 1 receives the mean of the
            // sanitised inputs, replacing its NaN poison.
            main[n] = feed_main ? hostile_[n] : 0.0f;
            aux[n] = feed_aux ? hostile_[n] : 0.0f;
            work_blocks_[1][n] = (input_left_[n] + input_right_[n]) * 0.5f;
        }

        synth_dsp_fx_context_t ctx = fx_context(main, aux, work_blocks_);
        ctx.input_left = input_left_;
        ctx.input_right = input_right_;
        ctx.module_number = module_number;
        ctx.tuning_table = tuning_table;

        // With no effect, the buses pass through exactly as fed.
        if (fx_ != nullptr)
            synth_dsp_fx_process(fx_, &ctx);
        out.main.insert(out.main.end(), main, main + SYNTH_DSP_BLOCK);
        out.aux.insert(out.aux.end(), aux, aux + SYNTH_DSP_BLOCK);
    }
    if (keep_recording)
    {
        recorded.main.insert(recorded.main.end(), out.main.begin(), out.main.end());
        recorded.aux.insert(recorded.aux.end(), out.aux.begin(), out.aux.end());
    }
    return out;
}

// --- modulators ----------------------------------------------------------------------------------

mod_rig::mod_rig(uint8_t kind, uint8_t pattern) : memory_(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, pattern)
{
    synth_dsp_seed_shared_random(rig_seed);
    params[0] = kind;
    mod_ = synth_dsp_mod_create(kind, memory_.storage(), memory_.work());
}

mod_rig::mod_rig(mod_factory_t create, uint8_t pattern)
    : memory_(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, pattern)
{
    synth_dsp_seed_shared_random(rig_seed);
    mod_ = create(memory_.storage(), memory_.work());
}

mod_rig::~mod_rig()
{
    synth_dsp_mod_destroy(mod_);
}

std::vector<float> mod_rig::run(int blocks, const script_t& s)
{
    std::vector<float> out;
    out.reserve(size_t(blocks));
    for (block_ = 0; block_ < blocks; ++block_)
    {
        const bool gate_on = begin_block(s);
        gates[1] = gate_on;
        // gates[1] always follows the script; gate_index adds one more gate source, but only when
        // it is in range.
        if (gate_index >= 0 && gate_index < SYNTH_DSP_GATE_SOURCES)
            gates[gate_index] = gate_on;
        // This snapshot lets the check after processing tell which triggers the module itself set.
        const std::vector<uint8_t> before(triggers, triggers + SYNTH_DSP_TRIGGER_SOURCES);

        synth_dsp_mod_context_t ctx = {};
        ctx.output = std::numeric_limits<float>::quiet_NaN(); // must be written
        ctx.params = params;
        // Slot 0 gives module number 16, and slot 15 gives 31.
        ctx.module_number = uint8_t(16 + slot);
        ctx.zero_block = synth_dsp_zero_block;
        ctx.input_left = input_left_;
        ctx.input_right = input_right_;
        // Here the buses alias the sanitised input blocks, not the raw ones.
        ctx.main_bus = input_left_;
        ctx.aux_bus = input_right_;
        ctx.value_sources = value_sources;
        ctx.triggers = triggers;
        ctx.gates = gates;
        ctx.pitch_table = pitch_table;
        ctx.mod_slots = &slots;
        ctx.clock_ticks = uint32_t(uint64_t(clock));

        float value = 0.0f;
        if (mod_ != nullptr)
        {
            mod_->process(&ctx);
            value = ctx.output;
        }
        // The output is stored where the voice would store it, so later blocks read it as a value
        // source.
        value_sources[SYNTH_DSP_MOD_OUTPUT_SOURCE + slot] = value;
        out.push_back(value);

        std::vector<uint8_t> set;
        // Lists indices that went from 0 to 1 during process; triggers already set by the script
        // are not counted.
        for (int t = 0; t < SYNTH_DSP_TRIGGER_SOURCES; ++t)
            if (triggers[t] && !before[size_t(t)])
                set.push_back(uint8_t(t));
        // fired grows only while keep_recording is true, so it stays aligned with `recorded`, one
        // entry per block.
        if (keep_recording)
            fired.push_back(std::move(set));
    }
    if (keep_recording)
        recorded.insert(recorded.end(), out.begin(), out.end());
    return out;
}

} // namespace rig
