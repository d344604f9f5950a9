// The built VST3 plug-in as a host runs it: the bundle is loaded by path
// through JUCE's VST3 hosting, as the headless test host loads it, and every
// block goes through the plug-in's own wrapper (parameters, events, the
// processor, rate conversion). The timed blocks call the plug-in's audio
// processor as a host does per call: the parameter changes since the last
// call (none here), the block's events (none), the buffers and the context
// JUCE's host would pass. JUCE's host instead walks a flag for each of the
// plug-in's 2,114 parameters every call, work a host does not do and that
// would be most of a silent call. Silence with a patch loaded and no note held,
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

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double VST3_BENCH_RATE = 44100.0;

namespace vst = Steinberg::Vst;

// The host's objects handed to the plug-in each call live as long as the
// host: their reference counts are not kept.
struct NoInterface
{
    static Steinberg::tresult query(void** object)
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
};

// A call's events: none in; whatever the plug-in sends out is dropped, as
// the bench clears JUCE's MIDI buffer before every block.
struct EventList final : vst::IEventList
{
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** object) override { return NoInterface::query(object); }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getEventCount() override { return 0; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32, vst::Event&) override { return Steinberg::kInvalidArgument; }
    Steinberg::tresult PLUGIN_API addEvent(vst::Event&) override { return Steinberg::kResultOk; }
};

// The values the plug-in reports back: taken and dropped (JUCE's host only
// shows them on its side of the parameters; nothing goes back to the plug-in).
struct ValueQueue final : vst::IParamValueQueue
{
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** object) override { return NoInterface::query(object); }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    vst::ParamID PLUGIN_API getParameterId() override { return 0; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return 0; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32, Steinberg::int32&, vst::ParamValue&) override
    {
        return Steinberg::kInvalidArgument;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, vst::ParamValue, Steinberg::int32& index) override
    {
        index = 0;
        return Steinberg::kResultOk;
    }
};

// A call's parameter changes: none in (nothing changed since the last call).
struct ParameterChanges final : vst::IParameterChanges
{
    ValueQueue queue;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** object) override { return NoInterface::query(object); }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return 0; }
    vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32) override { return nullptr; }
    vst::IParamValueQueue* PLUGIN_API addParameterData(const vst::ParamID&, Steinberg::int32& index) override
    {
        index = 0;
        return &queue;
    }
};

// The plug-in's audio processor called directly with what JUCE's host
// passes for a block without a play head: a real-time call, 32-bit samples,
// every bus active on the buffer's channels in place (inputs and outputs on
// the same channels), a context holding only the rate.
struct DirectProcess
{
    Steinberg::IPtr<vst::IAudioProcessor> processor;
    EventList eventsIn, eventsOut;
    ParameterChanges changesIn, changesOut;
    vst::ProcessContext context{};
    std::vector<vst::AudioBusBuffers> inputs, outputs;
    std::vector<float*> channels;
    vst::ProcessData data{};

    // Empty where the instance's buses are not all active or the plug-in
    // has no audio processor.
    std::string attach(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, double rate)
    {
        struct : juce::ExtensionsVisitor
        {
            vst::IComponent* component = nullptr;
            void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        } visitor;
        plugin.getExtensions(visitor);
        vst::IComponent* const component = visitor.component;
        void* found = nullptr;
        if (component == nullptr || component->queryInterface(INLINE_UID_OF(vst::IAudioProcessor), &found) != Steinberg::kResultOk
            || found == nullptr)
            return "the plug-in has no audio processor";
        processor = Steinberg::owned(static_cast<vst::IAudioProcessor*>(found));
        for (const bool input : {true, false})
            for (int b = 0; b < plugin.getBusCount(input); ++b)
                if (!plugin.getBus(input, b)->isEnabled())
                    return "a bus of the plug-in is not active";
        channels.resize(size_t(std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels())));
        for (size_t c = 0; c < channels.size(); ++c)
            channels[c] = buffer.getWritePointer(int(c));
        auto map = [&](bool input, std::vector<vst::AudioBusBuffers>& buses) {
            buses.resize(size_t(plugin.getBusCount(input)));
            int offset = 0;
            for (size_t b = 0; b < buses.size(); ++b)
            {
                buses[b] = {};
                buses[b].numChannels = plugin.getBus(input, int(b))->getNumberOfChannels();
                buses[b].channelBuffers32 = channels.data() + offset;
                offset += buses[b].numChannels;
            }
        };
        map(true, inputs);
        map(false, outputs);
        context.sampleRate = rate;
        data.processMode = vst::kRealtime;
        data.symbolicSampleSize = vst::kSample32;
        data.numSamples = buffer.getNumSamples();
        data.numInputs = Steinberg::int32(inputs.size());
        data.numOutputs = Steinberg::int32(outputs.size());
        data.inputs = inputs.data();
        data.outputs = outputs.data();
        data.inputParameterChanges = &changesIn;
        data.outputParameterChanges = &changesOut;
        data.inputEvents = &eventsIn;
        data.outputEvents = &eventsOut;
        data.processContext = &context;
        return {};
    }

    void block()
    {
        for (auto& bus : outputs)
            bus.silenceFlags = 0;
        processor->process(data);
    }
};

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
    DirectProcess direct;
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
        error = direct.attach(*plugin, buffer, VST3_BENCH_RATE);
        if (!error.empty())
        {
            direct.processor = nullptr;
            plugin = nullptr;
        }
    }

    // Restores a state holding `patch` as the current patch and plays past
    // the patch change's fade and muted blocks and the silence test's hold,
    // through JUCE's host: it passes the parameters the restore changed.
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

    // A timed block: the plug-in called directly, as above.
    void directBlock()
    {
        buffer.clear();
        direct.block();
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
        host.directBlock();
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
