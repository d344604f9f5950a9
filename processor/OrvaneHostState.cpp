// The host state: the persistent state as one XML document, root "State",
// inside the "VC2!" binary wrapper.
//
// Binary form: "VC2!", the 32-bit little-endian length of the XML text (the
// total size - 9), the UTF-8 text with its declaration and "\r\n" line ends,
// and one 0 byte.
//
// Restoring reads data from a host or a file, so nothing in it is trusted.
// Inputs the parser could not digest safely, or in time linear in their size,
// are refused before parsing (see acceptableXmlText). The text is parsed, with
// no guard held, into a description of what the document sets (OrvaneRestore);
// then, under the guard and in one go, exactly those parts are written over
// the live state. So the engine and the editor never see a half-restored
// state, a write to a part the document does not set is kept, and the writes
// that arrive while the text is parsed (MIDI program changes and tuning dumps,
// host parameters) wait and land after the restore.
#include "processor/OrvaneProcessor.h"

#include "engine/patch/metapatch_codec.h"
#include "state/OrvanePatchNames.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr char STATE_MAGIC[4] = {'V', 'C', '2', '!'};
constexpr size_t HEADER_SIZE = 8;
constexpr size_t TUNING_DATA_SIZE = 384;

// A saved state is about 300 kB of text: some 210 elements nested three deep
// ("State", "Bank", "Patch"), at most 18 attributes on one element and some 650
// in all, and character references only inside names. Texts far beyond that
// are no state of ours; refusing them keeps the parser's time, memory and
// recursion bounded (it recurses once per level, pools every distinct
// attribute name in a sorted table and grows an attribute value by one copy
// per character reference).
constexpr size_t MAX_STATE_TEXT = size_t(16) << 20;
constexpr size_t MAX_STATE_ELEMENTS = 2048;
constexpr size_t MAX_STATE_DEPTH = 8;
constexpr size_t MAX_ELEMENT_ATTRIBUTES = 32;
constexpr size_t MAX_STATE_ATTRIBUTES = 4096;
constexpr size_t MAX_ATTRIBUTE_REFERENCES = 64;

// --- numbers ------------------------------------------------------------------------------------

// A decimal integer as the host state writes it: leading white space, an
// optional sign, digits; anything else ends the number and no digits read as
// 0. The result keeps the low 32 bits of the value (computed without overflow).
int32_t readDecimal(const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    uint32_t value = 0;
    for (juce::juce_wchar c = *p; c >= '0' && c <= '9'; c = *++p)
        value = value * 10u + uint32_t(c - '0');
    return int32_t(negative ? 0u - value : value);
}

int32_t attributeOr(const juce::XmlElement& element, const char* name, int32_t fallback)
{
    return element.hasAttribute(name) ? readDecimal(element.getStringAttribute(name)) : fallback;
}

int32_t limited(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }
uint8_t lowByte(int32_t v) { return uint8_t(uint32_t(v) & 0xFF); }

juce::XmlElement* firstChildIgnoringCase(const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase(tag))
            return child;
    return nullptr;
}

// --- the MIDI mapping ---------------------------------------------------------------------------

struct MappingByte
{
    const char* name;
    size_t offset;
};

// The controller fields, limited to 0..129 on restore.
constexpr MappingByte mappingControllers[] = {
    {"volumeCC", offsetof(OrvaneMidiMapping, volumeCC)}, {"exprCC0", offsetof(OrvaneMidiMapping, exprCC0)},
    {"exprCC1", offsetof(OrvaneMidiMapping, exprCC1)},   {"exprCC2", offsetof(OrvaneMidiMapping, exprCC2)},
    {"ctrl0CC0", offsetof(OrvaneMidiMapping, ctrl0CC0)}, {"ctrl0CC1", offsetof(OrvaneMidiMapping, ctrl0CC1)},
    {"ctrl1CC0", offsetof(OrvaneMidiMapping, ctrl1CC0)}, {"ctrl1CC1", offsetof(OrvaneMidiMapping, ctrl1CC1)},
    {"ctrl2CC0", offsetof(OrvaneMidiMapping, ctrl2CC0)}, {"ctrl2CC1", offsetof(OrvaneMidiMapping, ctrl2CC1)},
    {"ctrl3CC0", offsetof(OrvaneMidiMapping, ctrl3CC0)}, {"ctrl3CC1", offsetof(OrvaneMidiMapping, ctrl3CC1)},
};

