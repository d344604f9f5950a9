// The kind scan's table: for every oscillator, effect and modulator kind (and
// the mapping), the slot bytes at which it was found to cost the most time per
// unit of its catalogue cost in a 16-voice group, with the times the scan
// measured. Written by orvane_kind_scan (bench/scan/kind_scan.cpp) into
// bench/scan/data/kind_scan_table.cpp; the worst patches are generated from it.
#pragma once

#include "engine/catalogue/patch_types.h"
#include "engine/dsp/synth_dsp.h"

#include <cstddef>
#include <cstdint>

namespace scan
{

struct row_t
{
    uint8_t section; // METAPATCH_SECTION_OSC, _FX, _MOD or _MAPPINGS
    uint8_t kind;    // the kind number (0 for the mapping)
    uint8_t bytes[SYNTH_DSP_SLOT_BYTES]; // the costliest setting found (a mapping uses the first 11)
    float cost;         // the catalogue cost at those bytes
    float ns_defaults;  // ns per unit of cost per voice at the catalogue defaults
    float ns_costliest; // the same at the bytes above
    uint8_t sounds;     // 1 when all 16 voices sounded at the bytes above
};

extern const row_t rows[];
extern const size_t row_count;
// The sawtooth reference's ns per unit per voice in the run the rows were measured beside.
extern const float reference_ns;

} // namespace scan
