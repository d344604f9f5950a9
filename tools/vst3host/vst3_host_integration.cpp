// Host integration checks of the headless VST3 host: what a host sees of the
// automatable parameters, the programs and the state, that automation and
// program changes reach the sound, that a program the host sets is not sent
// back to it as an edit, and that states no parser should be given are
// refused at once. Run with the "--host-integration" argument.
//
// Besides the instrument's 34 parameters, JUCE's VST3 wrapper lists its own:
// 2,080 hidden "MIDI CC c|n" parameters (not automatable), "Bypass" (the
// instance's bypass parameter) and "Program" (the program-change parameter,
// one step per program). These are told apart by those properties and skipped.

#include <juce_audio_processors/juce_audio_processors.h>

#include "vst3_host_checks.h"
#include "vst3_host_render.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using host_checks::check;
using host_checks::failures;
using host_checks::passes;
using host_render::instrumentState;

struct Expected
{
    const char* name;
    int steps; // 0: continuous
    float defaultValue;
    const char* options[10]; // list parameters: every option's text
};

constexpr float MID = 64.0f / 127.0f;

const Expected expected[34] = {
    {"Timbre", 0, 0, {}},           {"Color", 0, 0, {}},        {"Chaos", 0, 0, {}},
    {"Position", 0, 0, {}},         {"Geometry", 0, 0, {}},     {"Material", 0, 0, {}},
    {"Decay", 0, 0, {}},            {"Pitch (semitones)", 0, MID, {}},
    {"Resonate", 0, 0, {}},         {"Drive", 0, 0, {}},        {"Body", 0, 0, {}},
    {"Space", 0, 0, {}},            {"Morph", 0, 0, {}},        {"Source 2", 0, 0, {}},
    {"FX 1", 0, 0, {}},             {"FX 2", 0, 0, {}},         {"Timbre Alt", 0, 0, {}},
    {"Color Alt", 0, 0, {}},        {"Chaos Alt", 0, 0, {}},    {"Position Alt", 0, 0, {}},
    {"Geometry Alt", 0, 0, {}},     {"Material Alt", 0, 0, {}}, {"Decay Alt", 0, 0, {}},
    {"Pitch (fine)", 0, MID, {}},   {"Resonate Alt", 0, 0, {}}, {"Drive Alt", 0, 0, {}},
    {"Body Alt", 0, 0, {}},         {"Space Alt", 0, 0, {}},    {"Volume", 0, 0, {}},
    {"Source 2 Alt", 0, 0, {}},     {"FX 1 Alt", 0, 0, {}},     {"FX 2 Alt", 0, 0, {}},
    {"Tuning", 10, 0, {"Global", "Tuning 1", "Tuning 2", "Tuning 3", "Tuning 4", "Tuning 5", "Tuning 6",
                       "Tuning 7", "Tuning 8", "None"}},
    {"Polyphony mode", 3, 0, {"Global", "Polyphonic", "Monophonic"}},
};

constexpr double INTEGRATION_RATE = 48000.0;
constexpr int INTEGRATION_BLOCK = 480;

std::unique_ptr<juce::AudioPluginInstance> createInstance(juce::AudioPluginFormatManager& formats,
                                                          const juce::PluginDescription& desc)
{
    juce::String error;
    auto plugin = formats.createPluginInstance(desc, INTEGRATION_RATE, INTEGRATION_BLOCK, error);
    if (plugin != nullptr)
    {
        plugin->setPlayConfigDetails(2, 2, INTEGRATION_RATE, INTEGRATION_BLOCK);
        plugin->prepareToPlay(INTEGRATION_RATE, INTEGRATION_BLOCK);
    }
    return plugin;
}

// The instrument's own parameters, in host order, without JUCE's.
std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& plugin, int& ccCount,
                                                          int& bypassCount, int& programCount)
{
    std::vector<juce::AudioProcessorParameter*> own;
    ccCount = bypassCount = programCount = 0;
    for (auto* p : plugin.getParameters())
    {
        if (p == plugin.getBypassParameter())
            ++bypassCount;
        else if (!p->isAutomatable() && p->getName(64).startsWith("MIDI CC "))
            ++ccCount;
        else if (p->getName(64) == "Program" && p->getNumSteps() == plugin.getNumPrograms())
            ++programCount;
        else
            own.push_back(p);
    }
    return own;
}

