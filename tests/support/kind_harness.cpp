/*
 * Renders one catalogue kind under a setup into a per-block fingerprint plus a 64-bit hash of the
 * raw output bits, for golden tests, and drives a kind block by block for benchmarks. A setup
 * starts from the kind's parameter defaults and can be changed by "#" directive lines read from
 * the head of its golden file. kind_render seeds the shared random generator before each render so
 * that renders repeat. kind_driver precomputes input, value sources and the trigger table once, so
 * render_block only copies them and calls the module, alone or as a group of lane voices.
 */
#include "support/kind_harness.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/effects/fx.h"
#include "engine/modulators/mod.h"
#include "engine/oscillators/physical/exciter_tables.h"
#include "engine/oscillators/osc.h"
#include "test_paths.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

namespace rig
{

namespace
{

// Used by both kind_render and the driver, so both start from the same shared random state.
constexpr uint64_t render_seed = 0x2B7E15162ULL;

uint8_t section_of(family f)
{
    return f == family::osc ? METAPATCH_SECTION_OSC : f == family::fx ? METAPATCH_SECTION_FX : METAPATCH_SECTION_MOD;
}

// A kind counts as pitched when the parameter at the pitch-source index has the id "pitch_source".
bool pitched(const metapatch_module_t& k)
{
    return k.param_count > SYNTH_DSP_OSC_PITCH_SOURCE &&
           std::strcmp(k.params[SYNTH_DSP_OSC_PITCH_SOURCE].id, "pitch_source") == 0;
}

float pattern(int n)
{
    // A fixed ±1 sequence taken from one bit of a multiplicative hash of n. Correlating with it
    // catches waveform changes that leave the RMS unchanged.
    return ((unsigned(n) * 2654435761u) >> 7) & 1 ? 1.0f : -1.0f;
}

// Adds two values per block: the RMS, and the mean product with pattern().
void add_block_fingerprint(std::vector<double>& f, const float* x)
{
    double s = 0, p = 0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        s += double(x[n]) * x[n];
        p += double(x[n]) * pattern(n);
    }
    f.push_back(std::sqrt(s / SYNTH_DSP_BLOCK));
    f.push_back(p / SYNTH_DSP_BLOCK);
}

uint64_t hash_bits(uint64_t h, const float* x, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t bits;
        // The raw bit pattern is hashed, so -0 versus 0, or a different NaN payload, changes the
        // hash.
        std::memcpy(&bits, &x[i], sizeof bits);
        h = (h ^ bits) * 0x100000001B3ull; // FNV-1a, a word at a time
    }
    return h;
}

// Value sources other than the modulator outputs and the constant move slowly,
// each at its own rate, so kinds that read them have something to follow.
void move_value_sources(voice_inputs& in, int block)
{
    // MOD1..MOD16, the constant and index 0 are left alone. Source i turns 0.0021·i rad per block
    // within 0..1; for example, i = 10 repeats about every 299 blocks.
    for (int i = 1; i < SYNTH_DSP_VALUE_SOURCES; ++i)
        if ((i < METAPATCH_VALUE_SOURCE_MOD1 || i > METAPATCH_VALUE_SOURCE_MOD16) &&
            i != METAPATCH_VALUE_SOURCE_CONSTANT)
            in.value_sources[i] = 0.5f + 0.5f * float(std::sin(double(block) * 0.0021 * double(i)));
}

script_t script_of(const kind_setup_t& s, voice_inputs& in)
{
    script_t script;
    // `in` is captured by reference, so the script must not outlive the voice inputs it moves.
    script.before_block = [&in](int block) { move_value_sources(in, block); };
    script.input = s.input;
    script.amplitude = s.amplitude;
    script.frequency = s.frequency;
    script.gate_on = s.gate_on;
    script.gate_off = s.gate_off;
    script.triggers = s.triggers;
    script.ticks_per_block = 0.048; // 120 bpm
    return script;
}

