// The plug-in's editor in the headless host, on a (virtual) X display: the
// host opens the editor the way a host does, in a window of its own whose X
// window is the editor's parent, and runs its message loop, which also serves
// the run loop the plug-in's editor asks of its host on Linux. While an audio
// thread plays a note, the host reads the window's pixels back from the X
// server and checks that the editor draws and that its timers run: the bank
// list fills and the controller meters move. Then keys are typed with xdotool
// into whatever X window has the keyboard focus, as a keyboard types them, and
// the plug-in's program (its bank index) is read back as the host reads it.
// Last, fresh instances with a stored user-interface scale open their editor
// twice each, with a content scale from the host sent before or after the
// editor is shown: both openings come out at the same exact size, the editor's
// window fills the host's, and the stored scale is still the user's afterwards.
// Run with "--editor <folder>"; the folder receives screenshots
// (plugin-in-host-*.png).

#include <juce_audio_processors/juce_audio_processors.h>

#include "vst3_host_checks.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using host_checks::check;

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// The window's pixels as the X server holds them, the editor's own child window included.
juce::Image grab(juce::Component& window)
{
    juce::ComponentPeer* peer = window.getPeer();
    Display* display = XOpenDisplay(nullptr);
    if (peer == nullptr || display == nullptr)
        return {};
    const auto handle = static_cast<::Window>(reinterpret_cast<uintptr_t>(peer->getNativeHandle()));
    XSync(display, False);
    const int w = window.getWidth(), h = window.getHeight();
    XImage* x = XGetImage(display, handle, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    juce::Image image;
    if (x != nullptr)
    {
        image = juce::Image(juce::Image::RGB, w, h, false);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w; ++i)
            {
                const unsigned long p = XGetPixel(x, i, y);
                image.setPixelAt(i, y, juce::Colour(uint8_t((p >> 16) & 0xFF), uint8_t((p >> 8) & 0xFF), uint8_t(p & 0xFF)));
            }
        XDestroyImage(x);
    }
    XCloseDisplay(display);
    return image;
}

void save(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    std::printf("screenshot: %s\n", file.getFullPathName().toRawUTF8());
}

// Distinct colours in an area, as a measure of what is drawn there.
int colourCount(const juce::Image& image, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> seen;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++seen[image.getPixelAt(x, y).getARGB()];
    return int(seen.size());
}

