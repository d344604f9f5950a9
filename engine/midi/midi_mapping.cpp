#include "engine/midi/midi_mapping.h"

const uint8_t orvane_midi_mapping_default_bytes[sizeof(OrvaneMidiMapping)] = {
    0x02, 0x0B, 0x81,       // expression: CC 2, CC 11, none
    0x01, 0x81,             // Control A: CC 1
    0x4B, 0x4A,             // Control B: CC 75, CC 74
    0x4C, 0x80,             // Control C: CC 76, channel pressure
    0x0C, 0x54,             // Control D: CC 12, CC 84
    0x07,                   // volume: CC 7
    0x40,                   // hold pedal: CC 64
    0x02,                   // bend range: 2 semitones
    0x10,                   // channel: all
    0x30,                   // MPE bend range: 48 semitones
    0x01, 0x00, 0x00, 0x00, // MPE pressure: expression
    0x03, 0x00, 0x00, 0x00, // MPE slide: Control B
};

const OrvaneMidiMapping orvane_midi_mapping_defaults = {
    2, 11, ORVANE_MIDI_CC_NONE, 1, ORVANE_MIDI_CC_NONE, 75, 74, 76, ORVANE_MIDI_CC_PRESSURE, 12, 84, 7, 64, 2,
    ORVANE_MIDI_CHANNEL_ALL, 48, ORVANE_MPE_TARGET_EXPRESSION, ORVANE_MPE_TARGET_CONTROL_A + 1,
};

void orvane_midi_mapping_set_defaults(OrvaneMidiMapping* mapping)
{
    if (mapping != nullptr)
        *mapping = orvane_midi_mapping_defaults;
}

bool orvane_midi_mapping_receives(const OrvaneMidiMapping* mapping, uint8_t channel)
{
    return mapping->channel > 14 || mapping->channel == channel;
}

bool orvane_midi_mapping_matches(const OrvaneMidiMapping* m, int role, unsigned controller)
{
    if (controller > ORVANE_MIDI_CC_PRESSURE)
        return false;
    switch (role)
    {
    case ORVANE_MIDI_ROLE_EXPRESSION:
        return m->exprCC0 == controller || m->exprCC1 == controller || m->exprCC2 == controller;
    case ORVANE_MIDI_ROLE_CONTROL_A:
        return m->ctrl0CC0 == controller || m->ctrl0CC1 == controller;
    case ORVANE_MIDI_ROLE_CONTROL_A + 1:
        return m->ctrl1CC0 == controller || m->ctrl1CC1 == controller;
    case ORVANE_MIDI_ROLE_CONTROL_A + 2:
        return m->ctrl2CC0 == controller || m->ctrl2CC1 == controller;
    case ORVANE_MIDI_ROLE_CONTROL_D:
        return m->ctrl3CC0 == controller || m->ctrl3CC1 == controller;
    case ORVANE_MIDI_ROLE_VOLUME:
        return m->volumeCC == controller;
    case ORVANE_MIDI_ROLE_HOLD_PEDAL:
        return m->holdPedalCC == controller;
    default:
        return false;
    }
}
