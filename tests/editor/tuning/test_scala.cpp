// Our Scala layer: the .scl and .kbm rules, tunings built from them, and what
// is refused.
#include "editor/tuning/ScalaTunings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Tunings;

namespace
{
const char* const twelveEqual = "! comment\n!\n12-TET\n 12\n!\n100.0\n200.\n300.0\n400.0\n500.0\n600.0\n700.0\n"
                                "800.0\n900.0\n1000.0\n1100.0\n2/1\n";

double centsBetween(double a, double b)
{
    return 1200.0 * std::log2(b / a);
}

template <typename Parse>
bool refused(Parse parse, const std::string& text)
{
    try
    {
        parse(text);
        return false;
    }
    catch (const TuningError&)
    {
        return true;
    }
}

bool refusedScale(const std::string& text)
{
    return refused(parseScale, text);
}

bool refusedMapping(const std::string& text)
{
    return refused(parseKeyboardMapping, text);
}

std::string mapping(const std::string& header, const std::string& entries = "")
{
    return "! test mapping\n" + header + entries;
}
} // namespace

TEST(ScalaScale, ReadsTonesInCentsAndRatios)
{
    const Scale ok = parseScale("! file\r\n  ! indented comment\r\nMixed scale\r\n5 tones\r\n 150.0 cents\r\n"
                                "\r\n5/4\r\n3\r\n-12.5\r\n2/1\r\n! trailing\r\n");
    EXPECT_EQ(ok.description, "Mixed scale");
    ASSERT_EQ(ok.cents.size(), 5u);
    EXPECT_DOUBLE_EQ(ok.cents[0], 150.0);
    EXPECT_NEAR(ok.cents[1], 386.3137, 1e-4);
    EXPECT_NEAR(ok.cents[2], 1901.955, 1e-3); // a whole number n is n/1
    EXPECT_DOUBLE_EQ(ok.cents[3], -12.5);
    EXPECT_DOUBLE_EQ(ok.cents[4], 1200.0);

    // An empty description line counts as the description.
    EXPECT_EQ(parseScale("\n1\n2/1\n").cents.size(), 1u);
}

TEST(ScalaScale, RefusesWhatIsNoScale)
{
    const std::string tooMany = "big\n" + std::to_string(maxTones + 1) + "\n";
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"only comments", "! a\n! b\n"},
        {"no count", "desc\n"},
        {"count not a number", "desc\ntwelve\n100.0\n"},
        {"zero tones", "desc\n0\n"},
        {"negative count", "desc\n-3\n100.0\n"},
        {"more tones than the limit", tooMany},
        {"fewer tones than the count", "desc\n3\n100.0\n200.0\n"},
        {"zero ratio", "desc\n1\n0/1\n"},
        {"zero denominator", "desc\n1\n3/0\n"},
        {"negative ratio", "desc\n1\n-3/2\n"},
        {"ratio without denominator", "desc\n1\n3/\n"},
        {"signed ratio", "desc\n1\n+3/2\n"},
        {"ratio overflowing 64 bits", "desc\n1\n99999999999999999999999/1\n"},
        {"cents that are not finite", "desc\n1\n1.0e999\n"},
        {"cents with junk", "desc\n1\n100.0x\n"},
        {"exponent without a point", "desc\n1\n1e3\n"},
        {"word", "desc\n1\nhello\n"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(refusedScale(c.text)) << c.what;
}

TEST(ScalaMapping, ReadsTheHeaderAndEntries)
{
    const KeyboardMapping m = parseKeyboardMapping(mapping("12\n0\n127\n60\n69\n440.0\n12\n", "0\nx\n2\n! c\n3\nX\n"));
    EXPECT_EQ(m.mapSize, 12);
    EXPECT_EQ(m.middleNote, 60);
    EXPECT_EQ(m.referenceNote, 69);
    EXPECT_DOUBLE_EQ(m.referenceFrequency, 440.0);
    EXPECT_EQ(m.octaveDegree, 12);
    ASSERT_EQ(m.keys.size(), 12u);
    EXPECT_EQ(m.keys[0], 0);
    EXPECT_EQ(m.keys[1], unmappedKey);
    EXPECT_EQ(m.keys[3], 3);
    EXPECT_EQ(m.keys[4], unmappedKey);
    EXPECT_EQ(m.keys[11], unmappedKey); // entries left out at the end are unmapped

    // A frequency may be written without a point.
    EXPECT_DOUBLE_EQ(parseKeyboardMapping("0\n0\n127\n60\n69\n432\n0\n").referenceFrequency, 432.0);

    const std::string big = std::to_string(maxMapSize + 1);
    const char* const refused[] = {
        "",
        "12\n0\n127\n60\n69\n440.0\n", // header cut short
        "-1\n0\n127\n60\n69\n440.0\n12\n",
        "12\n0\n128\n60\n69\n440.0\n12\n",
        "12\n0\n127\n-1\n69\n440.0\n12\n",
        "12\n0\n127\n60\n200\n440.0\n12\n",
        "12\n0\n127\n60\n69\n0\n12\n",
        "12\n0\n127\n60\n69\n-440\n12\n",
        "12\n0\n127\n60\n69\nnan\n12\n",
        "12\n0\n127\n60\n69\n1e999\n12\n",
        "12\n0\n127\n60\n69\n1e300\n12\n", // beyond any playable frequency
        "12\n0\n127\n60\n69\n440.0\n-12\n",
        "2\n0\n127\n60\n69\n440.0\n12\n0\n-1\n",
        "2\n0\n127\n60\n69\n440.0\n12\n0\ny\n",
    };
    for (const char* text : refused)
        EXPECT_TRUE(refusedMapping(text)) << text;
    EXPECT_TRUE(refusedMapping(big + "\n0\n127\n60\n69\n440.0\n12\n"));
}

