// The engine's source tree keeps its shape: the root holds only the part
// folders; the folders are layered, each including only from itself and from
// the folders below it; no two units depend on each other through their
// includes (a header and its .cpp count as one unit); and generated tables sit
// in their family's data/ folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "include_scan.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace
{

const fs::path engine_root = fs::path(ORVANE_SOURCE_DIR) / "engine";

// The layers, lowest first. A folder includes from its own folder and from
// folders of a lower rank only; folders of one rank (the oscillators and the
// effects) do not include each other.
const std::map<std::string, int> folder_ranks = {
    {"dsp", 0}, {"modulators", 1}, {"oscillators", 2}, {"effects", 2},
    {"catalogue", 3}, {"patch", 4}, {"voice", 5}, {"midi", 6},
};

using include_graph_t = std::map<std::string, std::set<std::string>>;

// "engine/voice/voice.h" and "engine/voice/voice.cpp" are the unit "engine/voice/voice".
std::string unit_of(const std::string& path)
{
    return path.substr(0, path.rfind('.'));
}

// "engine/oscillators/quorin/quorin_fm" is in the folder "oscillators".
std::string folder_of(const std::string& unit)
{
    const size_t start = unit.find('/') + 1;
    return unit.substr(start, unit.find('/', start) - start);
}

std::vector<fs::path> engine_sources()
{
    return include_scan::sources_under(engine_root);
}

std::string engine_path(const fs::path& file)
{
    return (fs::path("engine") / fs::relative(file, engine_root)).generic_string();
}

include_graph_t include_graph()
{
    include_graph_t graph;
    for (const fs::path& file : engine_sources())
    {
        const std::string unit = unit_of(engine_path(file));
        graph[unit];
        for (const std::string& included : include_scan::quoted_includes(file))
            if (included.rfind("engine/", 0) == 0 && unit_of(included) != unit)
                graph[unit].insert(unit_of(included));
    }
    return graph;
}

// Every include that leaves its folder for one of the same or a higher rank
// (or for a folder without a rank), as "from -> to" lines.
std::vector<std::string> layering_faults(const include_graph_t& graph)
{
    std::vector<std::string> faults;
    for (const auto& [unit, includes] : graph)
        for (const std::string& included : includes)
        {
            const std::string from = folder_of(unit), to = folder_of(included);
            if (from == to)
                continue;
            const auto f = folder_ranks.find(from), t = folder_ranks.find(to);
            if (f == folder_ranks.end() || t == folder_ranks.end() || t->second >= f->second)
                faults.push_back(unit + " -> " + included);
        }
    return faults;
}

// Depth-first search; returns the first cycle found as a path, or an empty list.
bool find_cycle(const include_graph_t& graph, const std::string& unit, std::map<std::string, int>& state,
                std::vector<std::string>& path)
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

TEST(EngineLayout, RootHoldsOnlyTheRankedFolders)
{
    ASSERT_TRUE(fs::is_directory(engine_root));
    for (const auto& entry : fs::directory_iterator(engine_root))
    {
        EXPECT_TRUE(entry.is_directory()) << entry.path().filename() << " stands at the engine's root";
        EXPECT_TRUE(folder_ranks.count(entry.path().filename().string()))
            << "engine/" << entry.path().filename().string() << " has no rank among the engine's layers";
    }
}

TEST(EngineLayout, IncludesGoOnlyDownTheFolderRanks)
{
    const include_graph_t graph = include_graph();
    ASSERT_GT(graph.size(), 50u);
    for (const std::string& fault : layering_faults(graph))
        ADD_FAILURE() << "an include up or across the engine's layers: " << fault;

    // The rule itself: includes up the ranks, across them and into a folder
    // without a rank are found; down the ranks and within a family's
    // subfolder they are fine.
    const include_graph_t planted = {
        {"engine/dsp/smoothing", {"engine/voice/voice", "engine/dsp/synth_dsp"}},
        {"engine/oscillators/osc", {"engine/effects/fx", "engine/modulators/mod", "engine/dsp/synth_dsp"}},
        {"engine/oscillators/quorin/quorin_fm", {"engine/oscillators/osc", "engine/extras/helper"}},
        {"engine/voice/voice", {"engine/dsp/smoothing", "engine/catalogue/catalogue", "engine/patch/metapatch"}},
    };
    EXPECT_EQ(layering_faults(planted), (std::vector<std::string>{
                                            "engine/dsp/smoothing -> engine/voice/voice",
                                            "engine/oscillators/osc -> engine/effects/fx",
                                            "engine/oscillators/quorin/quorin_fm -> engine/extras/helper",
                                        }));
}

TEST(EngineLayout, NoIncludeCycleBetweenUnits)
{
    const include_graph_t graph = include_graph();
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

TEST(EngineLayout, GeneratedTablesSitInTheirFamilysDataFolder)
{
    // A generated source says so in its opening comment; it lives in a data/
    // folder, and a data/ folder holds nothing else.
    int generated = 0;
    for (const fs::path& file : engine_sources())
    {
        std::ifstream in(file);
        std::string line;
        bool is_generated = false;
        while (std::getline(in, line) && line.rfind("//", 0) == 0)
            is_generated = is_generated || line.find("Generated by tools/") != std::string::npos;
        const bool in_data = file.parent_path().filename() == "data";
        generated += is_generated ? 1 : 0;
        EXPECT_EQ(is_generated, in_data)
            << engine_path(file) << (is_generated ? " is generated but stands outside a data/ folder"
                                                  : " stands in a data/ folder but is not generated");
    }
    EXPECT_GT(generated, 10);
}
