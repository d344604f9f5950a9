/*
 * Edits whole patch images for the editor's commands: a matrix autofill that maps the 14 macros
 * onto destinations found in the patch, a seeded randomizer, slot compaction and removal of macro
 * mappings. The low-level helpers put and placeKind write slot bytes directly, holding each value
 * inside its parameter type. The public functions that take a change map route their writes
 * through the engine's edit and mapping calls, which record into that map. fillMatrix serves both
 * the autofill and the randomizer, so the mapping writer is passed in as a function pointer with
 * an opaque context. randomizePatch builds on a local empty image and assigns to `image` only at
 * the end.
 */
#include "editor/commands/OPEPatchCommands.h"

#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/catalogue_cost.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// --- patch access -----------------------------------------------------------------------------

constexpr uint8_t GENERAL = METAPATCH_SECTION_GENERAL, OSC = METAPATCH_SECTION_OSC, FX = METAPATCH_SECTION_FX,
                  MOD = METAPATCH_SECTION_MOD, MAPPINGS = METAPATCH_SECTION_MAPPINGS;

// Macros are numbered 1..14 here. For example, macro 3 gives METAPATCH_VALUE_SOURCE_MACRO1 + 2, so
// the macro sources are treated as consecutive values.
constexpr uint8_t macroSource(int macro) { return static_cast<uint8_t>(METAPATCH_VALUE_SOURCE_MACRO1 + macro - 1); }
constexpr bool isMacroSource(uint8_t s)
{
    return s >= METAPATCH_VALUE_SOURCE_MACRO1 && s <= METAPATCH_VALUE_SOURCE_MACRO14;
}

uint8_t* slotBytes(metapatch_t& p, uint8_t section, uint8_t slot)
{
    return metapatch_find_slot_bytes(&p, section, slot);
}

// Byte 0 of a typed slot holds its kind index, and 0 means empty.
uint8_t kindByte(const metapatch_t& p, uint8_t section, uint8_t slot)
{
    return metapatch_find_slot_bytes(&p, section, slot)[0];
}

uint32_t coordsOf(uint8_t section, uint8_t slot, uint8_t param)
{
    return metapatch_pack_param_coords({section, slot, param});
}

// A mapping slot counts as free when its source byte is 0. The result is the lowest free index, or
// -1 when all are taken.
int firstFreeMapping(const metapatch_t& p)
{
    for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS; ++m)
        if (metapatch_find_slot_bytes(&p, MAPPINGS, m)[METAPATCH_MAPPING_SOURCE] == 0)
            return m;
    return -1;
}

// Whether a mapping in use takes the macro as its source or sidechain source.
bool macroInUse(const metapatch_t& p, int macro)
{
    const uint8_t source = macroSource(macro);
    for (uint8_t m = 0; m < METAPATCH_MAPPING_SLOTS; ++m)
    {
        const uint8_t* b = metapatch_find_slot_bytes(&p, MAPPINGS, m);
        // A free mapping (source 0) is ignored even if its sidechain byte still names the macro.
        if (b[METAPATCH_MAPPING_SOURCE] != 0 &&
            (b[METAPATCH_MAPPING_SOURCE] == source || b[METAPATCH_MAPPING_SIDECHAIN] == source))
            return true;
    }
    return false;
}

// A value held inside a type: 7-bit values to 0..127, list values below the
// option count, range values within minimum..maximum.
uint8_t holdInsideType(const metapatch_type_t* type, unsigned value)
{
    // The value is clamped to 127 before the type is consulted. For example, 300 into a list of 4
    // options becomes 127 and then 3.
    value = std::min(value, 127u);
    if (type == nullptr)
        return static_cast<uint8_t>(value);
    if (type->value_kind == METAPATCH_VALUE_LIST)
        return static_cast<uint8_t>(type->option_count == 0 ? 0u : std::min<unsigned>(value, unsigned(type->option_count - 1)));
    if (type->value_kind == METAPATCH_VALUE_RANGE)
        return std::clamp(static_cast<uint8_t>(value), type->min, std::max(type->min, type->max));
    return static_cast<uint8_t>(value);
}

// Writes one parameter of a slot directly, held inside its type; a byte the
// slot's kind does not have is left alone.
void put(metapatch_t& p, uint8_t section, uint8_t slot, uint8_t param, unsigned value)
{
    uint8_t* bytes = slotBytes(p, section, slot);
    const metapatch_module_t* kind = metapatch_find_kind_of_bytes(section, bytes, slot);
    // An empty or unknown kind, or a parameter index past the kind's parameter count or the slot's
    // byte size, makes the write a no-op.
    if (kind == nullptr || param >= kind->param_count || param >= metapatch_families[section].bytes_per_slot)
        return;
    bytes[param] = holdInsideType(kind->params[param].type, value);
}

