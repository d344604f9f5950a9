// Headless VST3 test host. Loads the built bundle by path, with no display,
// and checks what a real host would see: the raw factory and class info, the
// bus layout, and a few rendered blocks with a MIDI note.
//
//   orvane_vst3_host <path to "Orvane V.vst3">
//
// Prints one line per check and exits non-zero when any check fails.

#include <juce_audio_processors/juce_audio_processors.h>

#include "pluginterfaces/base/ipluginbase.h"

#include <dlfcn.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Tallies shared by every check; main prints both at the end and turns any failure into the exit
// code.
int failures = 0;
int passes = 0;

// Prints "ok" or "FAILED" before the description and bumps exactly one of the two counters, so
// each call counts once.
void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    (ok ? passes : failures)++;
}

// Compares as std::string, so the char arrays from the SDK structs convert on the way in; on a
// mismatch the message carries both values, e.g. got "x", want "y" prints = "x" (want "y").
std::string expectEq(const std::string& got, const std::string& want, const std::string& what)
{
    check(got == want, what + " = \"" + got + "\"" + (got == want ? "" : " (want \"" + want + "\")"));
    return got;
}

// Picks the architecture folder inside the bundle's Contents by compile-time target; any target
// not matched here gets the x86_64 folder name.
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
    // The binary is Contents/<architecture>/<bundle name without .vst3>.so, so a bundle "Foo.vst3"
    // built for aarch64 gives Contents/aarch64-linux/Foo.so.
    const auto so = bundle.getChildFile("Contents").getChildFile(machineFolder()).getChildFile(
        bundle.getFileNameWithoutExtension() + ".so");
    check(so.existsAsFile(), "module binary " + so.getFullPathName().toStdString());

    // RTLD_NOW resolves every symbol at load, so unresolved ones fail here; RTLD_LOCAL keeps the
    // module's symbols out of the global namespace. A missing file is not an early return: dlopen
    // then fails and the function returns below.
    void* handle = dlopen(so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    check(handle != nullptr, "dlopen");
    if (handle == nullptr)
        return;

    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    using FactoryFn = Steinberg::IPluginFactory* (*)();
    // The three entry points are looked up by name and cast to the local function pointer types
    // above.
    auto entry = reinterpret_cast<EntryFn>(dlsym(handle, "ModuleEntry"));
    auto exitFn = reinterpret_cast<ExitFn>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(handle, "GetPluginFactory"));
    check(entry && exitFn && getFactory, "exports ModuleEntry, ModuleExit and GetPluginFactory");
    // Without all three the module cannot be entered and left in order, so the handle is closed
    // without calling any of them.
    if (!(entry && exitFn && getFactory))
    {
        dlclose(handle);
        return;
    }
    // ModuleEntry receives the dlopen handle and runs before GetPluginFactory; ModuleExit at the
    // end balances it.
    check(entry(handle), "ModuleEntry");

    // A null factory counts as one failure and skips the class checks, but ModuleExit and dlclose
    // still run below.
    if (auto* factory = getFactory())
    {
        // Zero-initialised, so a field the factory leaves unfilled reads as an empty string.
        Steinberg::PFactoryInfo info{};
        factory->getFactoryInfo(&info);
        expectEq(info.vendor, "Brenvik Instruments", "factory vendor");

        Steinberg::IPluginFactory2* f2 = nullptr;
        // Extended class info (sub-categories, version, SDK version) is only reachable through
        // IPluginFactory2; if queryInterface leaves f2 null, the loop condition skips every class.
        factory->queryInterface(Steinberg::IPluginFactory2_iid, reinterpret_cast<void**>(&f2));
        check(f2 != nullptr, "IPluginFactory2");

        const int count = factory->countClasses();
        // Exactly two classes are expected, a processor and a controller, told apart by category
        // below.
        check(count == 2, "class count = " + std::to_string(count));

        bool sawAudio = false, sawController = false;
        for (int i = 0; f2 != nullptr && i < count; ++i)
        {
            Steinberg::PClassInfo2 ci{};
            f2->getClassInfo2(i, &ci);
            const std::string category = ci.category;
            // The |= accumulates across the loop, so each flag records whether any class had that
            // category.
            sawAudio |= category == "Audio Module Class";
            sawController |= category == "Component Controller Class";
            const std::string tag = "class " + std::to_string(i) + " (" + category + ")";
            expectEq(ci.name, "Orvane V", tag + " name");
            expectEq(ci.subCategories, "Instrument|Synth|Fx", tag + " sub-categories");
            expectEq(ci.version, "1.3.0b4", tag + " version");
            expectEq(ci.sdkVersion, "VST 3.7.2", tag + " SDK version");
            expectEq(ci.vendor, "Brenvik Instruments", tag + " vendor");
            // The class id is 16 bytes; only bytes 8 to 15 are compared, as raw characters.
            const std::string cidTail(reinterpret_cast<const char*>(ci.cid) + 8, 8);
            expectEq(cidTail, "bnkIorvV", tag + " class id tail");
        }
        check(sawAudio && sawController, "an audio module class and a controller class");
        // Each interface pointer held here is released once, and both before ModuleExit ends the
        // module.
        if (f2 != nullptr)
            f2->release();
        factory->release();
    }
    else
    {
        check(false, "GetPluginFactory returned a factory");
    }

    // Runs only after the factory references are released, and before dlclose unmaps the code.
    exitFn();
    dlclose(handle);
}

// Loads the bundle a second time through JUCE's VST3 hosting, checks the description and bus
// layout, then renders audio.
void checkProcessor(const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    // The manager owns the format; getFormat(0) below is this format, the only one added.
    formats.addFormat(new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> types;
    // Appends one description per plug-in type found in the bundle path.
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
    // Created for 44.1 kHz and 512-frame blocks; on failure error receives a message, which is
    // appended to the check text.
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

    // Two inputs and two outputs must be set before prepareToPlay, so the two-channel buffer below
    // matches what processBlock expects.
    plugin->setPlayConfigDetails(2, 2, rate, block);
    plugin->prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    bool finite = true;
    // 100 blocks of 512 frames last about 1.16 s at 44.1 kHz. A4 starts at frame 0 of block 0 and
    // is released at block 80 (40960 frames, about 0.93 s), which leaves 19 blocks of release.
    for (int b = 0; b < 100; ++b)
    {
        // Cleared every block so the last output is not fed back in, since processBlock works in
        // place.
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
    // A single non-finite sample among the 102400 fails this one check.
    check(finite, "100 blocks with a note render finite audio");
    plugin->releaseResources();
}
} // namespace

// Returns 2 for a usage error, 1 if any check failed, 0 otherwise.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <bundle.vst3>\n", argv[0]);
        return 2;
    }
    // Keeps JUCE's message manager and GUI state alive for the rest of main; plug-in hosting
    // depends on it.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument resolves against the working directory.
    const juce::File bundle(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    check(bundle.isDirectory(), "bundle " + bundle.getFullPathName().toStdString());
    // Without a bundle directory neither check runs, and the failure above is the only one.
    if (bundle.isDirectory())
    {
        checkFactory(bundle);
        checkProcessor(bundle);
    }
    std::printf("%d passed, %d failed\n", passes, failures);
    // Frees JUCE's shutdown-registered singletons before the initialiser leaves scope.
    juce::DeletedAtShutdown::deleteAll();
    return failures == 0 ? 0 : 1;
}
