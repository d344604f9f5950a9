#include "editor/files/OPEPrivateFolder.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// An open descriptor, closed when the holder goes.
class Descriptor
{
public:
    explicit Descriptor(int fd) noexcept : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd; }
    int release() noexcept
    {
        const int f = fd;
        fd = -1;
        return f;
    }

private:
    int fd;
};

bool isPlainName(const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsChar('/') && !name.containsChar('\0');
}

// The folder, opened without following a link, owned by the user, mode 0700.
int openPrivateFolder(const juce::File& folder)
{
    const juce::String path = folder.getFullPathName();
    if (path.isEmpty())
        return -1;
    // A parent folder the user lacks is made as any of the user's folders is;
    // the private one itself is made with 0700 from the start.
    folder.getParentDirectory().createDirectory();
    if (::mkdir(path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return -1;
    Descriptor fd(::open(path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return -1;
    if ((st.st_mode & 07777) != 0700)
    {
        if (::fchmod(fd.get(), 0700) != 0 || ::fstat(fd.get(), &st) != 0 || (st.st_mode & 07777) != 0700)
            return -1;
    }
    return fd.release();
}

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

juce::File opeWritePrivateFile(const juce::File& folder, const juce::String& fileName, const void* data,
                               size_t size)
{
    if (!isPlainName(fileName) || (data == nullptr && size > 0))
        return {};
    Descriptor dir(openPrivateFolder(folder));
    if (dir.get() < 0)
        return {};
    const char* name = fileName.toRawUTF8();

    // An existing file the user may not write keeps its content.
    struct stat existing;
    if (::fstatat(dir.get(), name, &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode) &&
        ::faccessat(dir.get(), name, W_OK, AT_EACCESS) != 0)
        return {};

    // A fresh temporary file in the same folder; its mode is that of an
    // ordinary file, as the folder keeps it private.
    juce::Random random;
    juce::String temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = "." + fileName.substring(0, 64) + "." + juce::String::toHexString(random.nextInt64()) + ".tmp";
        fd = ::openat(dir.get(), temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return {};
    }
    if (fd < 0)
        return {};
    bool written = writeAll(fd, data, size);
    written = ::close(fd) == 0 && written;
    if (!written || ::renameat(dir.get(), temporary.toRawUTF8(), dir.get(), name) != 0)
    {
        ::unlinkat(dir.get(), temporary.toRawUTF8(), 0);
        return {};
    }
    return folder.getChildFile(fileName);
}