// Gives a typed slot a kind with all its parameters at their defaults.
void placeKind(metapatch_t& p, uint8_t section, uint8_t slot, uint8_t kindIndex)
{
    uint8_t* bytes = slotBytes(p, section, slot);
    // The whole slot is zeroed first, so bytes the new kind does not use are 0. An unknown kind
    // index leaves the slot empty, with kind byte 0.
    std::memset(bytes, 0, metapatch_families[section].bytes_per_slot);
    const metapatch_module_t* kind = metapatch_find_kind(section, kindIndex);
    if (kind == nullptr)
        return;
    bytes[0] = kindIndex;
    const size_t count = std::min<size_t>(kind->param_count, metapatch_families[section].bytes_per_slot);
    // Starts at 1 because byte 0 is the kind index. Defaults are copied as given, without going
    // through holdInsideType.
    for (size_t k = 1; k < count; ++k)
        bytes[k] = static_cast<uint8_t>(kind->params[k].default_value);
}

bool isSevenBitModulatable(const metapatch_param_t& param)
{
    // Used to pick exciter parameters for the matrix fill. It needs a flagged parameter whose type
    // is a numeric 7-bit value.
    return param.type != nullptr && param.flag != 0 && param.type->value_kind == METAPATCH_VALUE_7BIT &&
           param.type->numeric != 0;
}

bool isDestination(const metapatch_module_t* kind, uint8_t param, uint8_t& position)
{
    // `position` receives the parameter's index in the kind's destination list, and that index is
    // what a mapping stores as its destination parameter. It is written only when true is
    // returned.
    if (kind == nullptr || kind->destinations == nullptr)
        return false;
    for (uint8_t j = 0; j < kind->destination_count; ++j)
        if (kind->destinations[j] == param)
        {
            position = j;
            return true;
        }
    return false;
}

// --- the matrix fill --------------------------------------------------------------------------

// Writes one mapping: (source, coords, amount, sidechain, sidechain amount) -> false
// when every mapping slot is in use.
using MappingWriter = bool (*)(metapatch_t&, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t, void*);

struct Target
{
    // A default-built Target is invalid and means "no destination", which makes fillMatrix skip
    // the mapping.
    bool valid = false;
    uint32_t coords = 0;
};

Target target(uint8_t section, uint8_t slot, uint8_t param) { return {true, coordsOf(section, slot, param)}; }

// What the matrix fill maps to, read from the patch before the fill.
struct MatrixDestinations
{
    // Index of the first oscillator slot with a valid kind, or -1 when none has one.
    int exciterSlot = -1;
    // Up to four modulatable parameter indices of that oscillator, in parameter order.
    // exciterParamCount says how many are filled.
    std::array<uint8_t, 4> exciterParams {};
    int exciterParamCount = 0;
    bool exciterIsResonator = false;
    // True when a valid oscillator kind exists in a slot after the exciter's.
    bool secondSource = false;
    // First effect slot of each group, or -1 when the patch has none of that group.
    int resonator = -1, filter = -1, eq = -1, drive = -1;
    uint8_t driveParam = 0;
    // Dry/wet targets of up to two effects outside the named groups, in slot order.
    std::array<Target, 2> dryWet {};
};

MatrixDestinations findMatrixDestinations(const metapatch_t& p)
{
    MatrixDestinations d;
    for (uint8_t slot = 0; slot < METAPATCH_OSC_SLOTS; ++slot)
    {
        const uint8_t kind = kindByte(p, OSC, slot);
        // Kind 0 is empty, and kinds at or past the kind count are not in the catalogue. Both are
        // skipped.
        if (kind < 1 || kind >= METAPATCH_OSC_KIND_COUNT)
            continue;
        if (d.exciterSlot < 0)
        {
            d.exciterSlot = slot;
            const metapatch_module_t* k = metapatch_find_kind(OSC, kind);
            for (uint8_t i = 1; i < k->param_count && d.exciterParamCount < 4; ++i)
                if (isSevenBitModulatable(k->params[i]))
                    d.exciterParams[static_cast<size_t>(d.exciterParamCount++)] = i;
            d.exciterIsResonator = kind == 13 || kind == 14; // modal and string resonator oscillators
        }
        else
            d.secondSource = true;
    }
    // The count is shared across all effect slots, so only the first two qualifying effects give
    // FX 1 and FX 2 a target.
    int dryWetCount = 0;
    for (uint8_t slot = 0; slot < METAPATCH_FX_SLOTS; ++slot)
    {
        const uint8_t kind = kindByte(p, FX, slot);
        if (kind == 0 || kind >= METAPATCH_FX_KIND_COUNT)
            continue;
        const uint8_t* bytes = metapatch_find_slot_bytes(&p, FX, slot);
        switch (kind)
        {
        case 1: case 2: case 3: // modal resonator, string resonator, snare drum
            // Each group keeps only its first slot, and later effects of the same group are
            // ignored.
            if (d.resonator < 0)
                d.resonator = slot;
            break;
        case 7: case 8: // state-variable and ladder filter
            if (d.filter < 0)
                d.filter = slot;
            break;
        case 9: // simple EQ
            if (d.eq < 0)
                d.eq = slot;
            break;
        case 16: case 18: case 19: case 21: // the drives
            if (d.drive < 0)
            {
                d.drive = slot;
                // The targeted drive parameter depends on the slot's present bytes. Kind 16 takes
                // parameter 4 when byte 4 is 0 and 2 otherwise; the other drives take 2 when byte
                // 2 is 0 and 3 otherwise.
                if (kind == 16)
                    d.driveParam = bytes[4] == 0 ? 4 : 2;
                else
                    d.driveParam = bytes[2] == 0 ? 2 : 3;
            }
            break;
        default:
        {
            const metapatch_module_t* k = metapatch_find_kind(FX, kind);
            for (uint8_t i = 1; i < k->param_count && dryWetCount < 2; ++i)
                if (k->params[i].type != nullptr && k->params[i].type->style == 19)
                {
                    d.dryWet[static_cast<size_t>(dryWetCount++)] = target(FX, slot, i);
                    break;
                }
            break;
        }
        }
    }
    return d;
}