TEST(ScalaTuning, DefaultMappingAndMappedScales)
{
    // A lone scale: degree 0 on note 60 at 261.6255653 Hz, one degree per key.
    const Scale just = parseScale("just\n3\n5/4\n3/2\n2/1\n");
    const Tuning t = buildTuning(just, defaultKeyboardMapping());
    EXPECT_DOUBLE_EQ(t.frequencyOfNote(60), 261.62556530059874);
    EXPECT_NEAR(t.frequencyOfNote(61), 261.62556530059874 * 5 / 4, 1e-9);
    EXPECT_NEAR(t.frequencyOfNote(63), 261.62556530059874 * 2, 1e-9);
    EXPECT_NEAR(t.frequencyOfNote(57), 261.62556530059874 / 2, 1e-9);
    EXPECT_NEAR(t.frequencyOfNote(59), 261.62556530059874 * 3 / 4, 1e-9);

    // Twelve-tone equal temperament mapped with A4 = 440 Hz on note 69.
    const Scale et = parseScale(twelveEqual);
    const Tuning a440 = buildTuning(et, parseKeyboardMapping("12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"));
    for (int n = 0; n < 128; ++n)
        ASSERT_NEAR(a440.frequencyOfNote(n), 440.0 * std::exp2((n - 69) / 12.0), 1e-9 * a440.frequencyOfNote(n));

    // A white-key mapping leaves the black keys unmapped; interpolation puts them halfway.
    const Tuning white = buildTuning(
        et, parseKeyboardMapping("12\n0\n127\n60\n69\n440.0\n12\n0\nx\n2\nx\n4\n5\nx\n7\nx\n9\nx\n11\n"));
    EXPECT_FALSE(white.isMapped(61));
    EXPECT_EQ(white.frequencyOfNote(61), 0.0);
    const Tuning filled = interpolateUnmappedKeys(white);
    EXPECT_TRUE(filled.isMapped(61));
    EXPECT_NEAR(centsBetween(filled.frequencyOfNote(60), filled.frequencyOfNote(61)), 100.0, 1e-6);

    // Keys outside first..last are unmapped; beyond the outermost mapped key the interpolation
    // goes on in equal-tempered semitones.
    const Tuning range = interpolateUnmappedKeys(buildTuning(just, parseKeyboardMapping("0\n50\n70\n60\n60\n300.0\n0\n")));
    EXPECT_DOUBLE_EQ(range.frequencyOfNote(60), 300.0);
    EXPECT_NEAR(centsBetween(range.frequencyOfNote(70), range.frequencyOfNote(80)), 1000.0, 1e-6);
    EXPECT_NEAR(centsBetween(range.frequencyOfNote(40), range.frequencyOfNote(50)), 1000.0, 1e-6);

    // A mapping of 7 keys spanning the scale's period (degree 3) repeats every 7 keys.
    const Tuning seven = buildTuning(just, parseKeyboardMapping("7\n0\n127\n60\n60\n100.0\n3\n0\n1\n2\nx\nx\nx\nx\n"));
    EXPECT_NEAR(seven.frequencyOfNote(67), 200.0, 1e-9);
    EXPECT_NEAR(seven.frequencyOfNote(62), 150.0, 1e-9);
}

TEST(ScalaTuning, RefusesWhatCannotBePlayed)
{
    const Scale et = parseScale(twelveEqual);
    auto refused = [](const Scale& s, const KeyboardMapping& m) {
        try
        {
            interpolateUnmappedKeys(buildTuning(s, m));
            return false;
        }
        catch (const TuningError&)
        {
            return true;
        }
    };
    // The reference note unmapped; no key mapped at all.
    EXPECT_TRUE(refused(et, parseKeyboardMapping("2\n0\n127\n60\n61\n440.0\n12\n0\nx\n")));
    EXPECT_TRUE(refused(et, parseKeyboardMapping("0\n100\n20\n60\n60\n440.0\n12\n")));
    // Huge tones: frequencies beyond a float, or below the smallest one.
    EXPECT_TRUE(refused(parseScale("huge\n1\n100000000.0\n"), defaultKeyboardMapping()));
    EXPECT_TRUE(refused(parseScale("deep\n1\n-1000000.0\n"), defaultKeyboardMapping()));
    EXPECT_TRUE(refused(parseScale("wide\n1\n1.0e300\n"), defaultKeyboardMapping()));
    // A mapping degree far beyond the scale repeats its periods until no frequency is left.
    EXPECT_TRUE(refused(et, parseKeyboardMapping("1\n0\n127\n60\n60\n440.0\n1048576\n0\n")));
    // A period of 0 cents is playable: every key sounds the reference.
    EXPECT_FALSE(refused(parseScale("flat\n1\n0.0\n"), defaultKeyboardMapping()));

    // Whatever the kit returns lies within the range of a float.
    const Tuning ok = interpolateUnmappedKeys(buildTuning(parseScale("octaves\n1\n1200.0\n"), defaultKeyboardMapping()));
    for (int n = 0; n < 128; ++n)
    {
        ASSERT_TRUE(std::isfinite(ok.frequencyOfNote(n)));
        ASSERT_GT(ok.frequencyOfNote(n), 0.0);
    }
    EXPECT_EQ(ok.frequencyOfNote(-1), 0.0);
    EXPECT_EQ(ok.frequencyOfNote(128), 0.0);
}
