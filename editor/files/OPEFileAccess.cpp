#include "editor/files/OPEFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace
{
// The descriptor closed however the read ends.
struct OpenFile
{
    int fd;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

OPEFileLoad opeLoadFile(const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)
{
    data.reset();
    const juce::String pathName = file.getFullPathName();
    if (pathName.isEmpty())
        return OPEFileLoad::unreadable;
    const char* path = pathName.toRawUTF8();

    // Only a regular file is read. Opening a named pipe waits for a writer, and
    // a device may never end or may act on being opened: on the message thread
    // (a host's own in a plug-in) either would hang the window. So the type is
    // checked before opening, the open itself never waits, and the type of what
    // was opened is checked again, in case the path was replaced in between.
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return OPEFileLoad::unreadable;
    OpenFile in { ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return OPEFileLoad::unreadable;
    if (info.st_size > maxBytes)
        return OPEFileLoad::tooLarge;

    // Reading stops one byte past the limit, so a file that grows while it is
    // read is still bounded.
    char buffer[65536];
    for (;;)
    {
        const juce::int64 room = maxBytes + 1 - static_cast<juce::int64>(data.getSize());
        const ssize_t got = ::read(in.fd, buffer, static_cast<size_t>(juce::jmin<juce::int64>(room, sizeof buffer)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            data.reset();
            return OPEFileLoad::unreadable;
        }
        if (got == 0)
            return OPEFileLoad::loaded;
        data.append(buffer, static_cast<size_t>(got));
        if (static_cast<juce::int64>(data.getSize()) > maxBytes)
        {
            data.reset();
            return OPEFileLoad::tooLarge;
        }
    }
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
