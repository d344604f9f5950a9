// The editor's commands on the current patch as a whole: Randomize Patch,
// Autofill Matrix (and its mapping writer), Compactify Patch and Unmap Matrix.
// Each works on a patch image the caller owns; the undo step, the refresh of
// the views and the processor's notifications are the caller's.
#pragma once

#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_edit.h"

#include <cstdint>
#include <functional>

// The randomizer's draws: each call returns the next 32-bit value of a random
// table; bits 16..31 of it are the draw. The editor passes nextSharedRandom.
using OPERandomSource = std::function<uint32_t()>;

// The load limit, in percent of the hardware sibling's budget, below which the
// randomizer adds effects.
constexpr float OPE_RANDOMIZE_LOAD_LIMIT = 85.0f;

// The value a randomizable parameter takes from one draw R: a list type R mod
// its option count (0 for a list without options), a range type minimum +
// (R mod maximum) held inside the range, a 7-bit type R mod 127.
uint8_t randomValueForType(const metapatch_type_t& type, unsigned draw);

// Replaces the image by a new random patch (the patch name is not part of the
// image and stays as it is). The patch is built in a local image and copied
// into `image` once, at the end. Every value written lies inside its
// parameter's type, and only bytes the slot's kind has are written.
void randomizePatch(metapatch_t& image, const OPERandomSource& random);

// Writes a mapping from `source` to the parameter at `coords` (section | slot
// << 8 | parameter << 16) into the first free mapping slot, one set-byte edit
// per byte, merging the changes into `changes`: amount as given, input
// 0..127, curve 64, smoothing 0, scale 127, the sidechain and its amount (64
// without one). Returns false only when all 32 mapping slots are in use;
// writes nothing (and returns true) when the slot's kind is outside the
// catalogue or the parameter is not one of its mapping destinations.
bool addMatrixMapping(metapatch_t& image, uint8_t source, uint32_t coords, uint8_t amount,
                      metapatch_change_map_t& changes, uint8_t sidechain, uint8_t sidechainAmount);

// Maps the 14 matrix macros to destinations of the patch as it is (macros
// already in use are left alone), through addMatrixMapping.
void autofillMatrix(metapatch_t& image, metapatch_change_map_t& changes);

// Moves the used effect, modulator and mapping slots to the front of their
// sections, keeping their order, with swap edits (so every reference follows).
void compactifyPatch(metapatch_t& image, metapatch_change_map_t& changes);

// Frees every mapping whose source or sidechain source is a matrix macro.
void unmapMatrix(metapatch_t& image, metapatch_change_map_t& changes);
