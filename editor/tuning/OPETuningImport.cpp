/*
 * Reads a user tuning from a list of files and returns either a Table definition with a name or an
 * import-failed alert. importTuningFiles sorts the files by extension with sortTuningFiles, which
 * allows one .scl, one .kbm, both, or a lone .syx. A dump is read by importTuningDump and decoded
 * by decodeTuningDumpBytes through the SysEx scanner. Scala text goes through importScalaTuning
 * and scalaTuningTable, which build the tuning with the Tunings code and convert its frequencies
 * to semitones and 1/16384 fractions.
 */
#include "editor/tuning/OPETuningImport.h"

#include "editor/files/OPESysExScanner.h"
#include "editor/tuning/ScalaTunings.h"

#include <algorithm>
#include <cmath>

namespace
{
OPEAlertText importFailed(const juce::String& message)
{
    return {OPEFileMessages::importFailed, message};
}

OPETuningImport failure(const juce::String& message)
{
    OPETuningImport result;
    result.alert = importFailed(message);
    return result;
}

// Twelve-tone equal temperament, the scale a lone keyboard mapping is laid over.
const char* const twelveToneEqualTemperament = "! 12-TET.scl\n"
                                               "!\n"
                                               "12-tone equal temperament\n"
                                               " 12\n"
                                               "!\n"
                                               " 100.00000\n 200.00000\n 300.00000\n 400.00000\n"
                                               " 500.00000\n 600.00000\n 700.00000\n 800.00000\n"
                                               " 900.00000\n 1000.00000\n 1100.00000\n 2/1\n";

// The text of a Scala file; empty for a file that is absent or cannot be read.
// A file larger than any scale or mapping needs is not read (`tooLarge`).
juce::String readScalaText(const juce::File& file, bool& tooLarge)
{
    tooLarge = false;
    // juce::File() means no file of this kind was selected; it yields empty text without touching
    // the disk.
    if (file == juce::File())
        return {};
    juce::MemoryBlock data;
    const OPEFileLoad load = opeLoadFile(file, OPE_TUNING_FILE_MAX, data);
    // Only the size limit is reported; an unreadable file gives empty text, as an absent one does.
    tooLarge = load == OPEFileLoad::tooLarge;
    if (load != OPEFileLoad::loaded)
        return {};
    return juce::String::createStringFromData(data.getData(), static_cast<int>(data.getSize()));
}
} // namespace

std::optional<OPETuningFileSelection> sortTuningFiles(const juce::Array<juce::File>& files, OPEAlertText& alert)
{
    OPETuningFileSelection s;
    // Per kind: its place, the message of a second file of the kind, and the message when a
    // file of a kind it excludes is held already.
    struct Rule
    {
        const char* extension;
        // A pointer to the member of OPETuningFileSelection that the file fills, so one loop
        // serves all three kinds.
        juce::File OPETuningFileSelection::*place;
        const char* second;
        const char* excluded;
    };
    static const Rule rules[] = {
        {".kbm", &OPETuningFileSelection::mapping, "Only one KBM file can be imported at a time.",
         "KBM files cannot be imported with SYX files."},
        {".scl", &OPETuningFileSelection::scale, "Only one SCL file can be imported at a time.",
         "SCL files cannot be imported with SYX files."},
        {".syx", &OPETuningFileSelection::dump, "Only one SYX file can be imported at a time.",
         "SYX files cannot be imported with other files."},
    };
    for (const juce::File& file : files)
    {
        for (const Rule& rule : rules)
        {
            // A file whose extension matches no rule is skipped without an alert; the comparison
            // ignores case, so .SCL counts.
            if (!file.getFileExtension().equalsIgnoreCase(rule.extension))
                continue;
            const bool isDump = rule.place == &OPETuningFileSelection::dump;
            // A dump excludes both Scala kinds and they exclude a dump, so order picks the text:
            // a.scl then b.syx reports the SYX message, while b.syx then a.scl reports the SCL
            // one.
            const bool excluded = isDump ? s.scale != juce::File() || s.mapping != juce::File() : s.dump != juce::File();
            if (s.*rule.place != juce::File() || excluded)
            {
                // A second file of the same kind is reported ahead of any exclusion.
                alert = importFailed(s.*rule.place != juce::File() ? rule.second : rule.excluded);
                return std::nullopt;
            }
            s.*rule.place = file;
        }
    }
    if (s.scale == juce::File() && s.mapping == juce::File() && s.dump == juce::File())
    {
        alert = importFailed("No valid tuning data found in the given files.");
        return std::nullopt;
    }
    return s;
}

