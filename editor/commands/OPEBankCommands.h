// The bank-wide changes of the persistent state that the editor's commands
// make: a bank imported from a file, Reset Bank and Reset Bank To Factory. Each
// writes the 200 entries, makes entry 0 current and copies it into the current
// patch. The undo snapshot before it, the patch-change request and the
// notifications are the caller's.
#pragma once

#include "editor/files/OPEBankFiles.h"
#include "state/OrvaneStateBlock.h"

#include <memory>

// The factory bank as 200 entries (entries it does not fill are empty patches).
// Decodes the compressed bank: build it before taking the state guard.
std::unique_ptr<OPEBank> loadFactoryBank();

void replaceBankInState(OrvaneStateBlock& state, const OPEBank& bank);
void resetBankInState(OrvaneStateBlock& state);          // 200 canonical empty patches
void resetBankToFactoryInState(OrvaneStateBlock& state); // the factory bank
