// The MIDI mapping: which controllers drive expression, Controls A to D, the
// master volume and the hold pedal, which channel is received, the bend ranges
// and where MPE pressure and slide go.
//
// One plain 24-byte record, kept inside the processor's persistent state, read
// by the MIDI parser for every controller message and saved with the host
// state. Controller numbers 0..127 are MIDI control changes, 128 stands for
// channel pressure, 129 and above for none.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t ORVANE_MIDI_CC_PRESSURE = 128; // channel pressure in a controller field
constexpr uint8_t ORVANE_MIDI_CC_NONE = 129;     // any value above 128 means "no controller"
constexpr uint8_t ORVANE_MIDI_CHANNEL_ALL = 16;  // any stored channel above 14 receives all channels

// Targets of MPE pressure and slide.
enum : int32_t
{
    ORVANE_MPE_TARGET_NONE = 0,
    ORVANE_MPE_TARGET_EXPRESSION = 1,
    ORVANE_MPE_TARGET_CONTROL_A = 2, // .. Control D = 5
    ORVANE_MPE_TARGET_CONTROL_D = 5,
};

struct OrvaneMidiMapping
{
    uint8_t exprCC0;      // expression controllers
    uint8_t exprCC1;
    uint8_t exprCC2;
    uint8_t ctrl0CC0;     // Control A
    uint8_t ctrl0CC1;
    uint8_t ctrl1CC0;     // Control B
    uint8_t ctrl1CC1;
    uint8_t ctrl2CC0;     // Control C
    uint8_t ctrl2CC1;
    uint8_t ctrl3CC0;     // Control D
    uint8_t ctrl3CC1;
    uint8_t volumeCC;     // master volume
    uint8_t holdPedalCC;
    uint8_t bendRange;    // semitones
    uint8_t channel;      // 0-based receive channel; above 14 = all channels
    uint8_t mpeBendRange; // per-note bend range in MPE mode, semitones
    int32_t mpePressure;  // ORVANE_MPE_TARGET_*
    int32_t mpeSlide;     // ORVANE_MPE_TARGET_*
};
static_assert(sizeof(OrvaneMidiMapping) == 24);
static_assert(offsetof(OrvaneMidiMapping, volumeCC) == 11);
static_assert(offsetof(OrvaneMidiMapping, holdPedalCC) == 12);
static_assert(offsetof(OrvaneMidiMapping, channel) == 14);
static_assert(offsetof(OrvaneMidiMapping, mpePressure) == 16);
static_assert(offsetof(OrvaneMidiMapping, mpeSlide) == 20);

// The defaults as one table in field order, 32-bit fields little-endian.
extern const uint8_t orvane_midi_mapping_default_bytes[sizeof(OrvaneMidiMapping)];

// The defaults as a record.
extern const OrvaneMidiMapping orvane_midi_mapping_defaults;

// Writes the defaults into a record.
void orvane_midi_mapping_set_defaults(OrvaneMidiMapping* mapping);

// Whether channel messages on `channel` (0..15) are received outside MPE mode.
bool orvane_midi_mapping_receives(const OrvaneMidiMapping* mapping, uint8_t channel);

// Controller roles of the mapping.
enum : int
{
    ORVANE_MIDI_ROLE_EXPRESSION = 0, // up to three controllers
    ORVANE_MIDI_ROLE_CONTROL_A = 1,  // .. Control D = 4, up to two controllers each
    ORVANE_MIDI_ROLE_CONTROL_D = 4,
    ORVANE_MIDI_ROLE_VOLUME = 5,
    ORVANE_MIDI_ROLE_HOLD_PEDAL = 6,
};

// Whether `controller` (0..127, or 128 for channel pressure) drives `role`.
// "None" entries (above 128) never match; an unknown role matches nothing.
bool orvane_midi_mapping_matches(const OrvaneMidiMapping* mapping, int role, unsigned controller);
