// The value types and option lists, the general and mapping kinds, the lookups,
// and one walk over the whole catalogue that checks every record against the rest.
#include "engine/catalogue/catalogue.h"
#include "engine/patch/metapatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A linear search of metapatch_all_types by pointer, so a parameter's type must be one of the
// registered type objects themselves and not an equal copy.
bool is_one_of_all_types(const metapatch_type_t* type)
{
    for (const metapatch_type_t* t : metapatch_all_types)
        if (t == type)
            return true;
    return false;
}

// Copies a kind's destination entries into a vector, so a whole list can be compared with
// EXPECT_EQ and printed on failure. A count of zero gives an empty vector.
std::vector<uint8_t> destinations_of(const metapatch_module_t& kind)
{
    return std::vector<uint8_t>(kind.destinations, kind.destinations + kind.destination_count);
}

// Runs f and requires a std::runtime_error with exactly this message. Returning normally is a
// failure, and an exception of any other type escapes the test.
template <typename F>
void expect_throws_text(F&& f, const char* text)
{
    try
    {
        f();
        ADD_FAILURE() << "no exception, expected \"" << text << "\"";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), text);
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Value types
// ---------------------------------------------------------------------------

TEST(CatalogueTypes, AllTypesInDeclarationOrder)
{
// X-macro: METAPATCH_FOR_EACH_TYPE expands TYPE_NAME once per type in declaration order, giving
// the names as string literals, so entry i of metapatch_all_types can be matched to name i.
#define TYPE_NAME(id) #id,
    const char* const names[] = {METAPATCH_FOR_EACH_TYPE(TYPE_NAME)};
#undef TYPE_NAME
    std::set<const metapatch_type_t*> seen;
    for (size_t i = 0; i < METAPATCH_TYPE_COUNT; ++i)
    {
        ASSERT_NE(metapatch_all_types[i], nullptr) << names[i];
        EXPECT_STREQ(metapatch_all_types[i]->id, names[i]);
        // The set catches a type that appears twice in metapatch_all_types.
        EXPECT_TRUE(seen.insert(metapatch_all_types[i]).second) << names[i];
    }
}

TEST(CatalogueTypes, RangesOptionsCategoriesAndStableIdsAgree)
{
    for (const metapatch_type_t* t : metapatch_all_types)
    {
        SCOPED_TRACE(t->id);
        // Numbers are shown by a formatter; list values by their option names.
        EXPECT_EQ(t->formatter != nullptr, t->value_kind == METAPATCH_VALUE_7BIT);
        EXPECT_EQ(t->describer != nullptr, t == &metapatch_type_value_source);
        // 7-bit types must span 0..127, and range types must keep their default between min and
        // max. Types of either kind carry no option list and no stable-id table.
        switch (t->value_kind)
        {
        case METAPATCH_VALUE_7BIT:
            EXPECT_EQ(t->min, 0);
            EXPECT_EQ(t->max, 127);
            EXPECT_LE(t->default_value, 127u);
            EXPECT_EQ(t->options, nullptr);
            EXPECT_EQ(t->stable_ids, nullptr);
            break;
        case METAPATCH_VALUE_RANGE:
            EXPECT_LE(t->min, t->default_value);
            EXPECT_LE(t->default_value, t->max);
            EXPECT_EQ(t->options, nullptr);
            EXPECT_EQ(t->stable_ids, nullptr);
            break;
        case METAPATCH_VALUE_LIST:
        {
            ASSERT_NE(t->options, nullptr);
            ASSERT_GT(t->option_count, 0u);
            EXPECT_EQ(t->min, 0);
            // A list of n options runs from 0 to n-1; for example, 9 options give max 8.
            EXPECT_EQ(t->max, t->option_count - 1);
            EXPECT_LT(t->default_value, t->option_count);
            // Stable ids are what is stored for a list value. Each must be below 128 and unique
            // within its type, and the two conversion functions must round-trip between option
            // index and stable id.
            std::set<uint64_t> stable;
            for (uint64_t i = 0; i < t->option_count; ++i)
            {
                const metapatch_option_t& o = t->options[i];
                EXPECT_EQ(o.index, i);
                // Id, name and short name must be non-empty, while the description only has to be
                // non-null.
                EXPECT_TRUE(o.id && *o.id && o.name && *o.name && o.short_name && *o.short_name && o.description)
                    << "option " << i;
                EXPECT_LT(o.stable_id, 128u);
                EXPECT_TRUE(stable.insert(o.stable_id).second) << "stable id " << o.stable_id << " twice";
                EXPECT_EQ(metapatch_stable_id_of(t, uint8_t(i)), o.stable_id);
                EXPECT_EQ(metapatch_option_of_stable_id(t, uint8_t(o.stable_id)), i);
                // With a table, stable_ids maps a stable id back to its index. Without one, the
                // stable id must equal the index.
                if (t->stable_ids != nullptr)
                    EXPECT_EQ(t->stable_ids[o.stable_id], i);
                else
                    EXPECT_EQ(o.stable_id, i) << "a list without a table keeps its indices";
                // 255 marks an option outside every category. Any other value must name a category
                // that lists this option as a member.
                if (o.category != 255)
                {
                    ASSERT_LT(o.category, t->category_count);
                    const metapatch_category_t& c = t->categories[o.category];
                    EXPECT_NE(std::find(c.members, c.members + c.count, uint8_t(i)), c.members + c.count);
                }
            }
            // Every identifier no option carries reads as "no option".
            for (unsigned s = 0; s < 128; ++s)
                if (!stable.count(s))
                {
                    EXPECT_EQ(metapatch_option_of_stable_id(t, uint8_t(s)), METAPATCH_NO_OPTION) << "id " << s;
                    if (t->stable_ids != nullptr)
                    {
                        EXPECT_EQ(t->stable_ids[s], METAPATCH_NO_OPTION) << "id " << s;
                    }
                }
            // Inputs just past the ends must be refused rather than read past the tables: index
            // option_count, one past the last option, and stable id 200, above the 7-bit range.
            EXPECT_EQ(metapatch_stable_id_of(t, uint8_t(t->option_count)), METAPATCH_NO_OPTION);
            EXPECT_EQ(metapatch_option_of_stable_id(t, 200), METAPATCH_NO_OPTION);
            break;
        }
        default:
            // A value kind not handled above fails the test, so a new kind needs its own case
            // here.
            ADD_FAILURE() << "value kind " << int(t->value_kind);
        }
        // The reverse direction of categories: each member must be a valid option index, and that
        // option must name this category back. Together with the check above, option and category
        // links must agree both ways.
        for (uint64_t c = 0; c < t->category_count; ++c)
        {
            const metapatch_category_t& cat = t->categories[c];
            EXPECT_TRUE(cat.id && *cat.id && cat.name && *cat.name);
            EXPECT_GT(cat.count, 0u);
            for (uint64_t m = 0; m < cat.count; ++m)
            {
                ASSERT_LT(cat.members[m], t->option_count);
                EXPECT_EQ(t->options[cat.members[m]].category, c) << cat.id;
            }
        }
        // A type without categories keeps a null categories pointer.
        if (t->category_count == 0)
        {
            EXPECT_EQ(t->categories, nullptr);
        }
    }
}