std::unique_ptr<juce::XmlElement> midiMappingToXml(const OrvaneMidiMapping& m)
{
    auto e = std::make_unique<juce::XmlElement>("MIDIMapping");
    e->setAttribute("channel", int(m.channel));
    e->setAttribute("volumeCC", int(m.volumeCC));
    e->setAttribute("bendRange", int(m.bendRange));
    e->setAttribute("mpeBendRange", int(m.mpeBendRange));
    e->setAttribute("holdPedalCC", int(m.holdPedalCC));
    e->setAttribute("mpePressure", int(m.mpePressure));
    e->setAttribute("mpeSlide", int(m.mpeSlide));
    const uint8_t expr[3] = {m.exprCC0, m.exprCC1, m.exprCC2};
    for (int k = 0; k < 3; ++k)
        e->setAttribute(juce::String::formatted("exprCC%d", k), int(expr[k]));
    const uint8_t ctrl[4][2] = {{m.ctrl0CC0, m.ctrl0CC1}, {m.ctrl1CC0, m.ctrl1CC1},
                                {m.ctrl2CC0, m.ctrl2CC1}, {m.ctrl3CC0, m.ctrl3CC1}};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 2; ++k)
            e->setAttribute(juce::String::formatted("ctrl%dCC%d", c, k), int(ctrl[c][k]));
    return e;
}

void midiMappingFromXml(const juce::XmlElement& e, OrvaneMidiMapping& m)
{
    const OrvaneMidiMapping& d = orvane_midi_mapping_defaults;
    const int32_t channel = attributeOr(e, "channel", d.channel);
    m.channel = channel < 1 ? 0 : channel > 15 ? 16 : uint8_t(channel);
    for (const MappingByte& field : mappingControllers)
    {
        const uint8_t fallback = reinterpret_cast<const uint8_t*>(&d)[field.offset];
        reinterpret_cast<uint8_t*>(&m)[field.offset] = uint8_t(limited(attributeOr(e, field.name, fallback), 0, 129));
    }
    m.holdPedalCC = uint8_t(limited(attributeOr(e, "holdPedalCC", d.holdPedalCC), 1, 129));
    m.bendRange = uint8_t(limited(attributeOr(e, "bendRange", d.bendRange), 1, 127));
    m.mpeBendRange = uint8_t(limited(attributeOr(e, "mpeBendRange", d.mpeBendRange), 1, 127));
    m.mpePressure = limited(attributeOr(e, "mpePressure", d.mpePressure), 0, 5);
    m.mpeSlide = limited(attributeOr(e, "mpeSlide", d.mpeSlide), 0, 5);
}

// --- tunings ------------------------------------------------------------------------------------

bool isIdentity(const OrvaneUserTuning& t)
{
    for (int k = 0; k < 128; ++k)
        if (t.semitones[k] != k || t.fractions[k] != 0)
            return false;
    return true;
}

std::unique_ptr<juce::XmlElement> tuningToXml(const OrvaneUserTuning& t, int index)
{
    uint8_t data[TUNING_DATA_SIZE];
    for (int k = 0; k < 128; ++k)
    {
        data[3 * k] = t.semitones[k] & 0x7F;
        data[3 * k + 1] = uint8_t((t.fractions[k] >> 7) & 0x7F);
        data[3 * k + 2] = uint8_t(t.fractions[k] & 0x7F);
    }
    auto e = std::make_unique<juce::XmlElement>("Tuning");
    e->setAttribute("name", orvaneNameFromBytes(t.name, sizeof t.name));
    e->addTextElement(juce::Base64::toBase64(data, sizeof data));
    e->setAttribute("index", index);
    return e;
}

// --- the document -------------------------------------------------------------------------------