void load_inputs(voice_inputs& in, const kind_setup_t& s)
{
    std::memcpy(in.params, s.bytes, sizeof s.bytes);
    for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
        in.slots.values[j] = s.mod_values[j];
    // Pitch source 1 carries the note, and it is the source default_kind_setup selects for pitched
    // oscillators.
    in.pitch_table[1] = s.note;
    in.expression_levels[1] = s.expression;
}

bool parse_signal(const std::string& word, signal& out)
{
    // "hostile" is not listed, so a golden file cannot select it.
    static const std::pair<const char*, signal> names[] = {{"silence", signal::silence}, {"dc", signal::dc},
                                                           {"impulse", signal::impulse}, {"sine", signal::sine},
                                                           {"noise", signal::noise}};
    for (const auto& [name, value] : names)
        if (word == name)
        {
            out = value;
            return true;
        }
    return false;
}

} // namespace

const metapatch_module_t& kind_record(family f, uint8_t kind)
{
    return metapatch_families[section_of(f)].kinds[kind];
}

uint8_t family_last_kind(family f)
{
    return f == family::osc ? SYNTH_DSP_OSC_KIND_LAST : f == family::fx ? SYNTH_DSP_FX_KIND_LAST : SYNTH_DSP_MOD_KIND_LAST;
}

const char* family_name(family f)
{
    return f == family::osc ? "osc" : f == family::fx ? "fx" : "mod";
}

bool kind_built(family f, uint8_t kind)
{
    // The static buffers are shared by every call. Each module is destroyed right after creation,
    // and only whether the create call returned non-null is reported.
    alignas(64) static uint8_t storage[SYNTH_DSP_OSC_STORAGE_SIZE];
    static uint8_t* work = new uint8_t[SYNTH_DSP_FX_WORK_SIZE];
    switch (f)
    {
    case family::osc:
    {
        synth_dsp_osc* o = synth_dsp_osc_create(kind, storage, work);
        synth_dsp_osc_destroy(o);
        return o != nullptr;
    }
    case family::fx:
    {
        synth_dsp_fx* o = synth_dsp_fx_create(kind, storage, work);
        synth_dsp_fx_destroy(o);
        return o != nullptr;
    }
    case family::mod:
    {
        synth_dsp_mod* o = synth_dsp_mod_create(kind, storage, work);
        synth_dsp_mod_destroy(o);
        return o != nullptr;
    }
    }
    return false;
}

float kind_cost(family f, uint8_t kind, const uint8_t* bytes)
{
    const metapatch_module_t& k = kind_record(f, kind);
    // A kind's cost function, when it has one, prices the given bytes; otherwise the kind's fixed
    // cost is used.
    return k.cost_function != nullptr ? k.cost_function(bytes, &k) : k.cost;
}

kind_setup_t default_kind_setup(family f, uint8_t kind)
{
    kind_setup_t s;
    s.kind_family = f;
    s.kind = kind;
    const metapatch_module_t& k = kind_record(f, kind);
    // Only the parameters that fit in the slot bytes take their defaults; byte 0 is then
    // overwritten with the kind.
    for (uint64_t p = 0; p < k.param_count && p < uint64_t(SYNTH_DSP_SLOT_BYTES); ++p)
        s.bytes[p] = uint8_t(k.params[p].default_value);
    s.bytes[0] = kind;
    if (f == family::osc && pitched(k))
    {
        // The pitch source that reads the note the rig plays.
        s.bytes[SYNTH_DSP_OSC_PITCH_SOURCE] = 1;
        // 64 is the middle of 0..127, so semitone and fine add no offset.
        s.bytes[SYNTH_DSP_OSC_SEMITONE] = 64;
        s.bytes[SYNTH_DSP_OSC_FINE] = 64;
    }
    // Triggers repeat every 50 blocks, shifted by gate_on so that they land once the gate is open.
    for (int b = 0; b < s.blocks; b += 50)
        for (int t : {1, 2, 3, 5, 6, 12, 20, 24})
            s.triggers.push_back({b + s.gate_on, t});
    return s;
}

