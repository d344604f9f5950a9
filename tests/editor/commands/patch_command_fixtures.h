// What the patch commands' tests share: the section numbers, the empty patch's image, and the
// bytes of a mapping slot.
#pragma once

#include "engine/patch/metapatch.h"

#include <cstdint>
#include <vector>

// Sections of the patch image: general, oscillators, effects, modulators, mappings.
inline constexpr uint8_t G = 0, OSC = 1, FX = 2, MOD = 3, MAP = 4;

// The image of the empty patch.
inline metapatch_t canonicalImage()
{
    metapatch_record_t r;
    metapatch_init_empty(&r);
    return r.image;
}

// The 11 bytes of a mapping from `source` to parameter `destination` of `module`, full range.
inline std::vector<uint8_t> mappingTo(uint8_t source, uint8_t module, uint8_t destination, uint8_t amount,
                                      uint8_t sidechain = 0, uint8_t sidechainAmount = 64)
{
    return {source, module, destination, amount, 0, 127, 64, 0, 127, sidechain, sidechainAmount};
}
