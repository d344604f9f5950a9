// Headless VST3 test host. Loads the built bundle by path, with no display,
// and checks what a real host would see: the raw factory and class info, the
// bus layout, and rendered audio: pitch at 44.1, 48 and 96 kHz, the start-up
// fade, program changes over MIDI, voices released to silence, and every host
// block size from 1 to 4096 frames.
//
//   orvane_vst3_host <path to "Orvane V.vst3"> [--host-integration | --kinds | --editor <folder>
//                                               | --editor-open <seconds>]
//
// With --host-integration it checks instead the parameters, programs, state and
// automation a host sees; with --kinds it plays every module kind; with
// --editor it opens the plug-in's editor on the X display and writes
// screenshots into the folder (run it under tools/xvfb-run.sh); with
// --editor-open it only holds the editor open in its window for that long while
// a chord plays, for a person or a GUI monkey to work it (tools/gui-monkey-plugin.sh).
//
// Prints one line per check and exits non-zero when any check fails.

#include <juce_audio_processors/juce_audio_processors.h>

#include "vst3_host_checks.h"
#include "vst3_host_render.h"
#include "support/x11_atoms.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <dlfcn.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using host_checks::check;
using host_checks::failures;
using host_checks::passes;

std::string expectEq(const std::string& got, const std::string& want, const std::string& what)
{
    check(got == want, what + " = \"" + got + "\"" + (got == want ? "" : " (want \"" + want + "\")"));
    return got;
}

std::string machineFolder()
{
#if defined(__aarch64__)
    return "aarch64-linux";
#elif defined(__arm__)
    return "armv7l-linux";
#elif defined(__i386__)
    return "i386-linux";
#else
    return "x86_64-linux";
#endif
}

// Reads the factory through the module's own exports, as a host's scanner does.
void checkFactory(const juce::File& bundle)
{
    const auto so = bundle.getChildFile("Contents").getChildFile(machineFolder()).getChildFile(
        bundle.getFileNameWithoutExtension() + ".so");
    check(so.existsAsFile(), "module binary " + so.getFullPathName().toStdString());

    void* handle = dlopen(so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    check(handle != nullptr, "dlopen");
    if (handle == nullptr)
        return;

    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    using FactoryFn = Steinberg::IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(handle, "ModuleEntry"));
    auto exitFn = reinterpret_cast<ExitFn>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(handle, "GetPluginFactory"));
    check(entry && exitFn && getFactory, "exports ModuleEntry, ModuleExit and GetPluginFactory");
    if (!(entry && exitFn && getFactory))
    {
        dlclose(handle);
        return;
    }
    check(entry(handle), "ModuleEntry");

    if (auto* factory = getFactory())
    {
        Steinberg::PFactoryInfo info{};
        factory->getFactoryInfo(&info);
        expectEq(info.vendor, "Brenvik Instruments", "factory vendor");

        Steinberg::IPluginFactory2* f2 = nullptr;
        factory->queryInterface(Steinberg::IPluginFactory2_iid, reinterpret_cast<void**>(&f2));
        check(f2 != nullptr, "IPluginFactory2");

        const int count = factory->countClasses();
        check(count == 2, "class count = " + std::to_string(count));

        bool sawAudio = false, sawController = false;
        for (int i = 0; f2 != nullptr && i < count; ++i)
        {
            Steinberg::PClassInfo2 ci{};
            f2->getClassInfo2(i, &ci);
            const std::string category = ci.category;
            sawAudio |= category == "Audio Module Class";
            sawController |= category == "Component Controller Class";
            const std::string tag = "class " + std::to_string(i) + " (" + category + ")";
            expectEq(ci.name, "Orvane V", tag + " name");
            expectEq(ci.subCategories, "Instrument|Synth|Fx", tag + " sub-categories");
            expectEq(ci.version, "1.3.0b4", tag + " version");
            expectEq(ci.sdkVersion, "VST 3.7.2", tag + " SDK version");
            expectEq(ci.vendor, "Brenvik Instruments", tag + " vendor");
            const std::string cidTail(reinterpret_cast<const char*>(ci.cid) + 8, 8);
            expectEq(cidTail, "bnkIorvV", tag + " class id tail");
        }
        check(sawAudio && sawController, "an audio module class and a controller class");
        if (f2 != nullptr)
            f2->release();
        factory->release();
    }
    else
    {
        check(false, "GetPluginFactory returned a factory");
    }

    exitFn();
    dlclose(handle);
}

