// The whole source tree is layered like the engine within it: engine < state
// model < processor < editor core < editor controls < editor window < app,
// with the tools, benchmarks and tests above them all. A file includes only
// from its own layer and the layers below; within the editor only the port
// includes the processor's header. Known breaches are listed exactly, so the
// list can only shrink.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "include_scan.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace
{

const fs::path tree_root = fs::path(ORVANE_SOURCE_DIR);

struct tree_layer_t
{
    const char* path; // a folder ("x/") or a single file
    int rank;
};

// Lowest first; a path takes the rank of the longest entry it starts with.
const std::vector<tree_layer_t> tree_layers = {
    {"engine/", 0},
    {"state/", 1},
    {"processor/", 2},
    {"editor/files/", 3},
    {"editor/tuning/", 3},
    {"editor/commands/", 3},
    {"editor/about/", 3},
    {"editor/controls/", 4},
    // The window's faces that the controls talk to (what a control asks of
    // the window, what the window asks of a patch view): the controls' layer.
    {"editor/OPEEditor.h", 4},
    {"editor/OPEEditorView.h", 4},
    {"editor/", 5},
    {"app/", 6},
    {"tools/", 7},
    {"bench/", 7},
    {"tests/", 7},
};

const char* const processor_header = "processor/OrvaneProcessor.h";
const char* const processor_port = "editor/OPEProcessorPort.cpp";

// Breaches that are known and waiting for their change (none at present); each
// must still occur.
const std::set<std::string> allowed_breaches = {};

// The rank of a path from the tree's root, or -1 outside every layer.
int tree_rank(const std::string& path)
{
    size_t longest = 0;
    int rank = -1;
    for (const tree_layer_t& layer : tree_layers)
    {
        const std::string entry = layer.path;
        const bool folder = entry.back() == '/';
        const bool inside = folder ? path.rfind(entry, 0) == 0 : path == entry;
        if (inside && entry.size() > longest)
        {
            longest = entry.size();
            rank = layer.rank;
        }
    }
    return rank;
}

using include_edge_t = std::pair<std::string, std::string>; // including file, included file

// Every include up the layers and every include of the processor's header
// from the editor other than the port's, as "from -> to" lines.
std::set<std::string> tree_breaches(const std::vector<include_edge_t>& edges)
{
    const int editor_core = tree_rank("editor/files/"), editor_window = tree_rank("editor/");
    std::set<std::string> breaches;
    for (const auto& [from, to] : edges)
    {
        const int f = tree_rank(from), t = tree_rank(to);
        const bool up = t > f;
        const bool around_port = to == processor_header && f >= editor_core && f <= editor_window &&
                                 from != processor_port;
        if (f >= 0 && t >= 0 && (up || around_port))
            breaches.insert(from + " -> " + to);
    }
    return breaches;
}

// The includes of every file in a layer's folder, each resolved from the
// tree's root or, failing that, from the including file's own folder.
std::vector<include_edge_t> tree_includes()
{
    std::set<std::string> top_folders;
    for (const tree_layer_t& layer : tree_layers)
        top_folders.insert(std::string(layer.path).substr(0, std::string(layer.path).find('/')));
    std::vector<include_edge_t> edges;
    for (const std::string& top : top_folders)
        for (const fs::path& file : include_scan::sources_under(tree_root / top))
        {
            const std::string from = fs::relative(file, tree_root).generic_string();
            for (const std::string& name : include_scan::quoted_includes(file))
            {
                std::string to = name;
                const fs::path beside = file.parent_path() / name;
                if (tree_rank(name) < 0 && fs::exists(beside))
                    to = fs::relative(fs::weakly_canonical(beside), tree_root).generic_string();
                edges.emplace_back(from, to);
            }
        }
    return edges;
}

} // namespace

TEST(TreeLayout, EveryFolderWithSourcesHasALayer)
{
    for (const auto& entry : fs::directory_iterator(tree_root))
    {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() || name.rfind('.', 0) == 0 || name.rfind("build", 0) == 0)
            continue;
        if (tree_rank(name + "/") < 0)
        {
            EXPECT_TRUE(include_scan::sources_under(entry.path()).empty())
                << name << "/ holds sources but has no rank among the tree's layers";
        }
    }
}

TEST(TreeLayout, IncludesGoOnlyDownTheLayers)
{
    const std::vector<include_edge_t> edges = tree_includes();
    ASSERT_GT(edges.size(), 1000u);
    const std::set<std::string> breaches = tree_breaches(edges);
    for (const std::string& breach : breaches)
        if (!allowed_breaches.count(breach))
            ADD_FAILURE() << "an include up the tree's layers or around the processor port: " << breach;
    for (const std::string& allowed : allowed_breaches)
        EXPECT_TRUE(breaches.count(allowed)) << allowed << " no longer occurs: strike it from the allowed list";
}

TEST(TreeLayout, TheRuleFindsAnIncludeUpFromEveryLayer)
{
    // One include up from each layer (and one around the port), among
    // includes down, within a layer, into the controls' faces and from the
    // tests, which are all fine.
    const std::vector<include_edge_t> planted = {
        {"engine/patch/metapatch.cpp", "state/OrvaneStateBlock.h"},
        {"state/OrvaneStateBlock.cpp", "processor/OrvaneProcessor.h"},
        {"processor/OrvaneHostState.cpp", "editor/files/OPEPatchFiles.h"},
        {"editor/tuning/OPETuningDefinition.cpp", "editor/controls/OPEParamKnob.h"},
        {"editor/controls/OPEParamKnob.cpp", "editor/OPEEditorModel.h"},
        {"editor/OPEEditorModel.cpp", "app/OPEStandaloneSettings.h"},
        {"app/OPEStandaloneSettings.cpp", "tools/bankaudition/bank_phrase.h"},
        {"editor/controls/OPEScopeComponent.h", processor_header},
        {"editor/OPEEditorModel.cpp", processor_header},
        {processor_port, processor_header},
        {"editor/controls/OPEParamKnob.cpp", "editor/OPEEditor.h"},
        {"editor/files/OPEPatchFiles.cpp", "editor/tuning/OPETuningDefinition.h"},
        {"editor/commands/OPEBankCommands.h", "state/OrvaneStateBlock.h"},
        {"processor/OrvaneProcessor.h", "state/OrvaneStateBlock.h"},
        {"app/OrvanePlugin.cpp", processor_header},
        {"tests/processor/test_processor.cpp", "editor/OrvaneProcessorEditor.h"},
        {"bench/bench_editor_window.cpp", "tests/support/x11_atoms.h"},
    };
    EXPECT_EQ(tree_breaches(planted), (std::set<std::string>{
                                          "engine/patch/metapatch.cpp -> state/OrvaneStateBlock.h",
                                          "state/OrvaneStateBlock.cpp -> processor/OrvaneProcessor.h",
                                          "processor/OrvaneHostState.cpp -> editor/files/OPEPatchFiles.h",
                                          "editor/tuning/OPETuningDefinition.cpp -> editor/controls/OPEParamKnob.h",
                                          "editor/controls/OPEParamKnob.cpp -> editor/OPEEditorModel.h",
                                          "editor/OPEEditorModel.cpp -> app/OPEStandaloneSettings.h",
                                          "app/OPEStandaloneSettings.cpp -> tools/bankaudition/bank_phrase.h",
                                          "editor/controls/OPEScopeComponent.h -> processor/OrvaneProcessor.h",
                                          "editor/OPEEditorModel.cpp -> processor/OrvaneProcessor.h",
                                      }));
}