bool decodeTuningDumpBytes(const uint8_t* bytes, size_t size, TuningTable& table, juce::String& name)
{
    if (bytes == nullptr)
        return false;
    uint8_t message[OPE_TUNING_DUMP_MESSAGE_MAX];
    const uint8_t* dump = nullptr;
    OPESysExScanner scanner(message, sizeof(message), false);
    scanner.scan(bytes, size, [&](const uint8_t* m, size_t n) {
        // Only a message of exactly this size, with these values at bytes 1, 3 and 4, is taken;
        // byte 2 may hold anything. Returning true stops the scan at the first match, so `message`
        // still holds that message when dump points into it below.
        if (n != OPE_TUNING_DUMP_SIZE || m[1] != 0x7E || m[3] != 0x08 || m[4] != 0x01)
            return false;
        dump = m;
        return true;
    });
    if (dump == nullptr)
        return false;

    // The name takes bytes 6..21, and each of the 128 notes takes three bytes from 22 on, so note
    // n starts at 22 + 3n.
    constexpr size_t nameOffset = 6, nameSize = 16, entriesOffset = 22;
    for (int n = 0; n < TUNING_NOTES; ++n)
    {
        const uint8_t* e = dump + entriesOffset + 3 * n;
        // Three 0x7F bytes leave note n at semitone n with no fraction.
        if (e[0] == 0x7F && e[1] == 0x7F && e[2] == 0x7F)
        {
            table.semitones[n] = static_cast<uint8_t>(n); // no change: equal temperament
            table.fractions[n] = 0;
        }
        else
        {
            table.semitones[n] = e[0];
            // Inside a scanned message every data byte is below 0x80, so two 7-bit bytes make a
            // 14-bit fraction: 0x40 0x00 gives 8192, half a semitone.
            table.fractions[n] = static_cast<uint16_t>((e[1] << 7) | e[2]);
        }
    }
    name.clear();
    // The name ends at the first zero byte or after 16 bytes; each byte becomes the character with
    // that code.
    for (size_t k = 0; k < nameSize && dump[nameOffset + k] != 0; ++k)
        name += juce::String::charToString(static_cast<juce::juce_wchar>(dump[nameOffset + k]));
    return true;
}

TuningTable scalaTuningTable(const juce::String& scaleText, const juce::String& mappingText, char& whichFailed)
{
    // whichFailed is set before each stage so the caller's catch can tell which stage threw: 's'
    // while parsing the scale, 'k' the mapping, 't' building the tuning.
    whichFailed = 's';
    // With no scale text the 12-tone equal scale is used, so a mapping alone still gives a tuning.
    const Tunings::Scale scale = Tunings::parseScale(scaleText.isNotEmpty() ? scaleText.toStdString()
                                                                           : std::string(twelveToneEqualTemperament));
    whichFailed = 'k';
    const Tunings::KeyboardMapping mapping = mappingText.isNotEmpty()
                                                 ? Tunings::parseKeyboardMapping(mappingText.toStdString())
                                                 : Tunings::defaultKeyboardMapping();
    whichFailed = 't';
    const Tunings::Tuning tuning = Tunings::interpolateUnmappedKeys(Tunings::buildTuning(scale, mapping));

    TuningTable table;
    for (int n = 0; n < TUNING_NOTES; ++n)
    {
        // Every frequency lies within the range of a float, so the conversion
        // and the logarithm are defined.
        const float f = static_cast<float>(tuning.frequencyOfNote(n));
        // 36.376316 is 12 log2(440) - 69, so v = 69 + 12 log2(f / 440); f = 440 gives 69.
        float v = 12.0f * std::log2(f) - 36.376316f; // 69 + semitones from 440 Hz
        // The pitch is held to 1..127, not storePitch's 0..127, so a key lower than note 1 stores
        // semitone 1 with fraction 0.
        v = std::clamp(v, 1.0f, 127.0f);
        const float whole = std::trunc(v);
        table.semitones[n] = static_cast<uint8_t>(whole);
        table.fractions[n] = static_cast<uint16_t>((v - whole) * 16384.0f);
    }
    return table;
}