// --- rendering checks -----------------------------------------------------------------------

using namespace host_render;

void checkPitchAndFade(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int block = 256;
        auto plugin = instantiate(formats, desc, rate, block);
        if (plugin == nullptr)
            continue;
        const std::string at = " at " + std::to_string(int(rate)) + " Hz";
        bool finite = true;
        // Factory patch 1 is a sine: A4 held from the first frame.
        const auto out = render(*plugin, int64_t(1.2 * rate), [&](int) { return block; },
                                { { 0, juce::MidiMessage::noteOn(1, 69, (juce::uint8)100) } }, finite);
        check(finite, "finite output" + at);
        const size_t silentEnd = (frameAt(250.0, rate) / block) * block; // blocks ending before 250 ms
        check(peakOf(out, 0, silentEnd) == 0.0f, "silent for the first 250 ms" + at);
        // The fade's gain is ((t - 250) x 0.004)^2: 260..300 ms stays below 4%
        // of the note's level; just before 500 ms the level still rises by
        // about a sixth from one 20 ms window to the next; from 500 ms on only
        // the note's own slow decay changes it.
        const double full = rmsOf(out, frameAt(600.0, rate), frameAt(700.0, rate));
        const double fading = rmsOf(out, frameAt(260.0, rate), frameAt(300.0, rate));
        const double rising = rmsOf(out, frameAt(460.0, rate), frameAt(480.0, rate)) /
                              rmsOf(out, frameAt(480.0, rate), frameAt(500.0, rate));
        const double settled = rmsOf(out, frameAt(505.0, rate), frameAt(525.0, rate)) /
                               rmsOf(out, frameAt(525.0, rate), frameAt(545.0, rate));
        check(full > 0.05, "audible note" + at + " (rms " + std::to_string(full) + ")");
        check(fading < 0.04 * full && rising < 0.92,
              "fading in between 250 and 500 ms" + at + " (" + std::to_string(fading / full) + " of full, rising " +
                  std::to_string(rising) + ")");
        check(std::fabs(settled - 1.0) < 0.03, "fade ended at 500 ms" + at + " (" + std::to_string(settled) + ")");
        const double hz = measureFrequency(out, frameAt(600.0, rate), out.size(), rate);
        check(std::fabs(hz - 440.0) < 0.5, "A4 measured at " + std::to_string(hz) + " Hz" + at);
        plugin->releaseResources();
    }
}

