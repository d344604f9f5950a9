// The pitch a tuning table gives a note in the tuning tests.
#pragma once

#include "editor/tuning/OPETuningDefinition.h"

// Note n's pitch in semitones (with its fraction, in 16384ths of a semitone).
inline double pitchOf(const TuningTable& t, int n)
{
    return t.semitones[n] + t.fractions[n] / 16384.0;
}
