/*
 * Parses Scala scale and keyboard-mapping texts into Scale and KeyboardMapping records, and turns
 * a pair of them into a 128-note Tuning. A LineReader walks the text and skips "!" comment lines.
 * The parse helpers throw TuningError on any word that is not wholly a number within its bounds.
 * buildTuning measures each key in cents from the mapping's middle note through keyCents and
 * degreeCents, then scales by the reference note's frequency. interpolateUnmappedKeys fills the
 * keys a mapping leaves out, and every frequency either function writes first passes checked.
 */
#include "editor/tuning/ScalaTunings.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace Tunings
{
namespace
{
// The non-comment lines of a file, in order; the first one is returned even
// when blank (a scale's description may be empty).
class LineReader
{
public:
    // rest is a view into the caller's text, so that text must outlive the reader and every line
    // or word it hands out.
    explicit LineReader(std::string_view text) : rest(text) {}

    // The next line that is not a comment; false at the end of the text.
    bool next(std::string_view& line)
    {
        while (!rest.empty())
        {
            const size_t end = rest.find('\n');
            std::string_view l = rest.substr(0, end);
            // When no newline is left, the final line takes the whole remainder and rest becomes
            // empty, so a text without a trailing newline still yields its last line.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            // Dropping a trailing carriage return lets CRLF files give the same lines and words as
            // LF files.
            if (!l.empty() && l.back() == '\r')
                l.remove_suffix(1);
            const size_t first = l.find_first_not_of(" \t");
            // A line is a comment when its first non-blank character is "!", even after leading
            // spaces or tabs. Blank lines are not comments and are returned, which lets an empty
            // description line count.
            if (first != std::string_view::npos && l[first] == '!')
                continue;
            line = l;
            return true;
        }
        return false;
    }

    // The first word of the next line that holds one; false at the end.
    bool nextWord(std::string_view& word)
    {
        std::string_view line;
        while (next(line))
        {
            const size_t first = line.find_first_not_of(" \t");
            // Unlike next, this skips lines holding only spaces or tabs.
            if (first == std::string_view::npos)
                continue;
            const size_t end = line.find_first_of(" \t", first);
            // The word ends at the first space or tab, so "  3/2 fifth" yields "3/2" and the rest
            // of the line is ignored.
            word = line.substr(first, end == std::string_view::npos ? std::string_view::npos : end - first);
            return true;
        }
        return false;
    }

private:
    std::string_view rest;
};

template <typename T>
bool parseWhole(std::string_view word, T& value)
{
    // std::from_chars refuses a leading '+', so one is stripped here. A word of only "+" is then
    // empty and fails.
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    if (word.empty())
        return false;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // The whole word must be consumed, so "1.5x" fails instead of yielding 1.5, and a value out of
    // the type's range fails through ec.
    return ec == std::errc() && ptr == end;
}

double parseDouble(std::string_view word, const char* what)
{
    double value = 0.0;
    // from_chars accepts "inf" and "nan", so isfinite is what refuses them.
    if (!parseWhole(word, value) || !std::isfinite(value))
        throw TuningError(std::string("invalid ") + what);
    return value;
}

int parseInt(std::string_view word, int low, int high, const char* what)
{
    // Reading into long long lets a word beyond int's range still be compared with the bounds
    // instead of being narrowed first.
    long long value = 0;
    if (!parseWhole(word, value) || value < low || value > high)
        throw TuningError(std::string("invalid ") + what);
    return static_cast<int>(value);
}

// A tone in cents: "c.c" cents, or a ratio "n/d" or "n".
double parseTone(std::string_view word)
{
    // Any '.' makes the word a cents value, e.g. "701.955" gives 701.955.
    if (word.find('.') != std::string_view::npos)
        return parseDouble(word, "cents value");
    const size_t slash = word.find('/');
    const std::string_view numerator = word.substr(0, slash);
    // A word with no slash is a whole number over 1, e.g. "2" gives 1200 cents.
    const std::string_view denominator = slash == std::string_view::npos ? std::string_view("1") : word.substr(slash + 1);
    unsigned long long n = 0, d = 0;
    // A '+' is refused here even though parseWhole would strip it. The unsigned parse refuses '-',
    // and zero is refused because log2(0) is not finite. "3/2/1" fails because the second '/' is
    // not consumed.
    if (numerator.empty() || numerator.front() == '+' || denominator.empty() || denominator.front() == '+' ||
        !parseWhole(numerator, n) || !parseWhole(denominator, d) || n == 0 || d == 0)
        throw TuningError("invalid ratio");
    // 5/4 gives 1200 * (2.3219 - 2) ≈ 386.31 cents, and 3/2 gives ≈ 701.96.
    return 1200.0 * (std::log2(static_cast<double>(n)) - std::log2(static_cast<double>(d)));
}

// Floor division and non-negative remainder.
long long floorDiv(long long a, long long b)
{
    // C++ division truncates toward zero, so one is subtracted when there is a remainder and the
    // signs differ. floorDiv(-1, 12) is -1 and floorMod(-1, 12) is 11. b must not be zero.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

long long floorMod(long long a, long long b)
{
    return a - floorDiv(a, b) * b;
}

bool playable(double frequency)
{
    // FLT_MIN is the smallest positive normal float, so zero, negatives, subnormals and values too
    // large for a float are all refused.
    return std::isfinite(frequency) && frequency >= static_cast<double>(FLT_MIN) &&
           frequency <= static_cast<double>(FLT_MAX);
}

double checked(double frequency)
{
    if (!playable(frequency))
        throw TuningError("a note's frequency lies outside the playable range");
    return frequency;
}

// Cents of scale degree d >= 0: whole periods and the tone within one.
double degreeCents(const Scale& scale, long long degree)
{
    // n is never zero on the buildTuning path, because buildTuning refuses an empty scale before
    // any call.
    const long long n = static_cast<long long>(scale.cents.size());
    const long long periods = floorDiv(degree, n);
    const long long index = floorMod(degree, n);
    // In a 12-tone scale ending at 1200, degree 14 gives periods 1 and index 2, so 1200 +
    // cents[1]. Degree -1 gives periods -1 and index 11, so -1200 + cents[10]. Index 0 is the
    // start of a period, 0 cents.
    return static_cast<double>(periods) * scale.cents.back() +
           (index == 0 ? 0.0 : scale.cents[static_cast<size_t>(index - 1)]);
}

// Cents of a key above the middle note's degree 0 by the mapping's pattern;
// false when the pattern leaves the key unmapped.
bool keyCents(const Scale& scale, const KeyboardMapping& mapping, int key, double& cents)
{
    const long long offset = key - mapping.middleNote;
    // A map size of 0 makes each key one scale degree counted from the middle note.
    if (mapping.mapSize == 0)
    {
        cents = degreeCents(scale, offset);
        return true;
    }
    // With mapSize 12 and middle note 60, key 73 gives offset 13, so repeats 1 and index 1. Key 59
    // gives offset -1, so repeats -1 and index 11.
    const long long repeats = floorDiv(offset, mapping.mapSize);
    const size_t index = static_cast<size_t>(floorMod(offset, mapping.mapSize));
    // An index past keys is treated as unmapped rather than read.
    const int degree = index < mapping.keys.size() ? mapping.keys[index] : unmappedKey;
    if (degree == unmappedKey)
        return false;
    // Each repetition of the map adds the cents of the period degree.
    cents = static_cast<double>(repeats) * degreeCents(scale, mapping.octaveDegree) + degreeCents(scale, degree);
    return true;
}
} // namespace

Scale parseScale(std::string_view text)
{
    LineReader lines(text);
    Scale scale;
    std::string_view line;
    // Empty text, or text holding only comments, has no description.
    if (!lines.next(line))
        throw TuningError("no description line");
    scale.description = std::string(line);
    std::string_view word;
    if (!lines.nextWord(word))
        throw TuningError("no tone count");
    // The count is at least 1, so a parsed scale always has a last tone to serve as the period.
    // Lines after the last tone are never read.
    const int count = parseInt(word, 1, static_cast<int>(maxTones), "tone count");
    scale.cents.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        if (!lines.nextWord(word))
            throw TuningError("fewer tones than the count");
        scale.cents.push_back(parseTone(word));
    }
    return scale;
}

KeyboardMapping parseKeyboardMapping(std::string_view text)
{
    LineReader lines(text);
    std::string_view word;
    // The lambda returns a view into the text, so each header value is the first word of the next
    // non-blank, non-comment line, in fixed order.
    auto nextWord = [&](const char* what) {
        if (!lines.nextWord(word))
            throw TuningError(std::string("no ") + what);
        return word;
    };
    KeyboardMapping m;
    m.mapSize = parseInt(nextWord("map size"), 0, static_cast<int>(maxMapSize), "map size");
    m.firstNote = parseInt(nextWord("first note"), 0, noteCount - 1, "first note");
    m.lastNote = parseInt(nextWord("last note"), 0, noteCount - 1, "last note");
    m.middleNote = parseInt(nextWord("middle note"), 0, noteCount - 1, "middle note");
    m.referenceNote = parseInt(nextWord("reference note"), 0, noteCount - 1, "reference note");
    m.referenceFrequency = parseDouble(nextWord("reference frequency"), "reference frequency");
    // parseDouble only ensures a finite value; zero, negative and too-large frequencies are
    // refused here.
    if (!playable(m.referenceFrequency))
        throw TuningError("invalid reference frequency");
    m.octaveDegree = parseInt(nextWord("period degree"), 0, maxDegree, "period degree");
    // Prefilling with unmappedKey leaves trailing entries unmapped when the text ends early, and
    // the loop stops there without throwing.
    m.keys.assign(static_cast<size_t>(m.mapSize), unmappedKey);
    for (int k = 0; k < m.mapSize && lines.nextWord(word); ++k)
        if (word != "x" && word != "X")
            m.keys[static_cast<size_t>(k)] = parseInt(word, 0, maxDegree, "map entry");
    return m;
}

KeyboardMapping defaultKeyboardMapping()
{
    return KeyboardMapping{};
}

double Tuning::frequencyOfNote(int note) const noexcept
{
    return note >= 0 && note < noteCount ? frequencies[static_cast<size_t>(note)] : 0.0;
}

bool Tuning::isMapped(int note) const noexcept
{
    return note >= 0 && note < noteCount && mapped[static_cast<size_t>(note)];
}

Tuning buildTuning(const Scale& scale, const KeyboardMapping& mapping)
{
    if (scale.cents.empty())
        throw TuningError("the scale has no tones");
    // Requiring keys to match mapSize keeps keyCents' index inside keys.
    if (mapping.mapSize < 0 || static_cast<size_t>(mapping.mapSize) != mapping.keys.size())
        throw TuningError("the mapping is malformed");
    double referenceCents = 0.0;
    // The reference cents are subtracted from every key. In 12 equal steps of 100 cents with
    // middle note 60 and reference 69 at 440 Hz, key 60 gets 440 * 2^(-900/1200) ≈ 261.63 Hz.
    if (!keyCents(scale, mapping, mapping.referenceNote, referenceCents))
        throw TuningError("the reference note is unmapped");

    Tuning tuning;
    bool any = false;
    // Only keys from firstNote to lastNote are written. The reference note may lie outside them,
    // and if firstNote exceeds lastNote nothing is mapped, so the call throws below.
    for (int key = mapping.firstNote; key <= mapping.lastNote; ++key)
    {
        double cents = 0.0;
        if (!keyCents(scale, mapping, key, cents))
            continue;
        // One key outside the playable range makes the whole build throw.
        tuning.frequencies[static_cast<size_t>(key)] =
            checked(mapping.referenceFrequency * std::exp2((cents - referenceCents) / 1200.0));
        tuning.mapped[static_cast<size_t>(key)] = true;
        any = true;
    }
    if (!any)
        throw TuningError("no key is mapped");
    return tuning;
}

Tuning interpolateUnmappedKeys(const Tuning& tuning)
{
    Tuning out = tuning;
    // lower is the last mapped key below the current one, or -1 if there is none.
    int lower = -1;
    for (int key = 0; key < noteCount; ++key)
    {
        if (tuning.mapped[static_cast<size_t>(key)])
        {
            lower = key;
            continue;
        }
        int upper = key + 1;
        // The scan reads the input's mapped flags, so keys filled earlier never act as anchors and
        // a run of gaps shares the same two ends.
        while (upper < noteCount && !tuning.mapped[static_cast<size_t>(upper)])
            ++upper;
        double octaves = 0.0; // log2 of the frequency
        if (lower >= 0 && upper < noteCount)
        {
            const double a = std::log2(tuning.frequencies[static_cast<size_t>(lower)]);
            const double b = std::log2(tuning.frequencies[static_cast<size_t>(upper)]);
            // Interpolation is linear in log2 of frequency. With 60 at 200 Hz and 62 at 800 Hz,
            // key 61 gets 2^(mean of the two logs) = 400 Hz.
            octaves = a + (b - a) * (key - lower) / (upper - lower);
        }
        else if (lower >= 0)
            octaves = std::log2(tuning.frequencies[static_cast<size_t>(lower)]) + (key - lower) / 12.0;
        else if (upper < noteCount)
            octaves = std::log2(tuning.frequencies[static_cast<size_t>(upper)]) - (upper - key) / 12.0;
        else
            throw TuningError("no key is mapped");
        // Extending past the outermost mapped key at one semitone per key can leave float range,
        // and checked then throws.
        out.frequencies[static_cast<size_t>(key)] = checked(std::exp2(octaves));
        out.mapped[static_cast<size_t>(key)] = true;
    }
    return out;
}
} // namespace Tunings
