// The value types: ranges, option lists, categories and stable identifiers.
//
// Every list is written once, as a table of option rows; the option records,
// their categories and the stable-identifier tables are derived from those
// rows at compile time, so the two directions of a stable identifier can never
// disagree. The three kind lists live with their section's kinds.
#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/formatters.h"

#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace
{
// Sentinel stable identifier meaning "use the option's index". A row cannot ask for 255 itself,
// and make_stable_ids would reject it anyway because it is not below 128.
constexpr uint8_t SAME_AS_INDEX = 255;

// One option row: the short name defaults to the name, the help to "",
// the stable identifier to the option's index.
struct option_row
{
    // Machine identifier, copied unchanged into the option record.
    const char* id;
    // Display name; it is also the fallback for short_name.
    const char* name;
    // Rows are positional aggregates, so a row can only give a description if it also fills this
    // slot; passing nullptr here keeps the name as the short name.
    const char* short_name = nullptr;
    const char* description = nullptr;
    // Only rows whose stable identifier differs from their position need to give this field;
    // make_options replaces SAME_AS_INDEX with the index.
    uint8_t stable_id = SAME_AS_INDEX;
    // Copied as is into flag_marked; zero unless a row gives a sixth field.
    uint8_t marked = 0;
};

// Builds a category whose member list holds option indices, that is, positions in the row table,
// not stable identifiers. Members keep the order given, and count ends equal to the number of
// members.
constexpr metapatch_category_t category(const char* id, const char* name, std::initializer_list<uint8_t> members)
{
    // Value-initialising first leaves count at zero, so the loop below can use it as the next free
    // slot.
    metapatch_category_t c{};
    c.id = id;
    c.name = name;
    c.unused1 = nullptr;
    c.unused2 = nullptr;
    // Each member goes into the next slot of the fixed members array, and count advances with it.
    for (uint8_t m : members)
        c.members[c.count++] = m;
    return c;
}

// Turns N option rows into N option records, filling defaults and looking up each option's
// category. Each throw below is reached during constant evaluation, so a bad table fails the build
// rather than failing at run time.
template <size_t N, size_t C>
constexpr std::array<metapatch_option_t, N> make_options(const option_row (&rows)[N],
                                                         const std::array<metapatch_category_t, C>& categories)
{
    // Indices are stored as uint8_t and the stable tables have 128 cells, so 128 rows is the
    // ceiling.
    static_assert(N <= 128, "an option index must fit below 128");
    std::array<metapatch_option_t, N> options{};
    for (size_t i = 0; i < N; ++i)
    {
        const option_row& row = rows[i];
        metapatch_option_t& o = options[i];
        o.id = row.id;
        o.name = row.name;
        // A null short name falls back to the full name; for example the "sigmoid" curve row gets
        // the short name "Sigmoid".
        o.short_name = row.short_name != nullptr ? row.short_name : row.name;
        // Every option record ends up with a non-null description pointer.
        o.description = row.description != nullptr ? row.description : "";
        // 255 stands for "in no category". It stays 255 when no category lists this index, as with
        // "none" at index 0 of the value sources.
        o.category = 255;
        // Scans every member of every category for this index. The cost is N times the total
        // member count, and it is paid only at compile time.
        for (size_t c = 0; c < C; ++c)
            for (uint64_t m = 0; m < categories[c].count; ++m)
                if (categories[c].members[m] == i)
                {
                    // An option may appear in at most one category; a second match stops the
                    // build.
                    if (o.category != 255)
                        throw std::logic_error("option in two categories");
                    o.category = static_cast<uint8_t>(c);
                }
        // Always zero for options built here.
        o.flag_none_kind = 0;
        o.flag_marked = row.marked;
        // The record keeps its own position, so a pointer to an option is enough to recover its
        // index.
        o.index = static_cast<uint8_t>(i);
        // Example: "hold_pedal" is row 8 of the value sources with stable identifier 41, so its
        // record has index 8 and stable_id 41; "gate1", row 7 of the gate sources, gives no
        // identifier and gets 7.
        o.stable_id = row.stable_id == SAME_AS_INDEX ? i : row.stable_id;
    }
    // This separate pass is needed because a member index of N or more never equals any i in the
    // loop above, so that loop alone would silently ignore it.
    for (size_t c = 0; c < C; ++c)
        for (uint64_t m = 0; m < categories[c].count; ++m)
            if (categories[c].members[m] >= N)
                throw std::logic_error("category member is not an option");
    // Returned by value into a constexpr variable, so the records sit in static storage and the
    // type's pointer to them stays valid.
    return options;
}

// Builds the reverse direction, from stable identifier to index, out of the records' stable_id
// fields, so the two directions come from the same data.
template <size_t N>
constexpr std::array<uint8_t, 128> make_stable_ids(const std::array<metapatch_option_t, N>& options)
{
    // All 128 possible 7-bit identifiers get a cell, whatever the option count; cells that no
    // option claims stay METAPATCH_NO_OPTION.
    std::array<uint8_t, 128> table{};
    for (auto& cell : table)
        cell = METAPATCH_NO_OPTION;
    for (size_t i = 0; i < N; ++i)
    {
        // The identifier is widened before the range check so that table[id] is only reached once
        // id is known to be below 128.
        const uint64_t id = options[i].stable_id;
        if (id >= 128)
            throw std::logic_error("stable identifier out of range");
        // Two options claiming the same stable identifier would make the reverse lookup ambiguous,
        // so the build stops.
        if (table[id] != METAPATCH_NO_OPTION)
            throw std::logic_error("stable identifier used twice");
        // Example: value source row 8 has stable identifier 41, so table[41] becomes 8.
        table[id] = static_cast<uint8_t>(i);
    }
    return table;
}

// Shared by every list type without categories; its size of zero becomes the type's category
// count, and categories_of turns it into a null pointer.
constexpr std::array<metapatch_category_t, 0> no_categories{};

// Only the value sources carry a describer.
constexpr metapatch_describer_t describer_of(std::string_view type_id)
{
    // LIST_TYPE_WITH passes the stringised type name here, so the comparison runs at compile time
    // and only the value_source type receives metapatch_describe_value_source.
    return type_id == "value_source" ? metapatch_describe_value_source : nullptr;
}

// Gives the category pointer stored in a type: the array's data, or null when there are no
// categories.
template <size_t C>
constexpr const metapatch_category_t* categories_of(const std::array<metapatch_category_t, C>& categories)
{
    // For a zero-length std::array the value of data() is unspecified, so an explicit null gives
    // every category-less type the same pointer.
    return C == 0 ? nullptr : categories.data();
}
} // namespace