// Parses one "# word args" directive into the setup. On a bad line it sets `error` and returns
// false, and fields already parsed on that line stay changed.
bool apply_setup_line(kind_setup_t& s, const std::string& line, std::string& error)
{
    std::istringstream in(line);
    std::string hash, word;
    in >> hash >> word;
    if (hash != "#")
    {
        error = "not a directive: " + line;
        return false;
    }
    auto bad = [&]() {
        error = "malformed directive: " + line;
        return false;
    };
    if (word == "set" || word == "mod")
    {
        std::string pair;
        bool any = false;
        while (in >> pair)
        {
            const size_t eq = pair.find('=');
            if (eq == std::string::npos)
                return bad();
            int index = -1;
            double value = 0;
            try
            {
                // stoi and stod throw on text that is not a number, and any exception becomes a
                // malformed directive.
                index = std::stoi(pair.substr(0, eq));
                value = std::stod(pair.substr(eq + 1));
            }
            catch (...)
            {
                return bad();
            }
            if (word == "set")
            {
                if (index < 1 || index >= SYNTH_DSP_SLOT_BYTES || value < 0 || value > 255)
                    return bad();
                // Fractions are truncated, so 12.7 stores 12.
                s.bytes[index] = uint8_t(value);
            }
            else
            {
                if (index < 0 || index >= SYNTH_DSP_MODULATION_SLOTS)
                    return bad();
                // Modulation values are not range-checked, so a file can feed out-of-range slot
                // values.
                s.mod_values[index] = float(value);
            }
            any = true;
        }
        // A "set" or "mod" line with no pairs is malformed.
        return any ? true : bad();
    }
    if (word == "note")
        return (in >> s.note) && s.note >= 0.0f && s.note <= 127.0f ? true : bad();
    if (word == "level")
        return (in >> s.level) && s.level >= 0.0f && s.level <= 1.0f ? true : bad();
    if (word == "expression")
        return (in >> s.expression) && s.expression >= 0.0f && s.expression <= 1.0f ? true : bad();
    if (word == "amplitude")
        return (in >> s.amplitude) ? true : bad();
    if (word == "frequency")
        return (in >> s.frequency) && s.frequency > 0.0f ? true : bad();
    if (word == "input")
    {
        std::string name;
        return (in >> name) && parse_signal(name, s.input) ? true : bad();
    }
    if (word == "gate")
    {
        if (!(in >> s.gate_on >> s.gate_off))
            return bad();
        int index = 0;
        // The gate index is optional; without it, gate_index keeps its earlier value.
        if (in >> index)
        {
            if (index < 1 || index >= SYNTH_DSP_GATE_SOURCES)
                return bad();
            s.gate_index = index;
        }
        return true;
    }
    if (word == "blocks")
        return (in >> s.blocks) && s.blocks > 0 && s.blocks <= 100000 ? true : bad();
    if (word == "exact")
    {
        s.exact = true;
        return true;
    }
    if (word == "trigger")
    {
        int block = 0, index = 0;
        // The block number is not range-checked here; the driver wraps it modulo the setup's block
        // count.
        if (!(in >> block >> index) || index < 0 || index >= SYNTH_DSP_TRIGGER_SOURCES)
            return bad();
        if (!s.own_triggers) // the first trigger line replaces the default triggers
        {
            s.triggers.clear();
            s.own_triggers = true;
        }
        s.triggers.push_back({block, index});
        return true;
    }
    if (word == "hash")
        return true; // written by the recorder, read by the golden test
    return bad();
}

std::string kind_golden_path(family f, uint8_t kind)
{
    // For example, fx kind 3 maps to <dir>/kinds/fx_3_<id>.golden.
    return std::string(ORVANE_TEST_DATA_DIR) + "/kinds/" + family_name(f) + "_" + std::to_string(kind) + "_" +
           kind_record(f, kind).id + ".golden";
}

