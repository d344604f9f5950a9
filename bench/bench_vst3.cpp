// The built VST3 plug-in as a host runs it: the bundle is loaded by path
// through JUCE's VST3 hosting, as the headless test host loads it, and every
// block goes through the plug-in's own wrapper (parameters, events, the
// processor, rate conversion). Silence with a patch loaded and no note held,
// at a host rate of 44.1 kHz and host blocks of 512 and 64 frames:
// - vst3_silence/reference: the reference, the factory patch the processor's
//   own silence benchmark loads (program 20);
// - vst3_silence/floor: a patch without a module (every oscillator, effect
//   and modulator slot empty, the reverb bypassed): the host's and the
//   plug-in's own work per call, which no patch changes;
// - vst3_silence/heaviest_factory: the factory patch of the highest estimate;
// - vst3_silence/costliest: the costliest patch a user can build (two
//   overdrive guitars, five boosters, sixteen modulators);
// - vst3_silence/worst_<n>: the generated worst patches (bench/scan/worst_patches.h);
// - vst3_silence_factory/<slot>: every patch of the factory bank, labelled
//   with its name (the scan; --benchmark_filter=vst3_silence runs it with
//   the rows above beside it, --benchmark_filter=vst3_silence/ without it).
// "core_pct" is the percentage of one core the audio thread takes.
//
//     build/bench/orvane_bench_vst3 "build/app/OrvaneV_artefacts/Release/VST3/Orvane V.vst3"
//
// Without the argument it looks for the bundle beside the build's other
// artefacts (../app/OrvaneV_artefacts/Release/VST3 from the program's folder).
#include <juce_audio_processors/juce_audio_processors.h>

#include "tools/vst3host/vst3_host_render.h"

#include "engine/catalogue/catalogue_cost.h"
#include "engine/patch/factory_bank.h"
#include "engine/patch/metapatch_codec.h"
#include "support/reference_patches.h"
#include "bench/scan/worst_patches.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double VST3_BENCH_RATE = 44100.0;

juce::File& bundleFile()
{
    static juce::File file;
    return file;
}

struct HostedPlugin
{
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int frames;
    std::string error;

