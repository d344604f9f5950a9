// Bank files (".orvanevesk-bank"): the compressed bank blob of 200 patches,
// written by the editor and the hardware sibling alike. The reader takes every
// blob form the engine's decoder accepts.
#pragma once

#include "editor/files/OPEFileAccess.h"
#include "engine/patch/metapatch_codec.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

using OPEBank = std::array<metapatch_record_t, METAPATCH_BANK_PATCHES>;

constexpr size_t OPE_BANK_FILE_MIN = 200; // a file of fewer bytes is never a bank

// The bank blob of 200 records ("b", version 1, 200 chunks, no terminating
// zero length). Empty when it does not fit in the 205,202 bytes a bank file
// may hold (only records whose streams average more than 1024 bytes do that).
std::vector<uint8_t> buildBankFile(const OPEBank& bank);

// Reads a bank from a file's bytes into `bank`: at least 200 bytes that the
// decoder reads one patch or more from. Slots after the last patch read hold
// the canonical empty patch. Returns whether the bytes held a bank; `bank` is
// not touched otherwise.
bool decodeBankFileBytes(const uint8_t* bytes, size_t size, OPEBank& bank);

struct OPEBankImport
{
    std::unique_ptr<OPEBank> bank;     // the 200 patches, when the file holds a bank
    std::optional<OPEAlertText> alert; // else why not
};

// Loads and reads a bank file ("Import failed": "Unable to read the file." or
// "This file is not a valid bank file."; a file longer than a bank can be is
// not read and is not a valid bank file).
OPEBankImport importBankFile(const juce::File& file);

// Writes the bank file, replacing the file's content; returns the "Export
// failed" alert when that fails, or when the bank does not fit in a bank file.
std::optional<OPEAlertText> exportBankFile(const juce::File& file, const OPEBank& bank);
