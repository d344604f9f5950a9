// Plays a factory patch's audition phrase through a fresh processor, as a host
// that has just opened the plug-in hears it: the patch alone with no note, a
// single note at full velocity and its release, then a four-note chord and its
// release. Sequence and arpeggio patches hold their notes for four bars at
// 120 BPM. A second take plays a sixteen-note chord at velocity 100, the
// headroom a polyphonic patch needs. Shared by the bank tests and the
// listening tool, with the measures both report.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class OrvaneProcessor;

namespace bank_phrase
{

constexpr double RATE = 48000.0;
constexpr int BLOCK = 480;

// One line of the bank index the generator writes: "<number> <category> <name>".
struct entry_t
{
    int number = 0; // 1..200
    std::string category;
    std::string name;
};
std::vector<entry_t> read_index(const std::string& path); // empty when unreadable

bool is_sequence(const entry_t& entry); // the category that plays over bars
bool is_drone(const entry_t& entry);    // named as sounding with no note

// A stereo segment of the phrase.
struct segment_t
{
    std::vector<float> left, right;
    double peak() const;          // highest absolute sample of both channels
    bool finite() const;
    // Seconds from the segment's start after which every sample is exactly 0;
    // negative when the segment ends while still sounding.
    double silent_after() const;

    // The measures below look at the span [from, to) in seconds.
    // The larger of the two channels' |mean| / RMS; 0 for a silent span.
    double dc_ratio(double from, double to) const;
    // RMS of the side (L - R) / 2 over RMS of the mid (L + R) / 2, in dB:
    // -400 for identical channels, about -10 for a clearly wide sound.
    double width(double from, double to) const;
    // The left/right balance (EL - ER) / (EL + ER) of the 20 ms windows whose
    // energy lies within 40 dB of the loudest window's, the lowest and the
    // highest: +1 is a window heard on the left only, -1 on the right only.
    struct balance_t
    {
        double lowest = 0.0, highest = 0.0;
    };
    balance_t balance(double from, double to) const;
};

struct phrase_t
{
    segment_t before; // no note
    segment_t note;   // single note held, then released
    segment_t chord;  // four notes held, then released
    segment_t full_chord; // sixteen notes held, then released (empty unless asked for)
    double hold_seconds = 0.0; // how long the note and the chord were held
};

// The two sixteen-note chords a polyphonic patch must leave headroom for,
// played at velocity 100 and held for FULL_CHORD_HOLD seconds: C2 to C7 in
// open voicing, and C2 to A5 in minor thirds (a dense cluster of the middle).
inline const std::vector<int> OPEN_VOICING = {36, 43, 48, 52, 55, 60, 64, 67, 70, 72, 76, 79, 84, 88, 91, 96};
inline const std::vector<int> THIRDS_VOICING = {36, 39, 42, 45, 48, 51, 54, 57, 60, 63, 66, 69, 72, 75, 78, 81};
constexpr int FULL_CHORD_VELOCITY = 100;
constexpr double FULL_CHORD_HOLD = 4.0;

// Renders the phrase of bank entry `number` (1..200), with the open-voiced
// sixteen-note chord after the rest when `full_chord` is set. `tail_seconds`
// is how long each release is followed at most: a tail ends once it has been
// exactly silent for half a second (by then the engine has stopped every
// voice, so nothing can sound again without a new note).
phrase_t play(const entry_t& entry, bool full_chord = false, double tail_seconds = 12.0);

// `notes` played together at `velocity` from a fresh start, held `hold`
// seconds, then released and followed for `tail_seconds` at most (as above).
segment_t chord(const entry_t& entry, const std::vector<int>& notes, int velocity, double hold,
                double tail_seconds = 12.0);

// One segment per note of `notes`: `seconds` of that note alone at full
// velocity, each from a fresh start of one processor (cheaper than a hold()
// per note).
std::vector<segment_t> hold_each(const entry_t& entry, const std::vector<int>& notes, double seconds);

// `seconds` of a single note of the entry from a fresh start (after the
// processor's start-up fade), with the controllers (number, value) sent just
// before the note, released after `release_at` seconds when that is not
// negative: what a test of one patch's character listens to.
segment_t hold(const entry_t& entry, int note, double seconds,
               const std::vector<std::pair<int, int>>& controllers = {}, double release_at = -1.0);

// In-place radix-2 FFT; the size is a power of two.
void fft(std::vector<std::complex<float>>& a);

inline double decibels(double peak) { return peak > 0.0 ? 20.0 * std::log10(peak) : -400.0; }

} // namespace bank_phrase
