// The 38 named tunings of the tuning menu: 32 scale records and 6 equal
// divisions of the octave, in menu order, each with its section, menu label
// and slot name. Every one is applied with A4 (note 69) at 440 Hz and scale
// degree 0 on note 60.
#pragma once

#include "editor/tuning/OPETuningDefinition.h"

#include <cstddef>
#include <cstdint>

struct OPENamedTuning
{
    const char* section;  // section header of the menu
    const char* menuItem; // menu label (UTF-8)
    const char* slotName; // name given to the slot
    uint32_t toneCount;   // scale records: tones in `tones`; 0 for a division count
    const TuningEntry* tones;
    uint32_t divisions;   // division counts: steps per octave
};

constexpr size_t OPE_NAMED_TUNING_COUNT = 38;
extern const OPENamedTuning opeNamedTunings[OPE_NAMED_TUNING_COUNT];

// The section headers, in menu order.
constexpr size_t OPE_NAMED_TUNING_SECTION_COUNT = 6;
extern const char* const opeNamedTuningSections[OPE_NAMED_TUNING_SECTION_COUNT];

// The definition a named tuning's menu item applies: a scale record or a
// division count, 440 Hz at note 69, degree 0 on note 60.
TuningDefinition namedTuningDefinition(const OPENamedTuning& tuning);
