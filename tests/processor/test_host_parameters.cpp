// The 34 host parameters: table, conversions, texts and the editor notification.
#include "host_test_helpers.h"

#include "engine/catalogue/formatters.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

// One expected host parameter: shown name, identifier, step count, boolean flag and default as a
// normalised 0..1 value.
struct Row
{
    const char* name;
    const char* id;
    int steps;
    bool isBoolean;
    float defaultValue;
};

// Normalised value of byte 64, where 0.007874016 is the value of one 7-bit step (byte v reads back
// as v times it); both pitch rows default to this.
constexpr float MID = 64.0f * 0.007874016f;

// Host order as a host sees it.
const Row rows[ORVANE_HOST_PARAMETER_COUNT] = {
    {"Timbre", "Param0_6_0", 128, false, 0},         {"Color", "Param0_6_1", 128, false, 0},
    {"Chaos", "Param0_6_2", 128, false, 0},          {"Position", "Param0_6_3", 128, false, 0},
    {"Geometry", "Param0_6_4", 128, false, 0},       {"Material", "Param0_6_5", 128, false, 0},
    {"Decay", "Param0_6_6", 128, false, 0},          {"Pitch (semitones)", "Param0_0_2", 128, false, MID},
    {"Resonate", "Param0_6_7", 128, false, 0},       {"Drive", "Param0_6_8", 128, false, 0},
    {"Body", "Param0_6_9", 128, false, 0},           {"Space", "Param0_6_10", 128, false, 0},
    {"Morph", "Param0_6_11", 128, false, 0},         {"Source 2", "Param0_6_12", 128, false, 0},
    {"FX 1", "Param0_6_13", 128, false, 0},          {"FX 2", "Param0_6_14", 128, false, 0},
    {"Timbre Alt", "Param0_7_0", 128, false, 0},     {"Color Alt", "Param0_7_1", 128, false, 0},
    {"Chaos Alt", "Param0_7_2", 128, false, 0},      {"Position Alt", "Param0_7_3", 128, false, 0},
    {"Geometry Alt", "Param0_7_4", 128, false, 0},   {"Material Alt", "Param0_7_5", 128, false, 0},
    {"Decay Alt", "Param0_7_6", 128, false, 0},      {"Pitch (fine)", "Param0_0_3", 128, false, MID},
    {"Resonate Alt", "Param0_7_7", 128, false, 0},   {"Drive Alt", "Param0_7_8", 128, false, 0},
    {"Body Alt", "Param0_7_9", 128, false, 0},       {"Space Alt", "Param0_7_10", 128, false, 0},
    {"Volume", "Param0_0_0", 128, false, 0},         {"Source 2 Alt", "Param0_7_11", 128, false, 0},
    {"FX 1 Alt", "Param0_7_12", 128, false, 0},      {"FX 2 Alt", "Param0_7_13", 128, false, 0},
    {"Tuning", "Param0_0_6", 10, false, 0},          {"Polyphony mode", "Param0_0_7", 3, false, 0},
};

// Returns the host parameter object at a host row; rows run 0..33 in host order.
OPEAudioParameter& param(OrvaneProcessor& p, int row) { return *p.hostParameters[row]; }

// Finds the patch byte behind a host row. The row maps to section, slot and parameter coordinates,
// and the byte sits at the section's offset plus slot times that family's bytes per slot plus the
// parameter. The result is a reference, so a test can also write the byte directly without going
// through setValue.
uint8_t& patchByte(OrvaneProcessor& p, int row)
{
    const metapatch_param_coords_t c = orvaneExposedParameter(row);
    return p.getState().currentPatch.image.bytes[metapatch_section_offsets[c.section] +
                                                 c.slot * metapatch_families[c.section].bytes_per_slot + c.param];
}

} // namespace

TEST(HostParameters, TableAsTheHostSeesIt)
{
    auto p = prig::makeProcessor();
    // The host list and the hostParameters array must hold the same objects in the same order, so
    // a row index is also the host's parameter index.
    ASSERT_EQ(p->getParameters().size(), ORVANE_HOST_PARAMETER_COUNT);
    for (int row = 0; row < ORVANE_HOST_PARAMETER_COUNT; ++row)
    {
        SCOPED_TRACE(rows[row].name);
        ASSERT_NE(p->hostParameters[row], nullptr);
        EXPECT_EQ(p->getParameters()[row], p->hostParameters[row]);
        EXPECT_EQ(p->hostParameters[row]->getParameterIndex(), row);
        const OPEAudioParameter& ph = param(*p, row);
        EXPECT_EQ(ph.getName(100), rows[row].name);
        EXPECT_EQ(ph.getParameterIdentifier(), rows[row].id);
        EXPECT_EQ(ph.getNumSteps(), rows[row].steps);
        // Only the two list rows, Tuning with 10 steps and Polyphony mode with 3, count as
        // discrete; every 128-step row is continuous.
        EXPECT_EQ(ph.isDiscrete(), rows[row].steps != 128);
        EXPECT_EQ(ph.isBoolean(), rows[row].isBoolean);
        EXPECT_FLOAT_EQ(ph.getDefaultValue(), rows[row].defaultValue);
        EXPECT_EQ(ph.getLabel(), "");
    }
}

