// The diagnostics report: its exact text for a known machine and settings,
// the cpuinfo lookup, and the user name when USER is unset.
#include <gtest/gtest.h>

#include "editor/about/OPEDiagnostics.h"

#include <unistd.h>

TEST(Diagnostics, TheReportIsTheBannerTheSettingsAndTheMachineLineByLine)
{
    juce::PropertySet settings;
    settings.setValue("ScaleFactor", 130);
    settings.setValue("UseSoftwareRenderer", true);
    const OPEDiagnosticsSources machine { "studio-pc",
                                          "processor\t: 0\nmodel name\t: Old CPU\n\nprocessor\t: 1\n"
                                          "model name\t: Some CPU @ 3.00GHz\nflags\t\t: fpu vme\n",
                                          "alice" };
    EXPECT_EQ(opeDiagnosticsReport(&settings, machine),
              "Orvane V 1.3.0 diagnostics\n---\n\n"
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
              "<settings>\r\n"
              "  <VALUE name=\"ScaleFactor\" val=\"130\"/>\r\n"
              "  <VALUE name=\"UseSoftwareRenderer\" val=\"1\"/>\r\n"
              "</settings>\r\n"
              "\n\n"
              "studio-pc\n"
              "Some CPU @ 3.00GHz\n" // the last line with the key
              "\n"                   // no "Hardware" line on this machine
              "alice\n");

    // An empty store is an element without children; what cannot be read is
    // left empty, its line feed still written.
    const juce::PropertySet empty;
    EXPECT_EQ(opeDiagnosticsReport(&empty, {}),
              "Orvane V 1.3.0 diagnostics\n---\n\n"
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<settings/>\r\n\n\n\n\n\n\n");
}

TEST(Diagnostics, CpuInfoLinesAreFoundByTheirKeyFromTheLastLineBackwards)
{
    const char* const armBoard = "processor : 0\nBogoMIPS : 38.40\nFeatures : half thumb\n"
                                 "CPU part : 0xc07\n\nHardware : BCM2835\nRevision : a02082\n";
    struct Case
    {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        { armBoard, "Hardware", "BCM2835" },
        { armBoard, "model name", "" },             // 32-bit ARM boards may carry none
        { armBoard, "hardware", "BCM2835" },        // the key in any case
        { "MODEL NAME:  spaced  \n", "model name", "spaced" },
        { "model name : a: b\n", "model name", "a: b" }, // the value is all after the first ":"
        { "model name\n", "model name", "" },        // a line without ":" has no value
        { "model names : x\n", "model name", "" },
        { "model name : first\nmodel name : last", "model name", "last" },
        { "", "model name", "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(opeCpuInfoValue(c.text, c.key), juce::String(c.value));
    }
}

TEST(Diagnostics, TheUserNameComesFromUserElseFromThePasswordEntry)
{
    EXPECT_EQ(opeUserName("someone", getuid()), "someone");
    EXPECT_EQ(opeUserName("", getuid()), ""); // set but empty is what USER says
    EXPECT_EQ(opeUserName(nullptr, 0), "root");
    EXPECT_EQ(opeUserName(nullptr, 0x7ffffff0u), ""); // no such user
}