// A 7-bit type: the byte 0..127 read as a proportion.
#define SEVEN_BIT_TYPE(name, def, bipolar, numeric, style)                                                  \
    const metapatch_type_t metapatch_type_##name = {#name, metapatch_format_##name, nullptr, 0, nullptr, numeric,  \
                                                    bipolar, 0, 127, style, METAPATCH_VALUE_7BIT, nullptr, 0,     \
                                                    nullptr, def};

// A range type: the integer itself, from min to max.
#define RANGE_TYPE(name, min, max, def, style)                                                              \
    const metapatch_type_t metapatch_type_##name = {#name, nullptr, nullptr, 0, nullptr, 0, 0, min, max,     \
                                                    style, METAPATCH_VALUE_RANGE, nullptr, 0, nullptr, def};

// A list type from its option rows and categories, with its stable-identifier table.
#define LIST_TYPE_WITH(name, def, style, rows, categories, stable_table)                                    \
    namespace                                                                                               \
    {                                                                                                       \
    constexpr auto name##_options = make_options(rows, categories);                                        \
    [[maybe_unused]] constexpr auto name##_stable_ids = make_stable_ids(name##_options);                   \
    static_assert((def) < name##_options.size());                                                          \
    }                                                                                                       \
    const metapatch_type_t metapatch_type_##name = {                                                        \
        #name, nullptr, categories_of(categories), categories.size(), describer_of(#name), 0, 0, 0,         \
        static_cast<uint8_t>(name##_options.size() - 1), style, METAPATCH_VALUE_LIST,                       \
        name##_options.data(), name##_options.size(), stable_table, def};

// Uses the table computed inside LIST_TYPE_WITH as the type's stable-identifier table. The array
// lives in static storage in an anonymous namespace, so the stored pointer stays valid for the
// whole program.
#define LIST_TYPE(name, def, style, rows, categories) \
    LIST_TYPE_WITH(name, def, style, rows, categories, name##_stable_ids.data())

// ---------------------------------------------------------------------------
// Lists that parameters and mappings point into.
// ---------------------------------------------------------------------------

namespace
{
// Members are row positions in value_source_rows. They run with no gap from 1 to 46: "controller"
// is 1..10 (expression through arp), "mods" is 11..27 (velenv, then mod1..mod16), "macros" is
// 28..41 (macro1..macro14), then the chord rows and constant/random. Inserting or moving a row
// shifts every later index, so these lists must change with it.
constexpr std::array value_source_categories = {
    category("controller", "Controller", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
    category("mods", "Modulators", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}),
    category("macros", "Matrix", {28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41}),
    category("poly", "Paraphonic", {42, 43, 44}),
    category("other", "Other", {45, 46}),
};

// The fifth field is the stable identifier and differs from the row position for many rows: the
// three rows after "bend" take 41..43, which pushes velenv to 8 and the macros to 25..38. The
// identifiers are exactly 0..46 with none repeated, as make_stable_ids requires. The sixth field
// marks rows 32, 35, 39 and 45 (macro5, macro8, macro12, constant).
constexpr option_row value_source_rows[] = {
    {"none", "None", "None", "", 0},
    {"expression", "Expression/VelEnv", "Exp/VE", "CC2/11 by default, Velocity Envelope if not available", 1},
    {"ctrl1", "Control A", "A", "ModWheel by default", 2},
    {"ctrl2", "Control B", "B", "CC75/74 by default", 3},
    {"ctrl3", "Control C", "C", "CC76/Aftertouch by default", 4},
    {"ctrl4", "Control D", "D", "CC12/84 by default", 5},
    {"pitch", "Pitch", "Pitch", "The pitch of the controller", 6},
    {"bend", "Pitch-bend", "Bend", "The pitch-bend of the controller", 7},
    {"hold_pedal", "Hold pedal", "Hold", "Set to 100% when the hold pedal input is active", 41},
    {"pitch_class", "Pitch class", "PtcCls",
     "The degree of the current note in the 12-TET (e.g., C, C#, etc. up to B)", 42},
    {"arp", "Arp. velocity", "ArpVel", "Set to the velocity of the current arpeggiator note", 43},
    {"velenv", "Velocity Envelope", "VEnv", "", 8},
    {"mod1", "MOD1", "MOD1", "", 9},
    {"mod2", "MOD2", "MOD2", "", 10},
    {"mod3", "MOD3", "MOD3", "", 11},
    {"mod4", "MOD4", "MOD4", "", 12},
    {"mod5", "MOD5", "MOD5", "", 13},
    {"mod6", "MOD6", "MOD6", "", 14},
    {"mod7", "MOD7", "MOD7", "", 15},
    {"mod8", "MOD8", "MOD8", "", 16},
    {"mod9", "MOD9", "MOD9", "", 17},
    {"mod10", "MOD10", "MOD10", "", 18},
    {"mod11", "MOD11", "MOD11", "", 19},
    {"mod12", "MOD12", "MOD12", "", 20},
    {"mod13", "MOD13", "MOD13", "", 21},
    {"mod14", "MOD14", "MOD14", "", 22},
    {"mod15", "MOD15", "MOD15", "", 23},
    {"mod16", "MOD16", "MOD16", "", 24},
    {"macro1", "Timbre", "TIMBRE", "", 25},
    {"macro2", "Color", "COLOR", "", 26},
    {"macro3", "Chaos", "CHAOS", "", 27},
    {"macro4", "Position", "POS", "", 28},
    {"macro5", "Geometry", "GEOM", "", 29, 1},
    {"macro6", "Material", "MATER", "", 30},
    {"macro7", "Decay", "DECAY", "", 31},
    {"macro8", "Resonate", "RESO", "", 32, 1},
    {"macro9", "Drive", "DRIVE", "", 33},
    {"macro10", "Body", "BODY", "", 34},
    {"macro11", "Space", "SPACE", "", 35},
    {"macro12", "Source 2", "SRC2", "", 36, 1},
    {"macro13", "FX 1", "FX1", "", 37},
    {"macro14", "FX 2", "FX2", "", 38},
    {"poly1", "Chord note 1 vel.", "Chord1", "The velocity of the first note a chord", 44},
    {"poly2", "Chord note 2 vel.", "Chord2", "The velocity of the second note of a chord", 45},
    {"poly3", "Chord note 3 vel.", "Chord3", "The velocity of the third note of a chord", 46},
    {"constant", "Constant", "Const", "A constant value (100%)", 39, 1},
    {"random", "Random", "Random", "A random value", 40},
};
// Keeps the row table and the header's count in step; adding a row without raising
// METAPATCH_VALUE_SOURCE_COUNT stops the build.
static_assert(std::size(value_source_rows) == METAPATCH_VALUE_SOURCE_COUNT);

// Indices 0..2 (none, mono, legato) are in no category and keep category 255. "sync" covers rows
// 6..19, the fourteen divisions, and "tc" covers rows 20..25, the four channels plus arp_step and
// sync_reset.
constexpr std::array trigger_source_categories = {
    category("controller", "Controller", {3, 4, 5}),
    category("sync", "Sync", {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}),
    category("tc", "Trigger channels", {20, 21, 22, 23, 24, 25}),
};

// The rows are ordered as the categories group them, while the stable identifiers keep another
// order: div4_1 sits at row 6 but has identifier 11, and trig1 sits at row 20 with identifier 6.
// The identifiers 0..25 are each used once.
constexpr option_row trigger_source_rows[] = {
    {"none", "None", "None", "", 0},
    {"mono", "Mono", "Mono", "Triggers whenever the pitch changes", 1},
    {"legato", "Legato", "Legato", "Triggers only on the first note of a slur", 2},
    {"note_on", "Note played", "NoteOn", "Triggers whenever a new note is played", 3},
    {"legato_end", "Last note released", "LstNtRls", "Triggers when the last note is released", 4},
    {"note_change", "Note transition", "NoteChg",
     "Triggers only when a note is played or released on top of another", 5},
    {"div4_1", "Sync (4/1)", "4/1", "Triggers every 4 whole notes", 11},
    {"div3_1", "Sync (3/1)", "3/1", "Triggers every 3 whole notes", 12},
    {"div2_1", "Sync (2/1)", "2/1", "Triggers every 2 whole notes", 13},
    {"div1_1", "Sync (1/1)", "1/1", "Triggers every whole note", 14},
    {"div1_2", "Sync (1/2)", "1/2", "Triggers every half note", 15},
    {"div1_3", "Sync (1/2T)", "1/2T", "Triggers every triplet whole note", 16},
    {"div1_4", "Sync (1/4)", "1/4", "Triggers every quarter note", 17},
    {"div1_6", "Sync (1/4T)", "1/4T", "Triggers every triplet quarter note", 18},
    {"div1_8", "Sync (1/8)", "1/8", "Triggers every eighth note", 19},
    {"div1_12", "Sync (1/8T)", "1/8T", "Triggers every triplet eighth note", 20},
    {"div1_16", "Sync (1/16)", "1/16", "Triggers every sixteenth note", 21},
    {"div1_24", "Sync (1/16T)", "1/16T", "Triggers every triplet sixteenth note", 22},
    {"div1_32", "Sync (1/32)", "1/32", "Triggers every thiry-second note", 23},
    {"div1_48", "Sync (1/32T)", "1/32T", "Triggers every triplet thirty-second note", 24},
    {"trig1", "Trigger channel 1", "TC1", "", 6},
    {"trig2", "Trigger channel 2", "TC2", "", 7},
    {"trig3", "Trigger channel 3", "TC3", "", 8},
    {"trig4", "Trigger channel 4", "TC4", "", 9},
    {"arp_step", "Arpeggiator step", "Arp+", "Triggers when the arpeggiator advances to the next note", 10},
    {"sync_reset", "Sync reset", "SyncRst", "Triggers when a MIDI start message or a \"Sync trig reset\" occurs",
     25},
};
// Same guard as for the value sources, against METAPATCH_TRIGGER_SOURCE_COUNT.
static_assert(std::size(trigger_source_rows) == METAPATCH_TRIGGER_SOURCE_COUNT);

// Rows 0..2 (none, pitch, arp) are uncategorised. "poly" spans rows 3..7, the three chord notes
// and the lowest and highest notes.
constexpr std::array pitch_source_categories = {
    category("poly", "Paraphonic", {3, 4, 5, 6, 7}),
    category("history", "History", {8, 9}),
};

// Row order differs from identifier order in the middle block: poly_lowest is row 6 with
// identifier 3, and poly_first is row 3 with identifier 5.
constexpr option_row pitch_source_rows[] = {
    {"none", "Fixed", "Fixed", "", 0},
    {"pitch", "Controller", "Ctrlr", "The pitch of the controller", 1},
    {"arp", "Arpeggiator", "Arp", "The pitch of the arpeggiator", 2},
    {"poly_first", "Chord note 1", "Chord1", "The first note among those currently played", 5},
    {"poly_second", "Chord note 2", "Chord2", "The second note among those currently played", 6},
    {"poly_third", "Chord note 3", "Chord3", "The third note among those currently played", 7},
    {"poly_lowest", "Lowest note", "Lo", "The lowest note among those currently played", 3},
    {"poly_highest", "Highest note", "Hi", "The highest note among those currently played", 4},
    {"previous", "Previous note", "N-1", "The previous note that was played", 8},
    {"previous2", "Penultimate note", "N-2", "The penultimate note that was played", 9},
};
// Same guard against METAPATCH_PITCH_SOURCE_COUNT.
static_assert(std::size(pitch_source_rows) == METAPATCH_PITCH_SOURCE_COUNT);

// Rows 0..3 (none, controller, arp, hold_pedal) are uncategorised; the chord rows are 4..6 and the
// gate channels 7..10.
constexpr std::array gate_source_categories = {
    category("poly", "Paraphonic", {4, 5, 6}),
    category("gate", "Gate channels", {7, 8, 9, 10}),
};

// No row gives a stable identifier, so each identifier equals its row position, and inserting a
// row anywhere but at the end renumbers the identifiers of all rows after it.
constexpr option_row gate_source_rows[] = {
    {"none", "None", "None", ""},
    {"controller", "Controller", "Ctrlr", "Open when a note is played"},
    {"arp", "Arpeggiator", "Arp", "Open when the arpeggiator is playing a note"},
    {"hold_pedal", "Hold pedal", "Hold", "Open when the hold pedal input is active"},
    {"poly1", "Chord note 1", "Chord1", "Open when playing the first note of a chord"},
    {"poly2", "Chord note 2", "Chord2", "Open when playing the second note of a chord"},
    {"poly3", "Chord note 3", "Chord3", "Open when playing the third note of a chord"},
    {"gate1", "GATE1", "GATE1", ""},
    {"gate2", "GATE2", "GATE2", ""},
    {"gate3", "GATE3", "GATE3", ""},
    {"gate4", "GATE4", "GATE4", ""},
};
// Same guard against METAPATCH_GATE_SOURCE_COUNT.
static_assert(std::size(gate_source_rows) == METAPATCH_GATE_SOURCE_COUNT);

// One option per module number; identifiers equal indices, so the list has no table.
constexpr std::array module_list_categories = {
    category("general", "General", {0, 1, 2, 3, 4, 5, 6, 7}),
    category("osc_fx", "Oscillators / Effects", {8, 9, 10, 11, 12, 13, 14, 15}),
    category("mod1_8", "Modulators 1 to 8", {16, 17, 18, 19, 20, 21, 22, 23}),
    category("mod9_16", "Modulators 9 to 16", {24, 25, 26, 27, 28, 29, 30, 31}),
    category("map1_8", "Mappings 1 to 8", {32, 33, 34, 35, 36, 37, 38, 39}),
    category("map9_16", "Mappings 9 to 16", {40, 41, 42, 43, 44, 45, 46, 47}),
    category("map17_24", "Mappings 17 to 24", {48, 49, 50, 51, 52, 53, 54, 55}),
    category("map25_32", "Mappings 25 to 32", {56, 57, 58, 59, 60, 61, 62, 63}),
};

// The 64 rows form eight categories of eight with no gaps, so every row has a category. The list
// is later built with a null stable table, but its hidden table is still computed, so the range
// and uniqueness checks still run.
constexpr option_row module_list_rows[] = {
    {"general_general", "Patch", "PATCH"},
    {"general_velocity_envelope", "Velocity envelope", "VELENV"},
    {"general_mix_main", "Mix (Main bus)", "MAIN"},
    {"general_mix_aux", "Mix (Aux bus)", "AUX"},
    {"general_reverb", "Reverb", "VERB"},
    {"general_macros", "Matrix", "MTX"},
    {"general_macros2", "Matrix (alt.)", "MTXalt"},
    {"general_arp", "Arpeggiator", "ARP"},
    {"osc_osc1", "OSC1", "OSC1"},
    {"osc_osc2", "OSC2", "OSC2"},
    {"osc_osc3", "OSC3", "OSC3"},
    {"fx_sfx1", "SFX1", "SFX1"},
    {"fx_sfx2", "SFX2", "SFX2"},
    {"fx_sfx3", "SFX3", "SFX3"},
    {"fx_sfx4", "SFX4", "SFX4"},
    {"fx_sfx5", "SFX5", "SFX5"},
    {"mod_mod1", "MOD1", "MOD1"},
    {"mod_mod2", "MOD2", "MOD2"},
    {"mod_mod3", "MOD3", "MOD3"},
    {"mod_mod4", "MOD4", "MOD4"},
    {"mod_mod5", "MOD5", "MOD5"},
    {"mod_mod6", "MOD6", "MOD6"},
    {"mod_mod7", "MOD7", "MOD7"},
    {"mod_mod8", "MOD8", "MOD8"},
    {"mod_mod9", "MOD9", "MOD9"},
    {"mod_mod10", "MOD10", "MOD10"},
    {"mod_mod11", "MOD11", "MOD11"},
    {"mod_mod12", "MOD12", "MOD12"},
    {"mod_mod13", "MOD13", "MOD13"},
    {"mod_mod14", "MOD14", "MOD14"},
    {"mod_mod15", "MOD15", "MOD15"},
    {"mod_mod16", "MOD16", "MOD16"},
    {"mappings_map1", "Mapping 1", "MAP1"},
    {"mappings_map2", "Mapping 2", "MAP2"},
    {"mappings_map3", "Mapping 3", "MAP3"},
    {"mappings_map4", "Mapping 4", "MAP4"},
    {"mappings_map5", "Mapping 5", "MAP5"},
    {"mappings_map6", "Mapping 6", "MAP6"},
    {"mappings_map7", "Mapping 7", "MAP7"},
    {"mappings_map8", "Mapping 8", "MAP8"},
    {"mappings_map9", "Mapping 9", "MAP9"},
    {"mappings_map10", "Mapping 10", "MAP10"},
    {"mappings_map11", "Mapping 11", "MAP11"},
    {"mappings_map12", "Mapping 12", "MAP12"},
    {"mappings_map13", "Mapping 13", "MAP13"},
    {"mappings_map14", "Mapping 14", "MAP14"},
    {"mappings_map15", "Mapping 15", "MAP15"},
    {"mappings_map16", "Mapping 16", "MAP16"},
    {"mappings_map17", "Mapping 17", "MAP17"},
    {"mappings_map18", "Mapping 18", "MAP18"},
    {"mappings_map19", "Mapping 19", "MAP19"},
    {"mappings_map20", "Mapping 20", "MAP20"},
    {"mappings_map21", "Mapping 21", "MAP21"},
    {"mappings_map22", "Mapping 22", "MAP22"},
    {"mappings_map23", "Mapping 23", "MAP23"},
    {"mappings_map24", "Mapping 24", "MAP24"},
    {"mappings_map25", "Mapping 25", "MAP25"},
    {"mappings_map26", "Mapping 26", "MAP26"},
    {"mappings_map27", "Mapping 27", "MAP27"},
    {"mappings_map28", "Mapping 28", "MAP28"},
    {"mappings_map29", "Mapping 29", "MAP29"},
    {"mappings_map30", "Mapping 30", "MAP30"},
    {"mappings_map31", "Mapping 31", "MAP31"},
    {"mappings_map32", "Mapping 32", "MAP32"},
};
// Same guard against METAPATCH_MODULE_COUNT, which also bounds the hard-coded 0..63 in the
// categories above.
static_assert(std::size(module_list_rows) == METAPATCH_MODULE_COUNT);

// ---------------------------------------------------------------------------
// Short option lists.
// ---------------------------------------------------------------------------

constexpr option_row boolean_rows[] = {{"no", "No", "N"}, {"yes", "Yes", "Y"}};

// With no stable identifiers, a row's position is its identifier, so reordering these two rows
// would swap what a stored value means; the same holds for every short list below.
constexpr option_row glide_type_rows[] = {
    {"constant_rate", "Constant-rate", "Rate",
     "Synth-like glide, where the time to get to another note is proportional to how far away it is"},
    {"constant_time", "Constant-time", "Time", "Realistic glide, where the time to get to another note is constant"},
};

// smooth_shape is declared with default 1, so "linear" is the starting value.
constexpr option_row smooth_shape_rows[] = {
    {"exponential", "Exponential smoothing", "Exp", "Uses a low-pass filter"},
    {"linear", "Linear smoothing", "Lin", "Uses linear interpolation"},
};

// The null short name on "sigmoid" lets make_options fall back to "Sigmoid" while still giving a
// description.
constexpr option_row curve_type_rows[] = {
    {"exp", "Log/Exp", "LogExp", "Log -> Linear -> Exp"},
    {"sigmoid", "Sigmoid", nullptr, "Sigmoid Horiz. -> Linear -> Sigmoid Vert."},
};

// Three rows (sine, square, noise) use null to keep their full names as short names while still
// giving descriptions.
constexpr option_row lfo_shape_rows[] = {
    {"sine", "Sine", nullptr, "Sine wave with 50% variation, wavefolded sine with more extreme values"},
    {"triangle", "Triangle / Sawtooth", "Tri/Saw",
     "Triangle with 50% variation, morphing into sawtooth with more extreme values"},
    {"square", "Square", nullptr, "Variation adjusts pulse width"},
    {"stepped_triangle", "Stepped triangle", "Steps", "Variation adjusts the number of steps (quantization)"},
    {"noise", "Noise", nullptr, "Variation adjusts the amount of interpolation between noise samples"},
};

// Here "main" is index 0, whereas in bus_with_both below it is index 1, so a value cannot be
// carried from one list to the other unchanged.
constexpr option_row bus_rows[] = {{"main", "Main bus", "MAIN"}, {"aux", "Aux bus", "AUX"}};

// "both" is prepended, shifting main and aux to 1 and 2; the type's default of 0 therefore selects
// both buses.
constexpr option_row bus_with_both_rows[] = {
    {"both", "Both buses", "BOTH"},
    {"main", "Main bus", "MAIN"},
    {"aux", "Aux bus", "AUX"},
};

// Its ids lp2, hp2, bp2 and notch also appear in the ladder list below, but at other positions.
constexpr option_row filter_svf_mode_rows[] = {
    {"lp2", "Low-pass", "LP2", "A low-pass filter (-12 dB/oct)"},
    {"hp2", "High-pass", "HP2", "A high-pass filter (-12 dB/oct)"},
    {"bp2", "Band-pass", "BP2", "A band-pass filter (-12 dB/oct)"},
    {"notch", "Notch", "NOTCH", "A notch filter"},
};

// Eleven options, so the type's maximum value is 10.
constexpr option_row filter_ladder_mode_rows[] = {
    {"lp1", "Low-pass LP1", "LP1", "A low-pass filter (-6 dB/oct)"},
    {"lp2", "Low-pass LP2", "LP2", "A low-pass filter (-12 dB/oct)"},
    {"lp3", "Low-pass LP3", "LP3", "A low-pass filter (-18 dB/oct)"},
    {"lp4", "Low-pass LP4", "LP4", "A low-pass filter (-24 dB/oct)"},
    {"hp1", "High-pass HP1", "HP1", "A high-pass filter (-6 dB/oct)"},
    {"hp2", "High-pass HP2", "HP2", "A high-pass filter (-12 dB/oct)"},
    {"hp3", "High-pass HP3", "HP3", "A high-pass filter (-18 dB/oct)"},
    {"hp4", "High-pass HP4", "HP4", "A high-pass filter (-24 dB/oct)"},
    {"bp1", "Band-pass BP1", "BP1", "A band-pass filter (-6 dB/oct)"},
    {"bp2", "Band-pass BP2", "BP2", "A band-pass filter (-12 dB/oct)"},
    {"notch", "Notch", "NOTCH", "A notch filter"},
};

// Name only, so the short name equals the name for all nine colours.
constexpr option_row color_rows[] = {
    {"grey", "Grey"},     {"red", "Red"},   {"orange", "Orange"}, {"yellow", "Yellow"}, {"green", "Green"},
    {"teal", "Teal"},     {"blue", "Blue"}, {"violet", "Violet"}, {"pink", "Pink"},
};

// Only ids and names; the short name defaults to the name.
constexpr option_row modal_resonator_quality_rows[] = {
    {"lowest", "Lowest"}, {"low", "Low"}, {"medium", "Medium"}, {"high", "High"}, {"highest", "Highest"},
};

// Unlike the sync list below, this "saw" row has its own short name.
constexpr option_row quorin_sub_waveform_rows[] = {{"square", "Square"}, {"saw", "Sawtooth", "Saw"}};

// Without a third field the short name of "saw" stays "Sawtooth".
constexpr option_row quorin_sync_waveform_rows[] = {{"square", "Square"}, {"saw", "Sawtooth"}};

// The first two rows match the sub waveform list, so those two positions mean the same in both
// lists.
constexpr option_row quorin_x3_waveform_rows[] = {
    {"square", "Square"},
    {"saw", "Sawtooth", "Saw"},
    {"triangle", "Triangle", "Tri"},
    {"sine", "Sine"},
    {"ring", "Ring-modulated sine", "Ring"},
};

// Four options; the type's maximum value is 3.
constexpr option_row quorin_zpdf_mode_rows[] = {
    {"zlpf", "Low-pass", "ZLPF"},
    {"zpkf", "Peaking", "ZPKF"},
    {"zbpf", "Band-pass", "ZBPF"},
    {"zhpf", "High-pass", "ZHPF"},
};

// Three options, so the largest valid value is 2.
constexpr option_row quorin_fm_topology_rows[] = {
    {"fm", "Classic", "FM", "A classic two-operator FM algorithm"},
    {"fbfm", "Feedback", "FBFM", "Feedback from the carrier to itself"},
    {"wtfm", "Chaotic feedback", "WTFM", "Feedback from the carrier to itself and to the modulator"},
};

// Each row has its own symbol as a short name and its own description.
constexpr option_row calculate_operation_rows[] = {
    {"add", "Add", "+", "Add both operands"},
    {"subtract", "Subtract", "-", "Subtract both operands"},
    {"multiply", "Multiply", "*", "Multiply both operands"},
    {"min", "Minimum", "Min", "Take the minimum of both operands"},
    {"max", "Maximum", "Max", "Take the maximum both operands"},
};

// The five rows repeat, in the same order, the first five ids of logical_operation_rows;
// trigger_operation and logical_operation both default to 1, which is "or" in each.
constexpr option_row trigger_operation_rows[] = {
    {"set", "="}, {"or", "OR"}, {"and", "AND"}, {"xor", "XOR"}, {"imply", "IMPLY"},
};

// Rows 5..8 (nor, nand, xnor, nimply) extend the trigger list, so values 0..4 mean the same
// operation in both lists.
constexpr option_row logical_operation_rows[] = {
    {"set", "Replace (=)", "="}, {"or", "OR"},     {"and", "AND"},   {"xor", "XOR"},       {"imply", "IMPLY"},
    {"nor", "NOR"},              {"nand", "NAND"}, {"xnor", "XNOR"}, {"nimply", "NIMPLY"},
};

// Two rows give abbreviations; "flute" and "duduk" keep their names as short names.
constexpr option_row ventaro_preset_rows[] = {
    {"reed_one", "Reed One", "Reed1"},
    {"flute", "Flute"},
    {"duduk", "Duduk"},
    {"clarelle", "Clarelle", "Clar."},
};

// Index 0 is "none", the default of the audio_source type.
constexpr option_row audio_source_rows[] = {
    {"none", "None"},
    {"audio_left", "Audio input (Left)", "AudioL"},
    {"audio_right", "Audio input (Right)", "AudioR"},
    {"main_post", "Main bus (post-FX)", "Main"},
    {"aux_post", "Aux bus (post-FX)", "Aux"},
};

// Null short names keep the full names while still giving descriptions.
constexpr option_row overflow_behavior_rows[] = {
    {"saturate", "Saturate", nullptr, "Keep the value to the maximum until it is reset"},
    {"reset", "Reset", nullptr, "Reset to zero upon overflow"},
    {"wrap", "Wrap", nullptr, "Wrap around the value range"},
    {"fold", "Fold", nullptr, "Go back towards zero upon overflow"},
};

// Four options; the default of 0 selects white noise.
constexpr option_row noise_source_rows[] = {
    {"white_noise", "White noise", "Noise", "A random audio source"},
    {"audioin_left", "Left channel", "In.L", "The left channel of the audio input"},
    {"audioin_right", "Right channel", "In.R", "The right channel of the audio input"},
    {"audioin_both", "Audio input (sum)", "In.L+R", "Both channels of the audio input summed"},
};

// The fixed velocities 1 and 127 are the ends of the 7-bit MIDI velocity range.
constexpr option_row velenv_follow_rows[] = {
    {"controller", "Controller", "Ctrlr", "Follow the velocity of the controller"},
    {"min", "Min. velocity", "MinVel", "Use a fixed velocity of 1"},
    {"max", "Max. velocity", "MaxVel", "Use a fixed velocity of 127"},
};

// Seven options with "none" at index 0, the type's default.
constexpr option_row trigger_output_rows[] = {
    {"none", "None"},
    {"trig1", "Trigger channel 1", "TC1"},
    {"trig2", "Trigger channel 2", "TC2"},
    {"trig3", "Trigger channel 3", "TC3"},
    {"trig4", "Trigger channel 4", "TC4"},
    {"arp_step", "Arpeggiator step", "Arp+",
     "Advances the arpeggiator by one step (if its rate is set to \"Trigger\")"},
    {"sync_reset", "Sync trig reset", "SyncRst",
     "Sets a common starting point for all the triggers in the \"Sync\" group"},
};

// Five options with "none" at index 0; channel n sits at index n.
constexpr option_row gate_output_rows[] = {
    {"none", "None"},
    {"gate1", "Gate 1", "GATE1"},
    {"gate2", "Gate 2", "GATE2"},
    {"gate3", "Gate 3", "GATE3"},
    {"gate4", "Gate 4", "GATE4"},
};

// "global" is index 0 and "none" the last index, 9, so tuning n sits at index n.
constexpr option_row tuning_rows[] = {
    {"global", "Global", nullptr, "Follow the global tuning set in the settings"},
    {"tuning1", "Tuning 1", "TUN1"},
    {"tuning2", "Tuning 2", "TUN2"},
    {"tuning3", "Tuning 3", "TUN3"},
    {"tuning4", "Tuning 4", "TUN4"},
    {"tuning5", "Tuning 5", "TUN5"},
    {"tuning6", "Tuning 6", "TUN6"},
    {"tuning7", "Tuning 7", "TUN7"},
    {"tuning8", "Tuning 8", "TUN8"},
    {"none", "None", nullptr, "Use the default 12-tone equal temperament"},
};

// Fifteen patterns; the type's default of 0 is "up".
constexpr option_row arpeggiator_mode_rows[] = {
    {"up", "Up", "UP", "From lowest to highest note"},
    {"down", "Down", "DOWN", "From highest to lowest note"},
    {"up_down", "Up/Down", "UP/DN", "Performs the Up and Down patterns in sequence"},
    {"down_up", "Down/Up", "DN/UP", "Performs the Down and Up patterns in sequence"},
    {"up_and_down", "Up and Down", "UP&DN",
     "Performs the Up and Down patterns in sequence, repeating the lowest/highest notes"},
    {"down_and_up", "Down and Up", "DN&UP",
     "Performs the Down and Up patterns in sequence, repeating the lowest/highest notes"},
    {"converge", "Converge", "CONVRG", "Starts from the extreme notes and alternates towards the middle"},
    {"diverge", "Diverge", "DIVERGE", "Starts from the middle notes and alternates towards the extreme notes"},
    {"converge_diverge", "Converge/Diverge", "CON/DIV", "Performs the Converge and Diverge patterns in sequence"},
    {"thumb_up", "Thumb Up", "THUMB", "Alternates the lowest note with the Up pattern"},
    {"thumb_up_down", "Thumb Up/Down", "THMB.UD", "Alternates the lowest note with the Up/Down pattern"},
    {"pinky_up", "Pinky Up", "PINKY", "Alternates the Up pattern with the highest note"},
    {"pinky_up_down", "Pinky Up/Down", "PNKY.UD", "Alternates the Up/Down pattern with the highest note"},
    {"order", "Order", "ORDER", "Plays the notes in the order they have been entered"},
    {"random", "Random", "RANDOM", "Plays the notes in random order"},
};

// The first fourteen rows match time_sync_rows in order, and "trigger" is appended as index 14.
// Both types default to 6, which is "1/4" in each list.
constexpr option_row arpeggiator_time_rows[] = {
    {"div4_1", "4/1"},   {"div3_1", "3/1"},    {"div2_1", "2/1"},   {"div1_1", "1/1"},    {"div1_2", "1/2"},
    {"div1_3", "1/2T"},  {"div1_4", "1/4"},    {"div1_6", "1/4T"},  {"div1_8", "1/8"},    {"div1_12", "1/8T"},
    {"div1_16", "1/16"}, {"div1_24", "1/16T"}, {"div1_32", "1/32"}, {"div1_48", "1/32T"}, {"trigger", "Trigger"},
};

// Fourteen options, indices 0..13; the default of 6 is "div1_4".
constexpr option_row time_sync_rows[] = {
    {"div4_1", "4/1"},   {"div3_1", "3/1"},    {"div2_1", "2/1"},   {"div1_1", "1/1"},    {"div1_2", "1/2"},
    {"div1_3", "1/2T"},  {"div1_4", "1/4"},    {"div1_6", "1/4T"},  {"div1_8", "1/8"},    {"div1_12", "1/8T"},
    {"div1_16", "1/16"}, {"div1_24", "1/16T"}, {"div1_32", "1/32"}, {"div1_48", "1/32T"},
};

// Extends the boolean list with "latch" at index 2, so 0 and 1 mean no and yes in both lists.
constexpr option_row arpeggiator_enabled_rows[] = {
    {"no", "No", "N"},
    {"yes", "Yes", "Y"},
    {"latch", "Latch", "LATCH"},
};

// Index 0 is "1x", the default.
constexpr option_row oversampling_rows[] = {{"1x", "1x"}, {"2x", "2x"}, {"4x", "4x"}};

// Three options with "none" at index 0, the default.
constexpr option_row compressor_lookahead_rows[] = {{"none", "None"}, {"1ms", "1ms"}, {"10ms", "10ms"}};

// Same layout as the compressor list, but its middle id is "1_5ms" rather than "1ms".
constexpr option_row noise_gate_lookahead_rows[] = {{"none", "None"}, {"1_5ms", "1.5ms"}, {"10ms", "10ms"}};

// Only two options; the default of 0 is "unipolar_to_bipolar".
constexpr option_row polarity_change_rows[] = {
    {"unipolar_to_bipolar", "Unipolar to bipolar", "UNI>BI"},
    {"bipolar_to_unipolar", "Bipolar to unipolar", "BI>UNI"},
};

// The type is built with default 0 ("global") and style 21.
constexpr option_row polyphony_mode_rows[] = {
    {"global", "Global", nullptr, "Follow the global polyphony mode in the settings"},
    {"poly", "Polyphonic", "Poly", "Allow multiple notes to be played simultaneously"},
    {"mono", "Monophonic", "Mono", "Only allow one note to be played at a time"},
};
} // namespace

// ---------------------------------------------------------------------------
// The types, in the order of METAPATCH_FOR_EACH_TYPE (the kind lists are
// defined with their sections).
// ---------------------------------------------------------------------------

//             name                              default bipolar numeric style
SEVEN_BIT_TYPE(default,                          0,      0,      1,      0)
SEVEN_BIT_TYPE(macro,                            0,      0,      0,      20)
RANGE_TYPE(param, 0, 64, 0, 3)
LIST_TYPE_WITH(module_list, 0, 2, module_list_rows, module_list_categories, nullptr)
LIST_TYPE(pitch_source, 1, 12, pitch_source_rows, pitch_source_categories)
LIST_TYPE(gate_source, 1, 13, gate_source_rows, gate_source_categories)
LIST_TYPE(trigger_source, 1, 10, trigger_source_rows, trigger_source_categories)
LIST_TYPE(value_source, 0, 11, value_source_rows, value_source_categories)
SEVEN_BIT_TYPE(volume,                           0,      0,      1,      0)
SEVEN_BIT_TYPE(25percent,                        0,      0,      1,      0)
SEVEN_BIT_TYPE(bidirectional,                    64,     1,      1,      0)
SEVEN_BIT_TYPE(pan,                              64,     1,      1,      0)
SEVEN_BIT_TYPE(pitch_semitone,                   64,     1,      1,      0)
SEVEN_BIT_TYPE(pitch_fine,                       64,     1,      1,      0)
SEVEN_BIT_TYPE(pitch_octave,                     64,     1,      1,      0)
SEVEN_BIT_TYPE(filter_cutoff,                    0,      0,      1,      0)
SEVEN_BIT_TYPE(counter_steps,                    0,      0,      1,      0)
LIST_TYPE(boolean, 0, 2, boolean_rows, no_categories)
SEVEN_BIT_TYPE(envelope_time,                    0,      0,      1,      0)
SEVEN_BIT_TYPE(slow_envelope_time,               0,      0,      1,      0)
SEVEN_BIT_TYPE(delay_time,                       0,      0,      1,      0)
SEVEN_BIT_TYPE(chorus_time,                      0,      0,      1,      0)
SEVEN_BIT_TYPE(chorus_rate,                      0,      0,      1,      0)
SEVEN_BIT_TYPE(pitch_shifter_time,               0,      0,      1,      0)
LIST_TYPE(glide_type, 0, 0, glide_type_rows, no_categories)
LIST_TYPE(smooth_shape, 1, 0, smooth_shape_rows, no_categories)
SEVEN_BIT_TYPE(glide_time,                       0,      0,      1,      0)
SEVEN_BIT_TYPE(gain,                             0,      0,      1,      0)
SEVEN_BIT_TYPE(keyfollow,                        64,     1,      1,      0)
LIST_TYPE(curve_type, 0, 0, curve_type_rows, no_categories)
LIST_TYPE(lfo_shape, 0, 0, lfo_shape_rows, no_categories)
SEVEN_BIT_TYPE(lfo_rate,                         0,      0,      1,      0)
SEVEN_BIT_TYPE(slow_lfo_period,                  0,      0,      1,      0)
SEVEN_BIT_TYPE(mapping_amount,                   64,     1,      1,      0)
LIST_TYPE(bus, 0, 3, bus_rows, no_categories)
LIST_TYPE(bus_with_both, 0, 5, bus_with_both_rows, no_categories)
LIST_TYPE(filter_svf_mode, 0, 0, filter_svf_mode_rows, no_categories)
LIST_TYPE(filter_ladder_mode, 0, 0, filter_ladder_mode_rows, no_categories)
LIST_TYPE(color, 0, 4, color_rows, no_categories)
RANGE_TYPE(modal_resonator_voice_count, 1, 3, 1, 0)
RANGE_TYPE(string_resonator_voice_count, 1, 3, 1, 0)
LIST_TYPE(modal_resonator_quality, 0, 0, modal_resonator_quality_rows, no_categories)
LIST_TYPE(quorin_sub_waveform, 0, 0, quorin_sub_waveform_rows, no_categories)
LIST_TYPE(quorin_sync_waveform, 0, 0, quorin_sync_waveform_rows, no_categories)
LIST_TYPE(quorin_x3_waveform, 0, 0, quorin_x3_waveform_rows, no_categories)
LIST_TYPE(quorin_zpdf_mode, 0, 0, quorin_zpdf_mode_rows, no_categories)
LIST_TYPE(quorin_fm_topology, 0, 0, quorin_fm_topology_rows, no_categories)
SEVEN_BIT_TYPE(envelope_shape,                   64,     1,      1,      0)
SEVEN_BIT_TYPE(lfo_fade,                         64,     1,      1,      0)
SEVEN_BIT_TYPE(curve_amount,                     64,     1,      1,      0)
LIST_TYPE(calculate_operation, 0, 0, calculate_operation_rows, no_categories)
LIST_TYPE(trigger_operation, 1, 0, trigger_operation_rows, no_categories)
LIST_TYPE(logical_operation, 1, 0, logical_operation_rows, no_categories)
SEVEN_BIT_TYPE(quorin_wtbl_wavetable,            0,      0,      1,      0)
LIST_TYPE(ventaro_preset, 0, 0, ventaro_preset_rows, no_categories)
LIST_TYPE(audio_source, 0, 0, audio_source_rows, no_categories)
LIST_TYPE(overflow_behavior, 0, 0, overflow_behavior_rows, no_categories)
LIST_TYPE(noise_source, 0, 0, noise_source_rows, no_categories)
LIST_TYPE(velenv_follow, 0, 0, velenv_follow_rows, no_categories)
LIST_TYPE(trigger_output, 0, 0, trigger_output_rows, no_categories)
LIST_TYPE(gate_output, 0, 0, gate_output_rows, no_categories)
LIST_TYPE(tuning, 0, 0, tuning_rows, no_categories)
LIST_TYPE(arpeggiator_mode, 0, 0, arpeggiator_mode_rows, no_categories)
SEVEN_BIT_TYPE(arpeggiator_offset,               64,     1,      0,      0)
RANGE_TYPE(arpeggiator_repeats, 1, 8, 1, 0)
SEVEN_BIT_TYPE(arpeggiator_swing,                64,     1,      1,      0)
SEVEN_BIT_TYPE(arpeggiator_gate,                 32,     0,      1,      0)
LIST_TYPE(arpeggiator_time, 6, 0, arpeggiator_time_rows, no_categories)
LIST_TYPE(time_sync, 6, 0, time_sync_rows, no_categories)
LIST_TYPE(arpeggiator_enabled, 0, 0, arpeggiator_enabled_rows, no_categories)
SEVEN_BIT_TYPE(va_waveform,                      0,      0,      1,      0)
SEVEN_BIT_TYPE(fm_operator_scale,                0,      0,      1,      0)
LIST_TYPE(oversampling, 0, 0, oversampling_rows, no_categories)
SEVEN_BIT_TYPE(booster_amount,                   64,     1,      1,      19)
SEVEN_BIT_TYPE(compressor_threshold,             0,      0,      1,      0)
SEVEN_BIT_TYPE(compressor_ratio,                 0,      0,      1,      0)
SEVEN_BIT_TYPE(compressor_knee_width,            0,      0,      1,      0)
SEVEN_BIT_TYPE(compressor_makeup_gain,           0,      0,      1,      0)
LIST_TYPE(compressor_lookahead, 0, 0, compressor_lookahead_rows, no_categories)
SEVEN_BIT_TYPE(compressor_attack_time,           0,      0,      1,      0)
SEVEN_BIT_TYPE(compressor_release_time,          0,      0,      1,      0)
SEVEN_BIT_TYPE(noise_gate_hysteresis,            0,      0,      1,      0)
SEVEN_BIT_TYPE(noise_gate_attack_time,           0,      0,      1,      0)
SEVEN_BIT_TYPE(noise_gate_hold_time,             0,      0,      1,      0)
SEVEN_BIT_TYPE(noise_gate_release_time,          0,      0,      1,      0)
LIST_TYPE(noise_gate_lookahead, 0, 0, noise_gate_lookahead_rows, no_categories)
SEVEN_BIT_TYPE(tonewheel_organ_drawbar,          0,      0,      1,      0)
RANGE_TYPE(sequencer_steps, 1, 16, 1, 0)
SEVEN_BIT_TYPE(fx_dry_wet,                       0,      0,      1,      19)
SEVEN_BIT_TYPE(logistic_map_r,                   0,      0,      1,      0)
LIST_TYPE(polarity_change, 0, 0, polarity_change_rows, no_categories)
SEVEN_BIT_TYPE(tent_map_mu,                      0,      0,      1,      0)
SEVEN_BIT_TYPE(chaotic_map_equation,             0,      0,      1,      0)
SEVEN_BIT_TYPE(cellular_automaton_rule,          0,      0,      1,      0)
SEVEN_BIT_TYPE(cellular_automaton_initial_state, 0,      0,      1,      0)
SEVEN_BIT_TYPE(cellular_automaton_cell,          0,      0,      1,      0)
SEVEN_BIT_TYPE(euclidean_sequencer_steps,        0,      0,      1,      0)
SEVEN_BIT_TYPE(euclidean_sequencer_proportion,   0,      0,      1,      0)
SEVEN_BIT_TYPE(hexadecimal_sequencer_digit,      0,      0,      1,      0)
SEVEN_BIT_TYPE(bouncing_ball_initial_height,     0,      0,      1,      0)
SEVEN_BIT_TYPE(bitcrusher_depth,                 0,      0,      1,      0)
SEVEN_BIT_TYPE(bitcrusher_reduction,             0,      0,      1,      0)
SEVEN_BIT_TYPE(bus_balance,                      64,     1,      1,      0)
SEVEN_BIT_TYPE(quorin_x3_detune,                 64,     1,      1,      0)
LIST_TYPE(polyphony_mode, 0, 21, polyphony_mode_rows, no_categories)

#define METAPATCH_TYPE_ADDRESS(id) &metapatch_type_##id,
const metapatch_type_t* const metapatch_all_types[METAPATCH_TYPE_COUNT] = {
    METAPATCH_FOR_EACH_TYPE(METAPATCH_TYPE_ADDRESS)};
#undef METAPATCH_TYPE_ADDRESS

// Each type in METAPATCH_FOR_EACH_TYPE contributes "+1", so "0" followed by the expansion adds up
// to the number of types.
#define METAPATCH_COUNT_TYPE(id) +1
// An initialiser list shorter than METAPATCH_TYPE_COUNT would compile and leave null pointers at
// the end of metapatch_all_types, so this check catches a mismatch in that direction too.
static_assert(0 METAPATCH_FOR_EACH_TYPE(METAPATCH_COUNT_TYPE) == METAPATCH_TYPE_COUNT);
#undef METAPATCH_COUNT_TYPE