TEST(HostParameters, SevenBitValuesTruncateOnTheWayBack)
{
    auto p = prig::makeProcessor();
    OPEAudioParameter& timbre = param(*p, 0);
    std::vector<int> lower;
    // Writes each of the 128 byte values straight into the patch, reads the host value, then sets
    // that same value back. Bytes whose round trip lands one lower are collected.
    for (int v = 0; v < 128; ++v)
    {
        patchByte(*p, 0) = uint8_t(v);
        const float value = timbre.getValue();
        EXPECT_EQ(value, float(v) * 0.007874016f);
        timbre.setValue(value);
        const int back = patchByte(*p, 0);
        // Converting back truncates. For a few bytes the float product falls just below the whole
        // number, so truncation gives v - 1 and never anything else.
        if (back != v)
        {
            EXPECT_EQ(back, v - 1);
            lower.push_back(v);
        }
    }
    // Exactly these eight byte values lose one step on the round trip; all the others come back
    // unchanged.
    EXPECT_EQ(lower, (std::vector<int>{9, 13, 18, 26, 36, 52, 72, 104}));
}

TEST(HostParameters, SetValueClampsWritesAndNotifiesOnlyOnChange)
{
    auto p = prig::makeProcessor();
    std::vector<int> hooked;
    // The hook receives patch coordinates, which are turned back into a host row. While the hook
    // runs, that row's busy flag is set.
    p->onParameterChangedByHost = [&](metapatch_param_coords_t c) {
        hooked.push_back(orvaneFindExposedParameter(c));
        EXPECT_EQ(p->parameterBusy[hooked.back()], 1);
    };
    OPEAudioParameter& volume = param(*p, 28);

    struct Case
    {
        float value;
        int byte;
    } cases[] = {{1.5f, 127}, {-0.2f, 0}, {0.5f, 63}, {std::nanf(""), 0}, {1.0f, 127}};
    for (const Case& c : cases)
    {
        const int before = patchByte(*p, 28);
        hooked.clear();
        volume.setValue(c.value);
        EXPECT_EQ(patchByte(*p, 28), c.byte) << c.value;
        // The hook fires only when the byte actually changes; writing the byte it already holds is
        // silent.
        EXPECT_EQ(hooked.size(), before == c.byte ? 0u : 1u) << c.value;
    }
    // The busy flag is cleared again once setValue returns.
    EXPECT_EQ(p->parameterBusy[28], 0);

    // List kind: 0.5 of 10 options is index 4 (4.5 truncated).
    param(*p, 32).setValue(0.5f);
    EXPECT_EQ(patchByte(*p, 32), 4);
    param(*p, 33).setValue(1.0f);
    // Three options map 1.0 to 1.0 * (3 - 1) = 2, the last index.
    EXPECT_EQ(patchByte(*p, 33), 2);
}