TEST(CatalogueTypes, ListSizesAndTypeFlags)
{
    // The expected option count of every list type.
    const std::pair<const metapatch_type_t*, uint64_t> counts[] = {
        {&metapatch_type_osc_type, 61},           {&metapatch_type_fx_type, 36},
        {&metapatch_type_mod_type, 48},           {&metapatch_type_module_list, 64},
        {&metapatch_type_pitch_source, 10},       {&metapatch_type_gate_source, 11},
        {&metapatch_type_trigger_source, 26},     {&metapatch_type_value_source, 47},
        {&metapatch_type_boolean, 2},             {&metapatch_type_glide_type, 2},
        {&metapatch_type_smooth_shape, 2},        {&metapatch_type_curve_type, 2},
        {&metapatch_type_lfo_shape, 5},           {&metapatch_type_bus, 2},
        {&metapatch_type_bus_with_both, 3},       {&metapatch_type_filter_svf_mode, 4},
        {&metapatch_type_filter_ladder_mode, 11}, {&metapatch_type_color, 9},
        {&metapatch_type_modal_resonator_quality, 5}, {&metapatch_type_quorin_sub_waveform, 2},
        {&metapatch_type_quorin_sync_waveform, 2}, {&metapatch_type_quorin_x3_waveform, 5},
        {&metapatch_type_quorin_zpdf_mode, 4},    {&metapatch_type_quorin_fm_topology, 3},
        {&metapatch_type_calculate_operation, 5}, {&metapatch_type_trigger_operation, 5},
        {&metapatch_type_logical_operation, 9},   {&metapatch_type_ventaro_preset, 4},
        {&metapatch_type_audio_source, 5},        {&metapatch_type_overflow_behavior, 4},
        {&metapatch_type_noise_source, 4},        {&metapatch_type_velenv_follow, 3},
        {&metapatch_type_trigger_output, 7},      {&metapatch_type_gate_output, 5},
        {&metapatch_type_tuning, 10},             {&metapatch_type_arpeggiator_mode, 15},
        {&metapatch_type_arpeggiator_time, 15},   {&metapatch_type_time_sync, 14},
        {&metapatch_type_arpeggiator_enabled, 3}, {&metapatch_type_oversampling, 3},
        {&metapatch_type_compressor_lookahead, 3}, {&metapatch_type_noise_gate_lookahead, 3},
        {&metapatch_type_polarity_change, 2},     {&metapatch_type_polyphony_mode, 3},
    };
    size_t lists = 0;
    for (const metapatch_type_t* t : metapatch_all_types)
        lists += t->value_kind == METAPATCH_VALUE_LIST;
    // The number of list types must equal the table's length, so a new list type cannot be added
    // without its expected size here.
    EXPECT_EQ(lists, std::size(counts)) << "every list type is in the table";
    for (const auto& [type, count] : counts)
    {
        EXPECT_EQ(type->value_kind, METAPATCH_VALUE_LIST) << type->id;
        EXPECT_EQ(type->option_count, count) << type->id;
    }

    // Expected style per type. A type absent from this table must have style 0.
    const std::pair<const metapatch_type_t*, uint8_t> styles[] = {
        {&metapatch_type_osc_type, 1},   {&metapatch_type_fx_type, 1},        {&metapatch_type_mod_type, 1},
        {&metapatch_type_module_list, 2}, {&metapatch_type_boolean, 2},       {&metapatch_type_param, 3},
        {&metapatch_type_bus, 3},        {&metapatch_type_color, 4},          {&metapatch_type_bus_with_both, 5},
        {&metapatch_type_trigger_source, 10}, {&metapatch_type_value_source, 11}, {&metapatch_type_pitch_source, 12},
        {&metapatch_type_gate_source, 13}, {&metapatch_type_fx_dry_wet, 19}, {&metapatch_type_booster_amount, 19},
        {&metapatch_type_macro, 20},     {&metapatch_type_polyphony_mode, 21},
    };
    // The bipolar types. Each must default to 64, the middle of 0..127.
    const metapatch_type_t* const bipolar[] = {
        &metapatch_type_bidirectional, &metapatch_type_pan,           &metapatch_type_pitch_semitone,
        &metapatch_type_pitch_fine,    &metapatch_type_pitch_octave,  &metapatch_type_keyfollow,
        &metapatch_type_mapping_amount, &metapatch_type_envelope_shape, &metapatch_type_lfo_fade,
        &metapatch_type_curve_amount,  &metapatch_type_arpeggiator_offset, &metapatch_type_arpeggiator_swing,
        &metapatch_type_booster_amount, &metapatch_type_bus_balance,  &metapatch_type_quorin_x3_detune,
    };
    for (const metapatch_type_t* t : metapatch_all_types)
    {
        SCOPED_TRACE(t->id);
        uint8_t style = 0;
        for (const auto& [type, s] : styles)
            if (type == t)
                style = s;
        EXPECT_EQ(t->style, style);
        // The flag must be set exactly on the listed types and clear on all others.
        const bool is_bipolar = std::find(std::begin(bipolar), std::end(bipolar), t) != std::end(bipolar);
        EXPECT_EQ(t->bipolar, is_bipolar);
        if (is_bipolar)
        {
            EXPECT_EQ(t->default_value, 64u);
        }
        // Shown as a number (and offered to mappings): every 7-bit type but these two.
        const bool numeric = t->value_kind == METAPATCH_VALUE_7BIT && t != &metapatch_type_macro &&
                             t != &metapatch_type_arpeggiator_offset;
        EXPECT_EQ(t->numeric, numeric);
    }

    struct Range
    {
        const metapatch_type_t* type;
        uint8_t min, max, def;
    };
    // Range types with their min, max and default; for example, sequencer steps run from 1 to 16
    // and default to 1.
    const Range ranges[] = {{&metapatch_type_param, 0, 64, 0},
                            {&metapatch_type_modal_resonator_voice_count, 1, 3, 1},
                            {&metapatch_type_string_resonator_voice_count, 1, 3, 1},
                            {&metapatch_type_arpeggiator_repeats, 1, 8, 1},
                            {&metapatch_type_sequencer_steps, 1, 16, 1}};
    for (const Range& r : ranges)
    {
        EXPECT_EQ(r.type->value_kind, METAPATCH_VALUE_RANGE) << r.type->id;
        EXPECT_EQ(r.type->min, r.min) << r.type->id;
        EXPECT_EQ(r.type->max, r.max) << r.type->id;
        EXPECT_EQ(r.type->default_value, r.def) << r.type->id;
    }

    // Defaults other than 0 (the bipolar types' 64 is checked above).
    EXPECT_EQ(metapatch_type_pitch_source.default_value, 1u);
    EXPECT_EQ(metapatch_type_gate_source.default_value, 1u);
    EXPECT_EQ(metapatch_type_trigger_source.default_value, 1u);
    EXPECT_EQ(metapatch_type_smooth_shape.default_value, 1u);
    EXPECT_EQ(metapatch_type_trigger_operation.default_value, 1u);
    EXPECT_EQ(metapatch_type_logical_operation.default_value, 1u);
    EXPECT_EQ(metapatch_type_arpeggiator_gate.default_value, 32u);
    EXPECT_EQ(metapatch_type_arpeggiator_time.default_value, 6u);
    EXPECT_EQ(metapatch_type_time_sync.default_value, 6u);
}

