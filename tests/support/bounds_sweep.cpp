/*
 * Sweeps one module kind through many parameter settings and input signals, and checks every
 * rendered block for non-finite values, subnormals and peaks above the row's bound. `settings`
 * builds the list of byte settings and `sweep_script` turns one of them into a render script.
 * `sweep_rig` gives the three family rigs one interface, and `bounds_sweep` builds a fresh rig for
 * each setting and input, renders, may add a silence tail, and then checks the memory guards.
 * `family_rows` builds the per-kind rows that the family tests pass in.
 */
#include "support/bounds_sweep.h"

#include "support/dsp_analysis.h"
#include "support/sweep_sample.h"
#include "support/module_rig.h"

#include "engine/catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace rig
{

std::ostream& operator<<(std::ostream& os, const sweep_row_t& row)
{
    // The kind is printed through int because a uint8_t would be streamed as a character.
    return os << row.name << " (kind " << int(row.kind) << ")";
}

std::vector<sweep_row_t> family_rows(family f, float default_bound, std::initializer_list<bound_override_t> overrides)
{
    // Any family other than osc or fx falls through to the modulator section.
    const metapatch_family_t& fam = metapatch_families[f == family::osc  ? METAPATCH_SECTION_OSC
                                                       : f == family::fx ? METAPATCH_SECTION_FX
                                                                         : METAPATCH_SECTION_MOD];
    const uint8_t last = f == family::osc  ? SYNTH_DSP_OSC_KIND_LAST
                         : f == family::fx ? SYNTH_DSP_FX_KIND_LAST
                                           : SYNTH_DSP_MOD_KIND_LAST;
    std::vector<sweep_row_t> rows;
    // Kind 0 is skipped, and the loop stops at whichever comes first, the DSP's last kind or the
    // catalogue's kind count. For example, last = 10 with kind_count = 8 gives kinds 1..7.
    for (uint8_t kind = 1; kind <= last && kind < fam.kind_count; ++kind)
        rows.push_back({fam.kinds[kind].id, f, kind, default_bound});
    for (const bound_override_t& o : overrides)
    {
        bool found = false;
        // There is no break, so every row carrying the id takes the bound. The ids are compared as
        // strings, by content and not by pointer.
        for (sweep_row_t& row : rows)
            if (std::string(row.name) == o.id)
            {
                row.bound = o.bound;
                found = true;
            }
        // A misspelt override fails the test, but the rows are still returned, so the sweep itself
        // goes on.
        if (!found)
            ADD_FAILURE() << "bound override for " << o.id << ", which is no kind of the family";
    }
    return rows;
}

// __arm__ is tested first, so a sanitized ARM build also gets 30 seconds.
double silence_tail_seconds()
{
#if defined(__arm__)
    return 30.0; // emulated: about twenty times slower
#elif defined(ORVANE_SANITIZED)
    return 60.0;
#else
    return 300.0;
#endif
}

namespace
{

constexpr int first_byte = 1;
constexpr int last_byte = SYNTH_DSP_SLOT_BYTES - 1;
constexpr int random_settings = 8;

// Pitches spread over the whole range, so pitched kinds also meet the extremes.
constexpr float sweep_pitches[SYNTH_DSP_PITCH_SOURCES] = {64, 60, 30, 90, 1, 127, 127, 1, 72, 48};

// One sweep case. It holds the slot bytes, the pitch table and the level, plus flags for per-block
// modulation and the silence tail.
struct setting_t
{
    std::string label;
    uint8_t bytes[SYNTH_DSP_SLOT_BYTES];
    bool modulated;
    bool tail; // followed by the silence tail
    float pitches[SYNTH_DSP_PITCH_SOURCES];
    // Passed to sweep_rig::set_level: the oscillator level, or the patch expression for effects.
    // Modulators ignore it.
    float level;
};

// The order is: three uniform settings, two per byte (0 and 127 with the rest at 64), one fully
// modulated setting, then random_settings random ones. With N slot bytes that makes 3 + 2(N-1) + 1
// + 8 settings.
std::vector<setting_t> settings(uint8_t kind)
{
    std::vector<setting_t> list;
    auto uniform = [&](uint8_t v) {
        // The {} zero-fills the bytes and pitches. Among the uniform settings, only the one at 127
        // gets the silence tail.
        setting_t s{"all bytes " + std::to_string(v), {}, false, v == 127, {}, 1.0f};
        for (int b = first_byte; b <= last_byte; ++b)
            s.bytes[b] = v;
        return s;
    };
    for (uint8_t v : {0, 64, 127})
        list.push_back(uniform(v));
    for (int b = first_byte; b <= last_byte; ++b)
        for (uint8_t v : {0, 127})
        {
            // Each one-byte case is cloned from uniform(64), so its tail flag stays false and only
            // its label and one byte change.
            setting_t s = uniform(64);
            s.bytes[b] = v;
            s.label = "byte " + std::to_string(b) + " = " + std::to_string(v);
            list.push_back(s);
        }
    setting_t m{"all bytes modulated", {}, true, true, {}, 1.0f};
    // Bit 7 marks a byte as modulated, and the low bits count up from 0. For example, byte 1
    // becomes 0x80 and byte 5 becomes 0x84.
    for (int b = first_byte; b <= last_byte; ++b)
        m.bytes[b] = uint8_t(0x80 | (b - first_byte));
    list.push_back(m);
    // This runs before the random settings are appended, so only the deterministic settings get
    // sweep_pitches. The random ones fill their own.
    for (auto& s : list)
        std::copy(std::begin(sweep_pitches), std::end(sweep_pitches), s.pitches);

    for (int r = 0; r < random_settings; ++r)
    {
        // The seed mixes r and the kind, so each kind gets its own random bytes, and they are the
        // same on every run.
        std::mt19937 random(0x5EED0000u + unsigned(r) * 7919u + kind);
        setting_t s{"random bytes #" + std::to_string(r), {}, true, false, {}, 1.0f};
        for (int b = first_byte; b <= last_byte; ++b)
            s.bytes[b] = uint8_t(random() & 0xFF);
        for (float& p : s.pitches)
            p = float(1 + random() % 127);
        // random() % 1001 is 0..1000, so the level lies in 0.000..1.000 in steps of 0.001.
        s.level = float(random() % 1001) / 1000.0f;
        list.push_back(s);
    }
    // Byte 0 is set last so that every setting, random ones included, names the kind under test.
    for (auto& s : list)
        s.bytes[0] = kind;
    return list;
}

// Slot values of block `block` for the modulated settings: a ramp over the run,
// with every fourth block jumping to an extreme or an out-of-range value.
void modulation_values(voice_inputs& in, int block, int blocks)
{
    static constexpr float jumps[] = {-50.0f, 127.0f, 0.0f, 300.0f, 63.5f, 126.99f};
    for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
    {
        // Slot j's ramp is shifted by 7j blocks. With blocks = 120, slot 0 reads 0 at block 0 and
        // 127 at block 119, while slot 1 wraps to 0 at block 113.
        float v = 127.0f * float((block + 7 * j) % blocks) / float(blocks - 1);
        // The jumps are staggered per slot and cycle through the six values. For example, block 8
        // on slot 0 takes jumps[(2 + 0) % 6] = 0.
        if ((block + j) % 4 == 0)
            v = jumps[(block / 4 + j) % 6];
        in.slots.values[j] = v;
    }
}

// The gate opens at block 2 and closes at two thirds of the run. The listed triggers fire every 10
// blocks, and the clock advances 0.5 ticks per block.
script_t sweep_script(voice_inputs& in, const setting_t& setting, int blocks, signal input)
{
    script_t s;
    s.input = input;
    s.amplitude = 0.9f;
    s.frequency = 220.0f;
    s.gate_on = 2;
    s.gate_off = blocks * 2 / 3;
    for (int b = 0; b < blocks; b += 10)
        for (int t : {1, 2, 3, 6, 12, 19, 20, 24})
            s.triggers.push_back({b, t});
    s.ticks_per_block = 0.5;
    if (setting.modulated)
        s.before_block = [&in, blocks](int block) { modulation_values(in, block, blocks); };
    return s;
}

void prepare_inputs(voice_inputs& in, const setting_t& setting)
{
    for (int b = 0; b < SYNTH_DSP_SLOT_BYTES; ++b)
        in.params[b] = setting.bytes[b];
    for (int i = 0; i < SYNTH_DSP_PITCH_SOURCES; ++i)
        in.pitch_table[i] = setting.pitches[i];
    for (int i = 1; i < SYNTH_DSP_VALUE_SOURCES; ++i)
        in.value_sources[i] = float(i % 3) * 0.5f - (i % 5 == 0 ? 1.0f : 0.0f);
    // This overrides the pattern at index 45, which would otherwise give 0 - 1 = -1.
    in.value_sources[45] = 1.0f;
}

// What must hold for every block of output. `bounded` is off under hostile input.
std::string check(std::span<const float> x, float bound, bool bounded, const char* what)
{
    // Only the first problem is reported, in this order: non-finite, then subnormal, then peak. An
    // empty string means the block passed. Subnormals are checked even when `bounded` is off.
    std::ostringstream os;
    const size_t bad = first_non_finite(x);
    if (bad < x.size())
        os << what << ": non-finite value " << x[bad] << " at index " << bad;
    else if (const size_t sub = subnormal_count(x); sub > 0)
        os << what << ": " << sub << " subnormal values";
    else if (const float p = peak(x); bounded && p > bound)
        os << what << ": peak " << p << " above bound " << bound;
    return os.str();
}

// One family's rig behind a common face: render blocks, check them.
class sweep_rig
{
public:
    virtual ~sweep_rig() = default;
    virtual bool built() const = 0;
    virtual voice_inputs& inputs() = 0;
    virtual module_memory& memory() = 0;
    virtual std::string run_and_check(int blocks, const script_t& s, float bound, bool bounded) = 0;
    // This does nothing by default, so the modulator rig leaves the setting's level unused.
    virtual void set_level(float) {}
};

class osc_sweep final : public sweep_rig
{
public:
    explicit osc_sweep(uint8_t kind) : r(kind) { r.keep_recording = false; }
    // A null module means the factory did not build this kind.
    bool built() const override { return r.module() != nullptr; }
    voice_inputs& inputs() override { return r; }
    module_memory& memory() override { return r.memory(); }
    void set_level(float level) override { r.level = level; }
    std::string run_and_check(int blocks, const script_t& s, float bound, bool bounded) override
    {
        return check(r.run(blocks, s), bound, bounded, "output");
    }

private:
    osc_rig r;
};

class fx_sweep final : public sweep_rig
{
public:
    explicit fx_sweep(uint8_t kind) : r(kind)
    {
        r.keep_recording = false;
        r.feed_aux = true;
    }
    bool built() const override { return r.module() != nullptr; }
    voice_inputs& inputs() override { return r; }
    module_memory& memory() override { return r.memory(); }
    // The patch expression: the level of a kind that follows it (the FM operator).
    void set_level(float level) override { r.expression_levels[1] = level; }
    std::string run_and_check(int blocks, const script_t& s, float bound, bool bounded) override
    {
        // Aux is checked only when main passed, so each run yields at most one message.
        const auto out = r.run(blocks, s);
        std::string failure = check(out.main, bound, bounded, "Main bus");
        if (failure.empty())
            failure = check(out.aux, bound, bounded, "Aux bus");
        return failure;
    }

private:
    fx_rig r;
};

class mod_sweep final : public sweep_rig
{
public:
    explicit mod_sweep(uint8_t kind) : r(kind) { r.keep_recording = false; }
    bool built() const override { return r.module() != nullptr; }
    voice_inputs& inputs() override { return r; }
    module_memory& memory() override { return r.memory(); }
    std::string run_and_check(int blocks, const script_t& s, float bound, bool bounded) override
    {
        return check(r.run(blocks, s), bound, bounded, "output");
    }

private:
    mod_rig r;
};

std::unique_ptr<sweep_rig> make_rig(const sweep_row_t& row)
{
    switch (row.kind_family)
    {
    case family::osc:
        return std::make_unique<osc_sweep>(row.kind);
    case family::fx:
        return std::make_unique<fx_sweep>(row.kind);
    case family::mod:
        return std::make_unique<mod_sweep>(row.kind);
    }
    // Reached only for a family value outside the three enumerators.
    return nullptr;
}

// Silence with the gate off, in chunks, after a loud or hostile run.
std::string silence_tail(sweep_rig& r, float bound, bool bounded)
{
    constexpr int chunk = 1000;
    // The tail is rendered in 1000-block chunks, each counted as one second in the message. For
    // example, 300 seconds gives 300 chunks.
    const int chunks = int(silence_tail_seconds() * 1000.0 / chunk);
    script_t quiet;
    quiet.input = signal::silence;
    // With gate_on equal to gate_off at 0, the gate never opens during the tail.
    quiet.gate_on = quiet.gate_off = 0;
    quiet.ticks_per_block = 0.048;
    // The tail runs on the same rig as the loud run, so any state left over from that run carries
    // into the silence.
    for (int c = 0; c < chunks; ++c)
        if (std::string failure = r.run_and_check(chunk, quiet, bound, bounded); !failure.empty())
            return "after " + std::to_string(c) + " s of silence, " + failure;
    return {};
}

} // namespace

// Returns false at the first rig that was not built, without reporting a failure. Otherwise it
// returns true even when failures were reported.
bool bounds_sweep(const sweep_row_t& row)
{
    std::vector<signal> inputs = {signal::noise, signal::sine};
    if (row.kind_family == family::fx)
        inputs.push_back(signal::hostile);
    const std::vector<setting_t> all = settings(row.kind);
    for (size_t i = 0; i < all.size(); ++i)
    {
        // The settings followed by a silence tail always run; of the others an emulated or
        // sanitized run takes its sample (support/sweep_sample.h).
        const setting_t& setting = all[i];
        if (!setting.tail && !sweep::take(i))
            continue;
        for (signal input : inputs)
        {
            // A fresh rig for each input keeps state from the previous input out of this one.
            const std::unique_ptr<sweep_rig> r = make_rig(row);
            if (!r->built())
                return false;
            prepare_inputs(r->inputs(), setting);
            r->set_level(setting.level);
            const bool hostile = input == signal::hostile;
            // The script's before_block writes into r->inputs(), so it is only valid while r
            // lives.
            const script_t s = sweep_script(r->inputs(), setting, row.blocks, input);
            std::string failure = r->run_and_check(row.blocks, s, row.bound, !hostile);
            // The tail runs only after a clean loud run, and only for noise or hostile input,
            // never for sine.
            if (failure.empty() && setting.tail && input != signal::sine)
                failure = silence_tail(*r, row.bound, !hostile);
            // The guards are checked last, so writes made during the silence tail are caught as
            // well.
            if (failure.empty() && !r->memory().guards_intact())
                failure = "wrote past its storage or its work memory";
            if (!failure.empty())
            {
                // Indexed by int(input), so this list must follow the order of the `signal`
                // enumerators.
                static const char* const names[] = {"silence", "dc", "impulse", "sine", "noise", "hostile"};
                ADD_FAILURE() << row << ", " << setting.label << ", " << names[int(input)]
                              << " input: " << failure;
                break; // one input is enough for a setting that already failed
            }
        }
    }
    return true;
}

} // namespace rig
