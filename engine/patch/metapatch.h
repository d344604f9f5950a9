// Patch model operations: names, defaults and the canonical empty patch.
#pragma once

#include "engine/catalogue/patch_types.h"

#include <cstddef>
#include <cstdint>

// Name copy out of a 17-byte name field (a record's bytes 961..977 or a
// portable record's name field): bytes up to the first 0, at most 16 of them,
// then 0 bytes up to the end of the 17-byte destination. Returns the length.
size_t metapatch_copy_name(uint8_t* dst, const uint8_t* src) noexcept;

// Writes every slot's defaults (see the catalogue); slots whose kind byte names
// no kind, and bytes beyond a kind's parameters, are left as they are.
void metapatch_set_defaults(metapatch_t* patch) noexcept;

// Builds the canonical empty patch "(empty)".
void metapatch_init_empty(metapatch_record_t* record) noexcept;

// Whether the record is (still) the canonical empty patch, by the bytes that
// tell it apart from anything a user made.
bool metapatch_is_empty(const metapatch_record_t* record) noexcept;

// Name (up to 16 characters, 0-terminated) and colour of a record.
void metapatch_get_name(const metapatch_record_t* record, metapatch_name_t* out) noexcept;

constexpr const char* METAPATCH_EMPTY_NAME = "(empty)";
