// Small fixtures the editor-core tests share: consistent patches with random
// values, the round trip a patch makes through its portable record, and a
// scratch folder for files.
#pragma once

#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_codec.h"

#include "editor/files/OPEFileAccess.h"

#include <juce_core/juce_core.h>

#include <ostream>

#include <cstring>
#include <random>
#include <string>

inline void PrintTo(const OPEAlertText& a, std::ostream* os)
{
    *os << '"' << a.title << "\": \"" << a.message << '"';
}

inline void setRecordName(metapatch_record_t& r, const char* name)
{
    std::memset(r.name, 0, sizeof(r.name));
    std::memcpy(r.name, name, std::min<size_t>(std::strlen(name), METAPATCH_NAME_MAX));
}

inline std::string recordNameOf(const metapatch_record_t& r)
{
    return std::string(reinterpret_cast<const char*>(r.name), strnlen(reinterpret_cast<const char*>(r.name), 16));
}

// A consistent patch with random kinds and values inside every type; with
// `widest`, every typed slot holds a kind with the most parameters (such
// patches barely compress).
inline metapatch_record_t randomConsistentPatch(uint32_t seed, bool widest = false)
{
    std::mt19937 rng(seed);
    metapatch_record_t r{};
    setRecordName(r, "Random");
    metapatch_set_defaults(&r.image);
    for (uint8_t section = 0; section < METAPATCH_SECTION_COUNT; ++section)
    {
        const metapatch_family_t& family = metapatch_families[section];
        for (uint8_t slot = 0; slot < family.slot_count; ++slot)
        {
            uint8_t* bytes = metapatch_find_slot_bytes(&r.image, section, slot);
            if (family.has_type_byte)
            {
                uint8_t kind = static_cast<uint8_t>(rng() % family.kind_count);
                if (widest)
                    for (uint8_t k = 0; k < family.kind_count; ++k)
                        if (family.kinds[k].param_count > family.kinds[kind].param_count)
                            kind = k;
                bytes[0] = kind;
            }
            const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
            for (size_t k = family.has_type_byte ? 1 : 0; k < kind->param_count; ++k)
            {
                const metapatch_type_t* type = kind->params[k].type;
                uint8_t v = static_cast<uint8_t>(rng() % 128);
                if (type->value_kind == METAPATCH_VALUE_LIST)
                    v = static_cast<uint8_t>(rng() % type->option_count);
                else if (type->value_kind == METAPATCH_VALUE_RANGE)
                    v = static_cast<uint8_t>(type->min + rng() % (type->max - type->min + 1));
                bytes[k] = v;
            }
        }
    }
    return r;
}

// What a patch reads back as after a trip through its portable record.
inline metapatch_record_t portableRoundTrip(const metapatch_record_t& r)
{
    metapatch_portable_t p;
    metapatch_export(&r, &p);
    metapatch_record_t out{};
    const uint8_t* cursor = p.bytes + METAPATCH_PORTABLE_NAME_OFFSET;
    metapatch_import(&cursor, &out);
    return out;
}

inline bool samePatch(const metapatch_record_t& a, const metapatch_record_t& b)
{
    return std::memcmp(a.image.bytes, b.image.bytes, METAPATCH_IMAGE_SIZE) == 0 &&
           std::memcmp(a.name, b.name, sizeof(a.name)) == 0;
}

inline size_t streamLength(const metapatch_record_t& r)
{
    uint8_t stream[METAPATCH_STREAM_MAX];
    return metapatch_compress_stream(&r, stream, sizeof(stream));
}

// A fresh folder under the temporary folder, removed with the fixture.
class ScratchFolder
{
public:
    ScratchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("orvane-editor-core-test", "", false))
    {
        folder.createDirectory();
    }
    ~ScratchFolder()
    {
        // Files made read-only by a test must be writable again to be removed.
        for (const auto& f : folder.findChildFiles(juce::File::findFiles, true))
            f.setReadOnly(false);
        folder.deleteRecursively();
    }
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
    juce::File file(const juce::String& name, const void* data, size_t size) const
    {
        const juce::File f = file(name);
        if (size == 0)
            f.create();
        else
            f.replaceWithData(data, size);
        return f;
    }
    const juce::File& path() const { return folder; }

private:
    juce::File folder;
};
