// The processor's side of the host parameters: creating the 34 parameters,
// reading and writing their bytes alongside the processor's other writers, and
// telling the editor when a host changed one.
//
// A host may set a parameter from any thread, often its audio thread, and
// must never wait. The byte is written under the state guard when the guard is
// free; when it is taken, the value waits in a per-row slot (the newest value
// wins) and the next holder of the guard writes it: the audio thread at its
// next engine block, a state restore when it ends, the editor when it takes
// the guard. While a restore parses, values wait, so they land after it.
//
// On the message thread the editor hook runs at once; from any other thread
// the row is only marked in an atomic bit set (no allocation, no lock, no
// posted message per change) and the processor's notification timer calls the
// hook on the message thread within a few milliseconds. The timer belongs to
// the processor, so nothing posted outlives it.
#include "processor/OrvaneProcessor.h"

void OrvaneProcessor::createHostParameters()
{
    parameterChangedCallback = [this](metapatch_param_coords_t coords) { hostParameterChanged(coords); };

    for (int row = 0; row < ORVANE_HOST_PARAMETER_COUNT; ++row)
    {
        OPEAudioParameter* parameter =
            OPEAudioParameter::createForRow(row, state.currentPatch, &parameterChangedCallback, this);
        if (parameter == nullptr)
            continue;
        hostValueCache[row].store(hostParameterByte(row), std::memory_order_relaxed);
        addParameter(parameter); // the JUCE base owns it from here
        hostParameters[row] = parameter;
    }
}

uint8_t& OrvaneProcessor::hostParameterByte(int row) noexcept
{
    const metapatch_param_coords_t c = orvaneExposedParameter(row);
    return state.currentPatch.image.bytes[size_t(metapatch_section_offsets[c.section]) +
                                          size_t(c.slot) * metapatch_families[c.section].bytes_per_slot + c.param];
}

uint8_t OrvaneProcessor::readHostParameterByte(int row) noexcept
{
    const int16_t waiting = waitingHostValues[row].load(std::memory_order_acquire);
    if (waiting >= 0)
        return uint8_t(waiting);
    if (stateGuard.tryEnter())
    {
        const uint8_t value = hostParameterByte(row);
        stateGuard.exit();
        hostValueCache[row].store(value, std::memory_order_relaxed);
        return value;
    }
    return hostValueCache[row].load(std::memory_order_relaxed); // the guard is busy for microseconds
}

OrvaneHostParameterOwner::Write OrvaneProcessor::writeHostParameterByte(int row, uint8_t value) noexcept
{
    const bool restoring = restoresInProgress.load(std::memory_order_acquire) != 0;
    if (!restoring && waitingHostValues[row].load(std::memory_order_acquire) < 0 && stateGuard.tryEnter())
    {
        uint8_t& byte = hostParameterByte(row);
        const bool changed = byte != value;
        byte = value;
        stateGuard.exit();
        hostValueCache[row].store(value, std::memory_order_relaxed);
        return changed ? Write::written : Write::unchanged;
    }
    if (readHostParameterByte(row) == value)
        return Write::unchanged;
    waitingHostValues[row].store(int16_t(value), std::memory_order_release);
    waitingHostRows.fetch_or(uint64_t(1) << row, std::memory_order_release);
    return Write::waiting;
}

// Guard held. Nothing while a restore parses: the values land after it.
void OrvaneProcessor::applyWaitingHostValues() noexcept
{
    if (waitingHostRows.load(std::memory_order_acquire) == 0 ||
        restoresInProgress.load(std::memory_order_acquire) != 0)
        return;
    const uint64_t rows = waitingHostRows.exchange(0, std::memory_order_acq_rel);
    for (int row = 0; row < ORVANE_HOST_PARAMETER_COUNT; ++row)
    {
        if ((rows & (uint64_t(1) << row)) == 0)
            continue;
        const int16_t value = waitingHostValues[row].exchange(-1, std::memory_order_acq_rel);
        if (value < 0)
            continue;
        uint8_t& byte = hostParameterByte(row);
        hostValueCache[row].store(uint8_t(value), std::memory_order_relaxed);
        if (byte == uint8_t(value))
            continue;
        byte = uint8_t(value);
        // Announced through the timer, whatever thread applies it.
        pendingHostParameters.fetch_or(uint64_t(1) << row, std::memory_order_release);
    }
}

void OrvaneProcessor::copyCurrentPatch(metapatch_t& image) noexcept
{
    OrvaneStateGuard::Scoped hold(stateGuard);
    image = state.currentPatch.image;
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
    if (isMessageThread())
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
