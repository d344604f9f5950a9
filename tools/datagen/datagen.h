// orvane_datagen: the generators of the authored data the engine carries.
//
// Each generator returns the full text of one C++ source file of the engine.
// Everything is deterministic (fixed seeds, calibration by rendering through
// the engine's own kernels), so running a generator again must give the
// committed file back: the oscillator tests check exactly that.
#pragma once

#include <string>
#include <vector>

namespace datagen
{

struct output_t
{
    const char* path;        // relative to the source tree
    std::string (*make)();   // the file's text
};

// Every generated file, in the order the tool writes them.
const std::vector<output_t>& outputs();

// Tuning corrections of the flute, pocket sax and cylysax
// (engine/oscillators/physical/data/wind_models_corrections.cpp).
std::string wind_corrections();

// Ventaro preset data: the model parameters and the note tables S0..S5
// (engine/oscillators/physical/data/ventaro_tables.cpp).
std::string ventaro_tables();

// The wind noise and the nine strike one-shots (engine/oscillators/physical/data/exciter_samples.cpp).
std::string exciter_samples();

// Filter, rate and impulse-height tables of the exciters (engine/oscillators/physical/data/exciter_tables.cpp).
std::string exciter_tables();

// Shared text helpers.
std::string float_text(double x);                      // shortest text that reads back as the float
std::string generated_header(const char* what);        // the comment every generated file starts with

} // namespace datagen