void fillMatrix(metapatch_t& p, MappingWriter write, void* context)
{
    // Destinations are read once before any write. Adding mappings only changes the mapping
    // section, so they stay valid through the loop.
    const MatrixDestinations d = findMatrixDestinations(p);
    auto exciter = [&](int i) { return target(OSC, static_cast<uint8_t>(d.exciterSlot), d.exciterParams[static_cast<size_t>(i)]); };
    constexpr uint8_t reverb = METAPATCH_GENERAL_REVERB;
    constexpr uint8_t randomSource = METAPATCH_VALUE_SOURCE_RANDOM, chaosSidechainAmount = 96;

    // `n` is a cursor into exciterParams shared by Color, Geometry and Material, so each takes an
    // exciter parameter the earlier ones left unused.
    int n = 0;
    bool timbreAdded = false, chaosAdded = false;
    // Chaos (3) is handled before Color (2) so that, by the time Color is written, it is known
    // whether Chaos was added and must mirror Color's destination.
    static constexpr int order[] = {1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    for (const int macro : order)
    {
        // A macro already used as a source or sidechain gets no new mapping. The bookkeeping after
        // the switch still runs for it, with `added` false.
        const bool skipped = macroInUse(p, macro);
        Target to;
        uint8_t amount = 127, sidechain = 0, sidechainAmount = 64;
        // The exciter's next free parameter, while one is left.
        auto nextExciter = [&]() -> Target {
            if (n >= d.exciterParamCount)
                return {};
            return exciter(n++);
        };
        if (!skipped)
            switch (macro)
            {
            case 1: // Timbre
                // Timbre and Chaos both aim at the exciter's first parameter without moving `n`.
                if (d.exciterParamCount > 0)
                    to = exciter(0);
                break;
            case 3: // Chaos: randomised through the sidechain
                if (d.exciterParamCount > 0)
                    to = exciter(0);
                // Chaos maps at a half amount of 64, with the random source as sidechain at 96.
                amount = 64;
                sidechain = randomSource;
                sidechainAmount = chaosSidechainAmount;
                break;
            case 2: // Color
                // Color reads the parameter at `n` but does not move it here. `n` advances after
                // the switch, at the Color bookkeeping.
                if (n < d.exciterParamCount)
                    to = exciter(n);
                break;
            case 4: // Position
                if (d.exciterIsResonator)
                    to = target(OSC, static_cast<uint8_t>(d.exciterSlot), 7);
                else if (d.resonator >= 0)
                    to = target(FX, static_cast<uint8_t>(d.resonator), 7);
                break;
            case 5: // Geometry
                // Geometry prefers the resonator's parameter 4, then the next free exciter
                // parameter, then reverb parameter 3. Material follows the same pattern with 5,
                // the next exciter parameter and reverb parameter 4.
                to = d.resonator >= 0 ? target(FX, static_cast<uint8_t>(d.resonator), 4) : nextExciter();
                if (!to.valid)
                    to = target(GENERAL, reverb, 3);
                break;
            case 6: // Material
                to = d.resonator >= 0 ? target(FX, static_cast<uint8_t>(d.resonator), 5) : nextExciter();
                if (!to.valid)
                    to = target(GENERAL, reverb, 4);
                break;
            case 7: // Decay
                to = d.resonator >= 0 ? target(FX, static_cast<uint8_t>(d.resonator), 6) : target(GENERAL, reverb, 5);
                // Decay, like Body below, is mapped with amount 0.
                amount = 0;
                break;
            case 8: // Resonate
                if (d.filter >= 0)
                    to = target(FX, static_cast<uint8_t>(d.filter), 5);
                break;
            case 9: // Drive
                if (d.drive >= 0)
                    to = target(FX, static_cast<uint8_t>(d.drive), d.driveParam);
                break;
            case 10: // Body
                if (d.eq >= 0)
                    to = target(FX, static_cast<uint8_t>(d.eq), 3);
                else if (d.filter >= 0)
                    to = target(FX, static_cast<uint8_t>(d.filter), 2);
                amount = 0;
                break;
            case 11: // Space
                to = target(GENERAL, reverb, 1);
                amount = 96;
                break;
            case 12: // Source 2
                if (d.secondSource)
                    to = target(GENERAL, METAPATCH_GENERAL_MIX_MAIN, 1);
                break;
            case 13: // FX 1
            case 14: // FX 2
                // FX 1 takes dryWet[0] and FX 2 takes dryWet[1]. When fewer were found, the entry
                // is an invalid Target and no mapping is made.
                to = d.dryWet[static_cast<size_t>(macro - 13)];
                break;
            }

        bool added = false;
        if (to.valid)
        {
            // The free slot is noted before writing, so it can be checked afterwards whether the
            // writer actually filled it.
            const int slot = firstFreeMapping(p);
            // When the writer reports that every mapping slot is in use, the fill stops. Mappings
            // already written stay in place.
            if (!write(p, macroSource(macro), to.coords, amount, sidechain, sidechainAmount, context))
                return; // no mapping slot left: the fill ends
            added = slot >= 0 && metapatch_find_slot_bytes(&p, MAPPINGS, static_cast<uint8_t>(slot))[0] != 0;
        }
        if (macro == 1)
            timbreAdded = added;
        if (macro == 3)
        {
            chaosAdded = added;
            // When Timbre or Chaos has taken the first exciter parameter, Color starts at the
            // second. For example, with Timbre added and 3 exciter parameters: Color takes
            // exciterParams[1] and n becomes 2. Geometry, with no resonator, takes
            // exciterParams[2] and n becomes 3. Material then falls back to reverb parameter 4.
            if (timbreAdded || chaosAdded)
                n = 1;
        }
        if (macro == 2 && to.valid)
        {
            // When Chaos was added, it is also mapped onto Color's destination with the same
            // randomised sidechain, so Chaos moves both parameters.
            if (chaosAdded &&
                !write(p, macroSource(3), to.coords, 64, randomSource, chaosSidechainAmount, context))
                return;
            ++n;
        }
    }
}

bool writeWithEngine(metapatch_t& p, uint8_t source, uint32_t coords, uint8_t amount, uint8_t sidechain,
                     uint8_t sidechainAmount, void*)
{
    return metapatch_add_mapping(&p, source, coords, amount, nullptr, sidechain, sidechainAmount);
}

bool writeWithChanges(metapatch_t& p, uint8_t source, uint32_t coords, uint8_t amount, uint8_t sidechain,
                      uint8_t sidechainAmount, void* changes)
{
    // The context must point at the metapatch_change_map_t that autofillMatrix passes in.
    return addMatrixMapping(p, source, coords, amount, *static_cast<metapatch_change_map_t*>(changes), sidechain,
                            sidechainAmount);
}

// --- the randomizer ---------------------------------------------------------------------------

class Draws
{
public:
    // Draws keeps only a reference to the source, so that source must outlive it.
    explicit Draws(const OPERandomSource& source) : source(source) {}
    // The low 16 bits of each raw draw are dropped. For example, a raw 196608 gives 3.
    unsigned operator()() { return source() >> 16; }
    // A draw is consumed even when n is 0, so the sequence of draws does not depend on n. mod(0)
    // yields 0.
    unsigned mod(unsigned n) { const unsigned r = (*this)(); return n == 0 ? 0 : r % n; }

private:
    const OPERandomSource& source;
};

unsigned drawByType(const metapatch_type_t& type, Draws& R)
{
    return randomValueForType(type, R());
}

// These are values of k, the draw before adding 1. The retry loop in randomizeOscillators rejects
// them.
constexpr uint8_t oscKindsNeverDrawn[] = {0, 1, 2, 3, 27, 59}; // k of kind k + 1: bow, wind, strike, noise, overdrive guitar, replicant

struct EffectWeights
{
    // pA and wA are the offset and scale for flagged unipolar dry/wet parameters. pB and wB serve
    // the other unipolar parameters, and wB also scales bipolar ones and unflagged dry/wet.
    unsigned pA;
    float wA;
    unsigned pB;
    float wB;
};

EffectWeights weightsOf(uint8_t kind)
{
    switch (kind)
    {
    case 14: return {64, 1.0f, 0, 0.5f};   // dynamics booster
    // The result is offset + (draw mod (127 - offset)) × scale. With the default {32, 1.0}, a
    // dry/wet value lands in 32..126; with the granular processor's wA of 0.15, it lands in 0..18.
    case 27: return {32, 0.5f, 0, 1.0f};   // pitch-shifter
    case 30: return {32, 0.5f, 0, 0.7f};   // delay
    case 35: return {0, 0.15f, 0, 0.25f};  // granular processor
    case 1: case 2: return {32, 1.0f, 32, 0.7f}; // modal and string resonator
    default: return {32, 1.0f, 0, 1.0f};
    }
}

constexpr uint8_t candidateEffects[14] = {25, 11, 26, 30, 21, 14, 28, 35, 9, 27, 1, 2, 19, 17};

float loadOf(const metapatch_t& p) { return metapatch_estimate_cpu_load(&p); }

void randomizeEffectParameters(metapatch_t& p, uint8_t slot, uint8_t kindIndex, Draws& R)
{
    const metapatch_module_t* kind = metapatch_find_kind(FX, kindIndex);
    const EffectWeights w = weightsOf(kindIndex);
    // Parameters past the slot's byte size are not visited.
    const size_t count = std::min<size_t>(kind->param_count, METAPATCH_FX_BYTES);
    for (size_t k = 1; k < count; ++k)
    {
        const metapatch_param_t& param = kind->params[k];
        const metapatch_type_t* type = param.type;
        if (type == nullptr)
            continue;
        const uint8_t index = static_cast<uint8_t>(k);
        const bool dryWet = type->style == 19;
        // Unflagged parameters keep the default placed by placeKind. The exception is dry/wet,
        // which is set to 32 + (0..94) × wB.
        if (param.flag == 0)
        {
            if (dryWet)
                put(p, FX, slot, index, static_cast<unsigned>(32.0f + static_cast<float>(R.mod(95)) * w.wB));
            continue; // the default, as placed
        }
        // Non-7-bit types go through randomValueForType. Bipolar 7-bit values centre on 64: at wB
        // 1.0, 64 + (0..62 − 32) gives 32..94.
        if (type->value_kind != METAPATCH_VALUE_7BIT)
            put(p, FX, slot, index, drawByType(*type, R));
        else if (type->bipolar != 0)
            put(p, FX, slot, index, static_cast<unsigned>(64.0f + static_cast<float>(static_cast<int>(R.mod(63)) - 32) * w.wB));
        else if (dryWet)
            put(p, FX, slot, index, static_cast<unsigned>(static_cast<float>(w.pA) + static_cast<float>(R.mod(127 - w.pA)) * w.wA));
        else
            put(p, FX, slot, index, static_cast<unsigned>(static_cast<float>(w.pB) + static_cast<float>(R.mod(127 - w.pB)) * w.wB));
    }
}

// Oscillator branch, steps for oscillators 1 and 2, the mix, modulator 1, the
// filter and its mapping.
void randomizeOscillators(metapatch_t& p, Draws& R)
{
    // Only oscillators 1 and 2 are filled. Each kind is redrawn from 1..60 until it is not in the
    // excluded list.
    for (uint8_t slot = 0; slot < 2; ++slot)
    {
        unsigned k;
        do
            k = R.mod(60);
        while (std::find(std::begin(oscKindsNeverDrawn), std::end(oscKindsNeverDrawn), k) != std::end(oscKindsNeverDrawn));
        const uint8_t kindIndex = static_cast<uint8_t>(k + 1);
        placeKind(p, OSC, slot, kindIndex);
        const metapatch_module_t* kind = metapatch_find_kind(OSC, kindIndex);
        const size_t count = std::min<size_t>(kind->param_count, METAPATCH_OSC_BYTES);
        for (size_t i = 1; i < count; ++i)
            if (kind->params[i].flag != 0 && kind->params[i].type != nullptr)
                put(p, OSC, slot, static_cast<uint8_t>(i), drawByType(*kind->params[i].type, R));
    }
    put(p, GENERAL, METAPATCH_GENERAL_MIX_MAIN, 0, 127); // OSC1 level
    // Oscillator 2's level is drawn from 0..15, against the full 127 of oscillator 1.
    put(p, GENERAL, METAPATCH_GENERAL_MIX_MAIN, 1, R() & 15);

    placeKind(p, MOD, 0, 5); // envelope
    put(p, MOD, 0, 1, R() & 31);
    put(p, MOD, 0, 2, R() & 31);
    // XOR with 127 flips a draw of 0..63 into 127..64.
    put(p, MOD, 0, 3, (R() & 63) ^ 127);
    put(p, MOD, 0, 4, R() & 31);

    if ((R() & 1) != 0)
    {
        placeKind(p, FX, 0, 8); // ladder filter
        put(p, FX, 0, 3, R() & 3);
    }
    else
    {
        placeKind(p, FX, 0, 7); // state-variable filter
        put(p, FX, 0, 3, 0);
    }
    put(p, FX, 0, 2, 127); // dry/wet
    put(p, FX, 0, 4, R() & 15);
    put(p, FX, 0, 5, R.mod(96));
    put(p, FX, 0, 6, 127); // keyfollow

    const unsigned r0 = R();
    // Maps modulator 1, the envelope placed above, onto filter parameter 4 at an amount of
    // 68..126. r0 is drawn before the call so the order of draws stays fixed.
    metapatch_add_mapping(&p, METAPATCH_VALUE_SOURCE_MOD1, coordsOf(FX, 0, 4), static_cast<uint8_t>(68 + r0 % 59), nullptr, 0,
                          64);
}

// Exciter branch: a bow, wind or strike into a resonator.
void randomizeExciter(metapatch_t& p, Draws& R)
{
    // The exciter kinds are 1, 2 or 3 with equal chance. Only oscillator slot 0 is filled on this
    // branch.
    switch (R.mod(3))
    {
    case 0:
        placeKind(p, OSC, 0, 1); // bow
        put(p, OSC, 0, 1, R.mod(127));
        put(p, OSC, 0, 2, R.mod(127));
        break;
    case 1:
        placeKind(p, OSC, 0, 2); // wind
        put(p, OSC, 0, 1, R.mod(127));
        put(p, OSC, 0, 2, R.mod(127));
        put(p, OSC, 0, 3, R.mod(127));
        break;
    default:
        placeKind(p, OSC, 0, 3); // strike
        put(p, OSC, 0, 1, 32 + (R() & 31));
        put(p, OSC, 0, 2, R.mod(127));
        put(p, OSC, 0, 3, 0);
        break;
    }

    // A draw of 9 gives the snare drum, 5..8 the string resonator and 0..4 the modal resonator:
    // chances of 1, 4 and 5 in 10.
    const unsigned k = R.mod(10);
    if (k >= 5)
    {
        placeKind(p, FX, 0, k == 9 ? 3 : 2); // snare drum, string resonator
        put(p, FX, 0, 8, 1);  // voices
        put(p, FX, 0, 9, 1);  // pitch source
        put(p, FX, 0, 10, 64);
        put(p, FX, 0, 11, 64);
        put(p, FX, 0, 4, R.mod(127));
        put(p, FX, 0, 5, 8 + R.mod(119));
        put(p, FX, 0, 6, 32 + (R() & 63));
        put(p, FX, 0, 7, R.mod(127));
        // OR with 96 puts both values in 96..127.
        put(p, FX, 0, 2, R.mod(31) | 96);
        put(p, FX, 0, 3, R.mod(31) | 96);
        // put clamps this 0 to the lowest value the voices type allows.
        put(p, FX, 0, 8, 0); // the fewest voices the type allows
    }
    else
    {
        placeKind(p, FX, 0, 1); // modal resonator
        put(p, FX, 0, 9, 1);
        put(p, FX, 0, 10, 64);
        put(p, FX, 0, 11, 64);
        put(p, FX, 0, 4, R.mod(127));
        put(p, FX, 0, 5, R.mod(127));
        put(p, FX, 0, 6, 32 + (R() & 63));
        put(p, FX, 0, 7, R.mod(127));
        // OR with 64 gives 64..126 here and 64..95 on the next line.
        put(p, FX, 0, 2, R.mod(63) | 64);
        put(p, FX, 0, 3, (R() & 31) | 64);
        put(p, FX, 0, 8, 0);
    }
}

// Up to three extra effects while the load allows; returns how many were added.
int addExtraEffects(metapatch_t& p, Draws& R)
{
    int added = 0;
    // Effect slot 0 holds the filter or resonator and slot 1 the amplifier, so extras fill slots
    // 2, 3 and 4 in turn.
    uint8_t next = 2; // effect 3
    for (unsigned pass = 0; pass < 3; ++pass)
    {
        // Each pass ends the extras with a chance of 1 in 10, then 1 in 9, then 1 in 8.
        if (R.mod(10 - pass) == 0)
            break;
        if (loadOf(p) > OPE_RANDOMIZE_LOAD_LIMIT)
            break;
        uint8_t accepted = 0;
        // While the load is at or over the limit, up to 30 draws are spent before the pass gives
        // up. On the second and third pass, a candidate equal to the kind in slot 0 (and, on the
        // third, slot 1) is redrawn.
        for (int fullDraws = 0;;)
        {
            const uint8_t candidate = candidateEffects[R.mod(14)];
            if (loadOf(p) >= OPE_RANDOMIZE_LOAD_LIMIT)
            {
                if (++fullDraws >= 30)
                    break;
                continue;
            }
            if (pass >= 1 && candidate == kindByte(p, FX, 0))
                continue;
            if (pass >= 2 && candidate == kindByte(p, FX, 1))
                continue;
            accepted = candidate;
            break;
        }
        // When no candidate was accepted, the pass adds nothing and the next effect slot is not
        // advanced.
        if (accepted == 0)
            continue;
        placeKind(p, FX, next, accepted);
        randomizeEffectParameters(p, next, accepted, R);
        ++next;
        ++added;
    }
    return added;
}

void randomizeModulations(metapatch_t& p, Draws& R, bool exciterBranch, int effectSlots)
{
    // An oscillator destination is chosen with a chance of 1 in 6 on the exciter branch and 1 in
    // 10 otherwise. Any other draw picks an effect slot.
    const unsigned D = exciterBranch ? 6 : 10;
    uint8_t nextModulator = 1; // modulator 2
    // Each pass stops the loop with a chance of 1 in 3. Modulators are filled from slot 1 onward,
    // and at most 15 passes run.
    for (int pass = 0; pass < 15 && nextModulator < METAPATCH_MOD_SLOTS; ++pass)
    {
        if (R.mod(3) == 0)
            break;
        const unsigned k = R.mod(3);
        const uint8_t scale = k == 0 ? 127 : 64;
        const unsigned d = R.mod(D);
        // The amount draw is taken before the destination is chosen, so the later draws stay in
        // the same order whichever path is taken.
        const unsigned r1 = R();

        uint8_t section, slot;
        if (d == 0)
        {
            section = OSC;
            slot = exciterBranch ? 0 : static_cast<uint8_t>(R() & 1);
        }
        else
        {
            section = FX;
            // effectSlots is 2 plus the extras added. A chosen slot that is empty, such as slot 1
            // when the amplifier was skipped, skips the pass.
            slot = static_cast<uint8_t>(R.mod(static_cast<unsigned>(effectSlots)));
        }
        const uint8_t kindIndex = kindByte(p, section, slot);
        const metapatch_module_t* kind = metapatch_find_kind(section, kindIndex);
        if (kindIndex == 0 || kind == nullptr)
            continue;
        const unsigned n = static_cast<unsigned>(kind->param_count);
        int chosen = -1;
        // Up to n random picks, repeats possible, look for a flagged numeric parameter. The first
        // one found is kept.
        for (unsigned t = 0; t < n && chosen < 0; ++t)
        {
            const unsigned i = R.mod(n);
            const metapatch_param_t& param = kind->params[i];
            if (param.type != nullptr && param.flag != 0 && param.type->numeric != 0)
                chosen = static_cast<int>(i);
        }
        uint8_t position = 0;
        // The parameter must also appear in the kind's destination list. Otherwise the pass is
        // spent without using a modulator.
        if (chosen < 0 || !isDestination(kind, static_cast<uint8_t>(chosen), position))
            continue;
        const int mapping = firstFreeMapping(p);
        if (mapping < 0)
            break;

        // The mapping bytes are written directly, without a change map. The amount falls in
        // 64..95, the curve in 40..87, the minimum in 0..15 and the maximum in 112..127.
        uint8_t* m = slotBytes(p, MAPPINGS, static_cast<uint8_t>(mapping));
        m[METAPATCH_MAPPING_SOURCE] = static_cast<uint8_t>(METAPATCH_VALUE_SOURCE_MOD1 + nextModulator);
        m[METAPATCH_MAPPING_DESTINATION_MODULE] = metapatch_module_index(section, slot);
        m[METAPATCH_MAPPING_DESTINATION_PARAM] = position;
        m[METAPATCH_MAPPING_AMOUNT] = static_cast<uint8_t>((r1 & 31) | 64);
        m[METAPATCH_MAPPING_CURVE] = static_cast<uint8_t>(40 + R.mod(48));
        m[METAPATCH_MAPPING_MIN] = static_cast<uint8_t>(R() & 15);
        m[METAPATCH_MAPPING_MAX] = static_cast<uint8_t>((R() & 15) ^ 127);
        m[METAPATCH_MAPPING_SMOOTHING] = 0;
        m[METAPATCH_MAPPING_SCALE] = scale;
        m[METAPATCH_MAPPING_SIDECHAIN] = 0;
        m[METAPATCH_MAPPING_SIDECHAIN_AMOUNT] = 64;

        // k 0 gives an envelope with mapping scale 127, and other k an LFO with scale 64.
        if (k == 0)
        {
            placeKind(p, MOD, nextModulator, 5); // envelope
            put(p, MOD, nextModulator, 1, R.mod(96));
            put(p, MOD, nextModulator, 2, R.mod(96));
            const unsigned r1b = R();
            // The bound (r1b & 63) ^ 127 lies in 64..127, so this value falls below that bound.
            put(p, MOD, nextModulator, 3, R.mod((r1b & 63) ^ 127));
            put(p, MOD, nextModulator, 4, R() & 31);
        }
        else
        {
            placeKind(p, MOD, nextModulator, 1); // simple LFO
            put(p, MOD, nextModulator, 1, 8 + R.mod(96));
        }
        // A modulator slot is used up only after its mapping has been written.
        ++nextModulator;
    }
}
} // namespace

