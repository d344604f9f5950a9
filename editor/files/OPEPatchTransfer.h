// The current patch between the clipboard, file names, its name and its bank
// slot: the clipboard text, the names of exported and dragged-out patch files,
// and the rename and save rules.
#pragma once

#include "editor/files/OPEFileAccess.h"
#include "engine/patch/metapatch.h"

#include <juce_core/juce_core.h>

#include <optional>

constexpr const char* OPE_PATCH_FILE_EXTENSION = ".orvanevesk-patch";
constexpr const char* OPE_BANK_FILE_EXTENSION = ".orvanevesk-bank";

// Longest clipboard text taken as a patch: the text of a portable record is
// 1368 characters, and a longer one may carry a few bytes beyond the record.
constexpr int OPE_CLIPBOARD_TEXT_MAX = 2048;

// The clipboard text of a patch: base64 ("=" filled, one line) of its
// 1024-byte portable record, 1368 characters.
juce::String patchToClipboardText(const metapatch_record_t& record);

// The patch a clipboard text holds: base64 of at least the 979 bytes a
// portable record needs, beginning "P" with version 0 or 1. Nothing for any
// other text (the window then sounds its alert).
std::optional<metapatch_record_t> patchFromClipboardText(const juce::String& text);

// The patch name as it may appear in a file name: the name's bytes (one
// character each) without the characters "#@,;:<>*|?\/'()$^°& and without
// control characters.
juce::String patchFileNameStem(const metapatch_record_t& record);

// The file name suggested for "Export Patch...": the name stem and
// ".orvanevesk-patch"; when nothing of the name remains, "OrvaneVPatch", the
// bank slot (index + 1) and the date stamp "-%Y-%m-%d-%Hh%M" of `now`.
juce::String suggestedPatchExportFileName(const metapatch_record_t& record, int bankIndex, juce::Time now);

// The name of the file a bank row becomes when dragged out: "%03d-%s" of the
// bank slot (index + 1) and the name stem (or "OrvaneVPatch" and the slot when
// nothing remains), then ".orvanevesk-patch".
juce::String dragOutPatchFileName(const metapatch_record_t& record, int bankIndex);

// Whether dragged files are a patch file the patch view takes (exactly one,
// ending ".orvanevesk-patch" or ".syx" in any case) or a bank file the window
// takes (exactly one, ending ".orvanevesk-bank"). Whether the window is
// enabled is the caller's test.
bool isPatchFileDrag(const juce::StringArray& files);
bool isBankFileDrag(const juce::StringArray& files);

// Writes the drag-out file of the record into `folder`, a folder private to
// the user (see opeWritePrivateFile), and returns its full path; an empty
// string when the file cannot be written there.
juce::String exportPatchForDrag(const metapatch_record_t& record, int bankIndex, const juce::File& folder);

// Renames the record: the text keeps the patch-name characters; fewer than two
// of them change nothing (false). Otherwise the first 16 become the name, one
// byte each.
bool renamePatch(metapatch_record_t& record, const juce::String& text);

// Before a save: a patch named exactly "(empty)" or "(random)" is renamed
// "User" and the bank slot (index + 1). Returns whether it was renamed.
bool nameUnnamedPatchForSave(metapatch_record_t& record, int bankIndex);