// Renders `blocks` blocks; returns the RMS of the left channel over the last `measured` of them.
double renderLevel(juce::AudioPluginInstance& plugin, int blocks, int measured, juce::MidiBuffer first = {})
{
    juce::AudioBuffer<float> buffer(2, INTEGRATION_BLOCK);
    double sum = 0;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (b == 0)
            midi = first;
        plugin.processBlock(buffer, midi);
        if (b >= blocks - measured)
            for (int i = 0; i < INTEGRATION_BLOCK; ++i)
                sum += double(buffer.getSample(0, i)) * buffer.getSample(0, i);
    }
    return std::sqrt(sum / double(measured * INTEGRATION_BLOCK));
}

// Zero crossings per second of the left channel over `blocks` blocks.
double crossingRate(juce::AudioPluginInstance& plugin, int blocks)
{
    juce::AudioBuffer<float> buffer(2, INTEGRATION_BLOCK);
    int crossings = 0;
    float last = 0;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock(buffer, midi);
        for (int i = 0; i < INTEGRATION_BLOCK; ++i)
        {
            const float s = buffer.getSample(0, i);
            crossings += (s >= 0) != (last >= 0);
            last = s;
        }
    }
    return crossings / (blocks * INTEGRATION_BLOCK / INTEGRATION_RATE);
}

void checkParameters(juce::AudioPluginInstance& plugin)
{
    int cc = 0, bypass = 0, program = 0;
    const auto own = ownParameters(plugin, cc, bypass, program);
    check(cc == 16 * 130, "JUCE's hidden MIDI CC parameters: " + std::to_string(cc));
    check(bypass <= 1 && program == 1, "JUCE's bypass and program parameters: " + std::to_string(bypass) + ", " +
                                           std::to_string(program));
    check(own.size() == 34, "34 instrument parameters: " + std::to_string(own.size()));
    if (own.size() != 34)
        return;

    bool names = true, steps = true, defaults = true, automatable = true, texts = true;
    for (int i = 0; i < 34; ++i)
    {
        auto* p = own[size_t(i)];
        const Expected& e = expected[i];
        if (p->getName(128) != e.name)
        {
            names = false;
            std::printf("  parameter %d is \"%s\", want \"%s\"\n", i, p->getName(128).toRawUTF8(), e.name);
        }
        const int wantSteps = e.steps == 0 ? juce::AudioProcessor::getDefaultNumParameterSteps() : e.steps;
        if (p->getNumSteps() != wantSteps || p->isDiscrete() != (e.steps != 0))
        {
            steps = false;
            std::printf("  parameter %d has %d steps\n", i, p->getNumSteps());
        }
        if (std::abs(p->getDefaultValue() - e.defaultValue) > 1e-6f)
        {
            defaults = false;
            std::printf("  parameter %d default %f\n", i, double(p->getDefaultValue()));
        }
        automatable &= p->isAutomatable();

        if (e.steps != 0)
        {
            // Every option's text and back.
            for (int k = 0; k < e.steps; ++k)
            {
                const float v = float(k) / float(e.steps - 1);
                const juce::String text = p->getText(v, 128);
                const float back = p->getValueForText(text);
                if (text != e.options[k] || std::abs(back - v) > 1e-6f)
                {
                    texts = false;
                    std::printf("  parameter %d option %d: \"%s\" -> %f\n", i, k, text.toRawUTF8(), double(back));
                }
            }
        }
        else
        {
            // A 7-bit value shows its formatted text; the text is not parsed
            // back, the current value stays.
            const juce::String text = p->getText(1.0f, 128);
            if (text.isEmpty() || std::abs(p->getValueForText(text) - p->getValue()) > 1e-6f)
            {
                texts = false;
                std::printf("  parameter %d text \"%s\"\n", i, text.toRawUTF8());
            }
        }
    }
    check(names, "names and order of the 34 parameters");
    check(steps, "step counts (7-bit parameters continuous, Tuning 10, Polyphony mode 3)");
    check(defaults, "default values");
    check(automatable, "all 34 automatable");
    check(texts, "text round trips");
}