// Maps one draw into a type. A list with 4 options gives draw % 4, and a 7-bit type gives 0..126.
uint8_t randomValueForType(const metapatch_type_t& type, unsigned draw)
{
    if (type.value_kind == METAPATCH_VALUE_LIST)
        return type.option_count == 0 ? 0 : static_cast<uint8_t>(draw % type.option_count);
    if (type.value_kind == METAPATCH_VALUE_RANGE)
    {
        // minimum + (R mod maximum) stays inside the catalogue's ranges (minimum 0 or
        // 1); a range that starts higher takes minimum + (R mod (maximum - minimum + 1)).
        if (type.max <= type.min)
            return type.min;
        // For example, min 1 and max 8 give 1..8, min 0 and max 8 give 0..7, and min 3 and max 8
        // take the next line, 3 + draw % 6.
        if (type.min <= 1)
            return static_cast<uint8_t>(type.min + draw % type.max);
        return static_cast<uint8_t>(type.min + draw % (unsigned(type.max) - type.min + 1));
    }
    return static_cast<uint8_t>(draw % 127);
}

bool addMatrixMapping(metapatch_t& image, uint8_t source, uint32_t coords, uint8_t amount,
                      metapatch_change_map_t& changes, uint8_t sidechain, uint8_t sidechainAmount)
{
    // The engine's writer marks the mapping it fills as a whole slot.
    return metapatch_add_mapping(&image, source, coords, amount, &changes, sidechain, sidechainAmount);
}

