#include "editor/files/OPEFileAccess.h"

OPEFileLoad opeLoadFile(const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)
{
    data.reset();
    if (!file.existsAsFile())
        return OPEFileLoad::unreadable;
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return OPEFileLoad::unreadable;
    // The size is taken from the open stream, and reading stops one byte past
    // the limit, so a file that grows while it is read is still bounded.
    const juce::int64 size = in.getTotalLength();
    if (size < 0)
        return OPEFileLoad::unreadable;
    if (size > maxBytes)
        return OPEFileLoad::tooLarge;
    const size_t got = in.readIntoMemoryBlock(data, maxBytes + 1);
    if (static_cast<juce::int64>(got) > maxBytes)
    {
        data.reset();
        return OPEFileLoad::tooLarge;
    }
    if (in.getStatus().failed())
    {
        data.reset();
        return OPEFileLoad::unreadable;
    }
    return OPEFileLoad::loaded;
}

std::optional<OPEAlertText> opeReplaceFileContent(const juce::File& file, const void* data, size_t size,
                                                  const juce::String& writeFailedMessage)
{
    juce::FileOutputStream out(file, 16384);
    if (out.failedToOpen())
        return OPEAlertText{OPEFileMessages::exportFailed, OPEFileMessages::unableToOpen};
    out.setPosition(0);
    (void)out.truncate();
    const bool written = out.write(data, size);
    out.flush();
    if (!written || out.getStatus().failed())
        return OPEAlertText{OPEFileMessages::exportFailed, writeFailedMessage};
    return std::nullopt;
}
