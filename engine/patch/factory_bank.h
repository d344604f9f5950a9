// The factory bank: 200 patches carried in the program as a compressed ("b")
// bank blob of version 1. The blob is generated at build time from the readable
// source in resources/factory_bank/ by tools/bankgen.
#pragma once

#include "engine/patch/metapatch.h"

#include <cstddef>
#include <cstdint>

extern const uint8_t orvane_factory_bank_blob[];
extern const size_t orvane_factory_bank_size;

// Decodes the factory bank into records[0..199] and rebuilds every empty patch
// among them as the canonical empty patch. Returns the number of records read
// (200 for the bank the program carries).
size_t metapatch_load_factory_bank(metapatch_record_t* records) noexcept;