void checkProgramChangeAndSilence(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    const double rate = 48000.0;
    auto plugin = instantiate(formats, desc, rate, 480);
    if (plugin == nullptr)
        return;
    check(plugin->getNumPrograms() == 200, "200 programs");
    expectEq(plugin->getProgramName(0).toStdString(), "Round Sine Bass", "program 0 name");
    bool finite = true;
    const auto block = [](int) { return 480; };

    // A2 on the sine, released: the output falls back to exact silence once
    // the silence test has freed the voice.
    Events events = { { frameAt(600.0, rate), juce::MidiMessage::noteOn(1, 45, (juce::uint8)100) },
                      { frameAt(1600.0, rate), juce::MidiMessage::noteOff(1, 45) } };
    auto out = render(*plugin, int64_t(frameAt(5000.0, rate)), block, events, finite);
    const double sineFundamental = toneAmplitude(out, frameAt(1000.0, rate), frameAt(1500.0, rate), 110.0, rate);
    const double sineSecond = toneAmplitude(out, frameAt(1000.0, rate), frameAt(1500.0, rate), 220.0, rate);
    check(sineFundamental > 0.05 && sineSecond < 0.05 * sineFundamental, "program 0 sounds a sine");
    check(peakOf(out, frameAt(4000.0, rate), out.size()) == 0.0f, "released voice ends in exact silence");

    // Program change 20 ("Detuned Saws") over MIDI, then the same note.
    events = { { 0, juce::MidiMessage::programChange(1, 20) },
               { frameAt(200.0, rate), juce::MidiMessage::noteOn(1, 45, (juce::uint8)100) } };
    out = render(*plugin, int64_t(frameAt(1000.0, rate)), block, events, finite);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    check(plugin->getCurrentProgram() == 20,
          "MIDI program change selects program 20 (host sees " + std::to_string(plugin->getCurrentProgram()) + ")");
    const double sawFundamental = toneAmplitude(out, frameAt(500.0, rate), frameAt(1000.0, rate), 110.0, rate);
    const double sawSecond = toneAmplitude(out, frameAt(500.0, rate), frameAt(1000.0, rate), 220.0, rate);
    // The patch's third saw, an octave down, adds its second harmonic to the fundamental.
    check(sawFundamental > 0.02 && sawSecond > 0.1 * sawFundamental,
          "program 20 sounds the bank's saws (2nd harmonic " + std::to_string(sawSecond / std::max(sawFundamental, 1e-9)) +
              ")");
    check(finite, "finite output around the program change");
    plugin->releaseResources();
}

void checkEveryBlockSize(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    // Blocks of every size from 1 to 4096 in turn (the most a host announced),
    // a note held throughout: the pitch stays exact, so no frame was lost or
    // repeated. (A VST3 host never exceeds the block size it announced; blocks
    // larger than the prepared size are a unit test of the processor.)
    const double rate = 44100.0;
    auto plugin = instantiate(formats, desc, rate, 4096);
    if (plugin == nullptr)
        return;
    // Under emulation (armhf under qemu, some twenty times slower) every size up
    // to 320 and then every eighth: the same span of sizes in an eighth of the
    // frames.
#if defined(__arm__)
    constexpr int every = 8;
#else
    constexpr int every = 1;
#endif
    const auto blockSize = [](int k) { return k < 320 ? k + 1 : 320 + (k - 319) * every; };
    int64_t total = 0;
    for (int k = 0; blockSize(k) <= 4096; ++k)
        total += blockSize(k);
    bool finite = true;
    const auto out = render(*plugin, total, blockSize,
                            { { 0, juce::MidiMessage::noteOn(1, 69, (juce::uint8)100) } }, finite);
    check(finite && int64_t(out.size()) == total, "host blocks of 1..4096 frames render");
    const double hz = measureFrequency(out, frameAt(1000.0, rate), out.size(), rate);
    check(std::fabs(hz - 440.0) < 0.05, "pitch over blocks of 1..4096 frames " + std::to_string(hz) + " Hz");
    // Short stretches too: the block sizes up to 64 come first.
    const double early = measureFrequency(out, frameAt(600.0, rate), frameAt(1000.0, rate), rate);
    check(std::fabs(early - 440.0) < 0.5, "pitch over blocks of 1..190 frames " + std::to_string(early) + " Hz");
    plugin->releaseResources();
}

