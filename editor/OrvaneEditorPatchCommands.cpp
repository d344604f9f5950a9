// The commands that change the bank or the current patch as a whole: Reset
// Bank, Reset Bank To Factory, Compactify Patch, Unmap Matrix, Randomize
// Patch, Autofill Matrix, Reset Patch, and the manual.
//
// Each is one undo step, taken in the same hold of the state guard as the
// change. What needs time (decoding the factory bank, building a random
// patch) is done before the guard is taken; what depends on the patch as it
// is (the clean-ups, the autofill) runs on the live patch inside the hold and
// touches at most a few dozen bytes.
#include "editor/OrvaneProcessorEditor.h"

#include "editor/commands/OPEBankCommands.h"
#include "editor/commands/OPEPatchCommands.h"
#include "engine/dsp/shared_random.h"

#include <cstring>

namespace
{
metapatch_change_map_t cleanMap()
{
    metapatch_change_map_t map;
    metapatch_change_map_clear(&map);
    return map;
}
} // namespace

// --- the bank ---------------------------------------------------------------------------------------------

void OrvaneProcessorEditor::resetBank()
{
    changeBank([](OrvaneStateBlock& state) { resetBankInState(state); });
}

void OrvaneProcessorEditor::resetBankToFactory()
{
    const std::unique_ptr<OPEBank> factory = loadFactoryBank();
    changeBank([&factory](OrvaneStateBlock& state) { replaceBankInState(state, *factory); });
}

// --- clean-ups of the current patch ---------------------------------------------------------------------

void OrvaneProcessorEditor::compactifyPatch()
{
    metapatch_change_map_t changes = cleanMap();
    changeStateWithUndo([&changes](OrvaneStateBlock& state) { ::compactifyPatch(state.currentPatch.image, changes); });
    refreshPatchDisplay(changes);
}

void OrvaneProcessorEditor::unmapMatrix()
{
    metapatch_change_map_t changes = cleanMap();
    changeStateWithUndo([&changes](OrvaneStateBlock& state) { ::unmapMatrix(state.currentPatch.image, changes); });
    refreshPatchDisplay(changes);
    updateToolbarButtons();
}

void OrvaneProcessorEditor::autofillMatrix()
{
    metapatch_change_map_t changes = cleanMap();
    changeStateWithUndo([&changes](OrvaneStateBlock& state) { ::autofillMatrix(state.currentPatch.image, changes); });
    refreshPatchDisplay(changes);
    updateToolbarButtons();
}

// --- new patches ---------------------------------------------------------------------------------------------

void OrvaneProcessorEditor::randomizePatch()
{
    // The random patch does not depend on the one it replaces (its name stays).
    metapatch_t image = model.getPatch()->image;
    ::randomizePatch(image, [] { return nextSharedRandom(); });
    changeStateWithUndo([&image](OrvaneStateBlock& state) { state.currentPatch.image = image; });

    metapatch_change_map_t all;
    std::memset(all.entries, METAPATCH_CHANGE_WHOLE, sizeof all.entries);
    refreshPatchDisplay(all);
    const uint8_t colour = model.getPatch()->image.bytes[1];
    setAccentColour(colour <= 8 ? colour : 0);
    refreshBankList(false);
    updateToolbarButtons();
}

void OrvaneProcessorEditor::resetPatch()
{
    metapatch_record_t empty;
    metapatch_init_empty(&empty);
    model.getPort().setCurrentPatchData(empty);
    historyChanged();
}

// --- help ---------------------------------------------------------------------------------------------------

void OrvaneProcessorEditor::showManual()
{
    platform->openWebPage(OPEWebAddresses::userManual);
}
