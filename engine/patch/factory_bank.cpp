// Kept apart from the codecs so that the bank generator, which links the
// codecs, never needs the blob it is about to produce.
#include "engine/patch/factory_bank.h"

#include "engine/patch/metapatch_codec.h"

size_t metapatch_load_factory_bank(metapatch_record_t* records) noexcept
{
    if (records == nullptr)
        return 0;
    const size_t count = metapatch_bank_decode(records, orvane_factory_bank_blob, orvane_factory_bank_size);
    for (size_t i = 0; i < count; ++i)
        if (metapatch_is_empty(&records[i]))
            metapatch_init_empty(&records[i]);
    return count;
}