void checkProcessor(const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat(0)->findAllTypesForFile(types, bundle.getFullPathName());
    check(types.size() == 1, "one plug-in type in the bundle");
    if (types.isEmpty())
        return;

    const auto& desc = *types[0];
    expectEq(desc.name.toStdString(), "Orvane V", "description name");
    expectEq(desc.manufacturerName.toStdString(), "Brenvik Instruments", "description vendor");
    check(desc.isInstrument, "reported as an instrument");

    const double rate = 44100.0;
    const int block = 512;
    juce::String error;
    auto plugin = formats.createPluginInstance(desc, rate, block, error);
    check(plugin != nullptr, "instance created" + (error.isEmpty() ? std::string() : ": " + error.toStdString()));
    if (plugin == nullptr)
        return;

    check(plugin->getBusCount(true) == 1 && plugin->getBusCount(false) == 1, "one input and one output bus");
    if (auto* in = plugin->getBus(true, 0))
        expectEq(in->getName().toStdString(), "Input", "input bus name");
    if (auto* out = plugin->getBus(false, 0))
    {
        expectEq(out->getName().toStdString(), "Output", "output bus name");
        check(out->getDefaultLayout() == juce::AudioChannelSet::stereo(), "stereo output by default");
    }
    check(plugin->acceptsMidi(), "accepts MIDI");
    check(!plugin->producesMidi(), "produces no MIDI");
    check(plugin->getTailLengthSeconds() == 0.0, "tail 0 s");

    plugin->setPlayConfigDetails(2, 2, rate, block);
    plugin->prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    bool finite = true;
    for (int b = 0; b < 100; ++b)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
        if (b == 80)
            midi.addEvent(juce::MidiMessage::noteOff(1, 69), 0);
        plugin->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                finite &= std::isfinite(buffer.getSample(c, i));
    }
    check(finite, "100 blocks with a note render finite audio");
    plugin->releaseResources();
    plugin.reset();

    checkPitchAndFade(formats, desc);
    checkProgramChangeAndSilence(formats, desc);
    checkEveryBlockSize(formats, desc);
}

} // namespace

// Host integration checks (vst3_host_integration.cpp) and the kinds played one by one (vst3_host_kinds.cpp).
void runHostIntegrationChecks(const juce::File& bundle);
void runKindChecks(const juce::File& bundle);
void runEditorChecks(const juce::File& bundle, const juce::File& screenshots); // vst3_host_editor.cpp
void runEditorOpen(const juce::File& bundle, double seconds);                  // vst3_host_editor.cpp

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <bundle.vst3> [--host-integration | --kinds | --editor <folder> | --editor-open <seconds>]\n", argv[0]);
        return 2;
    }
    const std::string mode = argc >= 3 ? argv[2] : "";
    juce::File editorHome;
    if (mode == "--editor" || mode == "--editor-open")
    {
        // A private home: the plug-in's settings store starts empty, with the
        // software renderer (a virtual display has no OpenGL).
        editorHome = juce::File::createTempFile("orvane-host-editor");
        editorHome.createDirectory();
        setenv("HOME", editorHome.getFullPathName().toRawUTF8(), 1);
        juce::PropertiesFile::Options options;
        options.applicationName = "OrvaneV";
        options.filenameSuffix = ".xml";
        options.folderName = "~/.config/orvanev";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings(options);
        settings.setValue("UseSoftwareRenderer", true);
        settings.saveIfNeeded();
        internWindowManagerAtoms();
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File bundle(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    check(bundle.isDirectory(), "bundle " + bundle.getFullPathName().toStdString());
    if (bundle.isDirectory())
    {
        if (mode == "--host-integration")
        {
            runHostIntegrationChecks(bundle);
        }
        else if (mode == "--kinds")
        {
            runKindChecks(bundle);
        }
        else if (mode == "--editor")
        {
            runEditorChecks(bundle, juce::File::getCurrentWorkingDirectory().getChildFile(argc >= 4 ? argv[3] : "."));
        }
        else if (mode == "--editor-open")
        {
            runEditorOpen(bundle, argc >= 4 ? std::atof(argv[3]) : 60.0);
        }
        else
        {
            checkFactory(bundle);
            checkProcessor(bundle);
        }
    }
    std::printf("%d passed, %d failed\n", passes, failures);
    juce::DeletedAtShutdown::deleteAll();
    if (editorHome.isDirectory())
        editorHome.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
