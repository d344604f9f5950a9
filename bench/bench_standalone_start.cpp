// The standalone program's start as a user meets it, on an X display (run it
// under tools/xvfb-run.sh): from starting the built program to its window's
// first drawn frame, with JUCE's software renderer and with OpenGL, the
// program having run before (no first-run dialog). The frame counts as drawn
// once the editor's menu bar row holds its text: more than a few colours
// along one line of the window, where an undrawn window has one. Reference row
// from the same run: the same program started without a display, which loads
// it and starts JUCE, says so and exits.
#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
const std::string programPath = ORVANE_STANDALONE_FOLDER "/Orvane V";
const char* const program = programPath.c_str();

// A HOME of the program's own: the settings of a program that has run before.
std::string makeHome(bool softwareRenderer)
{
    char pattern[] = "/tmp/orvane-bench-start-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr)
        return {};
    const std::string home = dir;
    std::filesystem::create_directories(home + "/.config/orvanev");
    std::ofstream(home + "/.config/orvanev/OrvaneV.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"DidFirstRun\" val=\"1\"/>\n"
        << "  <VALUE name=\"UseSoftwareRenderer\" val=\"" << (softwareRenderer ? 1 : 0) << "\"/>\n</PROPERTIES>\n";
    return home;
}

// Starts the program with that HOME (and without DISPLAY when `display` is false).
pid_t start(const std::string& home, bool display)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0 && (display || std::strncmp(*e, "DISPLAY=", 8) != 0))
            env.emplace_back(*e);
    env.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = { const_cast<char*>(program), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) // up to 5 s, then without asking
    {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The viewable top-level window of process `pid` (the program's main window), if any.
Window findWindow(Display* display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr)
        {
            if (items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid)
                found = children[i];
            XFree(data);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// The editor's menu bar row drawn: the line through its texts, 12 pixels into
// the menu bar below JUCE's title bar (26) and notice (30), holds more than a
// few colours.
bool menuBarDrawn(Display* display, Window window)
{
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.height < 80)
        return false;
    XImage* row = XGetImage(display, window, 0, 68, unsigned(attributes.width) / 2, 1, AllPlanes, ZPixmap);
    if (row == nullptr)
        return false;
    std::set<unsigned long> colours;
    for (int x = 0; x < row->width && colours.size() <= 4; ++x)
        colours.insert(XGetPixel(row, x, 0));
    XDestroyImage(row);
    return colours.size() > 4;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0; // a window that goes while it is read
}

void BM_StandaloneFirstFrame(benchmark::State& state)
{
    const bool softwareRenderer = state.range(0) != 0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || access(program, X_OK) != 0)
    {
        state.SkipWithError("needs an X display and the built standalone program");
        if (display != nullptr)
            XCloseDisplay(display);
        return;
    }
    XSetErrorHandler(ignoreErrors);
    for (auto _ : state)
    {
        const std::string home = makeHome(softwareRenderer);
        const auto begin = std::chrono::steady_clock::now();
        const pid_t pid = start(home, true);
        bool drawn = false;
        double seconds = 0;
        while (pid > 0 && !drawn)
        {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            if (seconds > 60 || waitpid(pid, nullptr, WNOHANG) == pid)
                break;
            if (const Window window = findWindow(display, pid))
                drawn = menuBarDrawn(display, window);
            if (!drawn)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.SetIterationTime(seconds);
        if (pid > 0)
            stop(pid);
        std::filesystem::remove_all(home);
        if (!drawn)
        {
            state.SkipWithError("the program drew no frame within 60 s");
            break;
        }
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_StandaloneFirstFrame)->ArgName("software")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Reference: the same program without a display, from its start to its end.
void BM_ReferenceStandaloneStartWithoutDisplay(benchmark::State& state)
{
    if (access(program, X_OK) != 0)
    {
        state.SkipWithError("needs the built standalone program");
        return;
    }
    for (auto _ : state)
    {
        const std::string home = makeHome(true);
        const auto begin = std::chrono::steady_clock::now();
        const pid_t pid = start(home, false);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        std::filesystem::remove_all(home);
    }
}
BENCHMARK(BM_ReferenceStandaloneStartWithoutDisplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