std::unique_ptr<juce::XmlElement> stateToXml(const OrvaneStateBlock& s)
{
    auto root = std::make_unique<juce::XmlElement>("State");
    root->setAttribute("internalClockTempo", int(s.internalClockTempo));
    root->setAttribute("forceInternalClock", int(s.forceInternalClock));
    root->setAttribute("polyphonic", int(s.polyphonic));
    root->setAttribute("mpe", int(s.mpe));
    root->setAttribute("polyphony", int(s.polyphony));
    root->setAttribute("masterVolume", int(s.masterVolume));
    root->setAttribute("globalTuningIndex", int(s.globalTuningIndex));
    root->setAttribute("bankIndex", int(s.bankIndex));
    root->setAttribute("inAdvancedView", int(s.inAdvancedView));
    root->setAttribute("simpleMatrixIsAlternate", int(s.simpleMatrixIsAlternate));
    root->setAttribute("mtsESPClient", int(s.mtsESPClient));

    root->addChildElement(midiMappingToXml(s.midiMapping).release());
    root->addChildElement(metapatch_to_xml("CurrentPatch", &s.currentPatch).release());

    auto* tunings = root->createNewChildElement("Tunings");
    for (int i = 0; i < ORVANE_USER_TUNINGS; ++i)
        if (!isIdentity(s.userTunings[i]))
            tunings->addChildElement(tuningToXml(s.userTunings[i], i).release());

    auto* bank = root->createNewChildElement("Bank");
    for (int i = 0; i < ORVANE_BANK_SIZE; ++i)
    {
        auto patch = metapatch_to_xml("Patch", &s.bank[i]);
        patch->setAttribute("index", i);
        bank->addChildElement(patch.release());
    }
    return root;
}

// What a document sets: the values in `values`, for the parts marked. The
// globals are always set (an absent attribute sets the default).
struct OrvaneRestore
{
    OrvaneStateBlock values;
    bool mapping = false;
    bool currentPatch = false;
    bool tuningName[ORVANE_USER_TUNINGS] = {};
    bool tuningNote[ORVANE_USER_TUNINGS][128] = {};
    bool bankEntry[ORVANE_BANK_SIZE] = {};

    // Writes the parts the document sets over the live state (guard held).
    void applyTo(OrvaneStateBlock& live) const noexcept
    {
        live.internalClockTempo = values.internalClockTempo;
        live.forceInternalClock = values.forceInternalClock;
        live.polyphonic = values.polyphonic;
        live.mpe = values.mpe;
        live.polyphony = values.polyphony;
        live.masterVolume = values.masterVolume;
        live.globalTuningIndex = values.globalTuningIndex;
        live.bankIndex = values.bankIndex;
        live.inAdvancedView = values.inAdvancedView;
        live.simpleMatrixIsAlternate = values.simpleMatrixIsAlternate;
        live.mtsESPClient = values.mtsESPClient;
        if (mapping)
            live.midiMapping = values.midiMapping;
        if (currentPatch)
            live.currentPatch = values.currentPatch;
        for (int t = 0; t < ORVANE_USER_TUNINGS; ++t)
        {
            if (tuningName[t])
                std::memcpy(live.userTunings[t].name, values.userTunings[t].name, sizeof live.userTunings[t].name);
            for (int k = 0; k < 128; ++k)
                if (tuningNote[t][k])
                {
                    live.userTunings[t].semitones[k] = values.userTunings[t].semitones[k];
                    live.userTunings[t].fractions[k] = values.userTunings[t].fractions[k];
                }
        }
        for (int i = 0; i < ORVANE_BANK_SIZE; ++i)
            if (bankEntry[i])
                live.bank[i] = values.bank[i];
    }
};

void tuningFromXml(const juce::XmlElement& e, int index, OrvaneRestore& r)
{
    OrvaneUserTuning& t = r.values.userTunings[index];
    // The name: only the patch character set, trimmed, at most 15 characters.
    const juce::String name = orvaneFilterPatchName(e.getStringAttribute("name")).trim();
    orvaneStoreName(t.name, sizeof t.name, sizeof t.name - 1, name);
    r.tuningName[index] = true;

    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, e.getAllSubText().trim()) ||
        decoded.getDataSize() != TUNING_DATA_SIZE)
        return;
    const auto* data = static_cast<const uint8_t*>(decoded.getData());
    for (int k = 0; k < 128; ++k)
    {
        const uint8_t semitone = data[3 * k] & 0x7F;
        const uint16_t fraction = uint16_t(((data[3 * k + 1] << 7) & 0x3FFF) | (data[3 * k + 2] & 0x7F));
        if (semitone == 0x7F && fraction == 0x3FFF)
            continue; // "no change"
        t.semitones[k] = semitone;
        t.fractions[k] = fraction;
        r.tuningNote[index][k] = true;
    }
}

