// The standalone program's file test's helper:
//   patch_file_tool make <file>  writes a SysEx patch file of a patch of its own ("E2E Patch")
//   patch_file_tool text <file>  prints the clipboard text of the patch a patch file holds
#include "editor/files/OPEPatchFiles.h"
#include "editor/files/OPEPatchTransfer.h"
#include "engine/patch/metapatch.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: patch_file_tool make|text <file>\n";
        return 2;
    }
    const juce::String mode(argv[1]);
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]);
    if (mode == "make")
    {
        metapatch_record_t record;
        metapatch_init_empty(&record);
        std::memset(record.name, 0, sizeof record.name);
        std::memcpy(record.name, "E2E Patch", 9);
        record.image.bytes[0] = 100; // the patch volume, away from its default
        return exportPatchFile(file, record).has_value() ? 1 : 0;
    }
    if (mode == "text")
    {
        const OPEPatchImport import = importPatchFile(file);
        if (!import.record.has_value())
            return 1;
        std::cout << patchToClipboardText(*import.record).toStdString();
        return 0;
    }
    return 2;
}
