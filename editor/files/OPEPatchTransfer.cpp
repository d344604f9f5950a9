/*
 * Moves the current patch to and from clipboard text and derives file names from its name. The
 * clipboard form is base64 of the portable record, read back with the same magic and version test
 * as native files. File names come from patchFileNameStem, which filters the record's name;
 * stemOrFallback supplies a slot-based name when nothing of it remains. Drag-out writes the SysEx
 * patch file into a private folder, and renamePatch and nameUnnamedPatchForSave rewrite the stored
 * name.
 */
#include "editor/files/OPEPatchTransfer.h"

#include "editor/files/OPEPatchFiles.h"
#include "editor/files/OPEPrivateFolder.h"
#include "engine/patch/metapatch_codec.h"
#include "state/OrvanePatchNames.h"

#include <cstring>

namespace
{
juce::String recordName(const metapatch_record_t& record)
{
    return orvaneNameFromBytes(record.name, METAPATCH_NAME_MAX);
}

void storeRecordName(metapatch_record_t& record, const juce::String& name)
{
    orvaneStoreName(record.name, METAPATCH_NAME_FIELD, METAPATCH_NAME_MAX, name);
}

// The stem, or "OrvaneVPatch" and the bank slot when nothing of the name remains.
juce::String stemOrFallback(const metapatch_record_t& record, int bankIndex, bool& fallback)
{
    const juce::String stem = patchFileNameStem(record);
    fallback = stem.isEmpty();
    return fallback ? "OrvaneVPatch" + juce::String(bankIndex + 1) : stem;
}
} // namespace

juce::String patchToClipboardText(const metapatch_record_t& record)
{
    metapatch_portable_t portable;
    metapatch_export(&record, &portable);
    return juce::Base64::toBase64(portable.bytes, sizeof(portable.bytes));
}

std::optional<metapatch_record_t> patchFromClipboardText(const juce::String& text)
{
    // Text that is too long is refused before decoding, which bounds the decoded size.
    if (text.isEmpty() || text.length() > OPE_CLIPBOARD_TEXT_MAX)
        return std::nullopt;
    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, text))
        return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(decoded.getData());
    // At least the name offset plus one bank entry must be present, because import reads from the
    // name offset on.
    if (decoded.getDataSize() < METAPATCH_PORTABLE_NAME_OFFSET + METAPATCH_BANK_ENTRY_SIZE ||
        bytes[0] != METAPATCH_PORTABLE_MAGIC || bytes[1] > METAPATCH_PORTABLE_VERSION)
        return std::nullopt;
    metapatch_record_t record{};
    const uint8_t* entry = bytes + METAPATCH_PORTABLE_NAME_OFFSET;
    metapatch_import(&entry, &record);
    return record;
}

juce::String patchFileNameStem(const metapatch_record_t& record)
{
    static const juce::String removed = juce::String::fromUTF8("\"#@,;:<>*|?\\/'()$^\xC2\xB0&");
    juce::String stem;
    // Each character that is kept is copied as it is, so accented letters stay, while the listed
    // punctuation and the control ranges below 0x20 and from 0x7F to 0x9F are removed.
    for (const juce::juce_wchar c : recordName(record))
    {
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (!control && !removed.containsChar(c))
            stem += juce::String::charToString(c);
    }
    return stem;
}

juce::String suggestedPatchExportFileName(const metapatch_record_t& record, int bankIndex, juce::Time now)
{
    bool fallback = false;
    juce::String name = stemOrFallback(record, bankIndex, fallback);
    // Only the fallback gets the date stamp, so two exports of unnamed patches made in different
    // minutes get different names.
    if (fallback)
        name += now.formatted("-%Y-%m-%d-%Hh%M");
    return name + OPE_PATCH_FILE_EXTENSION;
}

juce::String dragOutPatchFileName(const metapatch_record_t& record, int bankIndex)
{
    bool fallback = false;
    const juce::String stem = stemOrFallback(record, bankIndex, fallback);
    // The slot prefix is added whether or not the fallback was used: index 6 with the name "Pad"
    // gives 007-Pad.orvanevesk-patch.
    return juce::String::formatted("%03d-", bankIndex + 1) + stem + OPE_PATCH_FILE_EXTENSION;
}

bool isPatchFileDrag(const juce::StringArray& files)
{
    // Only a single dragged file counts, and ".syx" is accepted here although export always writes
    // the patch extension.
    return files.size() == 1 &&
           (files[0].endsWithIgnoreCase(OPE_PATCH_FILE_EXTENSION) || files[0].endsWithIgnoreCase(".syx"));
}

bool isBankFileDrag(const juce::StringArray& files)
{
    return files.size() == 1 && files[0].endsWithIgnoreCase(OPE_BANK_FILE_EXTENSION);
}

juce::String exportPatchForDrag(const metapatch_record_t& record, int bankIndex, const juce::File& folder)
{
    const std::vector<uint8_t> content = buildSysExPatchFile(record);
    // An empty juce::File from opeWritePrivateFile gives the empty path the caller checks for.
    return opeWritePrivateFile(folder, dragOutPatchFileName(record, bankIndex), content.data(), content.size())
        .getFullPathName();
}

bool renamePatch(metapatch_record_t& record, const juce::String& text)
{
    // The two-character minimum applies after filtering and after the cut to the name field's
    // length.
    const juce::String name = orvaneFilterPatchName(text).substring(0, static_cast<int>(METAPATCH_NAME_MAX));
    if (name.length() < 2)
        return false;
    storeRecordName(record, name);
    return true;
}

bool nameUnnamedPatchForSave(metapatch_record_t& record, int bankIndex)
{
    const juce::String name = recordName(record);
    // The comparison is exact, so a name such as "(empty) 2" is kept; an unnamed patch in slot
    // index 9 becomes User10.
    if (name != METAPATCH_EMPTY_NAME && name != "(random)")
        return false;
    storeRecordName(record, "User" + juce::String(bankIndex + 1));
    return true;
}