void stateFromXml(const juce::XmlElement& root, OrvaneRestore& r)
{
    OrvaneStateBlock& s = r.values;
    s.internalClockTempo = uint16_t(limited(attributeOr(root, "internalClockTempo", 120), 5, 500));
    s.forceInternalClock = lowByte(attributeOr(root, "forceInternalClock", 0));
    s.polyphonic = lowByte(attributeOr(root, "polyphonic", 0));
    s.mpe = lowByte(attributeOr(root, "mpe", 0));
    s.polyphony = uint8_t(limited(attributeOr(root, "polyphony", 16), 1, 16));
    s.masterVolume = uint8_t(limited(attributeOr(root, "masterVolume", 160), 0, 255));
    s.globalTuningIndex = uint64_t(limited(attributeOr(root, "globalTuningIndex", 0), 0, 7));
    s.bankIndex = uint64_t(limited(attributeOr(root, "bankIndex", 0), 0, ORVANE_BANK_SIZE - 1));
    s.inAdvancedView = lowByte(attributeOr(root, "inAdvancedView", 0));
    s.simpleMatrixIsAlternate = lowByte(attributeOr(root, "simpleMatrixIsAlternate", 0));
    s.mtsESPClient = lowByte(attributeOr(root, "mtsESPClient", 0));

    if (const auto* mapping = firstChildIgnoringCase(root, "MIDIMapping"))
    {
        midiMappingFromXml(*mapping, s.midiMapping);
        r.mapping = true;
    }

    if (const auto* current = firstChildIgnoringCase(root, "CurrentPatch"))
        r.currentPatch = metapatch_from_xml(*current, "CurrentPatch", &s.currentPatch);

    if (const auto* tunings = firstChildIgnoringCase(root, "Tunings"))
        for (const auto* tuning : tunings->getChildIterator())
        {
            if (!tuning->getTagName().equalsIgnoreCase("Tuning") || !tuning->hasAttribute("index"))
                continue;
            const int32_t index = readDecimal(tuning->getStringAttribute("index"));
            if (index >= 0 && index < ORVANE_USER_TUNINGS)
                tuningFromXml(*tuning, index, r);
        }

    if (const auto* bank = firstChildIgnoringCase(root, "Bank"))
        for (const auto* patch : bank->getChildIterator())
        {
            if (!patch->hasAttribute("index"))
                continue;
            const int32_t index = readDecimal(patch->getStringAttribute("index"));
            if (index >= 0 && index < ORVANE_BANK_SIZE && metapatch_from_xml(*patch, "Patch", &s.bank[index]))
                r.bankEntry[index] = true;
        }
}

