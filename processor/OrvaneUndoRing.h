// Stepping through the undo history of whole-state snapshots.
//
// The ring itself (OrvaneUndoRing) and the push (orvaneUndoPush) live in
// OrvaneStateBlock.h. Snapshot k of the history (k = 0 oldest) lies in ring
// slot (start + k) & 127; at most 127 steps can be undone.
#pragma once

#include "state/OrvaneStateBlock.h"

// Steps back: restores the previous snapshot over `live`. At the top of the
// history the live block is first saved, so that redo can return to it.
// Returns false (and changes nothing) when nothing can be undone.
bool orvaneUndoStep(OrvaneUndoRing& ring, OrvaneStateBlock& live);

// Steps forward: restores the next snapshot over `live`. Returns false (and
// changes nothing) when nothing can be redone.
bool orvaneRedoStep(OrvaneUndoRing& ring, OrvaneStateBlock& live);

// Moves bank entry `from` to `to`, shifting the entries between them one place
// towards `from`. Returns the new position of the entry that was at
// `bankIndex`. Indices must be below 200.
uint64_t orvaneMoveBankEntry(metapatch_record_t* bank, uint64_t from, uint64_t to, uint64_t bankIndex);
