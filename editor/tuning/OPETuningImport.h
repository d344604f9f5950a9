// Tuning import: the files the user picked (a Scala scale, a Scala keyboard
// mapping, both, or one MIDI Tuning Standard bulk dump) sorted, read and
// turned into a slot table and a name. Every failure is an "Import failed"
// alert; success is a Table definition for applying to the slot.
#pragma once

#include "editor/files/OPEFileAccess.h"
#include "editor/tuning/OPETuningDefinition.h"

#include <juce_core/juce_core.h>

#include <optional>

constexpr size_t OPE_TUNING_DUMP_SIZE = 408;       // F0 7E <device> 08 01 <program> <name 16> <128 x 3> <sum> F7
constexpr size_t OPE_TUNING_DUMP_MESSAGE_MAX = 512; // messages are collected up to 511 bytes and the F7

// The three places a chosen file may fill.
struct OPETuningFileSelection
{
    juce::File scale;   // ".scl"
    juce::File mapping; // ".kbm"
    juce::File dump;    // ".syx"
};

// Sorts the chosen files by extension (any case), in the order given; files of
// other extensions are ignored. Returns the selection, or the alert of the
// first rule a file breaks, or "No valid tuning data found in the given
// files." when no file has one of the three extensions.
std::optional<OPETuningFileSelection> sortTuningFiles(const juce::Array<juce::File>& files, OPEAlertText& alert);

struct OPETuningImport
{
    std::optional<TuningDefinition> definition; // kind Table, when the import succeeds
    juce::String name;                          // the slot name it brings
    std::optional<OPEAlertText> alert;          // else why not
};

// The table and name of a bulk dump found in a file's bytes (scanned as MIDI);
// false when they hold no 408-byte bulk tuning dump.
bool decodeTuningDumpBytes(const uint8_t* bytes, size_t size, TuningTable& table, juce::String& name);

// The table of a Scala scale and/or keyboard mapping text (either may be
// empty, not both). Throws Tunings::TuningError when a text does not parse or
// the two do not give a playable tuning; `whichFailed` then tells which:
// 's' the scale, 'k' the mapping, 't' the tuning built from them.
TuningTable scalaTuningTable(const juce::String& scaleText, const juce::String& mappingText, char& whichFailed);

// The whole import of the chosen files.
OPETuningImport importTuningFiles(const juce::Array<juce::File>& files);

// The Scala import of a scale and/or mapping file (either may be juce::File()).
OPETuningImport importScalaTuning(const juce::File& scaleFile, const juce::File& mappingFile);

// The import of a bulk dump file.
OPETuningImport importTuningDump(const juce::File& dumpFile);
