// orvane_bankgen: turns the readable factory-bank source into the compressed
// bank blob ("b", version 1, 200 chunks) and writes it as a C++ source file
// that the engine compiles in.
//
//   orvane_bankgen -o <output.cpp> [--blob <output.bin>] [--index <output.txt>] <source>...
//
// The sources are read in the order given, as one text. Format (one statement
// a line; '#' starts a comment; words are separated by blanks):
//
//   patch "Name"                 begins a patch (at most 16 characters of the
//                                patch character set); it starts from the
//                                defaults of every slot, with every typed slot empty
//   color <colour>               the patch colour (grey red orange yellow green
//                                teal blue violet pink, or 0..8)
//   <slot> <kind>                puts a kind in a typed slot: osc1..osc3, fx1..fx5,
//                                mod1..mod16; the kind's parameters take their defaults
//   <slot>.<param> <value>       sets one parameter; slots are the typed slots above,
//                                map1..map32 and the general slots by kind id (general,
//                                velocity_envelope, mix_main, mix_aux, reverb, arp,
//                                macros, macros2); values are 0..127 within the
//                                parameter's type, or an option id of a list type
//   map <source> <slot>.<param> [amount <n>] [sidechain <source> <n>]
//                                adds a mapping in the first free mapping slot; the
//                                destination is a parameter or an extra destination
//                                (e.g. osc1.expression) that the slot's kind offers
//   end                          ends the patch
//   empty [<count>]              one (or count) canonical "(empty)" patches
//   category <id>                the category of the patches and empty entries that
//                                follow (a word of a-z, 0-9 and '_'); the bank is
//                                laid out in category order
//
// --index writes one line per entry, "<number> <category> <name>" (number 1..200,
// category "none" before the first 'category'), for the tests and the listening tool.
//
// Every value is checked; anything the tool cannot place exactly is an error
// (file:line: message) and no output is written. The bank must hold exactly 200 patches.
#include "engine/catalogue/catalogue.h"
#include "engine/patch/lzss.h"
#include "engine/patch/metapatch.h"
#include "engine/patch/metapatch_codec.h"
#include "engine/patch/metapatch_edit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

struct bank_error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct source_line
{
    std::string file;
    int number;
    std::string text;
};

[[noreturn]] void fail(const source_line& line, const std::string& message)
{
    throw bank_error(line.file + ":" + std::to_string(line.number) + ": " + message);
}

// The characters a patch name may hold (Latin-1; 0xB0 is the degree sign).
const std::string name_characters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_+()[]{}!.;,:=+$*%@#&\"'\xB0/\\?| ";

// Splits a line into words; a word in double quotes may hold blanks (\" and \\ escape).
std::vector<std::string> split_words(const source_line& line)
{
    std::vector<std::string> words;
    const std::string& s = line.text;
    size_t i = 0;
    while (i < s.size())
    {
        if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')
        {
            ++i;
            continue;
        }
        if (s[i] == '#')
            break;
        std::string word;
        if (s[i] == '"')
        {
            ++i;
            bool closed = false;
            while (i < s.size())
            {
                if (s[i] == '\\' && i + 1 < s.size())
                {
                    word += s[i + 1];
                    i += 2;
                    continue;
                }
                if (s[i] == '"')
                {
                    closed = true;
                    ++i;
                    break;
                }
                word += s[i++];
            }
            if (!closed)
                fail(line, "unterminated quoted name");
            words.push_back("\"" + word); // a leading quote marks a quoted word
            continue;
        }
        while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '#')
            word += s[i++];
        words.push_back(word);
    }
    return words;
}

// A patch name from UTF-8 source text to Latin-1 bytes, checked against the character set.
std::string patch_name(const source_line& line, const std::string& utf8)
{
    std::string latin1;
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80)
        {
            latin1 += static_cast<char>(c);
            continue;
        }
        if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size())
        {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            latin1 += static_cast<char>(((c & 0x1F) << 6) | (next & 0x3F));
            ++i;
            continue;
        }
        fail(line, "the name holds a character outside Latin-1");
    }
    if (latin1.empty())
        fail(line, "a patch needs a name");
    if (latin1.size() > METAPATCH_NAME_MAX)
        fail(line, "the name \"" + utf8 + "\" is longer than 16 characters");
    for (char c : latin1)
        if (name_characters.find(c) == std::string::npos)
            fail(line, "the name \"" + utf8 + "\" holds a character outside the patch character set");
    if (latin1 == METAPATCH_EMPTY_NAME)
        fail(line, "\"(empty)\" is the name of the empty patch: use 'empty'");
    return latin1;
}

