// Key presses typed into the plug-in's editor while this host shows it: the
// editor in a window of the host on the display, keys typed with xdotool into
// whatever window has the keyboard focus, and the plug-in's program (its bank
// index) read back as a host reads it. Needs a display (tools/xvfb-run.sh) and
// xdotool.

#include <juce_audio_processors/juce_audio_processors.h>

#include "vst3_host_checks.h"

#include <memory>
#include <string>

namespace
{
using host_checks::check;

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

bool pumpUntil(const std::function<bool()>& done, int ms)
{
    const juce::uint32 end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        pump(10);
    }
    return true;
}

// Types one key chord ("ctrl+Down") with xdotool, as a keyboard would, while
// the message loop keeps running (the plug-in's events come through it).
bool typeKeys(const juce::String& chord)
{
    juce::ChildProcess xdotool;
    if (!xdotool.start(juce::StringArray { "xdotool", "key", chord }))
        return false;
    pumpUntil([&xdotool] { return !xdotool.isRunning(); }, 10000);
    return !xdotool.isRunning() && xdotool.getExitCode() == 0;
}

struct HostWindow : juce::DocumentWindow
{
    HostWindow() : juce::DocumentWindow("Orvane V host", juce::Colours::black, 0) {}
    void closeButtonPressed() override {}
};

void runEditorKeySteps(const juce::File& bundle)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat(0)->findAllTypesForFile(types, bundle.getFullPathName());
    check(!types.isEmpty(), "editor keys: the bundle holds a plug-in");
    if (types.isEmpty())
        return;
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin =
        formats.createPluginInstance(*types[0], 48000.0, 256, error);
    check(plugin != nullptr, "editor keys: instance created " + error.toStdString());
    if (plugin == nullptr)
        return;
    plugin->prepareToPlay(48000.0, 256);

    {
        HostWindow window;
        juce::AudioProcessorEditor* editor = plugin->createEditorIfNeeded();
        check(editor != nullptr, "editor keys: the plug-in opens its editor");
        if (editor == nullptr)
            return;
        window.setContentOwned(editor, true);
        window.setTopLeftPosition(0, 0);
        window.setVisible(true);
        window.toFront(true);
        // The editor takes the keyboard focus once it is on screen; give it its first paint.
        pump(1500);

        struct Step
        {
            const char* keys;
            int program; // the bank index after the keys
        } const steps[] = {
            { "ctrl+Down", 1 }, // Next patch
            { "ctrl+Down", 2 },
            { "ctrl+z", 1 },    // Undo goes back to the patch selected before
            { "ctrl+Up", 0 },   // Previous patch
            { "ctrl+Up", 0 },   // nothing before the first patch
        };
        check(plugin->getCurrentProgram() == 0, "editor keys: the first patch is current");
        for (const Step& step : steps)
        {
            const bool typed = typeKeys(step.keys);
            const bool reached =
                pumpUntil([&] { return plugin->getCurrentProgram() == step.program; }, 5000);
            if (reached)
                pump(300); // nothing more follows the keys
            check(typed && reached && plugin->getCurrentProgram() == step.program,
                  std::string("editor keys: ") + step.keys + " leaves program " + std::to_string(step.program)
                      + " (is " + std::to_string(plugin->getCurrentProgram()) + ")");
        }
        window.clearContentComponent();
    }
    plugin->releaseResources();
    plugin.reset();
    pump(100);
}
} // namespace

void runEditorKeyChecks(const juce::File& bundle)
{
    // The plug-in's settings store lives under HOME: a fresh one, of a program
    // that has run before and draws in software (no OpenGL on a virtual display).
    const juce::File home = juce::File::createTempFile("orvane-host-home");
    home.getChildFile(".config/orvanev").createDirectory();
    home.getChildFile(".config/orvanev/OrvaneV.xml")
        .replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                         "  <VALUE name=\"DidFirstRun\" val=\"1\"/>\n  <VALUE name=\"UseSoftwareRenderer\" val=\"1\"/>\n"
                         "</PROPERTIES>\n");
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    runEditorKeySteps(bundle);
    home.deleteRecursively();
}
