// Plays a factory patch's audition phrase through a fresh processor, as a host
// that has just opened the plug-in hears it: the patch alone with no note, a
// single note at full velocity and its release, then a four-note chord and its
// release. Sequence and arpeggio patches hold their notes for four bars at
// 120 BPM. Shared by the bank tests and the listening tool.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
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
};

struct phrase_t
{
    segment_t before; // no note
    segment_t note;   // single note held, then released
    segment_t chord;  // four notes held, then released
    double hold_seconds = 0.0; // how long each was held
};

// Renders the phrase of bank entry `number` (1..200). `tail_seconds` is how long
// each release is followed.
phrase_t play(const entry_t& entry, double tail_seconds = 12.0);

inline double decibels(double peak) { return peak > 0.0 ? 20.0 * std::log10(peak) : -400.0; }

} // namespace bank_phrase