void autofillMatrix(metapatch_t& image, metapatch_change_map_t& changes)
{
    // Unlike randomizePatch, every mapping written here is recorded in `changes`.
    fillMatrix(image, writeWithChanges, &changes);
}

// The result is decided only by the draws and their order, so the same source sequence rebuilds
// the same patch.
void randomizePatch(metapatch_t& image, const OPERandomSource& random)
{
    Draws R(random);
    metapatch_record_t fresh;
    metapatch_init_empty(&fresh);
    metapatch_t p = fresh.image;

    put(p, GENERAL, METAPATCH_GENERAL_PATCH, 1, R.mod(9)); // colour
    // The exciter branch is taken with a chance of 1 in 4.
    const bool exciterBranch = (R() & 3) == 0;
    if (exciterBranch)
        randomizeExciter(p, R);
    else
        randomizeOscillators(p, R);

    // The amplifier goes into effect slot 1 only while the load is under the limit. Extras still
    // start at slot 2 either way.
    if (loadOf(p) < OPE_RANDOMIZE_LOAD_LIMIT)
    {
        placeKind(p, FX, 1, 18); // amplifier
        put(p, FX, 1, 3, R.mod(63) | 64);
        put(p, FX, 1, 2, 0);
    }
    const int extras = addExtraEffects(p, R);

    constexpr uint8_t arp = METAPATCH_GENERAL_ARP;
    put(p, GENERAL, arp, 4, 1 + (R() & 1));      // repeats
    put(p, GENERAL, arp, 2, 16 + R.mod(96));     // gate
    // Swing is drawn from 48..79 with a chance of 1 in 10, and stays at 64 otherwise.
    put(p, GENERAL, arp, 3, R.mod(10) == 0 ? 48 + (R() & 31) : 64); // swing
    put(p, GENERAL, arp, 0, R.mod(15));          // mode
    put(p, GENERAL, arp, 1, 4 + R.mod(10));      // rate

    if (R.mod(7) == 0)
    {
        constexpr uint8_t vel = METAPATCH_GENERAL_VELOCITY_ENVELOPE;
        put(p, GENERAL, vel, 10, R.mod(127));   // shape
        put(p, GENERAL, vel, 4, R() & 31);      // attack min
        put(p, GENERAL, vel, 6, R() & 15);      // sustain min
        put(p, GENERAL, vel, 0, R() & 15);      // attack max
        put(p, GENERAL, vel, 2, (R() & 15) ^ 127); // sustain max
        put(p, GENERAL, vel, 3, R() & 31);      // release max
        put(p, GENERAL, vel, 7, R() & 63);      // release min
    }
    if ((R() & 3) == 0)
    {
        put(p, GENERAL, METAPATCH_GENERAL_PATCH, 4, R() & 31); // glide time
        put(p, GENERAL, METAPATCH_GENERAL_PATCH, 5, R() & 1);  // glide type
    }
    if (exciterBranch)
    {
        put(p, GENERAL, METAPATCH_GENERAL_MIX_MAIN, 3, 32 + R.mod(95)); // audio input level
        put(p, GENERAL, METAPATCH_GENERAL_MIX_MAIN, 7, 2);              // audio input source
    }

    randomizeModulations(p, R, exciterBranch, 2 + extras);
    // The macro fill runs after the random modulations, so the macros get only the mapping slots
    // those left free.
    fillMatrix(p, writeWithEngine, nullptr);
    put(p, GENERAL, METAPATCH_GENERAL_MACROS, 11, 0); // morph
    // Only macros that ended up with a mapping get a random value in MACROS2.
    for (int macro = 1; macro <= 14; ++macro)
        if (macroInUse(p, macro))
            put(p, GENERAL, METAPATCH_GENERAL_MACROS2, static_cast<uint8_t>(macro - 1), R.mod(127));

    image = p;
}

