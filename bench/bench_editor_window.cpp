// Cost of the editor window with JUCE's software renderer, on an X display
// (run it under tools/xvfb-run.sh): opening the window, a full repaint at
// 1250 x 720, one live feedback tick with the paints it causes, opening a
// dialog over the blurred overlay, and the window's share of one core while it
// sits idle on the advanced view with live feedback as eight voices move
// mapped knobs (the process's CPU time with the window open, minus the same
// span with it closed, the message loop sleeping between events as a host's
// does; the message thread's own share is given beside it). Reference rows
// from the same run: a plain fill of the window's area, and the process's
// share with the window closed (the audio thread playing the eight voices).
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OrvaneProcessorEditor.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_edit.h"
#include "processor/OrvaneProcessor.h"

#include <X11/Xlib.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <thread>

void internWindowManagerAtoms(); // tests/editor/controls/render_x11_atoms.cpp

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // JUCE's Linux message loop step
}

namespace
{
constexpr int width = 1250, height = 720;

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

double cpuSeconds(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// One processor for the whole run: the first factory patch with an LFO mapped
// onto eight knobs of the shown modules.
std::unique_ptr<OrvaneProcessor> shared;

OrvaneProcessor& processor()
{
    std::unique_ptr<OrvaneProcessor>& p = shared;
    if (p == nullptr)
    {
        p = std::make_unique<OrvaneProcessor>("/nonexistent/libMTS.so");
        juce::PropertiesFile& settings = *p->settings.getUserSettings();
        settings.clear();
        settings.setValue("UseSoftwareRenderer", true);
        settings.setValue("DidFirstRun", true);
        OrvaneProcessor::StateAccess access(*p);
        metapatch_t& image = access->currentPatch.image;
        metapatch_change_map_t changes;
        metapatch_change_map_clear(&changes);
        const auto set = [&](uint8_t section, uint8_t slot, uint8_t param, uint8_t value) {
            metapatch_set_parameter(&image, uint32_t(section) | uint32_t(slot) << 8 | uint32_t(param) << 16, value,
                                    &changes);
        };
        set(METAPATCH_SECTION_MOD, 0, 0, 1);  // modulator 1: the simple LFO
        set(METAPATCH_SECTION_MOD, 0, 1, 90); // at a lively rate
        // Patch volume, semitone and fine; the main mix's first five levels.
        const uint32_t destinations[][3] = { { 0, 0, 0 }, { 0, 0, 2 }, { 0, 0, 3 }, { 0, 2, 0 },
                                             { 0, 2, 1 }, { 0, 2, 2 }, { 0, 2, 3 }, { 0, 2, 4 } };
        for (const auto& d : destinations)
            metapatch_add_mapping(&image, METAPATCH_VALUE_SOURCE_MOD1, d[0] | d[1] << 8 | d[2] << 16, 100, &changes, 0,
                                  64);
        access->inAdvancedView = 1;
        access->polyphony = 16;
        access->polyphonic = 1;
    }
    return *p;
}

// The host's audio thread: eight notes held, blocks of 5 ms in real time.
class AudioThread
{
public:
    explicit AudioThread(OrvaneProcessor& p) : processor(p)
    {
        processor.prepareToPlay(48000.0, 240);
        thread = std::thread([this] {
            juce::AudioBuffer<float> buffer(2, 240);
            bool first = true;
            auto next = std::chrono::steady_clock::now();
            while (!stop.load())
            {
                juce::MidiBuffer midi;
                if (first)
                    for (int note : { 36, 43, 48, 52, 55, 60, 64, 67 })
                        midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
                first = false;
                buffer.clear();
                processor.processBlock(buffer, midi);
                next += std::chrono::microseconds(5000);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

private:
    OrvaneProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// The window on the desktop, its first refresh done.
std::unique_ptr<OrvaneProcessorEditor> openWindow(bool onDesktop)
{
    auto editor = std::make_unique<OrvaneProcessorEditor>(processor(), OrvaneProcessorEditor::Wrapper::plugIn);
    editor->patchTimerCallback();
    editor->bankTimerCallback();
    editor->layoutComponents();
    if (onDesktop)
    {
        editor->addToDesktop(0);
        editor->setVisible(true);
        pump(300);
    }
    return editor;
}

void BM_OpenEditor(benchmark::State& state)
{
    processor();
    for (auto _ : state)
    {
        // Construction, the first layout and the first full refresh of views and bank list.
        auto editor = openWindow(false);
        benchmark::DoNotOptimize(editor.get());
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FullRepaint(benchmark::State& state)
{
    auto editor = openWindow(false);
    juce::Image image(juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        editor->paintEntireComponent(g, false);
        benchmark::DoNotOptimize(image.getPixelAt(width / 2, height / 2));
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// Reference: filling the window's area once with one colour.
void BM_ReferencePlainFill(benchmark::State& state)
{
    juce::Image image(juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xFF336699));
        benchmark::DoNotOptimize(image.getPixelAt(width / 2, height / 2));
    }
}
BENCHMARK(BM_ReferencePlainFill)->Unit(benchmark::kMillisecond);

void BM_FeedbackTickWithPaints(benchmark::State& state)
{
    auto editor = openWindow(true);
    editor->getFeedbackTimer().stopTimer(); // the ticks are driven here
    juce::ComponentPeer* peer = editor->getPeer();
    AudioThread audio(processor());
    pump(200);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // a tick's worth of new values
        state.ResumeTiming();
        editor->feedbackTimerCallback();
        if (peer != nullptr)
            peer->performAnyPendingRepaintsNow();
    }
}
BENCHMARK(BM_FeedbackTickWithPaints)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_OpenDialog(benchmark::State& state)
{
    auto editor = openWindow(true);
    juce::Image image(juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        // The alert, the snapshot of the window and its blur (done by the first paint).
        auto* alert = new OPEAlertWindow("Import failed", "Unable to read the file.", juce::MessageBoxIconType::NoIcon,
                                         editor.get());
        alert->addButton("OK", 1);
        editor->showModalAboveOverlay(alert, nullptr);
        {
            juce::Graphics g(image);
            editor->getModalOverlay().paint(g);
        }
        state.PauseTiming();
        alert->exitModalState(1);
        pump(20);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenDialog)->Unit(benchmark::kMillisecond)->Iterations(20);

// Shares of one core over `seconds` with the audio thread playing: the whole
// process's, and the message thread's alone (where the editor's timers and
// paints run).
struct Shares
{
    double process = 0.0, messageThread = 0.0;
};

// Runs the message loop as a host's does, sleeping in the X connection's poll
// between events (runDispatchLoopUntil would wake every millisecond instead).
void runBlockingLoop(int ms)
{
    struct Wake : juce::Timer
    {
        void timerCallback() override {}
    } wake;
    wake.startTimer(50); // the loop checks the time at least this often
    const juce::uint32 end = juce::Time::getMillisecondCounter() + juce::uint32(ms);
    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue(false);
}

Shares cpuShare(double seconds)
{
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const juce::uint32 t0 = juce::Time::getMillisecondCounter();
    runBlockingLoop(int(seconds * 1000.0));
    const double wall = double(juce::Time::getMillisecondCounter() - t0) / 1000.0;
    return { (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) / wall,
             (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0) / wall };
}

void BM_IdleEditorShareOfOneCore(benchmark::State& state)
{
    AudioThread audio(processor());
    pump(300);
    Shares closed, open;
    for (auto _ : state)
    {
        closed = cpuShare(6.0);
        auto editor = openWindow(true);
        open = cpuShare(6.0);
        editor.reset();
        pump(100);
    }
    state.counters["process_closed_pct"] = 100.0 * closed.process;
    state.counters["process_open_pct"] = 100.0 * open.process;
    state.counters["editor_pct"] = 100.0 * (open.process - closed.process);
    state.counters["message_thread_open_pct"] = 100.0 * open.messageThread;
    state.counters["message_thread_closed_pct"] = 100.0 * closed.messageThread;
}
BENCHMARK(BM_IdleEditorShareOfOneCore)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

// The pointer away from the window, as when the user works in another window.
void parkPointer()
{
    if (Display* display = XOpenDisplay(nullptr))
    {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, DisplayWidth(display, 0) - 1,
                     DisplayHeight(display, 0) - 1);
        XSync(display, False);
        XCloseDisplay(display);
    }
}

int main(int argc, char** argv)
{
    const juce::File home = juce::File::createTempFile("orvane-bench-window");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    internWindowManagerAtoms();
    parkPointer();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        shared.reset();
    }
    home.deleteRecursively();
    return result;
}
