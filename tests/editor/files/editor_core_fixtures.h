// Small fixtures the editor-core tests share: consistent patches with random
// values, the round trip a patch makes through its portable record, and a
// scratch folder for files.
#pragma once

#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_codec.h"
#include "support/random_patch.h"

#include "editor/files/OPEFileAccess.h"

#include <juce_core/juce_core.h>

#include <ostream>

#include <cstring>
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

// A consistent patch with random kinds and values inside every type (see
// support/random_patch.h).
inline metapatch_record_t randomConsistentPatch(uint32_t seed, bool widest = false)
{
    return random_patch(seed, widest);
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
    // A name of its own: the test binary runs as several shards at once, and two of them asking
    // for the same free name would share (and delete) one folder.
    ScratchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("orvane-editor-core-test-" + juce::Uuid().toString(), "", false))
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