    explicit HostedPlugin(int frames) : buffer(2, frames), frames(frames)
    {
        static auto* juce = new juce::ScopedJuceInitialiser_GUI();
        (void)juce;
        formats.addFormat(new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat vst3;
        vst3.findAllTypesForFile(found, bundleFile().getFullPathName());
        if (found.isEmpty())
        {
            error = "no plug-in in " + bundleFile().getFullPathName().toStdString();
            return;
        }
        juce::String message;
        plugin = formats.createPluginInstance(*found[0], VST3_BENCH_RATE, frames, message);
        if (plugin == nullptr)
        {
            error = message.toStdString();
            return;
        }
        plugin->setPlayConfigDetails(2, 2, VST3_BENCH_RATE, frames);
        plugin->prepareToPlay(VST3_BENCH_RATE, frames);
    }

    // Restores a state holding `patch` as the current patch and plays past
    // the patch change's fade and muted blocks and the silence test's hold.
    bool load(const metapatch_t& patch)
    {
        metapatch_record_t record{};
        metapatch_init_empty(&record);
        record.image = patch;
        auto state = host_render::instrumentState(*plugin);
        if (state == nullptr || !host_render::setInstrumentState(*plugin, [&] {
                state->deleteAllChildElementsWithTagName("CurrentPatch");
                state->addChildElement(metapatch_to_xml("CurrentPatch", &record).release());
                return *state;
            }()))
        {
            error = "the patch could not be restored";
            return false;
        }
        for (int done = 0; done < int(VST3_BENCH_RATE); done += frames)
            block();
        return true;
    }

    void block()
    {
        buffer.clear();
        midi.clear();
        plugin->processBlock(buffer, midi);
    }
};

// One instance per host block size serves every row: loading the bundle and
// creating an instance take far longer than a row's measurement.
HostedPlugin& hostedPlugin(int frames)
{
    // Never destroyed: the instances outlive every row, and JUCE's shutdown.
    static auto* hosts = new std::map<int, std::unique_ptr<HostedPlugin>>();
    auto& host = (*hosts)[frames];
    if (host == nullptr)
        host = std::make_unique<HostedPlugin>(frames);
    return *host;
}

void vst3Silence(benchmark::State& state, const metapatch_t& patch)
{
    const int frames = int(state.range(0));
    HostedPlugin& host = hostedPlugin(frames);
    if (host.plugin == nullptr || !host.load(patch))
    {
        state.SkipWithError(host.error.c_str());
        return;
    }
    for (auto _ : state)
    {
        host.block();
        benchmark::DoNotOptimize(host.buffer.getReadPointer(0)[frames - 1]);
    }
    const double seconds = double(frames) / VST3_BENCH_RATE;
    state.counters["core_pct"] = benchmark::Counter(double(state.iterations()) * seconds / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["estimate_pct"] = metapatch_estimate_cpu_load(&patch);
}

std::string patchName(const metapatch_record_t& record)
{
    const auto* text = reinterpret_cast<const char*>(record.name);
    return std::string(text, strnlen(text, METAPATCH_NAME_MAX));
}

metapatch_t heaviestFactoryPatch(const std::vector<metapatch_record_t>& bank, std::string& name)
{
    size_t best = 0;
    float most = -1.0f;
    for (size_t i = 0; i < bank.size(); ++i)
        if (!metapatch_is_empty(&bank[i]) && metapatch_estimate_cpu_load(&bank[i].image) > most)
        {
            most = metapatch_estimate_cpu_load(&bank[i].image);
            best = i;
        }
    name = patchName(bank[best]);
    return bank[best].image;
}

metapatch_t floorPatch()
{
    metapatch_record_t record{};
    metapatch_init_empty(&record);
    uint8_t* bytes = record.image.bytes;
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
        bytes[METAPATCH_OSC_OFFSET + size_t(i) * METAPATCH_OSC_BYTES] = 0;
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
        bytes[METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES] = 0;
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
        bytes[METAPATCH_MOD_OFFSET + size_t(i) * METAPATCH_MOD_BYTES] = 0;
    bytes[64] = 1; // reverb bypass
    return record.image;
}

void registerVst3Rows()
{
    auto add = [](const std::string& id, const metapatch_t& patch, const std::string& label) {
        benchmark::RegisterBenchmark(id.c_str(),
                                     [patch, label](benchmark::State& state) {
                                         state.SetLabel(label);
                                         vst3Silence(state, patch);
                                     })
            ->Arg(512)
            ->Arg(64)
            ->Unit(benchmark::kMicrosecond);
    };
    std::vector<metapatch_record_t> bank(METAPATCH_BANK_PATCHES);
    metapatch_load_factory_bank(bank.data());
    add("vst3_silence/reference", bank[20].image, patchName(bank[20]));
    add("vst3_silence/floor", floorPatch(), "no module");
    std::string name;
    add("vst3_silence/heaviest_factory", heaviestFactoryPatch(bank, name), name);
    metapatch_t patch;
    reference::costly_electrofuse_patch(&patch);
    add("vst3_silence/costliest", patch, "costly_electrofuse");
    for (size_t n = 0; n < worst::PATCH_COUNT; ++n)
        add("vst3_silence/worst_" + std::to_string(n), worst::patches[n].image, worst::patches[n].label);
    for (size_t i = 0; i < bank.size(); ++i)
        if (!metapatch_is_empty(&bank[i]))
        {
            char id[40];
            std::snprintf(id, sizeof id, "vst3_silence_factory/%03zu", i);
            add(id, bank[i].image, patchName(bank[i]));
        }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const juce::File program = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    bundleFile() = argc >= 2 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[1])
                             : program.getParentDirectory().getSiblingFile("app").getChildFile(
                                   "OrvaneV_artefacts/Release/VST3/Orvane V.vst3");
    registerVst3Rows();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
