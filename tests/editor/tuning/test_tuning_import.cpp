// Tuning import: sorting the chosen files, bulk dumps, Scala files, and the
// messages of every failure.
#include "../files/editor_core_fixtures.h"
#include "tuning_pitch.h"
#include "editor/tuning/OPETuningImport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Every import failure is expected to carry this title, so each case only has to supply the
// message.
OPEAlertText failed(const char* message)
{
    return {"Import failed", message};
}

// A bulk tuning dump (408 bytes) named `name` with semitone n + shift for note n.
Bytes dump(const char* name, int shift = 1, uint8_t fractionHigh = 0x40)
{
    // The header is six bytes. Later cases rewrite index 1, index 2 and index 4 to see which of
    // them the decoder checks: index 4 must keep 0x05 and index 1 must keep 0x7E, while any byte
    // at index 2 is accepted.
    Bytes d = {0xF0, 0x7E, 0x33, 0x08, 0x01, 0x05};
    // The name field is always 16 bytes. Shorter names are padded with 0, and longer names are cut
    // at 16 without a terminating 0.
    for (size_t k = 0; k < 16; ++k)
        d.push_back(k < std::strlen(name) ? static_cast<uint8_t>(name[k]) : 0);
    for (int n = 0; n < 128; ++n)
        d.insert(d.end(), {static_cast<uint8_t>(std::clamp(n + shift, 0, 127)), fractionHigh, 0x01});
    // Index 406 is rewritten in the `otherDevice` case and that dump is still accepted.
    d.push_back(0x55); // checksum, not checked
    d.push_back(0xF7);
    return d;
}

// Wraps the decoder so a refused dump becomes `std::nullopt`. The decoded name is copied out only
// when the caller asks for it.
std::optional<TuningTable> decode(const Bytes& b, juce::String* name = nullptr)
{
    TuningTable t{};
    juce::String n;
    if (!decodeTuningDumpBytes(b.data(), b.size(), t, n))
        return std::nullopt;
    if (name != nullptr)
        *name = n;
    return t;
}

// Scala scale text: a comment line, a description, a count of 7, then seven degrees with the 2/1
// period last.
const char* const justScale = "! just.scl\nJust major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";
// Keyboard mapping text: map size 0, notes 0..127, middle note 60, reference note 69 at 432.0 Hz,
// octave degree 0.
const char* const a432 = "! a432.kbm\n0\n0\n127\n60\n69\n432.0\n0\n";
} // namespace

TEST(TuningImportSorting, MessagesByOrderAndKind)
{
    // None of these files exist, because sorting goes by extension alone. Mixed-case extensions
    // still count: `d.Kbm` is treated as a second KBM in the `{kbm, kbm2}` case.
    const juce::File scl("/x/a.scl"), scl2("/x/b.SCL"), kbm("/x/c.kbm"), kbm2("/x/d.Kbm"), syx("/x/e.syx"),
        syx2("/x/f.SYX"), txt("/x/g.txt"), mid("/x/h.mid");
    struct Case
    {
        juce::Array<juce::File> files;
        const char* message; // nullptr: accepted
    };
    // Files with other extensions are ignored. Order matters for mixed kinds: `{syx, scl}` and
    // `{scl, syx}` are refused with different messages, depending on which kind came first.
    const Case cases[] = {
        {{scl}, nullptr},
        {{scl2, kbm}, nullptr},
        {{txt, scl, mid}, nullptr},
        {{syx}, nullptr},
        {{txt, mid}, "No valid tuning data found in the given files."},
        {{}, "No valid tuning data found in the given files."},
        {{syx, scl}, "SCL files cannot be imported with SYX files."},
        {{scl, syx}, "SYX files cannot be imported with other files."},
        {{kbm, syx}, "SYX files cannot be imported with other files."},
        {{syx, kbm}, "KBM files cannot be imported with SYX files."},
        {{scl, scl2, kbm}, "Only one SCL file can be imported at a time."},
        {{kbm, kbm2}, "Only one KBM file can be imported at a time."},
        {{syx, syx2}, "Only one SYX file can be imported at a time."},
    };
    for (const Case& c : cases)
    {
        // Several cases share a size, so the trace only narrows a failure down to a group of
        // cases.
        SCOPED_TRACE(c.files.size());
        OPEAlertText alert;
        const auto selection = sortTuningFiles(c.files, alert);
        if (c.message == nullptr)
        {
            EXPECT_TRUE(selection.has_value()) << alert.message;
        }
        else
        {
            EXPECT_FALSE(selection.has_value());
            EXPECT_EQ(alert, failed(c.message));
        }
    }
    OPEAlertText alert;
    // A kind that is not chosen is left as a default `juce::File`; here that kind is the dump.
    const auto s = sortTuningFiles({txt, scl2, kbm}, alert);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->scale, scl2);
    EXPECT_EQ(s->mapping, kbm);
    EXPECT_EQ(s->dump, juce::File());
}

