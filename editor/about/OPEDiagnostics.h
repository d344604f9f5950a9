// The diagnostics report that the about dialog's "Copy Diagnostics Info" puts
// on the clipboard for a support request: the version banner, the
// user-interface settings, the host name, the processor model and the user
// name, as plain text.
#pragma once

#include <juce_core/juce_core.h>

// What the report says about the machine, gathered apart from writing it so
// the text can be checked against a machine of the test's own making.
struct OPEDiagnosticsSources
{
    juce::String hostName; // empty when unknown
    juce::String cpuInfo;  // the text of /proc/cpuinfo; empty when unreadable
    juce::String userName; // empty when unknown

    // This machine and this process: gethostname, /proc/cpuinfo (at most
    // OPE_CPUINFO_MAX bytes of it), and the user as opeUserName gives it.
    static OPEDiagnosticsSources ofThisMachine();
};

constexpr size_t OPE_CPUINFO_MAX = 4u << 20;

// The value of one "key : value" line of a cpuinfo text: the last line whose
// text before its first ":", trimmed, equals the key (case ignored), its text
// after that ":" trimmed; empty when no line has the key.
juce::String opeCpuInfoValue(const juce::String& cpuInfo, const juce::String& key);

// The user: the environment variable USER (as given), else the name of the
// password entry of `uid`, else empty.
juce::String opeUserName(const char* userVariable, unsigned uid);

// The whole report. `settings` (may be null: no settings element) is read
// under its own lock.
juce::String opeDiagnosticsReport(const juce::PropertySet* settings, const OPEDiagnosticsSources& sources);