// The stable identifiers are a file format: each list whose identifiers differ
// from its indices is checked against its own transcription, index by index.
TEST(CatalogueTypes, StableIdentifiersOfTheSourceLists)
{
    struct Row
    {
        const metapatch_type_t* type;
        std::vector<uint8_t> stable_ids;
    };
    const Row rows[] = {
        {&metapatch_type_value_source,
         {0,  1,  2,  3,  4,  5,  6,  7,  41, 42, 43, 8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
          21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 44, 45, 46, 39, 40}},
        {&metapatch_type_trigger_source,
         {0, 1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 6, 7, 8, 9, 10, 25}},
        {&metapatch_type_pitch_source, {0, 1, 2, 5, 6, 7, 3, 4, 8, 9}},
        {&metapatch_type_gate_source, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.type->id);
        // ASSERT ends this list's checks when the counts differ, before the loop would index past
        // the shorter side.
        ASSERT_EQ(r.type->option_count, r.stable_ids.size());
        for (size_t i = 0; i < r.stable_ids.size(); ++i)
        {
            EXPECT_EQ(r.type->options[i].stable_id, r.stable_ids[i]) << "option " << i;
            // The reverse table must lead back to the index; for example, value-source option 8
            // has stable id 41, so stable_ids[41] must be 8.
            EXPECT_EQ(r.type->stable_ids[r.stable_ids[i]], i) << "option " << i;
        }
    }
    // The oscillator kinds: sine and the replicant keep identifiers far from their index.
    EXPECT_EQ(metapatch_type_osc_type.stable_ids[14], 34);
    EXPECT_EQ(metapatch_type_osc_type.stable_ids[35], 60);
    // Stable id 127 maps to no oscillator kind.
    EXPECT_EQ(metapatch_type_osc_type.stable_ids[127], METAPATCH_NO_OPTION);
}

