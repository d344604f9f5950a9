// Incremental LZSS coder: 256-byte window, 16-byte look-ahead.
//
// Stream format (bits most significant first, last byte padded with 0 bits):
//   1 bbbbbbbb            literal byte
//   0 dddddddd llll       back-reference: distance d + 1 (1..256), length l + 1 (1..16)
// No header, length field or end marker. History before the first byte reads as 0.
//
// Both coders are state machines on caller-owned, fixed-size state records: the caller
// sinks input in any chunk sizes and polls output into its own buffer of any size.
// Nothing is allocated; no globals.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned LZSS_WINDOW_BITS = 8;
constexpr unsigned LZSS_LOOKAHEAD_BITS = 4;
constexpr size_t LZSS_WINDOW_SIZE = size_t{1} << LZSS_WINDOW_BITS;       // 256
constexpr size_t LZSS_LOOKAHEAD_SIZE = size_t{1} << LZSS_LOOKAHEAD_BITS; // 16
constexpr size_t LZSS_ENCODER_BUFFER_SIZE = 2 * LZSS_WINDOW_SIZE;        // window + input half
constexpr size_t LZSS_DECODER_INPUT_SIZE = 32;

// Poll results.
constexpr int LZSS_RESULT_EMPTY = 0;   // more input is needed, or the stream is complete
constexpr int LZSS_RESULT_MORE = 1;    // the output buffer is full and output remains
constexpr int LZSS_RESULT_NULL = -1;   // a null state, buffer or out argument
constexpr int LZSS_RESULT_MISUSE = -2; // output size 0 (encoder), or a state outside the machine
constexpr int LZSS_RESULT_NO_ROOM = -3; // whole-buffer functions: the result exceeds the output

// Largest stream the encoder can produce for n input bytes (every byte a 9-bit literal).
constexpr size_t lzss_compress_bound(size_t n)
{
    return (9 * n + 7) / 8;
}

// Encoder state nodes, as stored in lzss_encoder_t::state.
enum lzss_encoder_state_t : uint8_t
{
    LZSS_ENCODER_NOT_FULL = 0,
    LZSS_ENCODER_FILLED = 1,
    LZSS_ENCODER_SEARCH = 2,
    LZSS_ENCODER_YIELD_TAG_BIT = 3,
    LZSS_ENCODER_YIELD_LITERAL = 4,
    LZSS_ENCODER_YIELD_BR_DISTANCE = 5,
    LZSS_ENCODER_YIELD_BR_LENGTH = 6,
    LZSS_ENCODER_SAVE_BACKLOG = 7,
    LZSS_ENCODER_FLUSH_BITS = 8,
    LZSS_ENCODER_DONE = 9,
};

constexpr uint8_t LZSS_ENCODER_FLAG_FINISHING = 0x01;

// Search index over the encoder buffer: entry i is the previous position holding the
// same byte value as position i, or -1.
struct lzss_search_index_t
{
    uint16_t count; // positions indexed
    int16_t entries[LZSS_ENCODER_BUFFER_SIZE];
};

struct lzss_encoder_t
{
    uint16_t input_size;       // bytes held in the input half of the buffer
    uint16_t match_scan_index; // next input position to encode, relative to the input half
    uint16_t match_length;     // pending back-reference
    uint16_t match_distance;
    uint16_t outgoing_bits;      // field being emitted
    uint8_t outgoing_bit_count;
    uint8_t flags;        // LZSS_ENCODER_FLAG_FINISHING
    uint8_t state;        // lzss_encoder_state_t
    uint8_t current_byte; // output byte being assembled
    uint8_t bit_index;    // mask of the next bit to set; 0x80 when the byte is empty
    lzss_search_index_t search_index;
    uint8_t buffer[LZSS_ENCODER_BUFFER_SIZE]; // window (encoded history), then input half
};

// Decoder state nodes, as stored in lzss_decoder_t::state.
enum lzss_decoder_state_t : uint8_t
{
    LZSS_DECODER_TAG_BIT = 0,
    LZSS_DECODER_YIELD_LITERAL = 1,
    LZSS_DECODER_BR_DISTANCE_HIGH = 2, // never entered with an 8-bit distance
    LZSS_DECODER_BR_DISTANCE = 3,
    LZSS_DECODER_BR_LENGTH_HIGH = 4, // never entered with a 4-bit length
    LZSS_DECODER_BR_LENGTH = 5,
    LZSS_DECODER_YIELD_BACKREF = 6,
};

struct lzss_decoder_t
{
    uint16_t input_size;   // bytes held in the input buffer
    uint16_t input_index;  // next one to read
    uint16_t output_count; // bytes of the current back-reference still to produce
    uint16_t output_index; // the current back-reference's distance
    uint16_t head_index;   // bytes produced, modulo 2^16
    uint8_t state;         // lzss_decoder_state_t
    uint8_t current_byte;
    uint8_t bit_index; // mask of the next bit to read; 0 when a new byte must be fetched
    uint8_t input_buffer[LZSS_DECODER_INPUT_SIZE];
    uint8_t window[LZSS_WINDOW_SIZE];
};

// --- encoder -------------------------------------------------------------------------------------
// Calling order: reset; sink and poll alternately until all input is taken; finish; poll
// until the result is LZSS_RESULT_EMPTY. LZSS_RESULT_MORE means: poll again with fresh room.

void lzss_encoder_reset(lzss_encoder_t* state);
// Returns the bytes taken (0 after finish or while held input waits to be encoded), or -1.
int lzss_encoder_sink(lzss_encoder_t* state, const uint8_t* bytes, size_t count);
void lzss_encoder_finish(lzss_encoder_t* state);
int lzss_encoder_poll(lzss_encoder_t* state, uint8_t* output, size_t output_size, size_t* written);

// --- decoder -------------------------------------------------------------------------------------

void lzss_decoder_reset(lzss_decoder_t* state);
// Returns the bytes taken (at most the free part of the 32-byte input buffer), or -1.
int lzss_decoder_sink(lzss_decoder_t* state, const uint8_t* bytes, size_t count);
int lzss_decoder_poll(lzss_decoder_t* state, uint8_t* output, size_t output_size, size_t* written);

// --- whole buffers -------------------------------------------------------------------------------
// Each returns the number of bytes written to output, LZSS_RESULT_NULL for a null argument
// (input may be null only when its size is 0), or LZSS_RESULT_NO_ROOM when the result does not
// fit in output_capacity bytes; output then holds the first output_capacity bytes of it.
// The coder state lives on the stack (about 1.6 KB for the encoder).

ptrdiff_t lzss_compress(const uint8_t* input, size_t input_size, uint8_t* output, size_t output_capacity);
ptrdiff_t lzss_decompress(const uint8_t* input, size_t input_size, uint8_t* output, size_t output_capacity);