// The length of the character reference at text[0] ('&'): one of the five
// predefined entities, or "&#" decimal digits ";" or "&#x" hex digits ";"
// naming a character from 1 to 0x10FFFF. 0 when it is anything else.
size_t characterReferenceLength(const char* text, size_t size)
{
    for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
    {
        const size_t n = std::strlen(named);
        if (size >= n && std::memcmp(text, named, n) == 0)
            return n;
    }
    if (size < 4 || text[1] != '#')
        return 0;
    const bool hex = text[2] == 'x' || text[2] == 'X';
    uint32_t code = 0;
    size_t digits = 0;
    size_t i = hex ? 3 : 2;
    for (; i < size && digits < 8; ++i, ++digits)
    {
        const char c = text[i];
        int value = -1;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        if (value < 0)
            break;
        code = code * (hex ? 16u : 10u) + uint32_t(value);
    }
    if (digits == 0 || digits >= 8 || i >= size || text[i] != ';' || code == 0 || code > 0x10FFFF)
        return 0;
    return i + 1;
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the text is UTF-8 in its one valid spelling: every character in its
// shortest form, no encoded surrogate, nothing above U+10FFFF. JUCE's decoder
// reads longer spellings too (C0 BC and E0 80 BC both read as "<"), so only on
// such a text do the bytes the checks below see have the structure the parser
// will see: in it a byte below 0x80 is always that character itself.
bool isShortestFormUtf8(const char* text, size_t size)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    for (size_t i = 0; i < size;)
    {
        const uint8_t lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The continuation bytes a lead byte takes, and the range its first one
        // must lie in (which rules out the overlong forms, the surrogates and
        // the characters above U+10FFFF).
        size_t count = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            count = 1;
        else if (lead == 0xE0)
            count = 2, low = 0xA0;
        else if (lead == 0xED)
            count = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            count = 2;
        else if (lead == 0xF0)
            count = 3, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            count = 3;
        else if (lead == 0xF4)
            count = 3, high = 0x8F;
        else
            return false; // a continuation byte, C0, C1 or F5..FF
        if (size - i <= count || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k <= count; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        i += count + 1;
    }
    return true;
}

// Whether JUCE's parser can be given the text safely. The text must have the
// shape a saved state has and nothing else: UTF-8 in its shortest form (ending
// at a NUL), checked first, so the structure below is checked on the
// characters the parser will read; an optional XML declaration at the very
// start; one root element of elements with quoted attributes and text; white
// space around the root; well-formed character references. Refused besides:
// processing instructions, comments, CDATA sections and document type
// declarations (the format writes none, and the parser loops forever on a
// processing instruction before text, expands declared entities without limit
// and mishandles malformed references), and more nesting, elements,
// attributes or references than a state could have (the limits above).
bool acceptableXmlText(const char* text, size_t size)
{
    if (!isShortestFormUtf8(text, size))
        return false;

    size_t i = 0;
    const auto skipSpace = [&] {
        while (i < size && isSpace(text[i]))
            ++i;
    };
    const auto reference = [&]() -> bool {
        const size_t n = characterReferenceLength(text + i, size - i);
        i += n;
        return n != 0;
    };

    skipSpace();
    if (size - i >= 5 && std::memcmp(text + i, "<?xml", 5) == 0)
    {
        const void* end = nullptr;
        for (size_t k = i + 5; k + 1 < size && end == nullptr; ++k)
            if (text[k] == '?' && text[k + 1] == '>')
                end = text + k;
        if (end == nullptr)
            return false;
        i = size_t(static_cast<const char*>(end) - text) + 2;
    }

    size_t depth = 0, elements = 0, attributes = 0;
    bool rootClosed = false;
    while (i < size)
    {
        const char c = text[i];
        if (c != '<')
        {
            // Text: only inside the root.
            if (depth == 0 && !isSpace(c))
                return false;
            if (c == '&' && !reference())
                return false;
            if (c != '&')
                ++i;
            continue;
        }
        if (i + 1 >= size)
            return false;
        if (text[i + 1] == '/')
        {
            // A closing tag; the parser takes everything up to the next '>'.
            const void* close = std::memchr(text + i, '>', size - i);
            if (depth == 0 || close == nullptr)
                return false;
            i = size_t(static_cast<const char*>(close) - text) + 1;
            rootClosed = --depth == 0;
            continue;
        }
        if (rootClosed || !isNameCharacter(text[i + 1]) || ++elements > MAX_STATE_ELEMENTS ||
            ++depth > MAX_STATE_DEPTH)
            return false;
        for (++i; i < size && isNameCharacter(text[i]); ++i)
        {
        }
        for (size_t own = 0;;)
        {
            skipSpace();
            if (i >= size)
                return false;
            if (text[i] == '>')
            {
                ++i;
                break;
            }
            if (text[i] == '/')
            {
                if (i + 1 >= size || text[i + 1] != '>')
                    return false;
                i += 2;
                rootClosed = --depth == 0;
                break;
            }
            if (!isNameCharacter(text[i]) || ++own > MAX_ELEMENT_ATTRIBUTES || ++attributes > MAX_STATE_ATTRIBUTES)
                return false;
            while (i < size && isNameCharacter(text[i]))
                ++i;
            skipSpace();
            if (i >= size || text[i] != '=')
                return false;
            ++i;
            skipSpace();
            if (i >= size || (text[i] != '"' && text[i] != '\''))
                return false;
            const char quote = text[i++];
            for (size_t references = 0; i < size && text[i] != quote;)
            {
                if (text[i] == '<')
                    return false;
                if (text[i] == '&')
                {
                    if (++references > MAX_ATTRIBUTE_REFERENCES || !reference())
                        return false;
                    continue;
                }
                ++i;
            }
            if (i >= size)
                return false;
            ++i; // the closing quote
        }
    }
    return rootClosed;
}

// The "State" element of a binary state, or null when the data is no state.
std::unique_ptr<juce::XmlElement> parseState(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= int(HEADER_SIZE))
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, STATE_MAGIC, sizeof STATE_MAGIC) != 0)
        return nullptr;
    const int32_t length = int32_t(uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                                   uint32_t(bytes[7]) << 24);
    if (length <= 0)
        return nullptr;
    size_t textSize = std::min(size_t(length), size_t(sizeInBytes) - HEADER_SIZE);
    if (textSize > MAX_STATE_TEXT)
        return nullptr;

    const char* source = reinterpret_cast<const char*>(bytes + HEADER_SIZE);
    textSize = strnlen(source, textSize); // a 0 byte ends the text, as it ends the binary form
    if (!acceptableXmlText(source, textSize))
        return nullptr;

    // A private copy ending in zeros: the UTF-8 decoder may look a few bytes
    // past a sequence cut short at the end of the text.
    juce::HeapBlock<char> text(textSize + 4, true);
    std::memcpy(text.get(), source, textSize);

    juce::XmlDocument document(juce::String::fromUTF8(text.get(), int(textSize)));
    auto root = document.getDocumentElement();
    if (root == nullptr || !root->getTagName().equalsIgnoreCase("State"))
        return nullptr;
    return root;
}
} // namespace

void OrvaneProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto copy = std::make_unique<OrvaneStateBlock>();
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        applyWaitingHostValues(); // a value the host set is in the state it saves
        std::memcpy(copy.get(), &state, sizeof state);
    }
    const juce::String text = stateToXml(*copy)->toString(juce::XmlElement::TextFormat());

    {
        juce::MemoryOutputStream out(destData, false); // trims destData to what it wrote when it ends
        out.write(STATE_MAGIC, sizeof STATE_MAGIC);
        out.writeInt(0); // the length, stored below
        out << text;
        out.writeByte(0);
    }

    const uint32_t length = uint32_t(destData.getSize() - 9);
    auto* bytes = static_cast<uint8_t*>(destData.getData());
    for (int k = 0; k < 4; ++k)
        bytes[4 + k] = uint8_t(length >> (8 * k));
}

void OrvaneProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    lastStateRestoreTime.store(juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    // From here until the restore is written, the audio thread's queued writes
    // and the host parameter values wait (they land after it).
    struct RestoreInProgress
    {
        explicit RestoreInProgress(std::atomic<int>& c) : count(c) { count.fetch_add(1, std::memory_order_acq_rel); }
        ~RestoreInProgress() { end(); }
        void end()
        {
            if (!ended)
                count.fetch_sub(1, std::memory_order_acq_rel);
            ended = true;
        }
        std::atomic<int>& count;
        bool ended = false;
    } inProgress(restoresInProgress);

    std::unique_ptr<OrvaneRestore> restored;
    try
    {
        if (auto root = parseState(data, sizeInBytes))
        {
            restored = std::make_unique<OrvaneRestore>();
            stateFromXml(*root, *restored);
        }
    }
    catch (const std::exception&)
    {
        restored.reset(); // out of memory while parsing: nothing changes
    }

    bool mts = false;
    {
        OrvaneStateGuard::Scoped hold(stateGuard);
        if (restored != nullptr)
        {
            restored->applyTo(state);
            // A fresh instance starts its history at its first restored state,
            // as a new one starts at the default state.
            if (setupStepsOnly.exchange(false, std::memory_order_relaxed))
                orvaneUndoClear(undoRing);
        }
        refreshTuningChoice();
        mts = state.mtsESPClient != 0;
        inProgress.end();
        applyWaitingHostValues();
    }

    if (mts)
        registerMtsClient();
    else
        dropMtsClient();

    for (juce::ChangeBroadcaster* b :
         {&patchChanged, &bankChanged, &tuningsChanged, &clockChanged, &voiceModeChanged, &globalsChanged})
        announce(*b);
}
