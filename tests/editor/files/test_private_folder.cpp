// Files written into a folder private to the user: the folder's mode, owner
// and kind, and the temporary file renamed into place.
#include "editor/files/OPEPrivateFolder.h"
#include "editor_core_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
mode_t modeOf(const juce::File& f)
{
    struct stat st;
    return ::lstat(f.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

juce::String contentOf(const juce::File& f)
{
    return f.loadFileAsString();
}

// What the folder holds besides `keep`: a failed or finished write leaves no temporary file.
juce::StringArray othersIn(const juce::File& folder, const juce::String& keep)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        if (f.getFileName() != keep)
            names.add(f.getFileName());
    return names;
}
} // namespace

TEST(PrivateFolder, TheFolderIsMadeOrNarrowedToTheUserAlone)
{
    ScratchFolder scratch;
    const char text[] = "patch";

    // Made when missing, with its parents, mode 0700.
    const juce::File made = scratch.file("a/b/drag");
    const juce::File written = opeWritePrivateFile(made, "001-Bass.orvanevesk-patch", text, 5);
    EXPECT_EQ(written, made.getChildFile("001-Bass.orvanevesk-patch"));
    EXPECT_EQ(modeOf(made), 0700u);
    EXPECT_EQ(contentOf(written), "patch");
    EXPECT_TRUE(othersIn(made, written.getFileName()).isEmpty());

    // A folder of the user's that others could read or write is narrowed first.
    const juce::File wide = scratch.file("wide");
    wide.createDirectory();
    ASSERT_EQ(::chmod(wide.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_NE(opeWritePrivateFile(wide, "x", text, 5), juce::File());
    EXPECT_EQ(modeOf(wide), 0700u);

    // Refused: a folder that is a link (even to a private folder), a folder that is a
    // file, names that are not plain names. Nothing is written through them.
    const juce::File link = scratch.file("link");
    ASSERT_EQ(::symlink(made.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const juce::File plain = scratch.file("plain", text, 5);
    struct Refused
    {
        const char* what;
        juce::File folder;
        juce::String name;
    } refused[] = {
        { "folder is a link", link, "y" },
        { "folder is a file", plain, "y" },
        { "name with a slash", made, "../y" },
        { "dot-dot", made, ".." },
        { "empty name", made, "" },
    };
    for (const Refused& r : refused)
        EXPECT_EQ(opeWritePrivateFile(r.folder, r.name, text, 5), juce::File()) << r.what;
    EXPECT_FALSE(made.getChildFile("y").exists());
    EXPECT_FALSE(scratch.file("a/b/y").exists());
    EXPECT_EQ(contentOf(plain), "patch");

    // A folder owned by someone else is refused (only the superuser can set one up here).
    if (::geteuid() == 0)
    {
        const juce::File foreign = scratch.file("foreign");
        foreign.createDirectory();
        ASSERT_EQ(::chmod(foreign.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_EQ(::chown(foreign.getFullPathName().toRawUTF8(), 1, 1), 0);
        EXPECT_EQ(opeWritePrivateFile(foreign, "z", text, 5), juce::File());
        EXPECT_FALSE(foreign.getChildFile("z").exists());
    }
}

TEST(PrivateFolder, AFileIsReplacedByRenameAndALinkOfItsNameIsNotFollowed)
{
    ScratchFolder scratch;
    const juce::File folder = scratch.file("drag");
    const juce::File outside = scratch.file("outside.txt", "keep", 4);

    // A link planted under the file's name is replaced by the file; its target keeps its content.
    folder.createDirectory();
    const juce::File target = folder.getChildFile("007-BassLow.orvanevesk-patch");
    ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(opeWritePrivateFile(folder, target.getFileName(), "first", 5), target);
    EXPECT_FALSE(target.isSymbolicLink());
    EXPECT_EQ(contentOf(target), "first");
    EXPECT_EQ(contentOf(outside), "keep");

    // A second write replaces the file as a whole (a new file, not the old one truncated).
    struct stat before, after;
    ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &before), 0);
    EXPECT_EQ(opeWritePrivateFile(folder, target.getFileName(), "second!", 7), target);
    ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(contentOf(target), "second!");
    EXPECT_TRUE(othersIn(folder, target.getFileName()).isEmpty());
}
