// Effect section of the catalogue: the kind records and the kind-list type
// `fx_type`, both generated from the kind table in catalogue_fx.h. The
// parameter lists live in the family files catalogue_fx_*.cpp.
#include "engine/catalogue/catalogue_fx.h"
#include "engine/catalogue/catalogue_cost.h"

#include <array>

namespace
{
// Mapping destinations of every kind, as written in the kind table. A trailing
// 0 keeps the arrays non-empty; it is not counted.
#define METAPATCH_FX_DESTINATIONS(index, id, count, name, short_name, description, stable, category,  \
                                  cost, ...)                                                       \
    constexpr uint8_t destinations_##id[] = {__VA_ARGS__ __VA_OPT__(, ) 0};
// Expands the kind table into one destinations_<id> array per kind; a kind that lists no
// destinations, such as none, gets the array {0} with a count of 0.
METAPATCH_FX_KINDS(METAPATCH_FX_DESTINATIONS)
#undef METAPATCH_FX_DESTINATIONS

template <size_t N>
constexpr uint64_t destination_count(const uint8_t (&)[N])
{
    // The count is N - 1 because the sentinel 0 is dropped: vca's {2, 0} counts 1 and none's {0}
    // counts 0.
    return N - 1;
}

// A kind that offers the extra destination 32 carries its record.
template <size_t N>
constexpr bool offers_expression(const uint8_t (&list)[N])
{
    // Stopping at i + 1 < N keeps the sentinel out of the search; of the kinds in the table, only
    // fm_operator lists 32.
    for (size_t i = 0; i + 1 < N; ++i)
        if (list[i] == METAPATCH_DESTINATION_EXTRA)
            return true;
    return false;
}

// A single record shared by every kind that offers the extra destination; each such kind record
// points at it with a count of 1.
const metapatch_extra_destination_t expression_destination[1] = {
    {"expression", "Expression", "Expr", nullptr, &metapatch_type_default},
};

// The stable id and category of one kind, copied from the table so that the constexpr builders
// below can read them.
struct kind_column_t
{
    uint8_t stable_id;
    uint8_t category;
};

// Indexed by kind index, because the table's rows are written in index order 0..35 and the macro
// expands them in that order.
constexpr kind_column_t kind_columns[METAPATCH_FX_KIND_COUNT] = {
#define METAPATCH_FX_COLUMNS(index, id, count, name, short_name, description, stable, category, ...) \
    {stable, METAPATCH_FX_CATEGORY_##category},
    METAPATCH_FX_KINDS(METAPATCH_FX_COLUMNS)
#undef METAPATCH_FX_COLUMNS
};

// Maps a stable id to its kind index; ids used by no kind keep 128. For example, entry 34 holds 5
// (comb_filter) and entry 10 holds 34 (reverb).
constexpr std::array<uint8_t, 128> make_stable_id_table()
{
    std::array<uint8_t, 128> table{};
    for (auto& entry : table)
        entry = 128;
    for (uint8_t k = 0; k < METAPATCH_FX_KIND_COUNT; ++k)
        table[kind_columns[k].stable_id] = k;
    return table;
}

// Stops the build if any stable id is 128 or more, which would index past the table, or if two
// kinds share one, where the later kind would silently overwrite the earlier one in
// make_stable_id_table.
constexpr bool stable_ids_unique()
{
    for (size_t a = 0; a < METAPATCH_FX_KIND_COUNT; ++a)
    {
        if (kind_columns[a].stable_id >= 128)
            return false;
        for (size_t b = 0; b < a; ++b)
            if (kind_columns[a].stable_id == kind_columns[b].stable_id)
                return false;
    }
    return true;
}
static_assert(stable_ids_unique(), "every effect kind needs its own stable identifier below 128");

constexpr std::array<uint8_t, 128> stable_id_table = make_stable_id_table();

struct category_name_t
{
    const char* id;
    const char* name;
};

// Entry c must name category value c, because make_categories pairs this array with the enum by
// position.
constexpr category_name_t category_names[METAPATCH_FX_CATEGORY_COUNT] = {
    {"phy", "Physical modeling"}, {"filter", "Filter"},         {"dynamics", "Dynamics"},
    {"mix", "Mix"},               {"timbre", "Timbre"},         {"crossmod", "Cross-modulation"},
    {"modulation", "Modulation"}, {"delay", "Delay"},
};

// Each category lists its kinds in kind-index order.
constexpr std::array<metapatch_category_t, METAPATCH_FX_CATEGORY_COUNT> make_categories()
{
    // `none` has category NONE (255), which never equals any c below 8, so it belongs to no
    // category. Each count starts at 0 from the value-initialised out{}; DYNAMICS, for example,
    // collects kinds 10 through 14.
    std::array<metapatch_category_t, METAPATCH_FX_CATEGORY_COUNT> out{};
    for (size_t c = 0; c < METAPATCH_FX_CATEGORY_COUNT; ++c)
    {
        out[c].id = category_names[c].id;
        out[c].name = category_names[c].name;
        out[c].unused1 = nullptr;
        out[c].unused2 = nullptr;
        for (uint8_t k = 0; k < METAPATCH_FX_KIND_COUNT; ++k)
            if (kind_columns[k].category == c)
                out[c].members[out[c].count++] = k;
    }
    return out;
}

constexpr std::array<metapatch_category_t, METAPATCH_FX_CATEGORY_COUNT> categories = make_categories();

// One list option per kind, in kind-index order: the id text, the texts and the category, then a
// byte that is 1 only for index 0, a 0, and finally the kind index and stable id.
const metapatch_option_t options[METAPATCH_FX_KIND_COUNT] = {
#define METAPATCH_FX_OPTION(index, id, count, name, short_name, description, stable, category, ...) \
    {#id,                                                                                          \
     name,                                                                                         \
     short_name,                                                                                   \
     description,                                                                                  \
     METAPATCH_FX_CATEGORY_##category,                                                             \
     (index) == 0 ? uint8_t{1} : uint8_t{0},                                                       \
     0,                                                                                            \
     index,                                                                                        \
     stable},
    METAPATCH_FX_KINDS(METAPATCH_FX_OPTION)
#undef METAPATCH_FX_OPTION
};
} // namespace

