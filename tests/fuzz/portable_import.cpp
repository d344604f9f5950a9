// Any 977 bytes as a bank entry (and any bytes as a patch element's base64
// text): the imported record must be consistent with the catalogue, and a
// second export/import must give it back unchanged.
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_codec.h"
#include "tests/support/patch_check.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t entry[METAPATCH_BANK_ENTRY_SIZE];
    std::memset(entry, 0, sizeof(entry));
    std::memcpy(entry, data, size < sizeof(entry) ? size : sizeof(entry));

    metapatch_record_t record;
    std::memset(&record, 0xA5, sizeof(record));
    const uint8_t* cursor = entry;
    if (metapatch_import(&cursor, &record) != METAPATCH_BANK_ENTRY_SIZE || cursor != entry + sizeof(entry))
        __builtin_trap();
    if (!patch_consistency_fault(record).empty())
        __builtin_trap();

    metapatch_portable_t portable;
    metapatch_export(&record, &portable);
    metapatch_record_t again = record;
    cursor = portable.bytes + METAPATCH_PORTABLE_NAME_OFFSET;
    metapatch_import(&cursor, &again);
    if (std::memcmp(&again, &record, sizeof(record)) != 0)
        __builtin_trap();

    metapatch_compressed_t compressed;
    (void)metapatch_compress(&compressed, &record);
    if (compressed.length > sizeof(compressed.data))
        __builtin_trap();

    // The same bytes, as 7-bit text (what an XML document holds after parsing), as
    // the text of a patch element.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        c = (c & 0x7F) != 0 ? static_cast<char>(c & 0x7F) : ' ';
    juce::XmlElement element("Patch");
    element.addTextElement(juce::String(text.c_str()));
    metapatch_record_t from_xml = record;
    if (metapatch_from_xml(element, "Patch", &from_xml) && !patch_consistency_fault(from_xml).empty())
        __builtin_trap();
    return 0;
}
