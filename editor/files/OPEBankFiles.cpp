/*
 * Reads and writes bank files. buildBankFile encodes the 200 records into one blob, and
 * decodeBankFileBytes fills a bank from bytes. importBankFile and exportBankFile wrap these with
 * the shared file loader and file replacer, and turn each failure into an alert text for the
 * window.
 */
#include "editor/files/OPEBankFiles.h"

#include "engine/patch/metapatch.h"

#include <algorithm>

namespace
{
const char* const notABank = "This file is not a valid bank file.";
}

std::vector<uint8_t> buildBankFile(const OPEBank& bank)
{
    // The blob starts at the largest size a bank file may have and is cut to the length the
    // encoder reports. A zero length leaves it empty, which exportBankFile takes as a bank that
    // does not fit.
    std::vector<uint8_t> blob(METAPATCH_BANK_FILE_MAX);
    blob.resize(metapatch_bank_encode(bank.data(), blob.data(), blob.size()));
    return blob;
}

bool decodeBankFileBytes(const uint8_t* bytes, size_t size, OPEBank& bank)
{
    if (bytes == nullptr || size < OPE_BANK_FILE_MIN)
        return false;
    // The decoder writes only the records it reads, so a blob it reads nothing
    // from leaves the bank as it was.
    const size_t count = metapatch_bank_decode(bank.data(), bytes, size);
    if (count == 0)
        return false;
    // Slots the blob carried no record for are reset, so nothing of the earlier bank survives: a
    // blob of 150 records leaves slots 150 to 199 holding the empty patch.
    if (count < bank.size())
    {
        metapatch_record_t empty;
        metapatch_init_empty(&empty);
        std::fill(bank.begin() + static_cast<ptrdiff_t>(count), bank.end(), empty);
    }
    return true;
}

OPEBankImport importBankFile(const juce::File& file)
{
    OPEBankImport result;
    juce::MemoryBlock data;
    // A file larger than the bank format allows comes back tooLarge, which falls through to the
    // not-a-bank alert rather than the unreadable one.
    const OPEFileLoad load = opeLoadFile(file, static_cast<juce::int64>(METAPATCH_BANK_FILE_MAX), data);
    if (load == OPEFileLoad::unreadable)
    {
        result.alert = OPEAlertText{OPEFileMessages::importFailed, OPEFileMessages::unableToRead};
        return result;
    }
    // The bank is decoded into its own heap buffer and is handed over only when decoding succeeds.
    auto bank = std::make_unique<OPEBank>();
    if (load == OPEFileLoad::loaded &&
        decodeBankFileBytes(static_cast<const uint8_t*>(data.getData()), data.getSize(), *bank))
        result.bank = std::move(bank);
    else
        result.alert = OPEAlertText{OPEFileMessages::importFailed, notABank};
    return result;
}

std::optional<OPEAlertText> exportBankFile(const juce::File& file, const OPEBank& bank)
{
    const std::vector<uint8_t> blob = buildBankFile(bank);
    if (blob.empty())
        return OPEAlertText{OPEFileMessages::exportFailed, "The bank is too large for a bank file."};
    return opeReplaceFileContent(file, blob.data(), blob.size(),
                                 "Unable to write the file contents (" + juce::String(blob.size()) + " bytes).");
}
