// Loaded into Ardour's headless Lua interpreter (ardour7-lua) with LD_PRELOAD by
// preset-renders.sh. The interpreter never looks for plug-ins; this makes it read
// its plug-in cache the first time the script sleeps on the main thread (the
// script's first statement after creating its session is a sleep). Ardour's
// glib sleep is the hook: it passes the call on unchanged.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace ARDOUR
{
// The two members of Ardour's plug-in manager used here, declared as Ardour
// names them (libardour.so exports both).
struct PluginManager
{
    static PluginManager& instance();
    void refresh(bool cacheOnly);
};
} // namespace ARDOUR

extern "C" void g_usleep(unsigned long microseconds)
{
    static bool refreshed = false;
    static const auto sleep = reinterpret_cast<void (*)(unsigned long)>(dlsym(RTLD_NEXT, "g_usleep"));
    if (!refreshed && syscall(SYS_gettid) == getpid() && std::getenv("ORVANE_ARDOUR_REFRESH") != nullptr)
    {
        refreshed = true;
        ARDOUR::PluginManager::instance().refresh(true);
    }
    sleep(microseconds);
}
