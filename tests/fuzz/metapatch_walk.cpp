// Any 978 bytes as a patch record: the patch-model operations and every
// non-throwing catalogue lookup must stay inside their tables.
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The input is read as a record and every lookup is given indices one past its range, so each
// lookup's bounds checks are exercised with valid and invalid values alike.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    metapatch_record_t record{};
    // The record starts zeroed, so a short input leaves its tail zero; bytes past sizeof(record)
    // are ignored.
    std::memcpy(&record, data, size < sizeof(record) ? size : sizeof(record));

    metapatch_name_t name;
    metapatch_get_name(&record, &name);
    // get_name must leave a terminated string no longer than METAPATCH_NAME_MAX whatever the
    // record holds.
    if (std::strlen(name.name) > METAPATCH_NAME_MAX)
        __builtin_trap();
    (void)metapatch_is_empty(&record);

    unsigned sink = 0;
    // The inclusive bounds (section up to the count, slot and k up to 32, j up to 40) give the
    // lookups out-of-range indices on purpose.
    for (uint8_t section = 0; section <= METAPATCH_SECTION_COUNT; ++section)
        for (uint8_t slot = 0; slot <= 32; ++slot)
        {
            const metapatch_module_t* kind = metapatch_find_slot_kind(&record.image, section, slot);
            const uint8_t* bytes = metapatch_find_slot_bytes(&record.image, section, slot);
            for (uint8_t k = 0; k <= 32; ++k)
            {
                const metapatch_param_t* param = metapatch_find_slot_param(&record.image, {section, slot, k});
                if (param != nullptr && bytes != nullptr)
                {
                    // bytes[k] is read only when both the parameter and the slot's bytes were
                    // found.
                    const uint8_t value = bytes[k];
                    const metapatch_option_t* option = metapatch_find_option(param->type, value);
                    sink += option != nullptr ? option->index : 0;
                    sink += metapatch_option_of_stable_id(param->type, metapatch_stable_id_of(param->type, value));
                }
            }
            metapatch_destination_t destination;
            for (uint8_t j = 0; j <= 40; ++j)
                sink += metapatch_find_destination(kind, j, &destination) ? destination.entry : 0;
        }
    for (unsigned module = 0; module < 256; ++module)
        sink += metapatch_find_module_kind(&record.image, static_cast<uint8_t>(module)) != nullptr;

    metapatch_set_defaults(&record.image);
    // After the defaults every mapping is free and every typed slot with a known kind is empty.
    for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS; ++m)
        if (record.image.bytes[METAPATCH_MAPPING_OFFSET + m * METAPATCH_MAPPING_BYTES] != 0)
            __builtin_trap();
    // sink & 0 is always 0, the value libFuzzer expects, while using sink keeps every lookup's
    // result live.
    return static_cast<int>(sink & 0);
}
