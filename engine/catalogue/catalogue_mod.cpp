// The modulator kind records and the kind-list type `mod_type`, both expanded
// from METAPATCH_MOD_KINDS.
#include "engine/catalogue/catalogue_mod.h"

#include <iterator>

// The none kind's table: the kind selector alone, made by the overload without rows; the kind
// records below reach it as metapatch_mod_table_none.
constexpr metapatch_mod_table_t<1> metapatch_mod_table_none = metapatch_mod_build(METAPATCH_MOD_none);

namespace
{
constexpr uint8_t kModSection = METAPATCH_SECTION_MOD;

// ---------------------------------------------------------------------------
// Mapping destinations: one static list per kind, null for an empty list.
// ---------------------------------------------------------------------------
template <uint8_t... Entries>
struct destination_list
{
    static constexpr uint8_t count = sizeof...(Entries);
    // Sized at least 1, as an array of size 0 is not allowed; for an empty list the single slot
    // stays 0 and is never reached through entries.
    static constexpr uint8_t storage[count > 0 ? count : 1] = {Entries...};
    // Null for an empty list, so a kind written with () in its destinations column, such as none,
    // polarize, latch or calculate, gets a null pointer and count 0.
    static constexpr const uint8_t* entries = count > 0 ? storage : nullptr;
};

// Strips one pair of parentheses: the destinations column is written as (1, 4, 5, 6), so placing
// this name before it yields 1, 4, 5, 6 as template arguments, and () yields an empty argument
// list.
#define METAPATCH_UNPAREN(...) __VA_ARGS__

// ---------------------------------------------------------------------------
// The kind-list type: options, categories and stable identifiers.
// ---------------------------------------------------------------------------
struct kind_summary_t
{
    uint8_t stable_id;
    uint8_t category;
};

// Stable identifier and category of each kind, in kind-index order; read only while building the
// categories and the stable-identifier table.
constexpr kind_summary_t kSummaries[] = {
#define METAPATCH_MOD_SUMMARY(index, id, name, short_name, stable_id, category, ...)                                   \
    {stable_id, METAPATCH_MOD_CATEGORY_##category},
    METAPATCH_MOD_KINDS(METAPATCH_MOD_SUMMARY)
#undef METAPATCH_MOD_SUMMARY
};
static_assert(std::size(kSummaries) == METAPATCH_MOD_KIND_COUNT);

// One option per kind, with option index equal to kind index. The value derived from the index is
// 1 for the none kind alone and 0 for every other kind.
constexpr metapatch_option_t kOptions[METAPATCH_MOD_KIND_COUNT] = {
#define METAPATCH_MOD_OPTION(index, id, name, short_name, stable_id, category, cost, param_count, lfo_env, destinations, \
                             description)                                                                               \
    {#id,                                                                                                               \
     name,                                                                                                              \
     short_name,                                                                                                        \
     description,                                                                                                       \
     static_cast<uint8_t>(METAPATCH_MOD_CATEGORY_##category),                                                           \
     (index) == 0 ? uint8_t{1} : uint8_t{0},                                                                            \
     0,                                                                                                                 \
     index,                                                                                                             \
     stable_id},
    METAPATCH_MOD_KINDS(METAPATCH_MOD_OPTION)
#undef METAPATCH_MOD_OPTION
};

// Lists, in kind-index order, each kind whose category matches; the none kind, with category 255,
// matches no category and so appears in no submenu. Example: the lfo category collects kinds 1 to
// 4.
constexpr metapatch_category_t make_category(const char* id, const char* name, uint8_t category)
{
    metapatch_category_t c{id, name, nullptr, nullptr, {}, 0};
    for (uint8_t k = 0; k < METAPATCH_MOD_KIND_COUNT; ++k)
        if (kSummaries[k].category == category)
            c.members[c.count++] = k;
    return c;
}

// Both this array and the category enum expand METAPATCH_MOD_CATEGORIES, so entry k describes the
// category whose value is k.
constexpr metapatch_category_t kCategories[METAPATCH_MOD_CATEGORY_COUNT] = {
#define METAPATCH_MOD_CATEGORY_RECORD(id, name) make_category(#id, name, METAPATCH_MOD_CATEGORY_##id),
    METAPATCH_MOD_CATEGORIES(METAPATCH_MOD_CATEGORY_RECORD)
#undef METAPATCH_MOD_CATEGORY_RECORD
};

struct stable_id_table_t
{
    uint8_t option_of[128];
};

// Stable identifier -> option index, 128 where no option carries it. Two
// options with one identifier, or one outside 0..127, fail to compile.
constexpr stable_id_table_t make_stable_ids()
{
    stable_id_table_t t{};
    // Every slot starts at METAPATCH_NO_OPTION so the check below can tell a taken identifier from
    // a free one.
    for (auto& entry : t.option_of)
        entry = METAPATCH_NO_OPTION;
    for (uint8_t k = 0; k < METAPATCH_MOD_KIND_COUNT; ++k)
    {
        const uint8_t s = kSummaries[k].stable_id;
        // Example: lfo_simple has stable identifier 3 and kind index 1, so option_of[3] becomes 1.
        // The check runs before the write, so a repeated identifier is caught at its second kind;
        // calling malformed_table, which is not constexpr, makes the initialiser of kStableIds
        // non-constant.
        if (s >= 128 || t.option_of[s] != METAPATCH_NO_OPTION)
            metapatch_mod_detail::malformed_table("duplicate stable identifier");
        t.option_of[s] = k;
    }
    return t;
}

constexpr stable_id_table_t kStableIds = make_stable_ids();
} // namespace

// Ties the kind list together: categories from kCategories, one option per kind from kOptions, and
// kStableIds.option_of to turn a stable identifier back into an option index; the two bounds
// written are 0 and METAPATCH_MOD_KIND_COUNT - 1, the first and last kind indices.
constexpr metapatch_type_t metapatch_type_mod_type = {
    "mod_type",
    nullptr,
    kCategories,
    METAPATCH_MOD_CATEGORY_COUNT,
    nullptr,
    0, // numeric
    0, // bipolar
    0,
    METAPATCH_MOD_KIND_COUNT - 1,
    1, // style: kind list
    METAPATCH_VALUE_LIST,
    kOptions,
    METAPATCH_MOD_KIND_COUNT,
    kStableIds.option_of,
    0,
};

// ---------------------------------------------------------------------------
// The kind records.
// ---------------------------------------------------------------------------
constinit const metapatch_module_t metapatch_mod_kinds[METAPATCH_MOD_KIND_COUNT] = {
#define METAPATCH_MOD_KIND_RECORD(index, id, name, short_name, stable_id, category, cost, param_count, lfo_env,         \
                                  destinations, description)                                                            \
    {#id,                                                                                                               \
     name,                                                                                                              \
     short_name,                                                                                                        \
     description,                                                                                                       \
     {0, 0, lfo_env},                                                                                                   \
     cost,                                                                                                              \
     nullptr,                                                                                                           \
     metapatch_mod_table_##id.layout,                                                                                   \
     {kModSection, index, 0, stable_id},                                                                                \
     metapatch_mod_table_##id.params,                                                                                   \
     param_count,                                                                                                       \
     destination_list<METAPATCH_UNPAREN destinations>::entries,                                                         \
     destination_list<METAPATCH_UNPAREN destinations>::count,                                                           \
     nullptr,                                                                                                           \
     0},
    METAPATCH_MOD_KINDS(METAPATCH_MOD_KIND_RECORD)
#undef METAPATCH_MOD_KIND_RECORD
};
