// A program the VST3 host sets, shown to the host before the call returns.
//
// JUCE's VST3 wrapper calls setCurrentProgram from the host's thread when the
// host sets its "Program" parameter. The wrapper passes a parameter value on to
// its edit controller (which the host reads) only on JUCE's message thread, as
// an edit, and often the host's thread is not that thread (a host without the
// plug-in's editor open: JUCE then runs a message thread of its own), so the
// new patch's values would reach the host a timer tick later. A host that reads
// or writes back its values in between (hosts do both right after choosing a
// preset) would keep the previous patch's values and put them into the new one.
//
// So the processor keeps the wrapper's edit controller (it is one of the
// processor's listeners) and the component handler the host gave it, sets each
// of the 34 values and the program in the controller directly, before
// setCurrentProgram returns (no edit: the change is the host's own), and then,
// from the notification timer, asks the host to read every value again
// (kParamValuesChanged), as a plug-in does after loading a state. (Not from
// inside setCurrentProgram: a host may hold a lock while it sets the program
// that its handler takes, Ardour 7 among them.) Outside the VST3 plug-in there
// is no controller and the values go out as after any other program change.
#include "processor/OrvaneProcessor.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

void OrvaneProcessor::addListener(juce::AudioProcessorListener* listener)
{
    juce::AudioProcessor::addListener(listener);
    if (auto* controller = dynamic_cast<Steinberg::Vst::IEditController*>(listener))
    {
        const std::lock_guard<std::mutex> hold(hostControllerMutex);
        hostControllerListener = listener;
        hostController = controller;
    }
}

void OrvaneProcessor::removeListener(juce::AudioProcessorListener* listener)
{
    {
        const std::lock_guard<std::mutex> hold(hostControllerMutex);
        if (listener != nullptr && listener == hostControllerListener)
        {
            hostControllerListener = nullptr;
            hostController = nullptr;
            hostComponentHandler = nullptr;
        }
    }
    juce::AudioProcessor::removeListener(listener);
}

void OrvaneProcessor::setIComponentHandler(Steinberg::FUnknown* handler)
{
    // The edit controller holds the handler for as long as it listens here, so
    // no reference of our own is kept.
    void* found = nullptr;
    if (handler != nullptr && handler->queryInterface(Steinberg::Vst::IComponentHandler_iid, &found) == Steinberg::kResultOk)
        static_cast<Steinberg::Vst::IComponentHandler*>(found)->release();
    else
        found = nullptr;
    const std::lock_guard<std::mutex> hold(hostControllerMutex);
    hostComponentHandler = static_cast<Steinberg::Vst::IComponentHandler*>(found);
}

bool OrvaneProcessor::setHostControllerValues(int program)
{
    Steinberg::Vst::IEditController* controller = nullptr;
    {
        const std::lock_guard<std::mutex> hold(hostControllerMutex);
        controller = hostController;
    }
    if (controller == nullptr)
        return false;
    for (OPEAudioParameter* parameter : hostParameters)
    {
        if (parameter == nullptr)
            continue;
        // The wrapper lists the processor's parameters first, in their order;
        // the name confirms the row before its value is set.
        Steinberg::Vst::ParameterInfo info {};
        if (controller->getParameterInfo(parameter->getParameterIndex(), info) != Steinberg::kResultOk ||
            juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.title))) !=
                parameter->getName(128))
            return false;
        controller->setParamNormalized(info.id, double(parameter->getValue()));
    }
    // The controller takes the host's program value only once this call has
    // returned; the host reads it again with the rest, so it is set here first.
    // (The wrapper lists its program parameter right after the processor's
    // parameters and its bypass parameter.)
    const int listed = getParameters().size();
    for (int k = listed; k < listed + 3; ++k)
    {
        Steinberg::Vst::ParameterInfo info {};
        if (controller->getParameterInfo(k, info) == Steinberg::kResultOk &&
            (info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange) != 0 && info.stepCount > 0)
        {
            controller->setParamNormalized(info.id, double(program) / double(info.stepCount));
            break;
        }
    }
    return true;
}

void OrvaneProcessor::askHostToReadValues()
{
    Steinberg::Vst::IComponentHandler* handler = nullptr;
    {
        const std::lock_guard<std::mutex> hold(hostControllerMutex);
        handler = hostComponentHandler;
    }
    // Called outside the mutex: the host's handler may take locks of its own
    // that a host thread holds while it releases the controller.
    if (handler != nullptr)
        handler->restartComponent(Steinberg::Vst::kParamValuesChanged);
}
