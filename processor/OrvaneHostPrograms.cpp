// Host programs: renaming a bank entry from the host. The other program
// operations (count, current program, selection and names) are in
// OrvaneProcessor.cpp.
#include "processor/OrvaneProcessor.h"

#include "state/OrvanePatchNames.h"

void OrvaneProcessor::changeProgramName(int index, const juce::String& newName)
{
    if (uint32_t(index) > ORVANE_BANK_SIZE - 1)
        return;
    const juce::String name = orvaneFilterPatchName(newName);
    if (name.trim().isEmpty())
        return;
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        metapatch_record_t& entry = state.bank[index];
        // 16 characters at most in bytes 961..976; byte 977 stays 0.
        orvaneStoreName(entry.name, METAPATCH_NAME_FIELD, METAPATCH_NAME_MAX, name);
        if (uint64_t(index) == state.bankIndex)
            std::memcpy(state.currentPatch.name, entry.name, sizeof entry.name);
    }
    announce(bankChanged);
}
