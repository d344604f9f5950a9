// The engine's source tree keeps its shape: the root holds only the part
// folders, and no two parts of the engine depend on each other through their
// includes (a header and its .cpp count as one unit).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const fs::path engine_root = fs::path(ORVANE_SOURCE_DIR) / "engine";

// "engine/voice/voice.h" and "engine/voice/voice.cpp" are the unit "engine/voice/voice".
std::string unit_of(const std::string& path)
{
    return path.substr(0, path.rfind('.'));
}

std::map<std::string, std::set<std::string>> include_graph()
{
    std::map<std::string, std::set<std::string>> graph;
    const std::regex include_line(R"re(#include "(engine/[^"]+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(engine_root))
    {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
            continue;
        const std::string unit =
            unit_of((fs::path("engine") / fs::relative(entry.path(), engine_root)).generic_string());
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        graph[unit];
        while (std::getline(in, line))
            if (std::regex_search(line, m, include_line) && unit_of(m[1].str()) != unit)
                graph[unit].insert(unit_of(m[1].str()));
    }
    return graph;
}

// Depth-first search; returns the first cycle found as a path, or an empty list.
bool find_cycle(const std::map<std::string, std::set<std::string>>& graph, const std::string& unit,
                std::map<std::string, int>& state, std::vector<std::string>& path)
{
    state[unit] = 1;
    path.push_back(unit);
    if (auto it = graph.find(unit); it != graph.end())
        for (const std::string& next : it->second)
        {
            if (state[next] == 1)
            {
                path.push_back(next);
                return true;
            }
            if (state[next] == 0 && find_cycle(graph, next, state, path))
                return true;
        }
    path.pop_back();
    state[unit] = 2;
    return false;
}

} // namespace

TEST(EngineLayout, RootHoldsOnlyTheDepartmentFolders)
{
    ASSERT_TRUE(fs::is_directory(engine_root));
    for (const auto& entry : fs::directory_iterator(engine_root))
        EXPECT_TRUE(entry.is_directory()) << entry.path().filename() << " stands at the engine's root";
}

TEST(EngineLayout, NoIncludeCycleBetweenUnits)
{
    const auto graph = include_graph();
    ASSERT_GT(graph.size(), 50u);
    std::map<std::string, int> state;
    for (const auto& [unit, edges] : graph)
    {
        std::vector<std::string> path;
        if (state[unit] == 0 && find_cycle(graph, unit, state, path))
        {
            std::string text;
            for (const std::string& p : path)
            {
                if (!text.empty())
                    text.append(" -> ");
                text.append(p);
            }
            ADD_FAILURE() << "include cycle: " << text;
            return;
        }
    }
}
