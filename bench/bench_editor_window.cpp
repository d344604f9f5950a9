// Cost of the editor window with JUCE's software renderer, on an X display
// (run it under tools/xvfb-run.sh): opening the window, a full repaint at
// 1250 x 720, one live feedback tick with the paints it causes, opening a
// dialog over the blurred overlay, and the window's share of one core while it
// sits idle on the advanced view with live feedback as eight voices move
// mapped knobs (the process's CPU time with the window open, minus an
// interleaved span with it closed, the message loop sleeping between events as
// a host's does; the threads' own shares are given beside it). Reference rows
// from the same run: a plain fill of the window's area, and the process's
// share with the window closed (the audio thread playing the eight voices).
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/OrvaneProcessorEditor.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_edit.h"
#include "processor/OrvaneProcessor.h"
#include "support/x11_atoms.h"

#include <X11/Xlib.h>

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

std::atomic<long> audioThreadId { 0 }; // the host's audio thread, as the scheduler names it

// The host's audio thread: eight notes held, blocks of 5 ms in real time.
class AudioThread
{
public:
    explicit AudioThread(OrvaneProcessor& p) : processor(p)
    {
        processor.prepareToPlay(48000.0, 240);
        thread = std::thread([this] {
            audioThreadId = long(gettid());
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

// CPU time of each of the process's threads, in nanoseconds, read from the
// scheduler's own account (/proc/self/task/*/schedstat, nanosecond resolution
// where /proc's stat counts whole clock ticks).
std::map<long, double> threadCpuSeconds()
{
    std::map<long, double> times;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(tasks))
        {
            const long tid = std::strtol(entry->d_name, nullptr, 10);
            if (tid <= 0)
                continue;
            const std::string path = std::string("/proc/self/task/") + entry->d_name + "/schedstat";
            if (std::FILE* file = std::fopen(path.c_str(), "r"))
            {
                unsigned long long ns = 0;
                if (std::fscanf(file, "%llu", &ns) == 1)
                    times[tid] = 1e-9 * double(ns);
                std::fclose(file);
            }
        }
        closedir(tasks);
    }
    return times;
}

// Shares of one core over one span: the whole process's, the host's audio
// thread's, the message thread's (the editor's timers and paints) and the rest
// (JUCE's timer thread and any other thread the window starts).
struct Shares
{
    double process = 0.0, audio = 0.0, messageThread = 0.0, others = 0.0;
    double window() const { return process - audio; } // every thread but the host's audio thread
};

Shares measureSpan(int ms)
{
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto threads0 = threadCpuSeconds();
    const double wall0 = cpuSeconds(CLOCK_MONOTONIC);
    runBlockingLoop(ms);
    const double wall = cpuSeconds(CLOCK_MONOTONIC) - wall0;
    const auto threads1 = threadCpuSeconds();
    Shares s;
    s.process = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) / wall;
    const long messageThread = long(getpid()), audio = audioThreadId.load();
    for (const auto& [tid, seconds] : threads1)
    {
        const auto before = threads0.find(tid);
        const double share = (seconds - (before == threads0.end() ? 0.0 : before->second)) / wall;
        (tid == audio ? s.audio : tid == messageThread ? s.messageThread : s.others) += share;
    }
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Lower and upper quartile (the medians of each half).
std::pair<double, double> quartiles(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t half = v.size() / 2;
    return { median({ v.begin(), v.begin() + std::ptrdiff_t(half) }),
             median({ v.end() - std::ptrdiff_t(half), v.end() }) };
}

int environmentOr(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// The window's share: pairs of spans with the window closed and open,
// interleaved (closed-open, then open-closed, so a slow drift of the machine
// falls on both sides alike), each pair giving one difference. Medians and
// quartiles over the pairs; every pair is printed to stderr. Spans and pairs:
// ORVANE_IDLE_SPAN_MS (default 3000) and ORVANE_IDLE_PAIRS (default 8).
//
// The CPU time a span costs grows with the load of the machine (a busy core
// runs the same work slower), so the shares of two runs made at different
// times differ by more than most changes. To compare two builds, run both at
// once, pinned to the same core, each under its own X display, and compare
// them pair by pair:
//   ORVANE_IDLE_PAIRS=16 taskset -c 2 tools/xvfb-run.sh <old> --benchmark_filter=Idle 2>old.txt &
//   ORVANE_IDLE_PAIRS=16 taskset -c 2 tools/xvfb-run.sh <new> --benchmark_filter=Idle 2>new.txt
// The share without the audio thread (the message thread, JUCE's timer thread
// and the rest) varies least: the audio thread's own share moves by up to a
// point from span to span whether the window is open or not.
void BM_IdleEditorShareOfOneCore(benchmark::State& state)
{
    const int spanMs = environmentOr("ORVANE_IDLE_SPAN_MS", 3000);
    const int pairs = environmentOr("ORVANE_IDLE_PAIRS", 8);
    AudioThread audio(processor());
    pump(300);
    std::vector<Shares> closed, open;
    for (auto _ : state)
    {
        for (int pair = 0; pair < pairs; ++pair)
        {
            for (const bool windowOpen : { pair % 2 == 1, pair % 2 == 0 })
            {
                std::unique_ptr<OrvaneProcessorEditor> editor;
                if (windowOpen)
                    editor = openWindow(true); // its first paints done
                else
                    runBlockingLoop(300); // the same settling time
                (windowOpen ? open : closed).push_back(measureSpan(spanMs));
            }
            const Shares& c = closed.back();
            const Shares& o = open.back();
            std::fprintf(stderr,
                         "pair %2d  process %5.2f%% (open %5.2f, closed %5.2f)  without audio %5.2f%%  "
                         "audio %+5.2f  message %5.2f/%4.2f  others %5.2f/%4.2f\n",
                         pair, 100.0 * (o.process - c.process), 100.0 * o.process, 100.0 * c.process,
                         100.0 * (o.window() - c.window()), 100.0 * (o.audio - c.audio), 100.0 * o.messageThread,
                         100.0 * c.messageThread, 100.0 * o.others, 100.0 * c.others);
        }
    }
    const auto series = [&](auto field) {
        std::vector<double> v;
        for (size_t i = 0; i < open.size(); ++i)
            v.push_back(100.0 * field(open[i], closed[i]));
        return v;
    };
    const auto report = [&](const std::string& name, auto field) {
        const std::vector<double> v = series(field);
        const auto [low, high] = quartiles(v);
        state.counters[name + "_pct"] = median(v);
        state.counters[name + "_q1"] = low;
        state.counters[name + "_q3"] = high;
    };
    report("editor", [](const Shares& o, const Shares& c) { return o.process - c.process; });
    report("editor_without_audio", [](const Shares& o, const Shares& c) { return o.window() - c.window(); });
    report("audio_delta", [](const Shares& o, const Shares& c) { return o.audio - c.audio; });
    report("message_open", [](const Shares& o, const Shares&) { return o.messageThread; });
    report("others_open", [](const Shares& o, const Shares&) { return o.others; });
    report("process_closed", [](const Shares&, const Shares& c) { return c.process; });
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
