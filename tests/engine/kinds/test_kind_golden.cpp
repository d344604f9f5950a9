// Every kind the factories build renders its representative setting as its
// golden file records it (see support/kind_harness.h for the setting, the
// header directives of a golden file and how to record one).
#include "support/golden.h"
#include "support/kind_harness.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// One parameter of the golden suite: a family and a kind number within it, listed by all_kinds and
// printed by PrintTo when a case fails.
struct kind_t
{
    rig::family kind_family;
    uint8_t kind;
};

// GoogleTest finds this overload through argument lookup, so a failing case reports its family
// name and kind number instead of raw bytes.
void PrintTo(const kind_t& k, std::ostream* os)
{
    *os << rig::family_name(k.kind_family) << " kind " << int(k.kind);
}

// Kinds run from 1 to each family's last kind, so a family whose last kind is 3 adds 1, 2 and 3;
// kinds not built yet are still listed and skipped inside the test.
std::vector<kind_t> all_kinds()
{
    std::vector<kind_t> list;
    for (rig::family f : {rig::family::osc, rig::family::fx, rig::family::mod})
        for (uint8_t k = 1; k <= rig::family_last_kind(f); ++k)
            list.push_back({f, k});
    return list;
}

std::string hash_line(uint64_t hash)
{
    // Room for "# hash ", sixteen zero-padded hex digits and the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "# hash %016" PRIx64, hash);
    return text;
}

class KindGolden : public ::testing::TestWithParam<kind_t>
{
};

TEST_P(KindGolden, RendersAsRecorded)
{
    const auto [f, kind] = GetParam();
    if (!rig::kind_built(f, kind))
        GTEST_SKIP() << "not built yet";
    std::string error;
    const rig::kind_setup_t setup = rig::golden_kind_setup(f, kind, error);
    ASSERT_TRUE(error.empty()) << error;
    const rig::kind_render_t now = rig::kind_render(setup);
    const std::string path = rig::kind_golden_path(f, kind);
    // Effects are compared with 4 values per block and the other families with 2; the count goes
    // to expect_matches_golden.
    const size_t per_block = f == rig::family::fx ? 4 : 2;

    rig::golden_file_t golden = rig::read_golden(path);
    // Recording keeps every header line but old hash lines and adds the current hash only for
    // exact setups, so a setting that stops being exact loses its hash; the test then skips rather
    // than compare the file with itself.
    if (rig::golden_write_requested())
    {
        std::vector<std::string> header;
        for (const std::string& line : golden.header)
            if (line.rfind("# hash", 0) != 0)
                header.push_back(line);
        if (setup.exact)
            header.push_back(hash_line(now.hash));
        ASSERT_TRUE(rig::write_golden(path, header, now.fingerprint)) << "cannot write " << path;
        GTEST_SKIP() << "recorded " << path;
    }
    ASSERT_TRUE(golden.found) << "no golden render at " << path << ": record it with ORVANE_GOLDEN_WRITE=1";
    double loudest = 0;
    for (double v : golden.values)
        loudest = std::max(loudest, std::fabs(v));
    // A silent golden file would match any silent render, so it is refused.
    ASSERT_GT(loudest, 1e-6) << path << " records silence: choose a setting in its header that sounds";
    // Only exact setups compare the raw hash; the last "# hash" line wins, and with none the empty
    // string fails the comparison.
    if (setup.exact)
    {
        std::string recorded;
        for (const std::string& line : golden.header)
            if (line.rfind("# hash", 0) == 0)
                recorded = line;
        EXPECT_EQ(recorded, hash_line(now.hash)) << "the raw output differs from the recorded one";
    }
    rig::expect_matches_golden(path, now.fingerprint, golden.values, 1e-4, per_block);
}

// Each case is named from its family name and its kind record's id.
INSTANTIATE_TEST_SUITE_P(Kinds, KindGolden, ::testing::ValuesIn(all_kinds()), [](const auto& info) {
    return std::string(rig::family_name(info.param.kind_family)) + "_" +
           rig::kind_record(info.param.kind_family, info.param.kind).id;
});

TEST(KindSetup, HeaderDirectivesAdjustTheSettingAndMalformedOnesAreRefused)
{
    rig::kind_setup_t s = rig::default_kind_setup(rig::family::osc, 37);
    std::string error;
    for (const char* line : {"# set 4=100 5=130", "# mod 2=63.5", "# note 45.5", "# level 0.5", "# expression 0.75",
                             "# input noise", "# gate 3 200", "# blocks 600", "# trigger 20 3", "# exact"})
        EXPECT_TRUE(rig::apply_setup_line(s, line, error)) << line << ": " << error;
    EXPECT_EQ(s.bytes[4], 100);
    EXPECT_EQ(s.bytes[5], 130);
    EXPECT_FLOAT_EQ(s.mod_values[2], 63.5f);
    EXPECT_FLOAT_EQ(s.note, 45.5f);
    EXPECT_FLOAT_EQ(s.expression, 0.75f);
    EXPECT_EQ(s.input, rig::signal::noise);
    EXPECT_EQ(s.gate_on, 3);
    EXPECT_EQ(s.blocks, 600);
    ASSERT_EQ(s.triggers.size(), 1u);
    EXPECT_TRUE(s.exact);
    // Each malformed line must be refused; the gate's third number is taken at 7 below but refused
    // at 11.
    for (const char* line : {"# set 0=3", "# set 4=256", "# set 4", "# note 200", "# input pink", "# trigger 1 99",
                             "# gate 1 300 11", "# bogus", "set 4=1", "# expression 2"})
        EXPECT_FALSE(rig::apply_setup_line(s, line, error)) << line;
    EXPECT_TRUE(rig::apply_setup_line(s, "# gate 1 300 7", error)) << error;
    EXPECT_EQ(s.gate_index, 7);
}

} // namespace