std::optional<unsigned> parse_number(const std::string& word)
{
    if (word.empty() || word.size() > 3)
        return std::nullopt;
    unsigned value = 0;
    for (char c : word)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

struct slot_ref
{
    uint8_t section;
    uint8_t slot;
};

// osc1..3, fx1..5, mod1..16, map1..32, or a general kind id.
std::optional<slot_ref> parse_slot(const std::string& word)
{
    struct prefix_t
    {
        const char* prefix;
        uint8_t section;
    };
    static const prefix_t prefixes[] = {{"osc", METAPATCH_SECTION_OSC},
                                        {"fx", METAPATCH_SECTION_FX},
                                        {"mod", METAPATCH_SECTION_MOD},
                                        {"map", METAPATCH_SECTION_MAPPINGS}};
    for (const prefix_t& p : prefixes)
    {
        const size_t n = std::strlen(p.prefix);
        if (word.compare(0, n, p.prefix) != 0)
            continue;
        const auto number = parse_number(word.substr(n));
        if (!number || *number < 1 || *number > metapatch_families[p.section].slot_count)
            return std::nullopt;
        return slot_ref{p.section, static_cast<uint8_t>(*number - 1)};
    }
    for (uint8_t slot = 0; slot < METAPATCH_GENERAL_KIND_COUNT; ++slot)
        if (word == metapatch_general_kinds[slot].id)
            return slot_ref{METAPATCH_SECTION_GENERAL, slot};
    return std::nullopt;
}

std::string slot_label(const slot_ref& ref, const metapatch_module_t* kind)
{
    return std::string(metapatch_families[ref.section].id) + " slot " + std::to_string(ref.slot + 1) +
           (kind != nullptr ? std::string(" (") + kind->id + ")" : std::string());
}

// A value for a parameter: a number inside the type, or an option id of a list type.
uint8_t parse_value(const source_line& line, const metapatch_param_t& param, const std::string& word)
{
    const metapatch_type_t* type = param.type;
    if (const auto number = parse_number(word))
    {
        if (*number > 127)
            fail(line, std::string("value ") + word + " of " + param.id + " is above 127");
        if (type != nullptr && type->value_kind == METAPATCH_VALUE_LIST && *number >= type->option_count)
            fail(line, std::string("value ") + word + " of " + param.id + " names no option of " + type->id);
        if (type != nullptr && type->value_kind == METAPATCH_VALUE_RANGE && (*number < type->min || *number > type->max))
            fail(line, std::string("value ") + word + " of " + param.id + " is outside " + std::to_string(type->min) +
                           ".." + std::to_string(type->max));
        return static_cast<uint8_t>(*number);
    }
    if (type != nullptr && type->options != nullptr)
        for (uint64_t k = 0; k < type->option_count; ++k)
            if (word == type->options[k].id)
                return static_cast<uint8_t>(k);
    fail(line, "'" + word + "' is neither a number nor an option of " + (type ? type->id : "the parameter's type"));
}

uint8_t parse_source(const source_line& line, const std::string& word)
{
    const metapatch_type_t& type = metapatch_type_value_source;
    for (uint64_t k = 1; k < type.option_count; ++k)
        if (word == type.options[k].id)
            return static_cast<uint8_t>(k);
    fail(line, "'" + word + "' is not a value source");
}

bool is_category_id(const std::string& word)
{
    if (word.empty() || word.size() > 32)
        return false;
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

class bank_builder
{
public:
    std::vector<metapatch_record_t> records;
    std::vector<std::string> categories; // one per record

    void feed(const source_line& line)
    {
        const std::vector<std::string> words = split_words(line);
        if (words.empty())
            return;
        const std::string& head = words[0];
        if (!open_)
        {
            if (head == "patch")
                begin_patch(line, words);
            else if (head == "empty")
                add_empty(line, words);
            else if (head == "category")
                set_category(line, words);
            else
                fail(line, "expected 'patch', 'empty' or 'category', found '" + head + "'");
            return;
        }
        if (head == "end")
        {
            expect_count(line, words, 1);
            end_patch(line);
        }
        else if (head == "color")
        {
            expect_count(line, words, 2);
            set_param(line, {METAPATCH_SECTION_GENERAL, METAPATCH_GENERAL_PATCH}, "color", words[1]);
        }
        else if (head == "map")
            add_mapping(line, words);
        else if (head == "patch" || head == "empty" || head == "category")
            fail(line, "the patch that begins on line " + std::to_string(open_line_) + " has no 'end'");
        else
            set_statement(line, words);
    }

    void finish(const source_line& last)
    {
        if (open_)
            fail(last, "the patch that begins on line " + std::to_string(open_line_) + " has no 'end'");
        if (records.size() != METAPATCH_BANK_PATCHES)
            fail(last, "the bank holds " + std::to_string(records.size()) + " patches, not " +
                           std::to_string(METAPATCH_BANK_PATCHES));
    }

private:
    std::string category_ = "none";
    bool open_ = false;
    int open_line_ = 0;
    metapatch_record_t current_{};

    static void expect_count(const source_line& line, const std::vector<std::string>& words, size_t count)
    {
        if (words.size() != count)
            fail(line, "'" + words[0] + "' takes " + std::to_string(count - 1) + " word(s)");
    }

    void begin_patch(const source_line& line, const std::vector<std::string>& words)
    {
        expect_count(line, words, 2);
        if (words[1].empty() || words[1][0] != '"')
            fail(line, "the patch name goes in double quotes");
        const std::string name = patch_name(line, words[1].substr(1));
        std::memset(&current_, 0, sizeof(current_));
        std::memcpy(current_.name, name.data(), name.size());
        metapatch_set_defaults(&current_.image);
        open_ = true;
        open_line_ = line.number;
    }

    void set_category(const source_line& line, const std::vector<std::string>& words)
    {
        expect_count(line, words, 2);
        if (!is_category_id(words[1]))
            fail(line, "a category is a word of a-z, 0-9 and '_'");
        category_ = words[1];
    }

    void add_empty(const source_line& line, const std::vector<std::string>& words)
    {
        unsigned count = 1;
        if (words.size() == 2)
        {
            const auto number = parse_number(words[1]);
            if (!number || *number == 0 || *number > METAPATCH_BANK_PATCHES)
                fail(line, "'empty' takes a count of 1 to 200");
            count = *number;
        }
        else if (words.size() != 1)
            fail(line, "'empty' takes at most a count");
        for (unsigned i = 0; i < count; ++i)
        {
            metapatch_record_t record;
            metapatch_init_empty(&record);
            records.push_back(record);
            categories.push_back(category_);
        }
    }

    void end_patch(const source_line& line)
    {
        if (metapatch_is_empty(&current_))
            fail(line, "this patch reads as the empty patch");
        check_round_trip(line, current_);
        records.push_back(current_);
        categories.push_back(category_);
        open_ = false;
    }

    // The record must come back from its compressed form exactly as written.
    static void check_round_trip(const source_line& line, const metapatch_record_t& record)
    {
        metapatch_compressed_t compressed;
        if (!metapatch_compress(&compressed, &record))
            fail(line, "the patch does not compress into 1024 bytes");
        uint8_t plain[METAPATCH_PORTABLE_SIZE + 1];
        const ptrdiff_t size = lzss_decompress(compressed.data, compressed.length, plain, sizeof(plain));
        if (size != static_cast<ptrdiff_t>(METAPATCH_PORTABLE_SIZE))
            fail(line, "the compressed patch does not decode to a portable record");
        metapatch_record_t back{};
        const uint8_t* entry = plain + METAPATCH_PORTABLE_NAME_OFFSET;
        metapatch_import(&entry, &back);
        if (std::memcmp(&back.image, &record.image, sizeof(record.image)) != 0 ||
            std::memcmp(back.name, record.name, sizeof(record.name)) != 0)
            fail(line, "the patch does not read back as written");
    }

    void set_statement(const source_line& line, const std::vector<std::string>& words)
    {
        expect_count(line, words, 2);
        const std::string& target = words[0];
        const size_t dot = target.find('.');
        if (dot == std::string::npos)
        {
            const auto ref = parse_slot(target);
            if (!ref || !metapatch_families[ref->section].has_type_byte)
                fail(line, "'" + target + "' is not an oscillator, effect or modulator slot");
            set_kind(line, *ref, words[1]);
            return;
        }
        const auto ref = parse_slot(target.substr(0, dot));
        if (!ref)
            fail(line, "'" + target.substr(0, dot) + "' is not a slot");
        set_param(line, *ref, target.substr(dot + 1), words[1]);
    }

    void set_kind(const source_line& line, const slot_ref& ref, const std::string& kind_id)
    {
        const metapatch_family_t& family = metapatch_families[ref.section];
        for (uint8_t k = 0; k < family.kind_count; ++k)
            if (kind_id == family.kinds[k].id)
            {
                if (current_.image.bytes[metapatch_section_offsets[ref.section] + ref.slot * family.bytes_per_slot] != 0)
                    fail(line, slot_label(ref, nullptr) + " already holds a kind");
                write(line, ref, 0, k);
                return;
            }
        fail(line, "'" + kind_id + "' is not a kind of the " + family.label + " section");
    }

    const metapatch_param_t* find_param(const slot_ref& ref, const std::string& id, const metapatch_module_t** kind_out)
    {
        const metapatch_module_t* kind = metapatch_find_slot_kind(&current_.image, ref.section, ref.slot);
        *kind_out = kind;
        if (kind == nullptr)
            return nullptr;
        for (uint64_t k = 0; k < kind->param_count; ++k)
            if (id == kind->params[k].id)
                return &kind->params[k];
        return nullptr;
    }

    void set_param(const source_line& line, const slot_ref& ref, const std::string& id, const std::string& value_word)
    {
        const metapatch_module_t* kind = nullptr;
        const metapatch_param_t* param = find_param(ref, id, &kind);
        if (param == nullptr)
            fail(line, "'" + id + "' is not a parameter of " + slot_label(ref, kind));
        if (metapatch_families[ref.section].has_type_byte && param->byte_position == 0)
            fail(line, "set the kind with '<slot> <kind>'");
        write(line, ref, param->byte_position, parse_value(line, *param, value_word));
    }

    void write(const source_line& line, const slot_ref& ref, uint8_t k, uint8_t value)
    {
        metapatch_change_map_t map;
        metapatch_change_map_clear(&map);
        const metapatch_edit_t edit{METAPATCH_EDIT_SET, metapatch_edit_set_argument(ref.section, ref.slot, k, value)};
        metapatch_apply_edit(&current_.image, &edit, &map);
        const uint8_t stored =
            current_.image.bytes[metapatch_section_offsets[ref.section] + ref.slot * metapatch_families[ref.section].bytes_per_slot + k];
        if (stored != value)
            fail(line, "the value was not stored as written (" + std::to_string(stored) + " instead of " +
                           std::to_string(value) + ")");
    }

    void add_mapping(const source_line& line, const std::vector<std::string>& words)
    {
        if (words.size() < 3)
            fail(line, "'map' takes a source and a destination");
        const uint8_t source = parse_source(line, words[1]);
        const std::string& target = words[2];
        const size_t dot = target.find('.');
        const auto ref = dot == std::string::npos ? std::nullopt : parse_slot(target.substr(0, dot));
        if (!ref)
            fail(line, "'" + target + "' is not <slot>.<parameter>");
        const std::string id = target.substr(dot + 1);
        const metapatch_module_t* kind = nullptr;
        const metapatch_param_t* param = find_param(*ref, id, &kind);
        int destination = -1;
        if (param != nullptr)
            destination = param->byte_position;
        else if (kind != nullptr && kind->extras != nullptr)
            for (uint64_t e = 0; e < kind->extra_count; ++e)
                if (id == kind->extras[e].id)
                    destination = static_cast<int>(METAPATCH_DESTINATION_EXTRA + e);
        if (destination < 0)
            fail(line, "'" + id + "' is neither a parameter nor an extra destination of " + slot_label(*ref, kind));

        unsigned amount = 127;
        uint8_t sidechain = 0;
        unsigned sidechain_amount = 64;
        for (size_t i = 3; i < words.size();)
        {
            if (words[i] == "amount" && i + 1 < words.size())
            {
                const auto n = parse_number(words[i + 1]);
                if (!n || *n > 127)
                    fail(line, "the amount is 0..127");
                amount = *n;
                i += 2;
            }
            else if (words[i] == "sidechain" && i + 2 < words.size())
            {
                sidechain = parse_source(line, words[i + 1]);
                const auto n = parse_number(words[i + 2]);
                if (!n || *n > 127)
                    fail(line, "the sidechain amount is 0..127");
                sidechain_amount = *n;
                i += 3;
            }
            else
                fail(line, "unexpected '" + words[i] + "' (expected 'amount <n>' or 'sidechain <source> <n>')");
        }

        uint8_t free_mapping = METAPATCH_MAPPING_SLOTS;
        for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS && free_mapping == METAPATCH_MAPPING_SLOTS; ++m)
            if (current_.image.bytes[METAPATCH_MAPPING_OFFSET + m * METAPATCH_MAPPING_BYTES] == 0)
                free_mapping = m;
        const uint32_t coords = metapatch_pack_param_coords({ref->section, ref->slot, static_cast<uint8_t>(destination)});
        if (!metapatch_add_mapping(&current_.image, source, coords, static_cast<uint8_t>(amount), nullptr, sidechain,
                                   static_cast<uint8_t>(sidechain_amount)))
            fail(line, "all 32 mappings are in use");
        if (current_.image.bytes[METAPATCH_MAPPING_OFFSET + free_mapping * METAPATCH_MAPPING_BYTES] != source)
            fail(line, "'" + id + "' is not a mapping destination of " + slot_label(*ref, kind));
    }
};

std::vector<uint8_t> build_blob(const std::vector<metapatch_record_t>& records)
{
    std::vector<uint8_t> blob = {METAPATCH_BANK_COMPRESSED, METAPATCH_BANK_VERSION};
    for (const metapatch_record_t& record : records)
    {
        metapatch_compressed_t compressed;
        if (!metapatch_compress(&compressed, &record))
            throw bank_error("a patch does not compress into 1024 bytes");
        blob.push_back(static_cast<uint8_t>(compressed.length & 0xFF));
        blob.push_back(static_cast<uint8_t>(compressed.length >> 8));
        blob.insert(blob.end(), compressed.data, compressed.data + compressed.length);
    }
    return blob;
}

std::string blob_source(const std::vector<uint8_t>& blob)
{
    std::ostringstream out;
    out << "// Generated by orvane_bankgen from resources/factory_bank. Do not edit.\n"
           "#include \"engine/patch/factory_bank.h\"\n\n"
           "const uint8_t orvane_factory_bank_blob[] = {\n";
    for (size_t i = 0; i < blob.size(); ++i)
    {
        out << (i % 16 == 0 ? "    " : " ") << static_cast<unsigned>(blob[i]) << ',';
        if (i % 16 == 15 || i + 1 == blob.size())
            out << '\n';
    }
    out << "};\n\nconst size_t orvane_factory_bank_size = sizeof(orvane_factory_bank_blob);\n";
    return out.str();
}

void write_file(const std::string& path, const std::string& content)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw bank_error("cannot write " + temporary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            throw bank_error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw bank_error("cannot replace " + path + ": " + std::strerror(errno));
}

std::string index_text(const bank_builder& builder)
{
    std::string text;
    for (size_t i = 0; i < builder.records.size(); ++i)
    {
        const auto* name = reinterpret_cast<const char*>(builder.records[i].name);
        text += std::to_string(i + 1) + ' ' + builder.categories[i] + ' ' +
                std::string(name, strnlen(name, METAPATCH_NAME_MAX)) + '\n';
    }
    return text;
}

int usage()
{
    std::cerr << "usage: orvane_bankgen -o <output.cpp> [--blob <output.bin>] [--index <output.txt>] <source>...\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::string output;
    std::string blob_output;
    std::string index_output;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--blob" && i + 1 < argc)
            blob_output = argv[++i];
        else if (arg == "--index" && i + 1 < argc)
            index_output = argv[++i];
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            sources.push_back(arg);
    }
    if (output.empty() || sources.empty())
        return usage();

    try
    {
        bank_builder builder;
        source_line last{sources.back(), 0, ""};
        for (const std::string& path : sources)
        {
            std::ifstream in(path, std::ios::binary);
            if (!in)
                throw bank_error(path + ": cannot open");
            std::string text;
            int number = 0;
            while (std::getline(in, text))
            {
                last = {path, ++number, text};
                builder.feed(last);
            }
        }
        builder.finish(last);
        const std::vector<uint8_t> blob = build_blob(builder.records);

        // The blob must read back as the bank that was written.
        std::vector<metapatch_record_t> check(METAPATCH_BANK_PATCHES);
        if (metapatch_bank_decode(check.data(), blob.data(), blob.size()) != METAPATCH_BANK_PATCHES)
            throw bank_error("the generated blob does not decode to 200 patches");
        for (size_t i = 0; i < METAPATCH_BANK_PATCHES; ++i)
            if (std::memcmp(&check[i].image, &builder.records[i].image, METAPATCH_IMAGE_SIZE) != 0)
                throw bank_error("patch " + std::to_string(i + 1) + " does not read back from the blob");

        write_file(output, blob_source(blob));
        if (!blob_output.empty())
            write_file(blob_output, std::string(blob.begin(), blob.end()));
        if (!index_output.empty())
            write_file(index_output, index_text(builder));
    }
    catch (const std::exception& e)
    {
        std::cerr << "orvane_bankgen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
