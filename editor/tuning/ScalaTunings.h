// A small Scala tuning layer: ".scl" scales and ".kbm" keyboard mappings, the
// tuning they give together, and the frequency of every MIDI note in it.
//
// Scale file: lines beginning "!" are comments; the first other line is the
// description, the next the tone count (1..maxTones), then one line per tone:
// a value with a "." is in cents, otherwise a ratio "n/d" or a whole number n
// (n/1) with positive n and d. The last tone is the period. Only the first
// word of a line counts; blank lines between values are skipped.
//
// Keyboard-mapping file: comments as above; then the map size (0..maxMapSize,
// 0 for one scale degree per key), the first and last note to retune, the
// middle note (where map entry 0 lies), the reference note, its frequency in
// Hz, and the degree that spans one repetition of the map; then one entry per
// key of the map: a scale degree, or "x" for a key left unmapped. Entries left
// out at the end are unmapped. Notes are 0..127.
//
// A parse failure, and a scale and mapping that would give a note a frequency
// that is not a finite positive number within the range of a float, throw
// Tunings::TuningError.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Tunings
{
struct TuningError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

constexpr size_t maxTones = 4096;
constexpr size_t maxMapSize = 4096;
constexpr int maxDegree = 1 << 20; // a mapping entry or period degree beyond it is refused
constexpr int noteCount = 128;
constexpr int unmappedKey = -1;

struct Scale
{
    std::string description;
    std::vector<double> cents; // degrees 1..count; the last is the period
};

struct KeyboardMapping
{
    int mapSize = 0;
    int firstNote = 0;
    int lastNote = 127;
    int middleNote = 60;
    int referenceNote = 60;
    double referenceFrequency = 261.62556530059874;
    int octaveDegree = 0;
    std::vector<int> keys; // mapSize entries: a degree, or unmappedKey
};

Scale parseScale(std::string_view text);
KeyboardMapping parseKeyboardMapping(std::string_view text);

// Every key one scale degree, degree 0 on note 60, note 60 at 261.62556530059874 Hz.
KeyboardMapping defaultKeyboardMapping();

class Tuning
{
public:
    // The frequency in Hz of a MIDI note (0..127); 0 for a key the mapping
    // leaves unmapped (see interpolateUnmappedKeys) and for a note outside 0..127.
    double frequencyOfNote(int note) const noexcept;
    bool isMapped(int note) const noexcept;

private:
    friend Tuning buildTuning(const Scale&, const KeyboardMapping&);
    friend Tuning interpolateUnmappedKeys(const Tuning&);
    std::array<double, noteCount> frequencies {};
    std::array<bool, noteCount> mapped {};
};

// The tuning of a scale under a keyboard mapping.
Tuning buildTuning(const Scale& scale, const KeyboardMapping& mapping);

// The same tuning with every unmapped key given a pitch between its nearest
// mapped neighbours (evenly spaced in pitch); keys beyond the outermost mapped
// key continue from it in equal-tempered semitones.
Tuning interpolateUnmappedKeys(const Tuning& tuning);
} // namespace Tunings