// Only the leading "#" lines are applied; an empty or numeric line ends them. `error` is written
// only on failure, so the caller should pass it in empty. A missing file leaves the defaults.
kind_setup_t golden_kind_setup(family f, uint8_t kind, std::string& error)
{
    kind_setup_t s = default_kind_setup(f, kind);
    std::ifstream in(kind_golden_path(f, kind));
    for (std::string line; std::getline(in, line);)
    {
        // An empty line also ends the directives.
        if (line.empty() || line[0] != '#')
            break;
        if (!apply_setup_line(s, line, error))
            return s;
    }
    return s;
}

kind_render_t kind_render(const kind_setup_t& s)
{
    // Reseeding here makes every render of the same setup start from the same shared random state.
    synth_dsp_seed_shared_random(render_seed);
    kind_render_t r;
    // The FNV-1a 64-bit offset basis, which hash_bits continues from.
    r.hash = 0xCBF29CE484222325ull;
        switch (s.kind_family)
    {
    case family::osc:
    {
        osc_rig rig(s.kind);
        load_inputs(rig, s);
        const script_t script = script_of(s, rig);
        rig.level = s.level;
        const std::vector<float> out = rig.run(s.blocks, script);
        // A partial final block, if any, adds no fingerprint values but is still hashed.
        for (size_t b = 0; b + SYNTH_DSP_BLOCK <= out.size(); b += SYNTH_DSP_BLOCK)
            add_block_fingerprint(r.fingerprint, &out[b]);
        r.hash = hash_bits(r.hash, out.data(), out.size());
        break;
    }
    case family::fx:
    {
        fx_rig rig(s.kind);
        load_inputs(rig, s);
        const script_t script = script_of(s, rig);
        rig.feed_aux = true;
        const fx_rig::buses_t out = rig.run(s.blocks, script);
        // The fingerprints interleave main and aux per block, while the hash covers all of main
        // and then all of aux.
        for (size_t b = 0; b + SYNTH_DSP_BLOCK <= out.main.size(); b += SYNTH_DSP_BLOCK)
        {
            add_block_fingerprint(r.fingerprint, &out.main[b]);
            add_block_fingerprint(r.fingerprint, &out.aux[b]);
        }
        r.hash = hash_bits(hash_bits(r.hash, out.main.data(), out.main.size()), out.aux.data(), out.aux.size());
        break;
    }
    case family::mod:
    {
        mod_rig rig(s.kind);
        rig.gate_index = s.gate_index;
        load_inputs(rig, s);
        const script_t script = script_of(s, rig);
        const std::vector<float> out = rig.run(s.blocks, script);
        for (size_t b = 0; b < out.size(); ++b)
        {
            r.fingerprint.push_back(out[b]);
            double mask = 0;
            for (uint8_t t : rig.fired[b])
                mask += double(1u << t);
            r.fingerprint.push_back(mask);
        }
        r.hash = hash_bits(r.hash, out.data(), out.size());
        break;
    }
    }
    return r;
}

// --- benchmark driver ----------------------------------------------------------------------------

struct kind_driver::impl
{
    // The further objects of a kind run in its lane form.
    struct lane_voice_t
    {
        // Each extra voice owns its own memory and buffers, so the lanes never share scratch space
        // with the main voice.
        std::unique_ptr<module_memory> memory;
        synth_dsp_osc* osc = nullptr;
        synth_dsp_fx* fx = nullptr;
        alignas(16) float out[SYNTH_DSP_BLOCK];
        alignas(16) float aux[SYNTH_DSP_BLOCK];
        alignas(16) float work[4][SYNTH_DSP_BLOCK];
    };