TEST(TuningDump, AcceptedAndRefusedDumps)
{
    const Bytes good = dump("My Dump");
    Bytes short407 = good;
    // Removing one byte (and, below, adding one) shows the length must be exactly 408.
    short407.erase(short407.begin() + 100);
    Bytes long409 = good;
    long409.insert(long409.begin() + 100, 0x01);
    Bytes wrongKind = good;
    wrongKind[4] = 0x02;
    Bytes wrongUniversal = good;
    wrongUniversal[1] = 0x7F;
    Bytes withRealTime = good;
    // The 0xF8 and 0xFE bytes are accepted inside the dump: the decoder passes over them without
    // dropping what it has collected.
    withRealTime.insert(withRealTime.begin() + 50, 0xF8);
    withRealTime.insert(withRealTime.begin() + 300, 0xFE);
    Bytes otherDevice = good;
    otherDevice[2] = 0x7F;
    // Changes the byte at index 2 and the checksum; both are ignored by the decoder.
    otherDevice[406] = 0x00;
    // A note-on, a short SysEx message and a note-off come first. The dump after them must still
    // be found.
    Bytes afterOtherMessages = {0x90, 0x3C, 0x64, 0xF0, 0x7E, 0x00, 0x08, 0x02, 0x01, 0xF7, 0x80, 0x3C, 0x00};
    afterOtherMessages.insert(afterOtherMessages.end(), good.begin(), good.end());
    Bytes overlong = {0xF0, 0x7E, 0x00, 0x08, 0x01};
    overlong.insert(overlong.end(), 2000, 0x10); // collected up to 511 bytes, then passed over
    overlong.push_back(0xF7);
    overlong.insert(overlong.end(), 30, 0x22); // data after a closed message is dropped
    Bytes overlongThenGood = overlong;
    overlongThenGood.insert(overlongThenGood.end(), good.begin(), good.end());
    Bytes interrupted(good.begin(), good.begin() + 200);
    interrupted.push_back(0x90); // a status byte drops the dump being collected
    interrupted.insert(interrupted.end(), good.begin() + 200, good.end());

    struct Case
    {
        const char* what;
        Bytes bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"408-byte dump", good, true},
        {"407 bytes", short407, false},
        {"409 bytes", long409, false},
        {"byte 4 is 02", wrongKind, false},
        {"byte 1 is not 7E", wrongUniversal, false},
        {"real-time bytes inside", withRealTime, true},
        {"any device and checksum", otherDevice, true},
        {"after note and other SysEx messages", afterOtherMessages, true},
        {"a message longer than 511 bytes only", overlong, false},
        {"a long message, then a dump", overlongThenGood, true},
        {"a status byte inside the dump", interrupted, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::String name;
        const auto t = decode(c.bytes, &name);
        // `ASSERT` ends this case on a mismatch, so the table below is never read from a refused
        // dump.
        ASSERT_EQ(t.has_value(), c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(name, "My Dump");
        EXPECT_EQ(t->semitones[60], 61);
        // Note 60 with shift 1 gives semitone 61. The fraction is the high byte shifted by 7 bits
        // plus the low byte: (0x40 << 7) | 0x01 = 8193.
        EXPECT_EQ(t->fractions[60], (0x40 << 7) | 0x01);
    }

    // Entries 7F 7F 7F leave their notes at equal temperament; the name ends at its first 0.
    Bytes unchanged = dump("Sixteen chars!!!", 0, 0x7F);
    // Note entries start at index 22, which is 6 header bytes plus 16 name bytes.
    for (int n = 0; n < 128; ++n)
        unchanged[22 + 3 * n] = unchanged[23 + 3 * n] = unchanged[24 + 3 * n] = 0x7F;
    juce::String name;
    const auto t = decode(unchanged, &name);
    ASSERT_TRUE(t.has_value());
    // All 16 name bytes are read even though no 0 ends them.
    EXPECT_EQ(name, "Sixteen chars!!!");
    for (int n = 0; n < 128; ++n)
        ASSERT_TRUE(t->semitones[n] == n && t->fractions[n] == 0);
}

TEST(TuningImportFiles, ScalaAndDumpFilesEndToEnd)
{
    // Text files are written with `strlen` bytes, so no terminating 0 reaches the file.
    ScratchFolder folder;
    auto text = [&](const char* name, const char* content) {
        return folder.file(name, content, std::strlen(content));
    };
    const Bytes good = dump("From SYX");
    const juce::File syx = folder.file("tuning.syx", good.data(), good.size());
    const juce::File scl = text("Just major.scl", justScale);
    const juce::File kbm = text("A432.kbm", a432);
    const juce::File emptyScl = text("empty.scl", "");
    // Declares 3 degrees but gives only one, so the scale does not parse.
    const juce::File badScl = text("bad.scl", "desc\n3\n100.0\n");
    // Has too few lines to form a mapping.
    const juce::File badKbm = text("bad.kbm", "12\n0\n");
    // Never written, so it stands for a scale file that is not there.
    const juce::File missingScl = folder.file("missing.scl");
    const juce::File emptySyx = folder.file("empty.syx", "", 0);
    const juce::File textSyx = text("words.syx", "no dump here");
    // A single degree of 100000000 cents is the period, so no note gets a playable pitch.
    const juce::File unplayable = text("huge.scl", "huge\n1\n100000000.0\n");
    const juce::File lowScale = text("low.scl", "low\n1\n600.0\n");
    // One byte over `OPE_TUNING_FILE_MAX`. It is refused by size, giving the parse message for SCL
    // and the invalid-file message for SYX.
    const Bytes big(static_cast<size_t>(OPE_TUNING_FILE_MAX) + 1, '!');
    const juce::File bigScl = folder.file("big.scl", big.data(), big.size());
    const juce::File bigSyx = folder.file("big.syx", big.data(), big.size());

    // Dump: the dump's table and name.
    OPETuningImport r = importTuningFiles({syx});
    ASSERT_TRUE(r.definition.has_value());
    EXPECT_EQ(r.definition->kind, TuningKind::Table);
    EXPECT_EQ(r.name, "From SYX");
    // The dump's note 0 was written as 0 + 1.
    EXPECT_EQ(r.definition->table.semitones[0], 1);

    // A lone scale: degree 0 on note 60 at 261.63 Hz, one degree per key; named after the file.
    r = importTuningFiles({scl});
    ASSERT_TRUE(r.definition.has_value());
    EXPECT_EQ(r.name, "Just major");
    const TuningTable& just = r.definition->table;
    // The tolerance 1/8192 allows two units of the 1/16384 fraction.
    EXPECT_NEAR(pitchOf(just, 60), 60.0, 1.0 / 8192);
    EXPECT_NEAR(pitchOf(just, 62), 60.0 + 12 * std::log2(1.25), 1.0 / 8192);
    // Seven keys above note 60 reach the seventh degree, the 2/1 period, which is 12 semitones up.
    EXPECT_NEAR(pitchOf(just, 67), 72.0, 1.0 / 8192);

    // A lone mapping lies over 12-tone equal temperament and names the slot; an empty scale
    // beside it changes nothing.
    for (const juce::Array<juce::File>& files : {juce::Array<juce::File>{kbm}, juce::Array<juce::File>{emptyScl, kbm}})
    {
        r = importTuningFiles(files);
        ASSERT_TRUE(r.definition.has_value());
        EXPECT_EQ(r.name, "A432");
        const TuningTable& t = r.definition->table;
        // 69 + 12·log2(432/440) ≈ 68.68, so the whole-semitone part is 68.
        EXPECT_EQ(t.semitones[69], 68);
        EXPECT_NEAR(pitchOf(t, 69), 69 + 12 * std::log2(432.0 / 440.0), 1.0 / 8192);
        EXPECT_NEAR(pitchOf(t, 70) - pitchOf(t, 69), 1.0, 1.0 / 8192);
    }

    // Scale and mapping together: the scale's name, the mapping's reference.
    r = importTuningFiles({kbm, scl});
    ASSERT_TRUE(r.definition.has_value());
    EXPECT_EQ(r.name, "Just major");
    EXPECT_NEAR(pitchOf(r.definition->table, 69), 69 + 12 * std::log2(432.0 / 440.0), 1.0 / 8192);

    // Notes below MIDI note 1 and above 127 are held there.
    r = importTuningFiles({lowScale});
    ASSERT_TRUE(r.definition.has_value());
    // Note 0 is raised to note 1 exactly, with fraction 0.
    EXPECT_EQ(r.definition->table.semitones[0], 1);
    EXPECT_EQ(r.definition->table.fractions[0], 0);
    EXPECT_EQ(r.definition->table.semitones[127], 127);
    EXPECT_EQ(r.definition->table.fractions[127], 0);

    struct Case
    {
        const char* what;
        juce::Array<juce::File> files;
        const char* message;
    };
    // A missing scale gives the "no valid data" message, while a missing dump file gives "Unable
    // to read the file."
    const Case cases[] = {
        {"an empty scale alone", {emptyScl}, "No valid Scala tuning data found in the given files."},
        {"a missing scale", {missingScl}, "No valid Scala tuning data found in the given files."},
        {"a scale that does not parse", {badScl, kbm}, "Unable to parse the SCL file."},
        {"a mapping that does not parse", {scl, badKbm}, "Unable to parse the KBM file."},
        {"a scale larger than any scale", {bigScl}, "Unable to parse the SCL file."},
        {"a scale no note can play", {unplayable}, "The scale and keyboard mapping do not give a playable tuning."},
        {"an empty dump file", {emptySyx}, "The file is not a valid tuning file."},
        {"a dump file without a dump", {textSyx}, "The file is not a valid tuning file."},
        {"a dump file larger than any", {bigSyx}, "The file is not a valid tuning file."},
        {"a missing dump file", {folder.file("gone.syx")}, "Unable to read the file."},
        {"two scales", {scl, scl, kbm}, "Only one SCL file can be imported at a time."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        r = importTuningFiles(c.files);
        // Every failure leaves `definition` empty and sets `alert`.
        EXPECT_FALSE(r.definition.has_value());
        ASSERT_TRUE(r.alert.has_value());
        EXPECT_EQ(*r.alert, failed(c.message));
    }
}
