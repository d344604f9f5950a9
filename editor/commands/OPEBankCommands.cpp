#include "editor/commands/OPEBankCommands.h"

#include "engine/patch/factory_bank.h"

#include <algorithm>

namespace
{
void selectFirstEntry(OrvaneStateBlock& state)
{
    state.bankIndex = 0;
    state.currentPatch = state.bank[0];
}
} // namespace

void replaceBankInState(OrvaneStateBlock& state, const OPEBank& bank)
{
    std::copy(bank.begin(), bank.end(), state.bank);
    selectFirstEntry(state);
}

void resetBankInState(OrvaneStateBlock& state)
{
    metapatch_record_t empty;
    metapatch_init_empty(&empty);
    std::fill(std::begin(state.bank), std::end(state.bank), empty);
    selectFirstEntry(state);
}

std::unique_ptr<OPEBank> loadFactoryBank()
{
    // The factory bank fills all 200 entries; should it ever hold fewer, the
    // rest are empty patches rather than what the bank held before.
    auto factory = std::make_unique<OPEBank>();
    const size_t count = metapatch_load_factory_bank(factory->data());
    for (size_t i = count; i < factory->size(); ++i)
        metapatch_init_empty(&(*factory)[i]);
    return factory;
}

void resetBankToFactoryInState(OrvaneStateBlock& state)
{
    replaceBankInState(state, *loadFactoryBank());
}
