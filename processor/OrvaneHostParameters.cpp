// The processor's side of the host parameters: creating the 34 parameters and
// telling the editor when a host changed one.
//
// A host may set a parameter from any thread, often its audio thread. On the
// message thread the editor hook runs at once; from any other thread the row
// is only marked in an atomic bit set (no allocation, no lock, no posted
// message per change) and the processor's notification timer calls the hook on
// the message thread within a few milliseconds. The timer belongs to the
// processor, so nothing posted outlives it.
#include "processor/OrvaneProcessor.h"

void OrvaneProcessor::createHostParameters()
{
    parameterChangedCallback = [this](metapatch_param_coords_t coords) { hostParameterChanged(coords); };

    for (int row = 0; row < ORVANE_HOST_PARAMETER_COUNT; ++row)
    {
        OPEAudioParameter* parameter = OPEAudioParameter::createForRow(row, state.currentPatch, &parameterChangedCallback);
        if (parameter == nullptr)
            continue;
        addParameter(parameter); // the JUCE base owns it from here
        hostParameters[row] = parameter;
    }
}

void OrvaneProcessor::callParameterHook(int row, metapatch_param_coords_t coords)
{
    if (!onParameterChangedByHost)
        return;
    parameterBusy[row] = 1;
    onParameterChangedByHost(coords);
    parameterBusy[row] = 0;
}

void OrvaneProcessor::hostParameterChanged(metapatch_param_coords_t coords)
{
    const int row = orvaneFindExposedParameter(coords);
    if (row < 0)
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
        callParameterHook(row, coords);
    else
        pendingHostParameters.fetch_or(uint64_t(1) << row, std::memory_order_release);
}

void OrvaneProcessor::deliverHostParameterChanges()
{
    const uint64_t pending = pendingHostParameters.exchange(0, std::memory_order_acquire);
    for (int row = 0; pending != 0 && row < ORVANE_HOST_PARAMETER_COUNT; ++row)
        if ((pending & (uint64_t(1) << row)) != 0)
            callParameterHook(row, orvaneExposedParameter(row));
}