bool differs(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return true;
    return false;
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

// Takes the editor out of the host's window and deletes it as a host does: from the message loop,
// after every message posted so far has run. JUCE's X11 embedding posts calls that hold a raw
// pointer to itself whenever the editor's X window is configured; one still queued when the editor
// goes would run on freed memory (on a loaded machine the loop often ends a pump with one queued).
// Messages run in the order they were posted, and once the editor is gone its embedding receives no
// more X events, so none can be left behind.
void closeEditor(juce::Component& window, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    bool closed = false;
    juce::MessageManager::callAsync([&] {
        window.removeChildComponent(editor.get());
        editor.reset();
        closed = true;
    });
    while (!closed) // the call refers to this frame: it must have run before the frame ends
        pump(10);
}

// Types one key chord ("ctrl+Down") with xdotool while the message loop keeps
// running (the plug-in's X events come in through it).
bool typeKeys(const juce::String& chord)
{
    juce::ChildProcess xdotool;
    if (!xdotool.start(juce::StringArray { "xdotool", "key", chord }))
        return false;
    pumpUntil([&xdotool] { return !xdotool.isRunning(); }, 10000);
    return !xdotool.isRunning() && xdotool.getExitCode() == 0;
}

// The editor takes the keyboard focus once it is on screen: Next patch, Undo
// and Previous patch reach its commands by their keys.
void checkKeys(juce::AudioPluginInstance& plugin)
{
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
    check(plugin.getCurrentProgram() == 0, "keys: the first patch is current");
    for (const Step& step : steps)
    {
        const bool typed = typeKeys(step.keys);
        const bool reached = pumpUntil([&] { return plugin.getCurrentProgram() == step.program; }, 5000);
        if (reached)
            pump(300); // nothing more follows the keys
        check(typed && reached && plugin.getCurrentProgram() == step.program,
              std::string("keys: ") + step.keys + " leaves program " + std::to_string(step.program) + " (is " +
                  std::to_string(plugin.getCurrentProgram()) + ")");
    }
}

// The plug-in's settings store, as the plug-in finds it in the (private) home folder.
juce::PropertiesFile::Options settingsStore()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "OrvaneV";
    options.filenameSuffix = ".xml";
    options.folderName = "~/.config/orvanev";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// A window of the host's own that holds the editor.
class HostWindow : public juce::Component
{
public:
    explicit HostWindow(juce::AudioProcessorEditor& editor)
    {
        addAndMakeVisible(editor);
        setSize(editor.getWidth(), editor.getHeight());
        addToDesktop(0);
        setVisible(true);
    }
    void resized() override
    {
        if (auto* child = getChildComponent(0))
            child->setBounds(getLocalBounds());
    }
};
// The plug-in loaded from its bundle and prepared, with the host's audio thread
// playing it: a chord held, the mod wheel at `modWheel`; stopped and unloaded
// when this goes.
class PlayingPlugin
{
public:
    explicit PlayingPlugin(const juce::File& bundle)
    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat(new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> types;
        juce::VST3PluginFormat().findAllTypesForFile(types, bundle.getFullPathName());
        check(types.size() == 1, "one plug-in class in the bundle");
        if (types.isEmpty())
            return;
        juce::String error;
        plugin = formats.createPluginInstance(*types[0], 48000.0, 480, error);
        check(plugin != nullptr, "instance created " + error.toStdString());
        if (plugin == nullptr)
            return;
        plugin->enableAllBuses();
        plugin->prepareToPlay(48000.0, 480);
        audio = std::thread([this] {
            juce::AudioBuffer<float> buffer(2, 480);
            int block = 0;
            while (!stop.load())
            {
                juce::MidiBuffer midi;
                if (block++ == 0)
                    for (int note : { 48, 55, 60 })
                        midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, modWheel.load()), 0);
                buffer.clear();
                plugin->processBlock(buffer, midi);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    ~PlayingPlugin()
    {
        if (plugin == nullptr)
            return;
        pump(100);
        stop = true;
        audio.join();
        plugin->releaseResources();
        plugin.reset();
        check(true, "the editor closed and the plug-in unloaded");
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::atomic<int> modWheel { 0 };

private:
    std::atomic<bool> stop { false };
    std::thread audio;
};

// Loads the plug-in, plays it, opens its editor in a host window and runs `work`
// on them; then closes the editor and unloads the plug-in as a host does.
void withEditorInWindow(const juce::File& bundle,
                        const std::function<void(PlayingPlugin&, juce::AudioProcessorEditor&, HostWindow&)>& work)
{
    PlayingPlugin playing(bundle);
    if (playing.plugin == nullptr)
        return;
    std::unique_ptr<juce::AudioProcessorEditor> editor(playing.plugin->createEditorIfNeeded());
    check(editor != nullptr, "the plug-in opens its editor");
    if (editor == nullptr)
        return;
    check(editor->getWidth() == 1250 && editor->getHeight() == 720,
          "the editor opens at 1250 x 720 (" + std::to_string(editor->getWidth()) + " x " +
              std::to_string(editor->getHeight()) + ")");
    HostWindow window(*editor);
    work(playing, *editor, window);
    closeEditor(window, editor);
}
} // namespace

namespace
{
// The X window the plug-in's editor made inside the host's embedding window, and
// that embedding window (the host's own size for it), in pixels of the display.
struct EmbeddedSizes
{
    juce::Point<int> host, plugIn;
};

EmbeddedSizes embeddedSizes(juce::Component& window)
{
    EmbeddedSizes sizes;
    juce::ComponentPeer* peer = window.getPeer();
    Display* display = XOpenDisplay(nullptr);
    if (peer == nullptr || display == nullptr)
        return sizes;
    const auto size = [display](::Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(display, w, &a) ? juce::Point<int>(a.width, a.height) : juce::Point<int>();
    };
    const auto children = [display](::Window w) {
        std::vector<::Window> list;
        ::Window root = 0, parent = 0, *child = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, w, &root, &parent, &child, &count) && child != nullptr)
        {
            list.assign(child, child + count);
            XFree(child);
        }
        return list;
    };
    XSync(display, False);
    // The host window's children: the embedding window, which holds the plug-in's window, and
    // JUCE's own helper windows, which hold none.
    for (::Window embedding : children(static_cast<::Window>(reinterpret_cast<uintptr_t>(peer->getNativeHandle()))))
    {
        const std::vector<::Window> inside = children(embedding);
        if (inside.size() == 1)
            sizes = {size(embedding), size(inside[0])};
    }
    XCloseDisplay(display);
    return sizes;
}

std::string text(juce::Point<int> size)
{
    return std::to_string(size.x) + " x " + std::to_string(size.y);
}

// The user's scale (JUCE's desktop-wide scale in the plug-in) with a host's content scale (JUCE's
// scale of the editor alone) on top, at a first and a second opening of the editor by one plug-in
// instance, the host's scale sent before the editor is shown or after. The host's window for the
// editor is 1250 x 720 times the user's scale, and with the host's 1.25 the editor's 1250 x 720
// scaled by 1.25 within the plug-in (1563 x 900, JUCE rounding up to whole pixels) times the
// user's scale. The second opening starts in a new host window at 1.0, while the plug-in still
// holds the 1.25 of the first. Every time the editor's own window fills the host's exactly, and
// the stored "ScaleFactor" is the user's afterwards: the host's scale is never stored.
void checkTheEditorsSizeUnderBothScales(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& type)
{
    enum class HostScale
    {
        beforeShown,
        afterShown
    };
    struct Case
    {
        int userPercent;
        HostScale hostScale;
        juce::Point<int> unscaled, scaled; // in the host's pixels, before and after the host's 1.25
    } const cases[] = {
        {150, HostScale::afterShown, {1875, 1080}, {2344, 1350}},
        {150, HostScale::beforeShown, {}, {2344, 1350}},
        {110, HostScale::afterShown, {1375, 792}, {1719, 990}},
        {100, HostScale::afterShown, {1250, 720}, {1563, 900}},
        {100, HostScale::beforeShown, {}, {1563, 900}},
    };
    for (const Case& c : cases)
    {
        const std::string name = "scale " + std::to_string(c.userPercent) + "%, host's 1.25 " +
                                 (c.hostScale == HostScale::beforeShown ? "before" : "after") + " the editor shows, ";
        {
            juce::PropertiesFile settings(settingsStore());
            settings.setValue("ScaleFactor", c.userPercent);
            settings.saveIfNeeded();
        }
        juce::String error;
        std::unique_ptr<juce::AudioPluginInstance> plugin = formats.createPluginInstance(type, 48000.0, 480, error);
        check(plugin != nullptr, name + "instance created " + error.toStdString());
        if (plugin == nullptr)
            return;
        for (int opening = 1; opening <= 2; ++opening)
        {
            const std::string at = name + "opening " + std::to_string(opening) + ": ";
            std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
            check(editor != nullptr, at + "the editor opens");
            if (editor == nullptr)
                return;
            if (c.hostScale == HostScale::beforeShown)
                editor->setScaleFactor(1.25f);
            HostWindow window(*editor);
            // The size must hold: reached, and still there a moment later.
            const auto expect = [&](juce::Point<int> size, const std::string& when) {
                const auto holds = [&] {
                    const EmbeddedSizes now = embeddedSizes(window);
                    return editor->getWidth() == size.x && editor->getHeight() == size.y && now.host == size &&
                           now.plugIn == size;
                };
                pumpUntil(holds, 5000);
                pump(300);
                const EmbeddedSizes now = embeddedSizes(window);
                check(holds(), at + when + ": the host's window is " + text(size) +
                                   " and the editor's fills it (host " +
                                   text({editor->getWidth(), editor->getHeight()}) + ", embedding window " +
                                   text(now.host) + ", the plug-in's window " + text(now.plugIn) + ")");
            };
            if (c.hostScale == HostScale::afterShown)
            {
                expect(c.unscaled, "shown");
                editor->setScaleFactor(1.25f);
            }
            expect(c.scaled, "at the host's 1.25");
            closeEditor(window, editor);
        }
        plugin.reset(); // the plug-in's settings store writes what it holds
        juce::PropertiesFile settings(settingsStore());
        check(settings.getIntValue("ScaleFactor") == c.userPercent,
              name + "\"ScaleFactor\" stays " + std::to_string(c.userPercent) + " (is " +
                  settings.getValue("ScaleFactor").toStdString() + ")");
    }
}
} // namespace
void runEditorChecks(const juce::File& bundle, const juce::File& screenshots)
{
    screenshots.createDirectory();
    withEditorInWindow(bundle, [&](PlayingPlugin& playing, juce::AudioProcessorEditor&, HostWindow& window) {
        pump(1200); // the editor's patch and bank timers fill it
        const juce::Image low = grab(window);
        check(low.isValid(), "the host window's pixels read back");
        if (low.isValid())
        {
            save(low, screenshots.getChildFile("plugin-in-host.png"));
            // The bank list (left, below the toolbar): names in many shades.
            check(colourCount(low, { 30, 60, 150, 600 }) > 12, "the bank list is filled");
            check(colourCount(low, { 200, 150, 1000, 500 }) > 12, "the patch view is drawn");
            playing.modWheel = 127;
            pump(700);
            const juce::Image high = grab(window);
            // The meters stand at the help bar's right end, left of the cost meter.
            const juce::Rectangle<int> meters(1250 - 46 - 6 * 22 - 4, 720 - 24, 6 * 22, 24);
            check(high.isValid() && differs(low, high, meters), "the controller meters move with the mod wheel");
            if (high.isValid())
                save(high, screenshots.getChildFile("plugin-in-host-modwheel.png"));
        }
        checkKeys(*playing.plugin);
    });

    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> types;
    juce::VST3PluginFormat().findAllTypesForFile(types, bundle.getFullPathName());
    if (!types.isEmpty())
        checkTheEditorsSizeUnderBothScales(formats, *types[0]);
}

void runEditorOpen(const juce::File& bundle, double seconds)
{
    withEditorInWindow(bundle, [&](PlayingPlugin&, juce::AudioProcessorEditor& editor, HostWindow& window) {
        window.setName("Orvane V (host)");
        std::printf("editor open for %.0f s\n", seconds);
        std::fflush(stdout);
        pump(static_cast<int>(seconds * 1000.0));
        check(editor.isShowing(), "the editor is still on screen after " + std::to_string(static_cast<int>(seconds)) + " s");
    });
}
