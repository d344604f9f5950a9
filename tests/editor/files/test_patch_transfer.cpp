// Clipboard text, export and drag-out file names, rename and save rules.
#include "editor/files/OPEPatchFiles.h"
#include "editor/files/OPEPatchTransfer.h"
#include "editor_core_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
// Builds a reproducible patch from a fixed seed (3 unless given) and gives it the name under test,
// so cases differ only in the name.
metapatch_record_t named(const char* name, uint32_t seed = 3)
{
    metapatch_record_t r = randomConsistentPatch(seed);
    setRecordName(r, name);
    return r;
}

juce::String base64Of(const std::vector<uint8_t>& bytes)
{
    return juce::Base64::toBase64(bytes.data(), bytes.size());
}

std::vector<uint8_t> portableBytes(const metapatch_record_t& r)
{
    metapatch_portable_t p;
    metapatch_export(&r, &p);
    // Copies the whole fixed-size export buffer, so the vector can be longer than the 979 bytes a
    // record needs and the cases below can cut or pad it.
    return std::vector<uint8_t>(p.bytes, p.bytes + sizeof(p.bytes));
}
} // namespace

TEST(PatchClipboard, CopyAndPasteGiveTheSamePatch)
{
    const metapatch_record_t r = named("Clip");
    const juce::String text = patchToClipboardText(r);
    // Base64 turns each three bytes into four characters: 1368 characters are 342 groups, which
    // fits 1024 bytes (1024 mod 3 = 1, so the last group carries two '=' pads).
    EXPECT_EQ(text.length(), 1368);
    EXPECT_TRUE(text.endsWith("=="));
    EXPECT_FALSE(text.containsAnyOf("\r\n "));
    const auto pasted = patchFromClipboardText(text);
    ASSERT_TRUE(pasted.has_value());
    // Compared with a copy passed through the portable form, not with the original record, since
    // fields that form does not carry cannot survive the clipboard either.
    EXPECT_TRUE(samePatch(*pasted, portableRoundTrip(r)));
}

TEST(PatchClipboard, TextsThatHoldNoPatch)
{
    const std::vector<uint8_t> good = portableBytes(named("Clip"));
    // Each call copies the good bytes and changes one of them, so every case differs from a valid
    // record in a single byte.
    auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return base64Of(b);
    };
    const std::vector<uint8_t> whole979(good.begin(), good.begin() + 979);
    const std::vector<uint8_t> short978(good.begin(), good.begin() + 978);
    std::vector<uint8_t> longer = good;
    // 1500 bytes encode to 2000 characters and are still accepted, while 1540 bytes (2056
    // characters) are not, so the text-length limit lies between those two lengths.
    longer.resize(1500, 0x80);
    std::vector<uint8_t> tooLong = good;
    tooLong.resize(1540, 0x80); // 2056 characters

    struct Case
    {
        const char* what;
        juce::String text;
        bool patch;
    };
    const Case cases[] = {
        {"the 979 bytes a record needs", base64Of(whole979), true},
        {"a record followed by more bytes", base64Of(longer), true},
        {"version 0", changed(1, 0), true},
        {"valid base64 not beginning P", changed(0, 'Q'), false},
        {"version 2", changed(1, 2), false},
        {"978 bytes", base64Of(short978), false},
        {"a character outside the alphabet", base64Of(good).replaceSection(100, 1, "*"), false},
        {"a line break", base64Of(good) + "\n", false},
        {"longer than any record's text", base64Of(tooLong), false},
        {"empty", {}, false},
        {"plain words", "hello world", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(patchFromClipboardText(c.text).has_value(), c.patch);
    }
}

