/*
 * Exposes a fixed list of patch bytes to the host as JUCE audio parameters. The row table maps
 * each host parameter index to section, slot and parameter coordinates, and createForRow builds
 * one OPEAudioParameter per row, which locates its byte in the record's patch image. Values move
 * between that byte and the host's 0..1 range according to the type's value kind: 7-bit, integer
 * range or option list. Reads and writes go through the host-parameter owner when one is set, else
 * straight to the byte. A completed write calls the change callback with the parameter's
 * coordinates.
 */
#include "processor/OPEAudioParameter.h"

#include "engine/catalogue/formatters.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

// Row order is the host's parameter order. General section 0 throughout:
// slot 6 is the Matrix, slot 7 the alternate Matrix, slot 0 the Patch slot.
const uint8_t exposedParameterCoords[ORVANE_HOST_PARAMETER_COUNT][3] = {
    {0, 6, 0},  {0, 6, 1},  {0, 6, 2},  {0, 6, 3},  {0, 6, 4},  {0, 6, 5},  {0, 6, 6},  // Timbre .. Decay
    {0, 0, 2},                                                                       // Pitch (semitones)
    {0, 6, 7},  {0, 6, 8},  {0, 6, 9},  {0, 6, 10}, {0, 6, 11}, {0, 6, 12}, {0, 6, 13}, // Resonate .. FX 1
    {0, 6, 14},                                                                      // FX 2
    {0, 7, 0},  {0, 7, 1},  {0, 7, 2},  {0, 7, 3},  {0, 7, 4},  {0, 7, 5},  {0, 7, 6},  // Timbre Alt .. Decay Alt
    {0, 0, 3},                                                                       // Pitch (fine)
    {0, 7, 7},  {0, 7, 8},  {0, 7, 9},  {0, 7, 10},                                  // Resonate Alt .. Space Alt
    {0, 0, 0},                                                                       // Volume
    {0, 7, 11}, {0, 7, 12}, {0, 7, 13},                                              // Source 2 Alt .. FX 2 Alt
    {0, 0, 6},                                                                       // Tuning
    {0, 0, 7},                                                                       // Polyphony mode
};

metapatch_param_coords_t orvaneExposedParameter(int row) noexcept
{
    const uint8_t* r = exposedParameterCoords[row];
    // The section goes in the low byte and the slot in the next, the packed form that the
    // metapatch_coords helpers unpack.
    const metapatch_module_coords_t module = metapatch_module_coords_t(r[0] | (r[1] << 8));
    return {metapatch_coords_section(module), metapatch_coords_slot(module), r[2]};
}

int orvaneFindExposedParameter(metapatch_param_coords_t coords) noexcept
{
    // Linear scan; returns the first matching row, or -1 when the coordinates are not exposed.
    for (int row = 0; row < ORVANE_HOST_PARAMETER_COUNT; ++row)
    {
        const metapatch_param_coords_t c = orvaneExposedParameter(row);
        if (c.section == coords.section && c.slot == coords.slot && c.param == coords.param)
            return row;
    }
    return -1;
}

