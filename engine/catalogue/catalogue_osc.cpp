// The oscillator kinds of the catalogue and the `osc_type` list type whose options
// mirror them. Both are built from the one kind table in catalogue_osc.h.
#include "engine/catalogue/catalogue_osc.h"
#include "engine/catalogue/catalogue_cost.h"

#include <array>

namespace
{

// Strips the parentheses from a kind's destination list: METAPATCH_OSC_UNWRAP (32, 1, 2) becomes
// 32, 1, 2, and the none kind's () becomes nothing, giving an empty template argument list.
#define METAPATCH_OSC_UNWRAP(...) __VA_ARGS__

// --- the `osc_type` options, categories and stable-identifier table ---------------------------

constexpr std::array<metapatch_option_t, METAPATCH_OSC_KIND_COUNT> osc_options = {{
#define METAPATCH_OSC_OPTION(index, id, count, name, short_name, stable, category, cost, dests, description)          \
    {#id,                                                                                                              \
     name,                                                                                                             \
     short_name,                                                                                                       \
     description,                                                                                                      \
     METAPATCH_OSC_CAT_##category,                                                                                     \
     static_cast<uint8_t>(index == 0 ? 1 : 0),                                                                         \
     0,                                                                                                                \
     index,                                                                                                            \
     stable},
    METAPATCH_OSC_FOR_EACH_KIND(METAPATCH_OSC_OPTION)
#undef METAPATCH_OSC_OPTION
}};

// Id and display name of one category, indexed by metapatch_osc_category_t.
struct category_label_t
{
    const char* id;
    const char* name;
};

// Must follow the order of metapatch_osc_category_t, because make_categories takes entry c for the
// category whose value is c. The paraphony category's id is "other".
constexpr category_label_t category_labels[METAPATCH_OSC_CAT_COUNT] = {
    {"exciter", "Exciters"}, {"noise", "Noise"},     {"phy", "Physical modeling"}, {"perc", "Percussive"},
    {"analog", "Analog"},    {"digital", "Digital"}, {"wavetable", "Wavetable"},   {"other", "Paraphony"},
};

// Each category lists, in list order, the options that name it.
constexpr std::array<metapatch_category_t, METAPATCH_OSC_CAT_COUNT> make_categories()
{
    // Value-initialised so that every count starts at zero before members are appended.
    std::array<metapatch_category_t, METAPATCH_OSC_CAT_COUNT> categories{};
    for (size_t c = 0; c < categories.size(); ++c)
    {
        metapatch_category_t& category = categories[c];
        category.id = category_labels[c].id;
        category.name = category_labels[c].name;
        category.unused1 = nullptr;
        category.unused2 = nullptr;
        // Options are scanned in index order, so each category lists its members in list order;
        // for example, the analog category collects indices 34 to 47. An option with
        // METAPATCH_OSC_CAT_NONE (255) matches no c below 8, which leaves the none kind out of
        // every category.
        for (const metapatch_option_t& option : osc_options)
            if (option.category == c)
                category.members[category.count++] = option.index;
    }
    return categories;
}

// Computed at compile time; the osc_type list type below points into it.
constexpr std::array<metapatch_category_t, METAPATCH_OSC_CAT_COUNT> osc_categories = make_categories();

// Stable identifier -> option index; 128 where no option carries the identifier.
constexpr std::array<uint8_t, 128> make_stable_ids()
{
    std::array<uint8_t, 128> table{};
    // 128 lies above every option index (at most 60), so it reads as "no option".
    for (uint8_t& entry : table)
        entry = 128;
    // Uses the stable id as the table position. An id of 128 or more would index past the table
    // and stop constant evaluation. A repeated id overwrites the earlier option's entry, which
    // stable_ids_unique then detects.
    for (const metapatch_option_t& option : osc_options)
        table[option.stable_id] = option.index;
    return table;
}

constexpr std::array<uint8_t, 128> osc_stable_ids = make_stable_ids();

// Counts the entries that carry an option. If two options share a stable id, they fill one entry,
// so 61 options give only 60 and the assertion fails.
constexpr bool stable_ids_unique()
{
    size_t carried = 0;
    for (uint8_t entry : osc_stable_ids)
        carried += entry != 128;
    return carried == osc_options.size();
}
static_assert(stable_ids_unique(), "two oscillator kinds share a stable identifier");

// Requires option i to carry index i, so an index taken from the category lists or the stable-id
// table can be used directly as a position in osc_options. It also requires every stable id to fit
// the 128-entry table.
constexpr bool options_in_order()
{
    for (size_t i = 0; i < osc_options.size(); ++i)
        if (osc_options[i].index != i || osc_options[i].stable_id >= 128)
            return false;
    return true;
}
static_assert(options_in_order(), "the kind table must list the kinds in index order");

// --- kind records ----------------------------------------------------------------------------

// Mapping destinations of a kind, as a fixed list per kind.
template <uint8_t... entries>
constexpr std::array<uint8_t, sizeof...(entries)> destinations = {entries...};

// For each kind, defines destinations_<id> from its list and caps the list at 32 entries. For
// example, destinations_bow is {32, 1, 2} and destinations_none is an empty array.
#define METAPATCH_OSC_DESTINATIONS(index, id, count, name, short_name, stable, category, cost, dests, description)    \
    constexpr auto destinations_##id = destinations<METAPATCH_OSC_UNWRAP dests>;                                       \
    static_assert(destinations_##id.size() <= 32, "too many destinations for " #id);
METAPATCH_OSC_FOR_EACH_KIND(METAPATCH_OSC_DESTINATIONS)
#undef METAPATCH_OSC_DESTINATIONS

// Every oscillator kind offers the voice's expression as extra destination 32.
constexpr metapatch_extra_destination_t osc_expression = {"expression", "Expression", "Expr", nullptr,
                                                          &metapatch_type_default};

} // namespace

// The list type is assembled from the option, category and stable-id tables above. Its upper
// bound, METAPATCH_OSC_KIND_COUNT - 1, is the highest kind index: 60 with the 61 kinds listed.
constinit const metapatch_type_t metapatch_type_osc_type = {
    "osc_type",
    nullptr,
    osc_categories.data(),
    osc_categories.size(),
    nullptr,
    0, // numeric
    0, // bipolar
    0,
    METAPATCH_OSC_KIND_COUNT - 1,
    1, // style: kind list
    METAPATCH_VALUE_LIST,
    osc_options.data(),
    osc_options.size(),
    osc_stable_ids.data(),
    0,
};

// One record per kind in index order, so entry i describes kind i. metapatch_osc_cost_function is
// called with the kind index, and params and layout come from the family files' definitions. A
// kind with no destinations (only none) gets nullptr, and all kinds point at the one expression
// extra.
constinit const metapatch_module_t metapatch_osc_kinds[METAPATCH_OSC_KIND_COUNT] = {
#define METAPATCH_OSC_KIND(index, id, count, name, short_name, stable, category, cost, dests, description)            \
    {#id,                                                                                                              \
     name,                                                                                                             \
     short_name,                                                                                                       \
     description,                                                                                                      \
     {0, 0, 0},                                                                                                        \
     cost,                                                                                                             \
     metapatch_osc_cost_function(index),                                                                               \
     metapatch_osc_layout_##id.data(),                                                                                 \
     {METAPATCH_SECTION_OSC, index, 0, stable},                                                                        \
     metapatch_osc_params_##id.data(),                                                                                 \
     count,                                                                                                            \
     destinations_##id.empty() ? nullptr : destinations_##id.data(),                                                   \
     destinations_##id.size(),                                                                                         \
     &osc_expression,                                                                                                  \
     1},
    METAPATCH_OSC_FOR_EACH_KIND(METAPATCH_OSC_KIND)
#undef METAPATCH_OSC_KIND
};