void compactifyPatch(metapatch_t& image, metapatch_change_map_t& changes)
{
    struct Section
    {
        uint8_t section;
        uint8_t lastKind; // highest valid kind; mapping slots count as used when their source is set
    };
    // Kinds above each section's listed highest kind are not counted as used, so those slots are
    // never moved forward. For mappings, any nonzero byte 0 counts as used.
    static constexpr Section sections[] = {{FX, 35}, {MOD, 47}, {MAPPINGS, 0}};
    for (const Section& s : sections)
    {
        const uint8_t slots = metapatch_families[s.section].slot_count;
        auto used = [&](uint8_t slot) {
            const uint8_t b = kindByte(image, s.section, slot);
            return s.section == MAPPINGS ? b != 0 : b >= 1 && b <= s.lastKind;
        };
        // For each empty slot, the first used slot after it is swapped in. For example, effects
        // [A, 0, 0, B] become [A, B, 0, 0]. The last slot is never a target, and swaps are
        // recorded in `changes`.
        for (uint8_t e = 0; e + 1 < slots; ++e)
        {
            if (kindByte(image, s.section, e) != 0)
                continue;
            for (uint8_t f = e + 1; f < slots; ++f)
                if (used(f))
                {
                    const metapatch_edit_t swap{METAPATCH_EDIT_SWAP, metapatch_edit_slots_argument(s.section, e, f)};
                    metapatch_apply_edit(&image, &swap, &changes);
                    break;
                }
        }
    }
}

void unmapMatrix(metapatch_t& image, metapatch_change_map_t& changes)
{
    for (uint8_t k = 0; k < METAPATCH_MAPPING_SLOTS; ++k)
    {
        const uint8_t* b = metapatch_find_slot_bytes(&image, MAPPINGS, k);
        // A mapping is freed when the macro is either its source or its sidechain. The set edit
        // records the change in `changes`.
        if (isMacroSource(b[METAPATCH_MAPPING_SOURCE]) || isMacroSource(b[METAPATCH_MAPPING_SIDECHAIN]))
        {
            const metapatch_edit_t free{METAPATCH_EDIT_SET, metapatch_edit_set_argument(MAPPINGS, k, 0, 0)};
            metapatch_apply_edit(&image, &free, &changes);
        }
    }
}
