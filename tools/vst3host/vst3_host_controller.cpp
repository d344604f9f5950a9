// The host's program change seen through the plug-in's own VST3 interfaces, as
// a host without JUCE drives them: the component and the edit controller made
// by the factory and connected, a component handler of this host's that
// records what the controller tells it, and the program selected by setting
// the controller's "Program" parameter from this host's thread, which is not
// the plug-in's message thread.
//
// When that call returns, the 34 parameters read through the controller must
// already be the new program's, even with every other thread of the process
// stalled (the plug-in's message thread and timers among them); the host's own
// program change must not come back to it as edits, and the plug-in asks the
// host to read the values again, so its own copy follows.
#include <juce_audio_processors/juce_audio_processors.h>

#include "vst3_host_checks.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <cstdlib>
#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Named, so that the names below (and the using-directive) stay out of the
// other sources a unity build compiles with this one.
namespace controller_check
{
using host_checks::check;
using namespace Steinberg;

// The handler a host gives the controller: counts edits and keeps its own
// copy of every parameter, read again through the controller whenever the
// controller says the values changed.
struct RecordingHandler : public Vst::IComponentHandler
{
    Vst::IEditController* controller = nullptr;
    std::vector<Vst::ParamID> ids;
    std::vector<double> cache;
    std::atomic<int> edits { 0 };
    std::atomic<int> valueRestarts { 0 };

    void refresh()
    {
        for (size_t k = 0; k < ids.size(); ++k)
            cache[k] = controller->getParamNormalized(ids[k]);
    }

    tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override
    {
        ++edits;
        for (size_t k = 0; k < ids.size(); ++k)
            if (ids[k] == id)
                cache[k] = value;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        if ((flags & Vst::kParamValuesChanged) != 0)
        {
            ++valueRestarts;
            refresh();
        }
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler_iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Stalls every other thread of this process from outside (the plug-in's
// message thread and timer threads among them, whatever they are named): a
// signal whose handler sleeps for a fixed span, with async-signal-safe calls
// only. Bounded, so a stalled thread holding a lock the caller needs costs a
// delay, never a hang.
std::atomic<int> threadsStalled { 0 };
constexpr long STALL_NS = 400'000'000;

void stallHandler(int)
{
    threadsStalled.fetch_add(1);
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;)
    {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec) >= STALL_NS)
            return;
        const timespec step { 0, 1'000'000 };
        nanosleep(&step, nullptr);
    }
}

// True when every other thread has entered the stall.
bool stallOtherThreads()
{
    struct sigaction action {};
    action.sa_handler = stallHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
    threadsStalled.store(0);
    const long self = syscall(SYS_gettid);
    juce::Array<juce::File> tasks;
    juce::File("/proc/self/task").findChildFiles(tasks, juce::File::findDirectories, false);
    int signalled = 0;
    for (const auto& task : tasks)
    {
        const long tid = task.getFileName().getLargeIntValue();
        if (tid != self && syscall(SYS_tgkill, getpid(), tid, SIGUSR2) == 0)
            ++signalled;
    }
    for (int k = 0; k < 200 && threadsStalled.load() < signalled; ++k)
        juce::Thread::sleep(1);
    return signalled > 0 && threadsStalled.load() == signalled;
}

template <typename Interface>
Interface* queryFrom(FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface(iid, &result) == kResultOk ? static_cast<Interface*>(result)
                                                                                  : nullptr;
}
} // namespace controller_check