void checkPrograms(juce::AudioPluginInstance& plugin)
{
    check(plugin.getNumPrograms() == 200, "200 programs: " + std::to_string(plugin.getNumPrograms()));
    bool named = true;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        named &= plugin.getProgramName(i).isNotEmpty();
    check(named, "every program has a name");
    check(plugin.getProgramName(0) == plugin.getProgramName(0).trim() && plugin.getProgramName(0).length() <= 16,
          "program 0 is \"" + plugin.getProgramName(0).toStdString() + "\"");
}

void checkProgramChange(juce::AudioPluginInstance& plugin)
{
    plugin.setCurrentProgram(5);
    renderLevel(plugin, 2, 1);
    auto state = instrumentState(plugin);
    check(state != nullptr, "the instrument's state inside the host's");
    if (state != nullptr)
        check(state->getIntAttribute("bankIndex", -1) == 5,
              "a program change selects bank entry 5: bankIndex " + state->getStringAttribute("bankIndex").toStdString());
    check(plugin.getCurrentProgram() == 5, "current program 5");
}

// The "Program" parameter JUCE's wrapper lists, or null.
juce::AudioProcessorParameter* programParameter(juce::AudioPluginInstance& plugin)
{
    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter() && p->getName(64) == "Program" &&
            p->getNumSteps() == plugin.getNumPrograms())
            return p;
    return nullptr;
}

