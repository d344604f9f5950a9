// docs/departures.md lists where this program deliberately departs from the
// hardware sibling's engine; every row names the tests that hold it, and those
// tests must exist, so that renaming or dropping one shows here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include "test_paths.h"

namespace fs = std::filesystem;

namespace
{

const fs::path source_root = fs::path(ORVANE_SOURCE_DIR);

// "Suite.Name" of every TEST, TEST_F and TEST_P under tests/.
std::set<std::string> declared_tests()
{
    std::set<std::string> names;
    const std::regex declaration(R"re(^TEST(_F|_P)?\((\w+),\s*(\w+)\))re");
    for (const auto& entry : fs::recursive_directory_iterator(source_root / "tests"))
    {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, declaration))
                names.insert(m[2].str() + "." + m[3].str());
    }
    return names;
}

} // namespace

TEST(DeparturesList, EveryRowNamesTestsThatExist)
{
    std::ifstream in(source_root / "docs" / "departures.md");
    ASSERT_TRUE(in.good()) << "docs/departures.md is missing";
    const std::set<std::string> tests = declared_tests();
    ASSERT_GT(tests.size(), 500u);

    const std::regex test_name(R"re(`(\w+)\.(\w+)`)re");
    int rows = 0;
    std::string line;
    while (std::getline(in, line))
    {
        // Table rows other than the header and its rule; the last cell names the tests.
        if (line.rfind("| ", 0) != 0 || line.rfind("| Where ", 0) == 0)
            continue;
        ++rows;
        const std::string last = line.substr(line.rfind('|', line.size() - 2));
        int named = 0;
        for (std::sregex_iterator it(last.begin(), last.end(), test_name), end; it != end; ++it, ++named)
            EXPECT_TRUE(tests.count((*it)[1].str() + "." + (*it)[2].str()))
                << (*it)[0].str() << " names no test under tests/";
        EXPECT_GT(named, 0) << "a row without its test: " << line.substr(0, 80);
    }
    EXPECT_GT(rows, 20);
}