    kind_setup_t setup;
    module_memory memory;
    voice_inputs inputs;
    synth_dsp_osc* osc = nullptr;
    synth_dsp_fx* fx = nullptr;
    synth_dsp_mod* mod = nullptr;
    // 64 blocks of the setup's sine, cycled with block & 63; the phase assumes 48 samples per
    // block at 48000 Hz.
    alignas(16) float input[64][SYNTH_DSP_BLOCK];
    // Sampled at block b·7 of move_value_sources, so the cycle covers more of the slow motion.
    float sources[64][SYNTH_DSP_VALUE_SOURCES]; // the moving value sources, precomputed
    // One row per block of the setup; render_block walks it cyclically.
    std::vector<std::array<uint8_t, SYNTH_DSP_TRIGGER_SOURCES>> trigger_table; // triggers fired in each block of the script
    int script_block = 0;
    alignas(16) float out[SYNTH_DSP_BLOCK];
    alignas(16) float aux[SYNTH_DSP_BLOCK];
    alignas(16) float work[4][SYNTH_DSP_BLOCK];
    uint8_t triggers[SYNTH_DSP_TRIGGER_SOURCES] = {};
    uint8_t gates[SYNTH_DSP_GATE_SOURCES] = {};
    int block = 0;
    double ticks = 0.0;
    float last = 0.0f;
    // Stays 1 unless build_lanes succeeds with more voices.
    int voices = 1;
    synth_dsp_fx_lanes_t lanes = nullptr;
    synth_dsp_osc_lanes_t osc_lanes = nullptr;
    lane_voice_t lane_voices[SYNTH_DSP_FX_LANES - 1];

    explicit impl(const kind_setup_t& s, int voiceCount)
        : setup(s), memory(s.kind_family == family::osc  ? SYNTH_DSP_OSC_STORAGE_SIZE
                           : s.kind_family == family::fx ? SYNTH_DSP_FX_STORAGE_SIZE
                                                         : SYNTH_DSP_MOD_STORAGE_SIZE,
                           s.kind_family == family::osc  ? SYNTH_DSP_OSC_WORK_SIZE
                           : s.kind_family == family::fx ? SYNTH_DSP_FX_WORK_SIZE
                                                         : SYNTH_DSP_MOD_WORK_SIZE,
                           0)
    {
        synth_dsp_seed_shared_random(render_seed);
        // Attached before any module is created, which is the order that comment gives for the
        // processor.
        synth_dsp_exciter_samples_attach(); // as the processor does when it is built
        load_inputs(inputs, s);
        // A second of the setup's input signal, cycled.
        for (int b = 0; b < 64; ++b)
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                input[b][n] =
                    s.amplitude * float(std::sin(2.0 * 3.141592653589793 * s.frequency * (b * 48 + n) / 48000.0));
        for (int b = 0; b < 64; ++b)
        {
            move_value_sources(inputs, b * 7);
            std::memcpy(sources[b], inputs.value_sources, sizeof sources[b]);
        }
        trigger_table.assign(size_t(s.blocks), {});
        for (const auto& [block, index] : s.triggers)
            trigger_table[size_t(block % s.blocks)][size_t(index)] = 1;
        // Gates 0 and 1 stay open for the driver's whole life.
        gates[0] = gates[1] = 1;
        switch (s.kind_family)
        {
        case family::osc:
            osc = synth_dsp_osc_create(s.kind, memory.storage(), memory.work());
            break;
        case family::fx:
            fx = synth_dsp_fx_create(s.kind, memory.storage(), memory.work());
            break;
        case family::mod:
            mod = synth_dsp_mod_create(s.kind, memory.storage(), memory.work());
            break;
        }
        if (voiceCount > 1)
            build_lanes(voiceCount);
    }