TEST(PatchFileNames, ExportAndDragOutNames)
{
    // juce::Time counts months from zero, which is why 4 gives May.
    const juce::Time when(2024, 4, 6, 7, 8); // 6 May 2024, 07:08 local time
    struct Case
    {
        const char* name;
        int bankIndex;
        const char* exportName;
        const char* dragName;
    };
    // The drag name adds the slot, one-based and padded to three digits (index 6 gives "007").
    // When no character of the name is usable, the export name falls back to the slot number plus
    // a timestamp, and the drag name uses only the slot number.
    const Case cases[] = {
        {"(empty)", 0, "empty.orvanevesk-patch", "001-empty.orvanevesk-patch"},
        {"Bass/Low", 6, "BassLow.orvanevesk-patch", "007-BassLow.orvanevesk-patch"},
        {"\"#@,;:<>*|?\\/'()", 11, "OrvaneVPatch12-2024-05-06-07h08.orvanevesk-patch",
         "012-OrvaneVPatch12.orvanevesk-patch"},
        {"$^\xB0&", 0, "OrvaneVPatch1-2024-05-06-07h08.orvanevesk-patch", "001-OrvaneVPatch1.orvanevesk-patch"},
        {"Lead\x01\n\x7F\x85 One", 199, "Lead One.orvanevesk-patch", "200-Lead One.orvanevesk-patch"},
        {"Pad [2]!", 41, "Pad [2]!.orvanevesk-patch", "042-Pad [2]!.orvanevesk-patch"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const metapatch_record_t r = named(c.name);
        EXPECT_EQ(suggestedPatchExportFileName(r, c.bankIndex, when), c.exportName);
        EXPECT_EQ(dragOutPatchFileName(r, c.bankIndex), c.dragName);
    }
}

TEST(PatchFileNames, DragOutWritesTheSysExFile)
{
    ScratchFolder folder;
    const metapatch_record_t r = named("Bass/Low");
    const juce::String path = exportPatchForDrag(r, 6, folder.path());
    EXPECT_EQ(juce::File(path), folder.file("007-BassLow.orvanevesk-patch"));
    juce::MemoryBlock content;
    ASSERT_TRUE(juce::File(path).loadFileAsData(content));
    const std::vector<uint8_t> expected = buildSysExPatchFile(r);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(content.getData()),
                                   static_cast<const uint8_t*>(content.getData()) + content.getSize()),
              expected);

    // A later drag of the same slot and name replaces the file; a file that cannot be written
    // yields no path (a read-only file stops everyone but the superuser), and so does a folder
    // that cannot be made.
    EXPECT_EQ(exportPatchForDrag(r, 6, folder.path()), path);
    const char byte = 0;
    // The folder would have to be made under an ordinary file, which cannot hold children, so no
    // folder can be created there.
    EXPECT_EQ(exportPatchForDrag(r, 6, folder.file("plain-file", &byte, 1).getChildFile("drag")), juce::String());
    juce::File(path).setReadOnly(true);
    // Only checked when not running as root, because the superuser can write a read-only file.
    if (geteuid() != 0)
    {
        EXPECT_EQ(exportPatchForDrag(r, 6, folder.path()), juce::String());
    }
}

TEST(PatchNaming, RenameAndSaveRules)
{
    struct Rename
    {
        const char* text;
        bool renamed;
        const char* name;
    };
    // Names shorter than two characters once converted are refused and leave the old name. Longer
    // ones are cut to 16 characters. Characters outside the patch character set are dropped, as
    // the é in "Café" is.
    const Rename renames[] = {
        {"A", false, "Before"},
        {"", false, "Before"},
        {"\xC3\xA9" "A", false, "Before"}, // one patch-name character is left
        {"AB", true, "AB"},
        {"Exactly16Chars!!", true, "Exactly16Chars!!"},
        {"Twenty characters!!!", true, "Twenty character"},
        {"Deg\xC2\xB0" "ree", true, "Deg\xB0ree"}, // the degree sign stays one character (one byte)
        {"Caf\xC3\xA9 Noir", true, "Caf Noir"},
    };
    for (const Rename& c : renames)
    {
        SCOPED_TRACE(c.text);
        metapatch_record_t r = named("Before");
        EXPECT_EQ(renamePatch(r, juce::String::fromUTF8(c.text)), c.renamed);
        EXPECT_EQ(recordNameOf(r), c.name);
        // Byte 16 must stay zero whatever the length, so a name that fills all 16 characters is
        // still terminated.
        EXPECT_EQ(r.name[16], 0);
    }

    struct Save
    {
        const char* name;
        int bankIndex;
        const char* saved;
    };
    // Only the exact names "(empty)" and "(random)" count as unnamed and become "User" plus the
    // one-based slot. A trailing space makes the name an ordinary one.
    const Save saves[] = {
        {"(empty)", 4, "User5"},
        {"(random)", 199, "User200"},
        {"(empty) ", 4, "(empty) "},
        {"Lead", 4, "Lead"},
    };
    for (const Save& c : saves)
    {
        SCOPED_TRACE(c.name);
        metapatch_record_t r = named(c.name);
        // The call should report true only when it changed the name, so the expected value is
        // whether the saved name differs from the given one.
        EXPECT_EQ(nameUnnamedPatchForSave(r, c.bankIndex), std::string(c.name) != c.saved);
        EXPECT_EQ(recordNameOf(r), c.saved);
    }
}

TEST(PatchFileNames, WhatADropTakes)
{
    struct Case
    {
        juce::StringArray files;
        bool patch, bank;
    };
    // A drop is taken only when it holds exactly one file. Extensions match in any letter case,
    // and ".syx" counts as a patch file.
    const Case cases[] = {
        {{"/a/Lead.orvanevesk-patch"}, true, false},
        {{"/a/Lead.orvanevesk-patch.syx"}, true, false},
        {{"/a/LEAD.SYX"}, true, false},
        {{"/a/Mine.ORVANEVESK-BANK"}, false, true},
        {{"/a/Mine.orvanevesk-bank"}, false, true},
        {{"/a/x.orvanevesk-patch", "/a/y.orvanevesk-patch"}, false, false},
        {{"/a/x.orvanevesk-bank", "/a/y.orvanevesk-bank"}, false, false},
        {{"/a/notes.txt"}, false, false},
        {{}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.files.joinIntoString(","));
        EXPECT_EQ(isPatchFileDrag(c.files), c.patch);
        EXPECT_EQ(isBankFileDrag(c.files), c.bank);
    }
}
