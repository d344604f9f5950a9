// Any text on the clipboard: a patch read from it is consistent with the
// catalogue, and its own clipboard text reads back as the same patch.
#include "editor/files/OPEPatchTransfer.h"
#include "tests/support/patch_check.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each byte one character (the clipboard hands over characters, not bytes).
    juce::String text;
    text.preallocateBytes(2 * size + 1);
    for (size_t i = 0; i < size; ++i)
        text += juce::String::charToString(static_cast<juce::juce_wchar>(data[i]));
    const auto record = patchFromClipboardText(text);
    if (!record)
        return 0;
    if (!patch_consistency_fault(*record).empty())
        __builtin_trap();
    const auto again = patchFromClipboardText(patchToClipboardText(*record));
    if (!again || std::memcmp(&again->image, &record->image, sizeof record->image) != 0 ||
        std::memcmp(again->name, record->name, sizeof record->name) != 0)
        __builtin_trap();
    return 0;
}