void checkHostProgramChangeIsNotEchoed(juce::AudioPluginInstance& plugin)
{
    // The plug-in reports an edit of a parameter as a gesture; a program the
    // host sets must not come back as one.
    struct Gestures : juce::AudioProcessorListener
    {
        int parameter = -1;
        int begun = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
        {
            begun += index == parameter ? 1 : 0;
        }
    } gestures;
    auto* program = programParameter(plugin);
    check(program != nullptr, "JUCE's program parameter");
    if (program == nullptr)
        return;
    gestures.parameter = program->getParameterIndex();
    plugin.addListener(&gestures);
    plugin.setCurrentProgram(7);
    for (int k = 0; k < 10; ++k)
    {
        renderLevel(plugin, 2, 1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    plugin.removeListener(&gestures);
    check(plugin.getCurrentProgram() == 7, "the host selects program 7");
    check(gestures.begun == 0, "the host's program change is not sent back to it as an edit (" +
                                   std::to_string(gestures.begun) + " gestures)");
}

// Pumps the host's message loop until `done` holds, at most `ms` milliseconds.
bool waitFor(const std::function<bool()>& done, int ms)
{
    for (int waited = 0; waited < ms && !done(); waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

// The instrument's 34 parameters as this host sees them on a fresh instance
// restored from the state of `plugin`: the values its current patch gives (a
// restore has the host read every parameter again).
std::vector<float> restoredValues(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc,
                                  juce::AudioPluginInstance& plugin)
{
    auto probe = createInstance(formats, desc);
    if (probe == nullptr)
        return {};
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    probe->setStateInformation(state.getData(), int(state.getSize()));
    waitFor([] { return false; }, 50);
    int cc = 0, bypass = 0, programs = 0;
    std::vector<float> values;
    for (auto* parameter : ownParameters(*probe, cc, bypass, programs))
        values.push_back(parameter->getValue());
    probe->releaseResources();
    return values;
}

void checkParametersFollowProgramChanges(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc)
{
    // A host that caches the parameters and writes them back (as hosts do when
    // they render or save a project) must find the new patch's values after a
    // program change: on a fresh instance (whose host view is program 0's,
    // "Round Sine Bass"), select a program, read every parameter back as the
    // host sees it, write each value back, and play a note; the result must be
    // the patch's own sound (the same program on a fresh instance, no values
    // written back), sample for sample. (The note comes after the first engine
    // blocks, where a patch of another voice mode than the default's starts.)
    // The programs draw nothing from the random table all instances in a
    // process share (the organs latch a random detune at each note), so that
    // two instances render them alike.
    struct Program
    {
        int index;
        const char* name;
    };
    const Program programs[] = { { 22, "Pure Sine" }, { 38, "Slow Pad" }, { 64, "Tine E-Piano" }, { 1, "Saw Bass" } };
    const auto select = [&](int program) {
        auto plugin = createInstance(formats, desc);
        if (plugin == nullptr)
            return plugin;
        plugin->setCurrentProgram(program);
        waitFor([&] {
            auto state = instrumentState(*plugin);
            return state != nullptr && state->getIntAttribute("bankIndex", -1) == program;
        }, 2000);
        return plugin;
    };
    const auto play = [](juce::AudioPluginInstance& plugin) {
        bool finite = true;
        return host_render::render(plugin, int64_t(INTEGRATION_RATE), [](int) { return INTEGRATION_BLOCK; },
                                   { { int64_t(INTEGRATION_RATE / 10), juce::MidiMessage::noteOn(1, 60, juce::uint8(100)) } },
                                   finite);
    };
    for (const Program& program : programs)
    {
        const std::string what = std::string("program ") + std::to_string(program.index) + " \"" + program.name + "\"";
        auto written = select(program.index);
        auto reference = select(program.index);
        if (written == nullptr || reference == nullptr)
            return;
        check(written->getProgramName(program.index) == program.name, what + " is named so");
        int cc = 0, bypass = 0, jucePrograms = 0;
        const auto own = ownParameters(*written, cc, bypass, jucePrograms);
        const std::vector<float> expected = restoredValues(formats, desc, *written);
        if (own.size() != 34 || expected.size() != 34)
        {
            check(false, what + ": the parameters and the current patch");
            return;
        }
        int stale = 0;
        waitFor([&] {
            stale = 0;
            for (size_t row = 0; row < own.size(); ++row)
                stale += own[row]->getValue() != expected[row] ? 1 : 0;
            return stale == 0;
        }, 2000);
        check(stale == 0, what + ": the host sees every parameter of the new patch (" + std::to_string(stale) +
                              " of 34 still the previous patch's; \"Volume\" reads " +
                              std::to_string(own[28]->getValue()) + ", the patch " + std::to_string(expected[28]) + ")");
        for (auto* parameter : own)
            parameter->setValue(parameter->getValue());
        waitFor([] { return false; }, 50); // the host passes the values on to the instance
        const std::vector<float> a = play(*written);
        const std::vector<float> b = play(*reference);
        float difference = 0.0f;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            difference = std::max(difference, std::fabs(a[i] - b[i]));
        check(a.size() == b.size() && difference == 0.0f && host_render::peakOf(b, 0, b.size()) > 1e-3f,
              what + ": with the host's values written back the note sounds as the patch's own (largest "
                     "difference " + std::to_string(difference) + ", peak " +
                     std::to_string(host_render::peakOf(b, 0, b.size())) + ")");
        written->releaseResources();
        reference->releaseResources();
    }
}

// The plug-in state `instrument` (the instrument's own binary form) wrapped
// the way this host saves a VST3 instance.
juce::MemoryBlock hostStateWith(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& instrument)
{
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    auto outer = juce::AudioProcessor::getXmlFromBinary(block.getData(), int(block.getSize()));
    if (outer == nullptr || outer->getChildByName("IComponent") == nullptr)
        return {};
    auto* component = outer->getChildByName("IComponent");
    component->deleteAllTextElements();
    component->addTextElement(instrument.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*outer, result);
    return result;
}

juce::MemoryBlock instrumentBinary(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write("VC2!", 4);
    out.writeInt(int(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

void checkHostileStatesAreRefused(juce::AudioPluginInstance& plugin)
{
    std::string nested = "<State>";
    for (int k = 0; k < 2040; ++k)
        nested += "<a>";
    for (int k = 0; k < 2040; ++k)
        nested += "</a>";
    nested += "</State>";
    std::string attributes = "<State";
    for (int k = 0; k < 1000000; ++k)
        attributes += " a" + std::to_string(k) + "=\"1\"";
    attributes += "/>";
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "2040 nested elements", nested },
        { "the 21-byte state <State><?a?>b</State>", "<State><?a?>b</State>" },
        { "the 22-byte state <State> C0 BC ?a?>b</State> (C0 BC an overlong \"<\")", "<State>\xC0\xBC?a?>b</State>" },
        { "a million attributes", attributes },
    };
    const auto restoreTime = [&plugin](const juce::MemoryBlock& instrument) {
        const juce::MemoryBlock state = hostStateWith(plugin, instrument);
        const double start = juce::Time::getMillisecondCounterHiRes();
        plugin.setStateInformation(state.getData(), int(state.getSize()));
        return state.isEmpty() ? -1.0 : juce::Time::getMillisecondCounterHiRes() - start;
    };
    auto before = instrumentState(plugin);
    for (const auto& c : cases)
    {
        // What the host itself takes to pass on as many bytes, refused by the
        // instrument at its first four.
        juce::MemoryBlock noState(c.text.size() + 9, true);
        const double hostMs = restoreTime(noState);
        const double ms = restoreTime(instrumentBinary(c.text));
        auto after = instrumentState(plugin);
        check(ms >= 0.0 && before != nullptr && after != nullptr && before->isEquivalentTo(after.get(), false),
              std::string(c.what) + " is refused and changes nothing (" + std::to_string(c.text.size()) +
                  " bytes in " + std::to_string(int(ms)) + " ms; as many bytes refused at the first four take " +
                  std::to_string(int(hostMs)) + " ms)");
    }
    check(renderLevel(plugin, 5, 1) >= 0.0, "the instance renders after the refused states");
}

void checkState(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& desc,
                juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock first;
    plugin.getStateInformation(first);
    auto fresh = createInstance(formats, desc);
    check(fresh != nullptr, "a fresh instance");
    if (fresh == nullptr)
        return;
    fresh->setStateInformation(first.getData(), int(first.getSize()));
    juce::MemoryBlock second;
    fresh->getStateInformation(second);
    check(first == second,
          "state saved, restored into a fresh instance and saved again is byte-identical (" +
              std::to_string(first.getSize()) + " and " + std::to_string(second.getSize()) + " bytes)");
    auto a = instrumentState(plugin);
    auto b = instrumentState(*fresh);
    check(a != nullptr && b != nullptr && a->isEquivalentTo(b.get(), false), "the two State documents agree");
    if (b != nullptr)
    {
        auto* bank = b->getChildByName("Bank");
        check(bank != nullptr && bank->getNumChildElements() == 200, "the state holds 200 bank patches");
    }
    fresh->releaseResources();
}

void checkAutomation(juce::AudioPluginInstance& plugin)
{
    int cc = 0, bypass = 0, program = 0;
    const auto own = ownParameters(plugin, cc, bypass, program);
    if (own.size() != 34)
        return;
    juce::AudioProcessorParameter* semitones = own[7];

    juce::MidiBuffer note;
    note.addEvent(juce::MidiMessage::noteOn(1, 57, (juce::uint8)100), 0);
    const double level = renderLevel(plugin, 80, 20, note); // past the start-up fade
    const double before = crossingRate(plugin, 20);

    semitones->beginChangeGesture();
    semitones->setValueNotifyingHost(76.0f / 127.0f + 0.001f); // twelve semitones up
    semitones->endChangeGesture();
    renderLevel(plugin, 10, 1);
    const double after = crossingRate(plugin, 20);
    check(level > 1e-4, "a held note sounds (RMS " + std::to_string(level) + ")");
    check(after > before * 1.5, "automating \"Pitch (semitones)\" up an octave raises the pitch (" +
                                    std::to_string(before) + " -> " + std::to_string(after) + " crossings/s)");
    semitones->setValueNotifyingHost(MID);
}
} // namespace

void runControllerProgramChecks(const juce::File& bundle);

void runHostIntegrationChecks(const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat(0)->findAllTypesForFile(types, bundle.getFullPathName());
    check(types.size() == 1, "one plug-in type in the bundle");
    if (types.isEmpty())
        return;

    auto plugin = createInstance(formats, *types[0]);
    check(plugin != nullptr, "instance created");
    if (plugin == nullptr)
        return;

    checkParameters(*plugin);
    checkPrograms(*plugin);
    checkProgramChange(*plugin);
    checkHostProgramChangeIsNotEchoed(*plugin);
    checkParametersFollowProgramChanges(formats, *types[0]);
    checkAutomation(*plugin);
    checkHostileStatesAreRefused(*plugin);
    checkState(formats, *types[0], *plugin);
    plugin->releaseResources();
    runControllerProgramChecks(bundle);
}
