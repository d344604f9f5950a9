// What the editor's file commands hand back to the window, and the two file
// operations every one of them uses: loading a file of bounded size and
// replacing a file's content.
//
// Every user-facing failure is an OPEAlertText: the title and message the
// window shows over its overlay. Nothing here shows anything itself.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

struct OPEAlertText
{
    juce::String title;
    juce::String message;

    bool operator==(const OPEAlertText&) const = default;
};

// Upper bounds of the files the editor reads. A bank file is at most 205,202
// bytes by its format; patch and tuning files have no fixed size (a SysEx
// stream may carry other messages), so about a megabyte is taken as their limit.
constexpr juce::int64 OPE_PATCH_FILE_MAX = 1 << 20;
constexpr juce::int64 OPE_TUNING_FILE_MAX = 1 << 20;

enum class OPEFileLoad
{
    loaded,
    unreadable, // missing, not a regular file (a folder, a pipe, a device), or reading failed
    tooLarge,   // larger than the caller's limit; nothing was read
};

// Loads the whole file into `data` when it holds at most `maxBytes` bytes.
// Never waits on what it is given: anything but a regular file is refused
// before it is opened.
OPEFileLoad opeLoadFile(const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data);

// Replaces the file's content by `size` bytes through a 16,384-byte buffer:
// open, position 0, truncate (a failed truncation is ignored), write, flush.
// Returns the "Export failed" alert of the step that failed: "Unable to open
// the file." or `writeFailedMessage`.
std::optional<OPEAlertText> opeReplaceFileContent(const juce::File& file, const void* data, size_t size,
                                                  const juce::String& writeFailedMessage);

// Titles and messages the file commands share.
namespace OPEFileMessages
{
inline const char* const importFailed = "Import failed";
inline const char* const exportFailed = "Export failed";
inline const char* const unableToRead = "Unable to read the file.";
inline const char* const unableToOpen = "Unable to open the file.";
} // namespace OPEFileMessages