TEST(HostParameters, NamesTextsAndTextParsing)
{
    auto p = prig::makeProcessor();
    OPEAudioParameter& position = param(*p, 19);
    // If the full name is longer than the limit, the " Alt" suffix is dropped first, provided the
    // base name fits.
    EXPECT_EQ(position.getName(8), "Position");
    EXPECT_EQ(position.getName(12), "Position Alt");
    EXPECT_EQ(position.getName(20), "Position Alt");
    // When even the base name is too long, it is cut to the limit; a limit of 0 or below gives an
    // empty name.
    EXPECT_EQ(position.getName(3), "Pos");
    EXPECT_EQ(position.getName(0), "");
    EXPECT_EQ(position.getName(-1), "");

    OPEAudioParameter& tuning = param(*p, 32);
    // A limit of 0 means no cut at all. The value 0.5 picks index 4, whose text is "Tuning 4".
    EXPECT_EQ(tuning.getText(0.5f, 0), "Tuning 4");
    EXPECT_EQ(tuning.getText(0.0f, 3), "Glo");
    // A value past 1 still yields an option text, here the one shown as "None".
    EXPECT_EQ(tuning.getText(2.0f, 200), "None");
    // Parsing the text of option 3 gives 3 / (10 - 1).
    EXPECT_FLOAT_EQ(tuning.getValueForText("Tuning 3"), 3.0f / 9.0f);

    OPEAudioParameter& mode = param(*p, 33);
    patchByte(*p, 33) = 1;
    // The byte is 1, so the current value is 1 / (3 - 1) = 0.5. A matching text returns its own
    // option's value, and the match is case-sensitive.
    EXPECT_EQ(mode.getValueForText("Monophonic"), 1.0f);
    EXPECT_EQ(mode.getValueForText("monophonic"), 0.5f); // no match: the current value
    EXPECT_EQ(mode.getValueForText("Global"), 0.0f);

    // 7-bit texts come from the value type's formatter, cut to the maximum;
    // text is never parsed back for them.
    struct TextCase
    {
        int row;
        float value;
        metapatch_formatter_t format;
    } texts[] = {{28, 1.0f, metapatch_format_volume},        {28, 0.3f, metapatch_format_volume},
                 {7, 0.0f, metapatch_format_pitch_semitone}, {7, 0.9f, metapatch_format_pitch_semitone},
                 {23, 0.25f, metapatch_format_pitch_fine},   {0, 0.5f, metapatch_format_macro},
                 {12, 0.75f, metapatch_format_default}};
    for (const TextCase& c : texts)
    {
        char want[129];
        // Builds the expected byte the same way setValue does, by truncating value times 127; for
        // example, 0.3 gives 38.
        const uint8_t b = uint8_t(int(c.value * 127.0f));
        const metapatch_param_coords_t coords = orvaneExposedParameter(c.row);
        // The formatter gets the coordinates and the whole patch image, so its text may depend on
        // other bytes as well.
        c.format(want, sizeof want, b, &coords, &p->getState().currentPatch.image);
        EXPECT_EQ(param(*p, c.row).getText(c.value, 0), juce::String(want)) << c.row;
        // The cut text is whatever the formatter writes into a buffer of the limit's size.
        c.format(want, 3, b, &coords, &p->getState().currentPatch.image);
        EXPECT_EQ(param(*p, c.row).getText(c.value, 3), juce::String(want)) << c.row;
        // For 7-bit rows, any text maps to the current value.
        EXPECT_EQ(param(*p, c.row).getValueForText("anything"), param(*p, c.row).getValue());
    }
}

TEST(HostParameters, ChangeFromAnotherThreadReachesTheEditorOnTheMessageThread)
{
    auto p = prig::makeProcessor();
    std::vector<int> hooked;
    bool onMessageThread = true;
    bool busyDuringCall = true;
    p->onParameterChangedByHost = [&](metapatch_param_coords_t c) {
        const int row = orvaneFindExposedParameter(c);
        hooked.push_back(row);
        onMessageThread &= juce::MessageManager::getInstance()->isThisTheMessageThread();
        busyDuringCall &= p->parameterBusy[row] == 1;
    };

    // setValue is called from a thread that is not the message thread, as a host's audio or
    // automation thread would be.
    std::thread host([&] {
        param(*p, 4).setValue(1.0f);
        param(*p, 28).setValue(0.0f);
    });
    host.join();
    // The bytes change at once, on the host's thread.
    EXPECT_EQ(patchByte(*p, 4), 127);
    EXPECT_EQ(patchByte(*p, 28), 0);
    // The editor hook has not run yet; it waits for the message loop.
    EXPECT_TRUE(hooked.empty());

    // Pumps the message loop until both notifications have arrived, and fails if they never do.
    ASSERT_TRUE(htest::pumpUntil([&] { return hooked.size() >= 2; }));
    // The two notifications may arrive in either order, so they are sorted before comparing.
    std::sort(hooked.begin(), hooked.end());
    EXPECT_EQ(hooked, (std::vector<int>{4, 28}));
    EXPECT_TRUE(onMessageThread);
    EXPECT_TRUE(busyDuringCall);
    // The flag is back to 0 after the deferred call.
    EXPECT_EQ(p->parameterBusy[4], 0);
}

TEST(HostParameters, AutomationChangesTheSound)
{
    auto p = prig::makeProcessor();
    p->prepareToPlay(48000.0, 480);
    auto render = [&](float pitch) {
        param(*p, 7).setValue(pitch);
        // prepareToPlay is called again before each render, so both renders start from the same
        // preparation; only the pitch value differs.
        p->prepareToPlay(48000.0, 480);
        return prig::renderFor(*p, 48000.0, 480, 800.0, prig::noteOn(60));
    };
    const auto a = render(MID);
    const auto b = render(1.0f);
    ASSERT_EQ(a.size(), b.size());
    double energyA = 0, diff = 0;
    // Only the second half of each render is measured, where the note is held.
    for (size_t i = a.size() / 2; i < a.size(); ++i)
    {
        energyA += a[i] * a[i];
        diff += (a[i] - b[i]) * (a[i] - b[i]);
    }
    ASSERT_GT(energyA, 0.0);
    // The summed squared difference must exceed a tenth of the first render's energy, so a change
    // in the pitch value must clearly change the output.
    EXPECT_GT(diff, energyA * 0.1);
}