// The kind selector's list type; its value is a kind index from 0 to METAPATCH_FX_KIND_COUNT - 1
// and is paired with the options, categories and stable-id table built above.
const metapatch_type_t metapatch_type_fx_type = {
    "fx_type",
    nullptr,
    categories.data(),
    METAPATCH_FX_CATEGORY_COUNT,
    nullptr,
    0,                                     // numeric
    0,                                     // bipolar
    0,                                     // min
    METAPATCH_FX_KIND_COUNT - 1,           // max
    1,                                     // style: kind list
    METAPATCH_VALUE_LIST,
    options,
    METAPATCH_FX_KIND_COUNT,
    stable_id_table.data(),
    0,
};

// One record per kind in kind-index order. The constant cost comes from the table, and
// metapatch_fx_cost_function supplies a function for the kinds whose table cost is 0. The layout
// and parameters come from the kind's metapatch_fx_params_<id>. The identity is section, index, 0
// and stable id. The destination pointer is null when the count is 0, and the expression record is
// attached only to kinds that list 32.
const metapatch_module_t metapatch_fx_kinds[METAPATCH_FX_KIND_COUNT] = {
#define METAPATCH_FX_KIND_RECORD(index, id, count, name, short_name, description, stable, category,   \
                                 cost, ...)                                                        \
    {#id,                                                                                          \
     name,                                                                                         \
     short_name,                                                                                   \
     description,                                                                                  \
     {0, 0, 0},                                                                                    \
     cost,                                                                                         \
     metapatch_fx_cost_function(index),                                                            \
     metapatch_fx_params_##id.layout,                                                              \
     {METAPATCH_SECTION_FX, index, 0, stable},                                                     \
     metapatch_fx_params_##id.params,                                                              \
     count,                                                                                        \
     destination_count(destinations_##id) != 0 ? destinations_##id : nullptr,                      \
     destination_count(destinations_##id),                                                         \
     offers_expression(destinations_##id) ? expression_destination : nullptr,                      \
     offers_expression(destinations_##id) ? uint64_t{1} : uint64_t{0}},
    METAPATCH_FX_KINDS(METAPATCH_FX_KIND_RECORD)
#undef METAPATCH_FX_KIND_RECORD
};

// The empty slot shows only its kind selector.
constexpr metapatch_fx_params_for<metapatch_fx_kind::none> metapatch_fx_params_none =
    metapatch_fx_build<metapatch_fx_kind::none>({metapatch_fx_rows::type});