    // Lane voices 1..voiceCount-1 live in lane_voices[0..voiceCount-2]; the main module is voice
    // 0.
    void build_lanes(int voiceCount)
    {
        static_assert(SYNTH_DSP_OSC_LANES == SYNTH_DSP_FX_LANES);
        const bool is_osc = setup.kind_family == family::osc;
        lanes = setup.kind_family == family::fx ? synth_dsp_fx_lane_form(setup.kind) : nullptr;
        osc_lanes = is_osc ? synth_dsp_osc_lane_form(setup.kind) : nullptr;
        // Modulators never have a lane form, so asking them for more than one voice always ends
        // here.
        if ((lanes == nullptr && osc_lanes == nullptr) || voiceCount > SYNTH_DSP_FX_LANES)
        {
            // Not built: no lane form to measure.
            synth_dsp_fx_destroy(fx);
            synth_dsp_osc_destroy(osc);
            synth_dsp_mod_destroy(mod);
            fx = nullptr;
            osc = nullptr;
            mod = nullptr;
            return;
        }
        voices = voiceCount;
        for (int l = 0; l + 1 < voices; ++l)
        {
            lane_voice_t& lv = lane_voices[l];
            if (is_osc)
            {
                lv.memory = std::make_unique<module_memory>(SYNTH_DSP_OSC_STORAGE_SIZE, SYNTH_DSP_OSC_WORK_SIZE, 0);
                lv.osc = synth_dsp_osc_create(setup.kind, lv.memory->storage(), lv.memory->work());
            }
            else
            {
                lv.memory = std::make_unique<module_memory>(SYNTH_DSP_FX_STORAGE_SIZE, SYNTH_DSP_FX_WORK_SIZE, 0);
                lv.fx = synth_dsp_fx_create(setup.kind, lv.memory->storage(), lv.memory->work());
            }
        }
    }
};

// p_ is owned raw and freed by the destructor.
kind_driver::kind_driver(const kind_setup_t& setup, int voices) : p_(new impl(setup, voices)) {}

kind_driver::~kind_driver()
{
    synth_dsp_osc_destroy(p_->osc);
    synth_dsp_fx_destroy(p_->fx);
    synth_dsp_mod_destroy(p_->mod);
    for (impl::lane_voice_t& lv : p_->lane_voices)
    {
        synth_dsp_osc_destroy(lv.osc);
        synth_dsp_fx_destroy(lv.fx);
    }
    delete p_;
}

bool kind_driver::built() const
{
    return p_->osc != nullptr || p_->fx != nullptr || p_->mod != nullptr;
}

float kind_driver::last_sample() const
{
    return p_->last;
}