OPETuningImport importScalaTuning(const juce::File& scaleFile, const juce::File& mappingFile)
{
    bool scaleTooLarge = false, mappingTooLarge = false;
    const juce::String scaleText = readScalaText(scaleFile, scaleTooLarge);
    if (scaleTooLarge)
        return failure("Unable to parse the SCL file.");
    const juce::String mappingText = readScalaText(mappingFile, mappingTooLarge);
    if (mappingTooLarge)
        return failure("Unable to parse the KBM file.");
    juce::String name;
    // The scale file names the tuning, and the mapping's name is used only when there is no scale
    // text; a file that reads as empty counts as absent here.
    if (scaleText.isNotEmpty())
        name = scaleFile.getFileNameWithoutExtension();
    if (name.isEmpty() && mappingText.isNotEmpty())
        name = mappingFile.getFileNameWithoutExtension();
    if (scaleText.isEmpty() && mappingText.isEmpty())
        return failure("No valid Scala tuning data found in the given files.");

    char whichFailed = 's';
    try
    {
        TuningDefinition d;
        d.kind = TuningKind::Table;
        d.table = scalaTuningTable(scaleText, mappingText, whichFailed);
        OPETuningImport result;
        result.definition = d;
        result.name = name;
        return result;
    }
    catch (const Tunings::TuningError&)
    {
        // Only TuningError is caught, and the stage flag left by scalaTuningTable picks the
        // message.
        if (whichFailed == 's')
            return failure("Unable to parse the SCL file.");
        if (whichFailed == 'k')
            return failure("Unable to parse the KBM file.");
        return failure("The scale and keyboard mapping do not give a playable tuning.");
    }
}

OPETuningImport importTuningDump(const juce::File& dumpFile)
{
    juce::MemoryBlock data;
    const OPEFileLoad load = opeLoadFile(dumpFile, OPE_TUNING_FILE_MAX, data);
    // Only an unreadable file gets its own message; every other result except loaded, like a
    // failed decode, gives the invalid-file message.
    if (load == OPEFileLoad::unreadable)
        return failure(OPEFileMessages::unableToRead);
    TuningDefinition d;
    d.kind = TuningKind::Table;
    juce::String name;
    if (load != OPEFileLoad::loaded ||
        !decodeTuningDumpBytes(static_cast<const uint8_t*>(data.getData()), data.getSize(), d.table, name))
        return failure("The file is not a valid tuning file.");
    OPETuningImport result;
    result.definition = d;
    result.name = name;
    return result;
}

OPETuningImport importTuningFiles(const juce::Array<juce::File>& files)
{
    OPEAlertText alert;
    const std::optional<OPETuningFileSelection> selection = sortTuningFiles(files, alert);
    if (!selection)
    {
        OPETuningImport result;
        result.alert = alert;
        return result;
    }
    // sortTuningFiles lets a dump through only when it is alone, so the scale and mapping are
    // empty here.
    if (selection->dump != juce::File())
        return importTuningDump(selection->dump);
    return importScalaTuning(selection->scale, selection->mapping);
}
