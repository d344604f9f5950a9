/*
 * Collects facts about the running machine and turns them, with the user-interface settings, into
 * plain diagnostics text. ofThisMachine gathers the host name, a capped read of /proc/cpuinfo and
 * the user name into an OPEDiagnosticsSources. opeDiagnosticsReport then writes a banner, the
 * settings as XML and one line per fact. The processor lines come from opeCpuInfoValue.
 */
#include "editor/about/OPEDiagnostics.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace
{
juce::String hostNameOfThisMachine()
{
    char name[256] = {};
    // Only size - 1 bytes are offered, and the last byte is then forced to 0, because a truncated
    // host name may come back without a terminator.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    name[sizeof name - 1] = 0;
    return juce::String::fromUTF8(name);
}

// Reads a file that reports no size of its own (as /proc files do) up to `limit` bytes.
juce::String readCapped(const juce::File& file, size_t limit)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return {};
    juce::MemoryBlock block;
    // The length this stream reports for a /proc file cannot be relied on, so reading stops at end
    // of stream or after `limit` bytes, whichever comes first.
    in.readIntoMemoryBlock(block, static_cast<ssize_t>(limit));
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()), static_cast<int>(block.getSize()));
}
} // namespace

OPEDiagnosticsSources OPEDiagnosticsSources::ofThisMachine()
{
    return { hostNameOfThisMachine(), readCapped(juce::File("/proc/cpuinfo"), OPE_CPUINFO_MAX),
             opeUserName(std::getenv("USER"), static_cast<unsigned>(getuid())) };
}

juce::String opeCpuInfoValue(const juce::String& cpuInfo, const juce::String& key)
{
    juce::StringArray lines;
    lines.addLines(cpuInfo);
    // Scanning from the end makes the last matching line win. On a multi-core cpuinfo that repeats
    // "model name" once per processor, the value is taken from the last processor's block.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].upToFirstOccurrenceOf(":", false, false).trim().equalsIgnoreCase(key))
            return lines[i].fromFirstOccurrenceOf(":", false, false).trim();
    return {};
}

juce::String opeUserName(const char* userVariable, unsigned uid)
{
    if (userVariable != nullptr)
        return juce::String::fromUTF8(userVariable);
    // sysconf returns -1 when the system gives no limit, so a 16384-byte buffer is used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with `found` left null when no entry exists for the uid, so both
    // results are checked.
    if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return juce::String::fromUTF8(found->pw_name);
    return {};
}

juce::String opeDiagnosticsReport(const juce::PropertySet* settings, const OPEDiagnosticsSources& sources)
{
    juce::String report("Orvane V 1.3.0 diagnostics\n---\n\n");
    // A null settings pointer, or a null XML result, leaves the settings part of the report empty.
    if (settings != nullptr)
        if (const std::unique_ptr<juce::XmlElement> xml = settings->createXml("settings"))
            report << xml->toString();
    report << "\n\n";
    report << sources.hostName << "\n";
    // A key that is missing gives an empty line rather than no line, so each fact keeps its place
    // in the report.
    report << opeCpuInfoValue(sources.cpuInfo, "model name") << "\n";
    report << opeCpuInfoValue(sources.cpuInfo, "Hardware") << "\n";
    report << sources.userName << "\n";
    return report;
}