// Per block, in order: pick the cycled input, load this block's triggers, advance the script
// position, tick the clock, restore the value sources, then run the module and keep one sample in
// `last`.
void kind_driver::render_block()
{
    impl& d = *p_;
    const float* in = d.input[d.block & 63];
    // The golden script's triggers, repeated with the period of its render, and the clock at 120 bpm.
    std::memcpy(d.triggers, d.trigger_table[size_t(d.script_block)].data(), sizeof d.triggers);
    // Wraps at setup.blocks, so the triggers repeat with the golden render's period.
    if (++d.script_block == d.setup.blocks)
        d.script_block = 0;
    d.ticks += 0.048;
    // The moving sources; the modulator's own output source keeps what it wrote.
    const float own = d.inputs.value_sources[SYNTH_DSP_MOD_OUTPUT_SOURCE];
    std::memcpy(d.inputs.value_sources, d.sources[d.block & 63], sizeof d.inputs.value_sources);
    d.inputs.value_sources[SYNTH_DSP_MOD_OUTPUT_SOURCE] = own;
    voice_inputs& v = d.inputs;
    if (d.osc != nullptr)
    {
        synth_dsp_osc_context_t ctx = v.osc_context(d.out, d.work, d.setup.level);
        ctx.input_left = in;
        ctx.input_right = in;
        ctx.triggers = d.triggers;
        ctx.gate = 1;
        // note_on is set only on the first block the driver renders.
        ctx.note_on = d.block == 0;
        if (d.voices == 1)
        {
            d.osc->render(&ctx);
            // Sample 47 is the last of a 48-sample block; last_sample() returns it.
            d.last = d.out[47];
        }
        else
        {
            // The group's call: each voice's object with its own output and scratch blocks.
            synth_dsp_osc* osc[SYNTH_DSP_OSC_LANES] = {d.osc};
            synth_dsp_osc_context_t contexts[SYNTH_DSP_OSC_LANES] = {ctx};
            const synth_dsp_osc_context_t* each[SYNTH_DSP_OSC_LANES] = {&contexts[0]};
            for (int l = 1; l < d.voices; ++l)
            {
                impl::lane_voice_t& lv = d.lane_voices[l - 1];
                osc[l] = lv.osc;
                contexts[l] = ctx;
                contexts[l].output = lv.out;
                for (int w = 0; w < 4; ++w)
                    contexts[l].work[w] = lv.work[w];
                each[l] = &contexts[l];
            }
            d.osc_lanes(osc, each, d.voices);
            // The main voice's sample is added to the last lane voice's.
            d.last = d.out[47] + d.lane_voices[d.voices - 2].out[47];
        }
    }
    else if (d.fx != nullptr)
    {
        // Effects work in place, so both buses are refilled from the input before every call.
        std::memcpy(d.out, in, sizeof d.out);
        std::memcpy(d.aux, in, sizeof d.aux);
        synth_dsp_fx_context_t ctx = {};
        ctx.main_bus = d.out;
        ctx.aux_bus = d.aux;
        for (int w = 0; w < 4; ++w)
            ctx.work[w] = d.work[w];
        ctx.zero_block = synth_dsp_zero_block;
        ctx.input_left = in;
        ctx.input_right = in;
        ctx.params = v.params;
        ctx.module_number = 11;
        ctx.value_sources = v.value_sources;
        ctx.triggers = d.triggers;
        ctx.gates = d.gates;
        ctx.pitch_table = v.pitch_table;
        ctx.expression_levels = v.expression_levels;
        ctx.mod_slots = &v.slots;
        ctx.key_follow_reference = SYNTH_DSP_KEY_FOLLOW_REFERENCE;
        // Truncated to whole ticks: at 0.048 per block, the clock advances about once every 21
        // blocks.
        ctx.clock_ticks = uint32_t(d.ticks);
        if (d.voices == 1)
        {
            synth_dsp_fx_process(d.fx, &ctx);
            d.last = d.out[47] + d.aux[47];
        }
        else
        {
            // The voice's work for a group: every context's buses sanitised, then the lane form.
            synth_dsp_fx* fx[SYNTH_DSP_FX_LANES] = {d.fx};
            synth_dsp_fx_context_t contexts[SYNTH_DSP_FX_LANES] = {ctx};
            const synth_dsp_fx_context_t* each[SYNTH_DSP_FX_LANES] = {&contexts[0]};
            for (int l = 1; l < d.voices; ++l)
            {
                impl::lane_voice_t& lv = d.lane_voices[l - 1];
                std::memcpy(lv.out, in, sizeof lv.out);
                std::memcpy(lv.aux, in, sizeof lv.aux);
                fx[l] = lv.fx;
                contexts[l] = ctx;
                contexts[l].main_bus = lv.out;
                contexts[l].aux_bus = lv.aux;
                for (int w = 0; w < 4; ++w)
                    contexts[l].work[w] = lv.work[w];
                each[l] = &contexts[l];
            }
            // Every lane's buses are sanitised before the single group call.
            for (int l = 0; l < d.voices; ++l)
            {
                synth_dsp_sanitize_block(contexts[l].main_bus);
                synth_dsp_sanitize_block(contexts[l].aux_bus);
            }
            d.lanes(fx, each, d.voices);
            d.last = d.out[47] + d.aux[47] + d.lane_voices[d.voices - 2].out[47];
        }
    }
    else if (d.mod != nullptr)
    {
        // Only the script's gate index is forced open; gates 0 and 1 are already open.
        d.gates[d.setup.gate_index] = 1; // what the script's gate drives, held open
        synth_dsp_mod_context_t ctx = v.mod_context(in, in, in, in);
        ctx.triggers = d.triggers;
        ctx.gates = d.gates;
        ctx.clock_ticks = uint32_t(d.ticks);
        d.mod->process(&ctx);
        d.last = ctx.output;
        v.value_sources[SYNTH_DSP_MOD_OUTPUT_SOURCE] = ctx.output;
    }
    ++d.block;
}

} // namespace rig