void runControllerProgramChecks(const juce::File& bundle)
{
    using namespace controller_check;
    const juce::File so = bundle.getChildFile("Contents/x86_64-linux").exists()
                              ? bundle.getChildFile("Contents/x86_64-linux/Orvane V.so")
                              : bundle.getChildFile("Contents/armv7l-linux/Orvane V.so");
    void* module = dlopen(so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    auto entry = module ? reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry")) : nullptr;
    auto exitModule = module ? reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit")) : nullptr;
    auto getFactory = module ? reinterpret_cast<IPluginFactory* (*)()>(dlsym(module, "GetPluginFactory")) : nullptr;
    check(entry && exitModule && getFactory && entry(module), "controller check: the module loads");
    if (!(entry && exitModule && getFactory))
        return;
    IPluginFactory* factory = getFactory();

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    for (int32 k = 0; factory != nullptr && k < factory->countClasses(); ++k)
    {
        PClassInfo info {};
        factory->getClassInfo(k, &info);
        void* made = nullptr;
        if (std::strcmp(info.category, kVstAudioEffectClass) == 0 &&
            factory->createInstance(info.cid, Vst::IComponent_iid, &made) == kResultOk)
            component = static_cast<Vst::IComponent*>(made);
        else if (std::strcmp(info.category, kVstComponentControllerClass) == 0 &&
                 factory->createInstance(info.cid, Vst::IEditController_iid, &made) == kResultOk)
            controller = static_cast<Vst::IEditController*>(made);
    }
    check(component != nullptr && controller != nullptr, "controller check: component and edit controller made");
    if (component == nullptr || controller == nullptr)
        return;

    // A host sets its handler before it connects the two halves.
    RecordingHandler handler;
    handler.controller = controller;
    component->initialize(nullptr);
    controller->initialize(nullptr);
    controller->setComponentHandler(&handler);
    auto* componentPoint = queryFrom<Vst::IConnectionPoint>(component, Vst::IConnectionPoint_iid);
    auto* controllerPoint = queryFrom<Vst::IConnectionPoint>(controller, Vst::IConnectionPoint_iid);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }

    // The instrument's own parameters come first; the program parameter is
    // the one flagged as the program change.
    Vst::ParamID programId = Vst::kNoParamId;
    int32 programSteps = 0;
    for (int32 k = 0; k < controller->getParameterCount(); ++k)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo(k, info);
        if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
        {
            programId = info.id;
            programSteps = info.stepCount;
        }
        else if (k < 34)
        {
            handler.ids.push_back(info.id);
        }
    }
    handler.cache.assign(handler.ids.size(), 0.0);
    handler.refresh();
    check(handler.ids.size() == 34 && programId != Vst::kNoParamId && programSteps == 199,
          "controller check: 34 parameters and the program parameter (" + std::to_string(handler.ids.size()) + ", " +
              std::to_string(programSteps + 1) + " programs)");
    if (handler.ids.size() != 34 || programId == Vst::kNoParamId)
        return;

    const auto read = [&] {
        std::vector<double> values;
        for (Vst::ParamID id : handler.ids)
            values.push_back(controller->getParamNormalized(id));
        return values;
    };
    // From program 0 ("Round Sine Bass") to programs whose "Volume" and other
    // values differ from the one before.
    for (const int program : { 22, 38, 1 })
    {
        const std::vector<double> before = read();
        const int editsBefore = handler.edits.load();
        const int reloadsBefore = handler.valueRestarts.load();
        const bool stalled = stallOtherThreads();
        controller->setParamNormalized(programId, double(program) / double(programSteps));
        const std::vector<double> atReturn = read();
        juce::Thread::sleep(int(STALL_NS / 1'000'000) + 100); // the stall ends and the plug-in's timers run
        const std::vector<double> settled = read();

        int moved = 0, stale = 0, hostStale = 0;
        for (size_t k = 0; k < settled.size(); ++k)
        {
            moved += settled[k] != before[k] ? 1 : 0;
            stale += atReturn[k] != settled[k] ? 1 : 0;
            hostStale += handler.cache[k] != settled[k] ? 1 : 0;
        }
        const std::string what = "program " + std::to_string(program) + " set through the controller";
        if (!stalled && std::getenv("ORVANE_HOST_EMULATED") != nullptr)
            std::printf("skipped: %s: the emulator's own threads cannot be stalled (%d of 34 values differ from the "
                        "previous program's)\n",
                        what.c_str(), moved);
        else
            check(stalled && moved > 0, what + ", every other thread stalled: " + std::to_string(moved) +
                                            " of 34 values differ from the previous program's");
        check(stale == 0, what + ": when the call returns the controller holds the new values (" +
                              std::to_string(stale) + " of 34 stale)");
        check(handler.edits.load() == editsBefore && handler.valueRestarts.load() > reloadsBefore && hostStale == 0,
              what + ": not sent back to the host as edits (" + std::to_string(handler.edits.load() - editsBefore) +
                  "); the host is asked to read the values again (" +
                  std::to_string(handler.valueRestarts.load() - reloadsBefore) + " times) and its copy is the new (" +
                  std::to_string(hostStale) + " stale)");
    }

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        controllerPoint->disconnect(componentPoint);
        componentPoint->disconnect(controllerPoint);
        componentPoint->release();
        controllerPoint->release();
    }
    controller->setComponentHandler(nullptr);
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
    exitModule();
}