namespace
{
// 1/127, so byte 127 maps to 1.0 and byte 64 to about 0.504.
constexpr float ONE_OVER_127 = 0.007874016f;
constexpr int MAX_TEXT = 128;

float clampUnit(float v) noexcept
{
    // NaN reads as 0.
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

int optionCount(const metapatch_type_t& type) noexcept { return int(type.option_count); }

// The display formatter of a 7-bit type: the type's own, else the one the
// formatter list pairs with it, else the `default` type's.
metapatch_formatter_t formatterOf(const metapatch_type_t& type) noexcept
{
    if (type.formatter != nullptr)
        return type.formatter;
    struct Pair
    {
        const metapatch_type_t* type;
        metapatch_formatter_t format;
    };
#define ORVANE_FORMATTER_PAIR(id) Pair{&metapatch_type_##id, metapatch_format_##id},
    // Built once, the first time a type without its own formatter reaches this line.
    static const Pair pairs[] = {METAPATCH_FOR_EACH_FORMATTED_TYPE(ORVANE_FORMATTER_PAIR)};
#undef ORVANE_FORMATTER_PAIR
    for (const Pair& pair : pairs)
        if (pair.type == &type)
            return pair.format;
    return metapatch_type_default.formatter != nullptr ? metapatch_type_default.formatter : metapatch_format_default;
}

juce::String optionName(const metapatch_type_t& type, int index)
{
    const metapatch_option_t* option = metapatch_find_option(&type, uint8_t(index));
    return option != nullptr && option->name != nullptr ? juce::String::fromUTF8(option->name) : juce::String();
}
} // namespace

OPEAudioParameter::OPEAudioParameter(const metapatch_param_t& param, metapatch_param_coords_t coords,
                                     metapatch_record_t& record, const ChangeCallback* changeCallback,
                                     OrvaneHostParameterOwner* parameterOwner, int tableRow)
    : descriptor(&param), patch(&record.image), callback(changeCallback), owner(parameterOwner), row(tableRow),
      coordinates(coords)
{
    // A parameter without a type cannot convert values, so construction throws rather than leaving
    // valueType null.
    if (param.type == nullptr)
        throw std::runtime_error("Invalid param type");
    valueType = param.type;

    shortName = juce::String::fromUTF8(param.name != nullptr ? param.name : "");
    name = shortName;
    // Only the alternate Matrix slot adds " Alt", so the Matrix and its alternate get distinct
    // full names while sharing shortName.
    if (coords.section == METAPATCH_SECTION_GENERAL && coords.slot == METAPATCH_GENERAL_MACROS2)
        name += " Alt";
    // For example, section 0, slot 6, parameter 3 gives "Param0_6_3".
    identifier = juce::String::formatted("Param%d_%d_%d", int(coords.section), int(coords.slot), int(coords.param));
    nameLength = name.length();
    shortNameLength = shortName.length();

    // The byte sits at the section's offset, plus the whole slots before it, plus the parameter
    // index.
    const size_t offset = size_t(metapatch_section_offsets[coords.section]) +
                          size_t(coords.slot) * metapatch_families[coords.section].bytes_per_slot + coords.param;
    valueByte = &record.image.bytes[offset];

    switch (valueType->value_kind)
    {
    case METAPATCH_VALUE_7BIT:
        numSteps = 128;
        discrete = false;
        boolean = false;
        break;
    case METAPATCH_VALUE_RANGE:
        // Every integer from min to max is a step; for example, min 2 and max 10 give 9 steps.
        numSteps = int(valueType->max) - int(valueType->min) + 1;
        discrete = true;
        boolean = false;
        break;
    case METAPATCH_VALUE_LIST:
        numSteps = optionCount(*valueType);
        discrete = true;
        boolean = valueType->style == 2;
        break;
    default:
        numSteps = juce::AudioProcessor::getDefaultNumParameterSteps();
        discrete = false;
        boolean = false;
        break;
    }
}

OPEAudioParameter* OPEAudioParameter::createForRow(int row, metapatch_record_t& record,
                                                   const ChangeCallback* changeCallback,
                                                   OrvaneHostParameterOwner* owner)
{
    const metapatch_param_coords_t coords = orvaneExposedParameter(row);
    const metapatch_family_t* family = metapatch_find_family(coords.section);
    // Sections whose slots carry a type byte are refused, because the kind below is looked up by
    // section and slot with no type byte given.
    if (family == nullptr || family->has_type_byte != 0 || coords.slot >= family->slot_count)
        return nullptr;
    const metapatch_module_t* kind = metapatch_find_kind_of_bytes(coords.section, nullptr, coords.slot);
    const metapatch_param_t* param = metapatch_find_param(kind, coords.param);
    if (param == nullptr || param->name == nullptr)
        return nullptr;
    return new OPEAudioParameter(*param, coords, record, changeCallback, owner, row);
}

uint8_t OPEAudioParameter::readByte() const noexcept
{
    // When an owner is set it supplies the byte, and valueByte is not read.
    if (owner != nullptr)
        return owner->readHostParameterByte(row);
    return *valueByte;
}

float OPEAudioParameter::normalise(uint8_t v) const noexcept
{
    switch (valueType->value_kind)
    {
    case METAPATCH_VALUE_7BIT:
        return float(v) * ONE_OVER_127;
    case METAPATCH_VALUE_RANGE:
    {
        const float span = float(valueType->max) - float(valueType->min);
        // For example, min 2, max 10 and byte 6 give 0.5; a zero span gives 0.
        return span != 0.0f ? (float(v) - float(valueType->min)) / span : 0.0f;
    }
    case METAPATCH_VALUE_LIST:
    {
        const int n = optionCount(*valueType);
        // For example, with three options byte 2 gives 1.0; one option or none gives 0.
        return n > 1 ? float(v) / float(n - 1) : 0.0f;
    }
    default:
        return 0.0f;
    }
}

uint8_t OPEAudioParameter::byteForValue(float value) const noexcept
{
    value = clampUnit(value);
    switch (valueType->value_kind)
    {
    case METAPATCH_VALUE_7BIT:
        // Truncates: 0.5 gives int(63.5) = 63.
        return uint8_t(int(value * 127.0f));
    case METAPATCH_VALUE_RANGE:
    {
        const int lo = valueType->min, hi = valueType->max;
        // For example, min 2, max 10 and value 0.5 give 6; the upper bound uses max(lo, hi) so an
        // inverted range still yields lo instead of breaking std::clamp's precondition.
        const int b = int(value * float(hi - lo) + float(lo));
        return uint8_t(std::clamp(b, lo, std::max(lo, hi)));
    }
    case METAPATCH_VALUE_LIST:
    {
        const int n = optionCount(*valueType);
        if (n < 1)
            return 0;
        // Truncation means only 1.0 reaches the last option: with three options, 0.99 gives
        // int(1.98) = 1.
        return uint8_t(std::clamp(int(value * float(n - 1)), 0, n - 1));
    }
    default:
        return 0;
    }
}

float OPEAudioParameter::getValue() const { return normalise(readByte()); }

void OPEAudioParameter::setValue(float newValue)
{
    const uint8_t b = byteForValue(newValue);
    if (owner != nullptr)
    {
        // A value left waiting is announced by the owner when it lands.
        if (owner->writeHostParameterByte(row, b) != OrvaneHostParameterOwner::Write::written)
            return;
    }
    else
    {
        // Without an owner an unchanged byte returns early, so the callback fires only on a real
        // change.
        if (b == *valueByte)
            return;
        *valueByte = b;
    }
    // Runs only after a completed write, and only when both the callback pointer and the function
    // it holds are set.
    if (callback != nullptr && *callback)
        (*callback)(coordinates);
}

float OPEAudioParameter::getDefaultValue() const
{
    // The value type's default, not the descriptor's own (Volume reports 0).
    return normalise(uint8_t(valueType->default_value));
}

juce::String OPEAudioParameter::getName(int maximumStringLength) const
{
    // The full name is used whenever it fits; otherwise the short name is cut, so " Alt" is the
    // first thing dropped: "Timbre" with " Alt" added becomes "Timbre" at 8 characters.
    if (nameLength <= maximumStringLength)
        return name;
    if (maximumStringLength <= 0)
        return {};
    return shortName.substring(0, maximumStringLength);
}

juce::String OPEAudioParameter::getLabel() const { return {}; }
int OPEAudioParameter::getNumSteps() const { return numSteps; }
bool OPEAudioParameter::isDiscrete() const { return discrete; }
bool OPEAudioParameter::isBoolean() const { return boolean; }

juce::String OPEAudioParameter::getText(float value, int maximumStringLength) const
{
    // A limit of 0 or less, or above 128, means 128, the size of the text buffer.
    const int maximum = maximumStringLength <= 0 || maximumStringLength > MAX_TEXT ? MAX_TEXT : maximumStringLength;
    value = clampUnit(value);
    switch (valueType->value_kind)
    {
    case METAPATCH_VALUE_7BIT:
    {
        const metapatch_formatter_t format = formatterOf(*valueType);
        // Formatters may read other bytes of the patch: they get a consistent copy.
        metapatch_t image;
        if (owner != nullptr)
            owner->copyCurrentPatch(image);
        else
            image = *patch;
        // One byte longer than the limit and zero-filled, leaving room for a terminator after
        // `maximum` bytes.
        char text[MAX_TEXT + 1] = {};
        // Uses the same truncation as byteForValue, so the text shows the byte the value would be
        // stored as.
        format(text, size_t(maximum), uint8_t(int(value * 127.0f)), &coordinates, &image);
        return juce::String::fromUTF8(text);
    }
    case METAPATCH_VALUE_RANGE:
        return juce::String(int(byteForValue(value))).substring(0, maximum);
    case METAPATCH_VALUE_LIST:
        return optionName(*valueType, byteForValue(value)).substring(0, maximum);
    default:
        return {};
    }
}

float OPEAudioParameter::getValueForText(const juce::String& text) const
{
    switch (valueType->value_kind)
    {
    case METAPATCH_VALUE_7BIT:
        // 7-bit text is not parsed back; the current value is returned.
        return getValue();
    case METAPATCH_VALUE_RANGE:
    {
        const long parsed = std::strtol(text.toRawUTF8(), nullptr, 10);
        // Only the low 8 bits of the parsed number are kept: "300" becomes 44, "-1" becomes 255,
        // and text with no digits becomes 0.
        const uint8_t b = uint8_t(static_cast<unsigned long>(parsed) & 0xFF);
        const float span = float(valueType->max) - float(valueType->min);
        return span != 0.0f ? (float(b) - float(valueType->min)) / span : 0.0f;
    }
    case METAPATCH_VALUE_LIST:
    {
        const int n = optionCount(*valueType);
        for (int i = 0; i < n; ++i)
            if (text == optionName(*valueType, i))
                return n > 1 ? float(i) / float(n - 1) : 0.0f;
        return getValue();
    }
    default:
        return 0.0f;
    }
}