// flag_none_kind may be set only on option 0 of the oscillator, effect and modulator kind lists.
// flag_marked may be set only on value-source options 32, 35, 39 and 45. Both flags must be clear
// everywhere else.
TEST(CatalogueTypes, PresentationFlags)
{
    for (const metapatch_type_t* t : metapatch_all_types)
        for (uint64_t i = 0; i < t->option_count; ++i)
        {
            const metapatch_option_t& o = t->options[i];
            const bool kind_list = t == &metapatch_type_osc_type || t == &metapatch_type_fx_type ||
                                   t == &metapatch_type_mod_type;
            EXPECT_EQ(o.flag_none_kind, kind_list && i == 0) << t->id << " " << i;
            const bool marked = t == &metapatch_type_value_source && (i == 32 || i == 35 || i == 39 || i == 45);
            EXPECT_EQ(o.flag_marked, marked) << t->id << " " << i;
        }
}

// ---------------------------------------------------------------------------
// General and mapping kinds
// ---------------------------------------------------------------------------

TEST(CatalogueGeneral, KindsDestinationsAndFlags)
{
    // One row per general kind plus the mapping kind. Each gives the id, the parameter count, the
    // middle presentation value, the destination entries, the extras' ids and the indices of the
    // flagged parameters.
    struct Row
    {
        const metapatch_module_t* kind;
        const char* id;
        uint64_t param_count;
        uint64_t presentation;
        std::vector<uint8_t> destinations;
        std::vector<std::string> extras;
        std::vector<uint8_t> flagged;
    };
    // Entries from 32 upward name extras rather than parameters; for example, "general" lists 32
    // first, and that position resolves to its one extra, "expression".
    const Row rows[] = {
        {&metapatch_general_kinds[0], "general", 8, 0, {32, 0, 2, 3, 4}, {"expression"}, {}},
        {&metapatch_general_kinds[1], "velocity_envelope", 12, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, {}},
        {&metapatch_general_kinds[2], "mix_main", 8, 2, {0, 1, 2, 3, 4, 5, 6}, {}, {}},
        {&metapatch_general_kinds[3], "mix_aux", 8, 2, {0, 1, 2, 3, 4, 5, 6}, {}, {}},
        {&metapatch_general_kinds[4], "reverb", 6, 0, {1, 2, 3, 4, 5}, {}, {3, 4, 5}},
        {&metapatch_general_kinds[5], "arp", 8, 0, {2, 3, 5}, {}, {}},
        {&metapatch_general_kinds[6], "macros", 15, 4, {11, 32, 33, 34, 35}, {"out1", "out2", "out3", "out4"}, {}},
        {&metapatch_general_kinds[7], "macros2", 14, 4, {}, {}, {}},
        {&metapatch_mapping_kind, "mapping", 11, 0, {3, 4, 5, 6, 7, 8, 10}, {}, {3, 8}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.id);
        EXPECT_STREQ(r.kind->id, r.id);
        EXPECT_EQ(r.kind->param_count, r.param_count);
        EXPECT_EQ(r.kind->presentation[0], 0u);
        EXPECT_EQ(r.kind->presentation[1], r.presentation);
        EXPECT_EQ(r.kind->presentation[2], 0u);
        EXPECT_EQ(destinations_of(*r.kind), r.destinations);
        ASSERT_EQ(r.kind->extra_count, r.extras.size());
        for (size_t e = 0; e < r.extras.size(); ++e)
            EXPECT_EQ(r.kind->extras[e].id, r.extras[e]);
        std::vector<uint8_t> flagged;
        // Collects the indices of flagged parameters for comparison as a whole list; for example,
        // reverb flags 3, 4 and 5.
        for (uint8_t k = 0; k < r.kind->param_count; ++k)
            if (r.kind->params[k].flag)
                flagged.push_back(k);
        EXPECT_EQ(flagged, r.flagged);
    }

    // Destination 0 of the Patch is its "OSC Expression"; 1 its volume.
    const metapatch_destination_t d0 = metapatch_get_destination(metapatch_general_kinds[0], 0);
    ASSERT_NE(d0.extra, nullptr);
    EXPECT_EQ(d0.entry, 32);
    EXPECT_STREQ(d0.extra->name, "OSC Expression");
    EXPECT_EQ(d0.extra->type, &metapatch_type_default);
    EXPECT_EQ(d0.extra->description, nullptr);
    EXPECT_STREQ(metapatch_get_destination(metapatch_general_kinds[0], 1).param->id, "volume");
    // Destination 0 of the Matrix is the morph; the CC outputs follow.
    EXPECT_STREQ(metapatch_get_destination(metapatch_general_kinds[6], 0).param->id, "morph");
    // Position 4 of "macros" holds entry 35, the fourth extra, "out4", whose display name is "CC
    // Out 4".
    EXPECT_STREQ(metapatch_get_destination(metapatch_general_kinds[6], 4).extra->name, "CC Out 4");
    // The amount of a mapping is a destination of other mappings.
    EXPECT_STREQ(metapatch_get_destination(metapatch_mapping_kind, 0).param->id, "amount");

    // Glide type's parameter default (Constant-time) wins over its type's.
    EXPECT_EQ(metapatch_general_kinds[0].params[5].default_value, 1u);
    // The parameter's default of 1 differs from its type's default of 0, so a parameter must keep
    // a default of its own.
    EXPECT_EQ(metapatch_type_glide_type.default_value, 0u);
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

TEST(CatalogueLookups, SlotsKindsAndParameters)
{
    // Starts from the empty image, then puts two oscillator kind bytes out of range, so the
    // lookups below must refuse kinds that do not exist.
    metapatch_record_t record;
    metapatch_init_empty(&record);
    metapatch_t& patch = record.image;
    patch.bytes[148] = 61;  // oscillator 2: one past the last kind
    patch.bytes[168] = 255; // oscillator 3: far outside

    // Section, slot and parameter with the expected parameter id. A null id means find returns
    // null and get throws "Invalid param".
    struct Row
    {
        uint8_t section, slot, param;
        const char* id; // null: no such parameter
    };
    // For example, {0, 7, 14} fails because slot 7 of section 0 is "macros2" with 14 parameters
    // (0..13). {4, 32, 0} is one past mapping slot 31, and {5, 0, 0} names no section.
    const Row rows[] = {
        {0, 0, 0, "volume"},  {0, 5, 7, "enabled"},   {0, 6, 11, "morph"},   {0, 7, 11, "macro12"},
        {0, 7, 14, nullptr},  {0, 8, 0, nullptr},     {5, 0, 0, nullptr},    {1, 0, 0, "type"},
        {1, 1, 0, nullptr},   {1, 2, 0, nullptr},     {2, 0, 0, "type"},     {2, 0, 1, nullptr},
        {3, 0, 0, "type"},    {4, 31, 10, "sidechain_amount"}, {4, 31, 11, nullptr}, {4, 32, 0, nullptr},
    };
    for (const Row& r : rows)
    {
        const metapatch_param_coords_t c{r.section, r.slot, r.param};
        SCOPED_TRACE(testing::Message() << int(r.section) << "/" << int(r.slot) << "/" << int(r.param));
        const metapatch_param_t* p = metapatch_find_slot_param(&patch, c);
        if (r.id == nullptr)
        {
            EXPECT_EQ(p, nullptr);
            expect_throws_text([&] { metapatch_get_slot_param(patch, c); }, "Invalid param");
        }
        else
        {
            ASSERT_NE(p, nullptr);
            EXPECT_STREQ(p->id, r.id);
            EXPECT_EQ(&metapatch_get_slot_param(patch, c), p);
        }
    }

    // Slot 0 of section 1 holds oscillator kind 34 in the empty image. Slot 1, whose kind byte is
    // 61, resolves to nothing.
    EXPECT_EQ(metapatch_find_slot_kind(&patch, 1, 0), &metapatch_osc_kinds[34]);
    EXPECT_EQ(metapatch_find_slot_kind(&patch, 1, 1), nullptr);
    expect_throws_text([&] { metapatch_get_slot_kind(patch, 1, 2); }, "Invalid param");
    EXPECT_EQ(&metapatch_get_slot_kind(patch, 0, 5), &metapatch_general_kinds[5]);
    EXPECT_EQ(&metapatch_get_slot_kind(patch, 4, 17), &metapatch_mapping_kind);
    // A null patch gives null rather than a crash.
    EXPECT_EQ(metapatch_find_slot_kind(nullptr, 0, 0), nullptr);
    // With null bytes, section 0 still answers from the slot number alone, while section 1 returns
    // null.
    EXPECT_EQ(metapatch_find_kind_of_bytes(0, nullptr, 3), &metapatch_general_kinds[3]);
    EXPECT_EQ(metapatch_find_kind_of_bytes(1, nullptr, 0), nullptr);

    // Module numbers: the matrices come before the arpeggiator.
    EXPECT_EQ(metapatch_find_module_kind(&patch, 5), &metapatch_general_kinds[6]);
    // Module 7 is the arpeggiator, general kind 5, and module 8 the first oscillator slot. Module
    // 63 is a mapping, and 64 is past the last module.
    EXPECT_EQ(metapatch_find_module_kind(&patch, 7), &metapatch_general_kinds[5]);
    EXPECT_EQ(metapatch_find_module_kind(&patch, 8), &metapatch_osc_kinds[34]);
    EXPECT_EQ(metapatch_find_module_kind(&patch, 9), nullptr);
    EXPECT_EQ(metapatch_find_module_kind(&patch, 63), &metapatch_mapping_kind);
    EXPECT_EQ(metapatch_find_module_kind(&patch, 64), nullptr);

    // Section 3's slots start at byte 288 and take 20 bytes each, so slot 15 begins at 288 + 300 =
    // 588. Slot 16 is past the section and gives null.
    EXPECT_EQ(metapatch_find_slot_bytes(&patch, 3, 15), patch.bytes + 288 + 15 * 20);
    EXPECT_EQ(metapatch_find_slot_bytes(&patch, 3, 16), nullptr);
    // Family 5 and section offset 9 are outside the catalogue. The find form returns null and the
    // get forms throw.
    EXPECT_EQ(metapatch_find_family(5), nullptr);
    expect_throws_text([] { metapatch_get_family(5); }, "Invalid param");
    expect_throws_text([] { metapatch_get_section_offset(9); }, "Invalid param");
}

TEST(CatalogueLookups, DestinationsOptionsAndTypes)
{
    const metapatch_module_t& general = metapatch_general_kinds[0];
    metapatch_destination_t d{};
    // Position 5 is past general's five destinations, "macros2" has none at all, and a null kind
    // is refused as well.
    EXPECT_FALSE(metapatch_find_destination(&general, 5, &d));
    EXPECT_FALSE(metapatch_find_destination(&metapatch_general_kinds[7], 0, &d)) << "no destinations";
    EXPECT_FALSE(metapatch_find_destination(nullptr, 0, &d));
    expect_throws_text([&] { metapatch_get_destination(general, 5); }, "Invalid param");

    // A destination entry that names nothing of its kind is refused, not followed.
    const uint8_t broken_entries[] = {9, 33};
    // A copy of "general" whose list holds two entries that name nothing: parameter 9 of a kind
    // with 8 parameters, and entry 33, the second extra of a kind with one.
    metapatch_module_t broken = general;
    broken.destinations = broken_entries;
    broken.destination_count = 2;
    EXPECT_FALSE(metapatch_find_destination(&broken, 0, &d)) << "parameter 9 of an 8-parameter kind";
    EXPECT_FALSE(metapatch_find_destination(&broken, 1, &d)) << "second extra of a kind with one";

    // Color has 9 options (0..8), so 9 is refused. Volume is not a list type, so any option lookup
    // on it is refused, and the get form reports "Invalid param type" instead.
    EXPECT_STREQ(metapatch_get_option(metapatch_type_color, 8).name, "Pink");
    EXPECT_EQ(metapatch_find_option(&metapatch_type_color, 9), nullptr);
    EXPECT_EQ(metapatch_find_option(&metapatch_type_volume, 0), nullptr);
    expect_throws_text([] { metapatch_get_option(metapatch_type_color, 9); }, "Invalid param");
    expect_throws_text([] { metapatch_get_option(metapatch_type_volume, 0); }, "Invalid param type");

    // With the type cleared on a copy, get_param_type must throw rather than hand back a reference
    // through null.
    metapatch_param_t untyped = metapatch_general_kinds[0].params[0];
    untyped.type = nullptr;
    expect_throws_text([&] { metapatch_get_param_type(untyped); }, "Invalid param type");
    EXPECT_EQ(&metapatch_get_param_type(metapatch_general_kinds[0].params[1]), &metapatch_type_color);

    EXPECT_EQ(metapatch_stable_id_of(&metapatch_type_value_source, 8), 41);
    EXPECT_EQ(metapatch_option_of_stable_id(&metapatch_type_value_source, 41), 8);
    // module_list has no table, so its ids are its indices: 63, the last of 64 options, maps to
    // itself, and 64 maps to no option.
    EXPECT_EQ(metapatch_option_of_stable_id(&metapatch_type_module_list, 63), 63);
    EXPECT_EQ(metapatch_option_of_stable_id(&metapatch_type_module_list, 64), METAPATCH_NO_OPTION);
    EXPECT_EQ(metapatch_option_of_stable_id(&metapatch_type_volume, 3), METAPATCH_NO_OPTION);
    // A null type gives no option.
    EXPECT_EQ(metapatch_stable_id_of(nullptr, 0), METAPATCH_NO_OPTION);
}

// ---------------------------------------------------------------------------
// The whole catalogue, every section and kind
// ---------------------------------------------------------------------------

TEST(CatalogueWalk, EveryKindAgreesWithItsSectionAndTypes)
{
    // Kind lists indexed by section: the oscillator, effect and modulator sections have one. The
    // first and last sections have none and keep identity[3] at 255.
    const metapatch_type_t* const kind_lists[METAPATCH_SECTION_COUNT] = {
        nullptr, &metapatch_type_osc_type, &metapatch_type_fx_type, &metapatch_type_mod_type, nullptr};

    for (uint8_t s = 0; s < METAPATCH_SECTION_COUNT; ++s)
    {
        const metapatch_family_t& family = metapatch_families[s];
        const metapatch_type_t* kind_list = kind_lists[s];
        if (kind_list != nullptr)
        {
            // One list option per kind, which the indexing of options by kind number below relies
            // on.
            ASSERT_EQ(kind_list->option_count, family.kind_count) << family.id;
        }

        for (uint8_t k = 0; k < family.kind_count; ++k)
        {
            const metapatch_module_t& kind = family.kinds[k];
            SCOPED_TRACE(testing::Message() << family.id << " kind " << int(k) << " " << (kind.id ? kind.id : "?"));
            ASSERT_TRUE(kind.id && *kind.id && kind.name && *kind.name && kind.short_name && *kind.short_name);

            // Identity, and agreement with the section's kind list.
            EXPECT_EQ(kind.identity[0], s);
            EXPECT_EQ(kind.identity[1], k);
            EXPECT_EQ(kind.identity[2], 0);
            EXPECT_EQ(kind.presentation[0], 0u);
            // The kind's list option must mirror the kind: the same texts, a null description
            // matching "", and a stable id equal to identity[3].
            if (kind_list != nullptr)
            {
                const metapatch_option_t& o = kind_list->options[k];
                EXPECT_STREQ(o.id, kind.id);
                EXPECT_STREQ(o.name, kind.name);
                EXPECT_STREQ(o.short_name, kind.short_name);
                EXPECT_STREQ(o.description, kind.description ? kind.description : "");
                EXPECT_EQ(o.stable_id, kind.identity[3]);
                // Only kind 0, the empty kind, has no category.
                EXPECT_EQ(o.category == 255, k == 0) << "only the empty kind has no category";
            }
            else
            {
                EXPECT_EQ(kind.identity[3], 255);
            }

            // Parameters fit the slot and describe themselves.
            ASSERT_GT(kind.param_count, 0u);
            // One byte per parameter: a kind cannot have more parameters than its slot has bytes,
            // and parameter p sits at byte p.
            ASSERT_LE(kind.param_count, family.bytes_per_slot);
            ASSERT_NE(kind.layout, nullptr);
            // Records which parameter claims each of the 32 display cells, to reject two
            // parameters on one cell and to rebuild the expected layout table.
            std::vector<int> position_owner(32, -1);
            for (uint8_t p = 0; p < kind.param_count; ++p)
            {
                const metapatch_param_t& param = kind.params[p];
                SCOPED_TRACE(testing::Message() << "param " << int(p) << " " << (param.id ? param.id : "?"));
                EXPECT_TRUE(param.id && *param.id && param.name && *param.name && param.short_name &&
                            *param.short_name && param.description);
                if (param.short_name)
                {
                    EXPECT_LE(std::strlen(param.short_name), 8u);
                }
                EXPECT_EQ(param.byte_position, p);
                EXPECT_EQ(param.kind_index, k);
                EXPECT_LE(param.flag, 1);
                ASSERT_NE(param.type, nullptr);
                EXPECT_TRUE(is_one_of_all_types(param.type));
                EXPECT_GE(param.default_value, param.type->min);
                EXPECT_LE(param.default_value, param.type->max);
                ASSERT_LT(param.display_position, 32);
                EXPECT_EQ(position_owner[param.display_position], -1)
                    << "position " << int(param.display_position) << " shared";
                position_owner[param.display_position] = p;
            }
            // layout is the inverse of display_position: a cell holds the index of the parameter
            // shown there, or 32 when empty. For example, if parameter 2 shows at cell 5, then
            // layout[5] must be 2.
            for (int cell = 0; cell < 32; ++cell)
                EXPECT_EQ(kind.layout[cell], position_owner[cell] < 0 ? 32 : position_owner[cell]) << "cell " << cell;

            // In sections with a type byte, parameter 0 selects the kind. It is typed by the
            // section's kind list and defaults to kind 0, the empty one.
            if (family.has_type_byte)
            {
                const metapatch_param_t& type = kind.params[0];
                EXPECT_STREQ(type.id, "type");
                EXPECT_EQ(type.type, kind_list);
                EXPECT_EQ(type.default_value, 0u);
            }

            // Mapping destinations and extra destinations.
            EXPECT_LE(kind.destination_count, 32u);
            if (kind.destination_count > 0)
            {
                ASSERT_NE(kind.destinations, nullptr);
            }
            std::set<uint8_t> entries;
            for (uint8_t j = 0; j < kind.destination_count; ++j)
            {
                const uint8_t e = kind.destinations[j];
                EXPECT_TRUE(entries.insert(e).second) << "destination " << int(e) << " listed twice";
                // Entries below METAPATCH_DESTINATION_EXTRA name a parameter, and the rest name an
                // extra by their offset from it. Each must exist, appear once and be accepted by
                // find_destination, which here also takes a null output pointer.
                if (e < METAPATCH_DESTINATION_EXTRA)
                    EXPECT_LT(e, kind.param_count) << "destination " << int(j);
                else
                    EXPECT_LT(e - METAPATCH_DESTINATION_EXTRA, kind.extra_count) << "destination " << int(j);
                EXPECT_TRUE(metapatch_find_destination(&kind, j, nullptr));
            }
            for (uint64_t x = 0; x < kind.extra_count; ++x)
            {
                const metapatch_extra_destination_t& extra = kind.extras[x];
                EXPECT_TRUE(extra.id && *extra.id && extra.name && *extra.name && extra.short_name);
                EXPECT_EQ(extra.description, nullptr);
                EXPECT_EQ(extra.type, &metapatch_type_default);
            }
            // Every oscillator kind, and effect kind 29, has exactly one extra, "expression".
            // Kinds in the other sections, apart from the general one, have none.
            const bool has_expression = s == METAPATCH_SECTION_OSC || (s == METAPATCH_SECTION_FX && k == 29);
            if (has_expression)
            {
                ASSERT_EQ(kind.extra_count, 1u);
                EXPECT_STREQ(kind.extras[0].id, "expression");
                EXPECT_STREQ(kind.extras[0].name, "Expression");
            }
            else if (s != METAPATCH_SECTION_GENERAL)
            {
                EXPECT_EQ(kind.extra_count, 0u);
            }
        }
    }
}

TEST(CatalogueWalk, RandomiseFlagsPerSection)
{
    // The expected number of flagged parameters per section, summed over all its kinds. Since each
    // flag is 0 or 1, the sum is a count.
    const uint64_t expected[METAPATCH_SECTION_COUNT] = {3, 105, 86, 90, 2};
    for (uint8_t s = 0; s < METAPATCH_SECTION_COUNT; ++s)
    {
        uint64_t flags = 0;
        const metapatch_family_t& family = metapatch_families[s];
        for (uint8_t k = 0; k < family.kind_count; ++k)
            for (uint64_t p = 0; p < family.kinds[k].param_count; ++p)
                flags += family.kinds[k].params[p].flag;
        EXPECT_EQ(flags, expected[s]) << family.id;
    }
}
