/*
 * Streams LZSS compression and decompression through two resumable state machines, with
 * whole-buffer wrappers at the end. The encoder takes input through lzss_encoder_sink into an
 * input half that follows a window of already-encoded bytes. Each lzss_encoder_poll runs states
 * from index building through match search to bit output, and stops when it needs input or output
 * room; lzss_encoder_finish lets the tail be encoded and the last partial byte flushed. Each token
 * is a tag bit followed by either an 8-bit literal or a back-reference made of a
 * distance-minus-one field and a length-minus-one field. The decoder reads these bits from its own
 * input buffer and replays back-references out of a circular window, and lzss_compress and
 * lzss_decompress drive sink and poll in a loop over caller buffers.
 */
#include "engine/patch/lzss.h"

#include <cstring>

namespace {

constexpr int kWindow = static_cast<int>(LZSS_WINDOW_SIZE);
constexpr int kLookahead = static_cast<int>(LZSS_LOOKAHEAD_SIZE);
// The encoder buffer is the window followed by the input half, which holds at most
// LZSS_WINDOW_SIZE bytes; sink, the index and the backlog move all rely on this layout.
constexpr int kBufferSize = static_cast<int>(LZSS_ENCODER_BUFFER_SIZE);
constexpr int kMinMatch = 2; // a 13-bit back-reference beats two 9-bit literals

bool is_single_bit_or_zero(uint8_t v)
{
    // Clearing the lowest set bit leaves zero only for zero or a single bit: 0x40 gives 0, while
    // 0x48 gives 0x40.
    return (v & (v - 1)) == 0;
}

// ---- encoder -------------------------------------------------------------------------------------

// The scalar fields a poll relies on for its buffer accesses. A record that breaks them was
// not produced by these functions and is refused like an unknown state node.
bool encoder_fields_valid(const lzss_encoder_t* s)
{
    // Input never exceeds the input half, and the scan position lies within the held input.
    if (s->input_size > LZSS_WINDOW_SIZE || s->match_scan_index > s->input_size)
        return false;
    // On the encoder side bit_index marks the next bit to fill in current_byte and is never zero,
    // and a pending field is at most 8 bits, so one push writes at most one byte.
    if (s->bit_index == 0 || !is_single_bit_or_zero(s->bit_index) || s->outgoing_bit_count > 8)
        return false;
    // A pending match must fit both the unscanned input and the lookahead, or advancing the scan
    // after the length field would pass input_size.
    if (s->match_length > s->input_size - s->match_scan_index || s->match_length > LZSS_LOOKAHEAD_SIZE)
        return false;
    return true;
}

// Emits the low `count` bits of `bits`, most significant first. Writes at most one byte, which
// the caller has room for.
void encoder_push_bits(lzss_encoder_t* s, unsigned count, unsigned bits, uint8_t* out, size_t* written)
{
    // With bit_index leaving k free bits (1..8), pushing up to 8 bits crosses a byte boundary at
    // most once, so one free output byte is enough for each output state.
    for (int i = static_cast<int>(count) - 1; i >= 0; --i)
    {
        if ((bits >> i) & 1u)
            s->current_byte = static_cast<uint8_t>(s->current_byte | s->bit_index);
        s->bit_index = static_cast<uint8_t>(s->bit_index >> 1);
        if (s->bit_index == 0)
        {
            out[(*written)++] = s->current_byte;
            s->current_byte = 0;
            s->bit_index = 0x80;
        }
    }
}

// Chains every position of the window and the held input to the previous position holding the
// same byte value.
void encoder_build_index(lzss_encoder_t* s)
{
    // Positions stay below the buffer size, so int16_t holds them, and -1 ends a chain.
    int16_t last[256];
    for (auto& v : last)
        v = -1;
    // Window bytes are indexed too, so on the first block matches may reach into the zeros left by
    // reset; the decoder's window also starts zeroed, so such references decode to the same bytes.
    const int end = kWindow + s->input_size;
    for (int i = 0; i < end; ++i)
    {
        const uint8_t v = s->buffer[i];
        // Each entry points to a lower position, so following entries from any position walks back
        // to ever more distant candidates.
        s->search_index.entries[i] = last[v];
        last[v] = static_cast<int16_t>(i);
    }
    for (int i = end; i < kBufferSize; ++i)
        s->search_index.entries[i] = -1;
    s->search_index.count = static_cast<uint16_t>(end);
}

uint8_t encoder_step_search(lzss_encoder_t* s)
{
    const bool finishing = (s->flags & LZSS_ENCODER_FLAG_FINISHING) != 0;
    const int p = s->match_scan_index;
    const int size = s->input_size;
    // Until finishing, a byte is searched only while a full lookahead of input follows it, so a
    // match is never cut short by input not yet sunk; past that point the held input is shifted
    // down to take more. When finishing, every byte is searched, and running past the last one
    // moves on to flushing.
    const int last_start = finishing ? size - 1 : size - kLookahead;
    if (p > last_start)
        return finishing ? LZSS_ENCODER_FLUSH_BITS : LZSS_ENCODER_SAVE_BACKLOG;

    const uint8_t* buf = s->buffer;
    const int16_t* index = s->search_index.entries;
    const int end = kWindow + p;
    // start equals p, so candidates lie in the kWindow bytes just before the current byte, which
    // gives distances 1..kWindow.
    const int start = end - kWindow;
    const int max_len = size - p < kLookahead ? size - p : kLookahead;

    // Nearest candidates first; only a strictly longer match replaces the best, so the
    // nearest of equally long matches wins.
    int best_len = 0;
    int best_pos = -1;
    for (int pos = index[end]; pos >= start; pos = index[pos])
    {
        // A candidate can only beat best_len if it also matches at offset best_len, so this single
        // compare rejects most of them; best_len is below max_len here, so the read stays inside
        // the held input.
        if (buf[pos + best_len] != buf[end + best_len])
            continue;
        // The first byte is known to be equal because a chain links only positions holding the
        // same value. pos + len may run into the current position itself, and the decoder's
        // byte-at-a-time copy reproduces such overlaps.
        int len = 1;
        while (len < max_len && buf[pos + len] == buf[end + len])
            ++len;
        if (len > best_len)
        {
            best_len = len;
            best_pos = pos;
            if (len == max_len)
                break;
        }
    }

    // Example: for input "abab" when finishing, both bytes of "ab" go out as literals, then at p =
    // 2 the chain finds "ab" two back, giving length 2 and distance 2.
    if (best_len >= kMinMatch)
    {
        s->match_length = static_cast<uint16_t>(best_len);
        s->match_distance = static_cast<uint16_t>(end - best_pos);
    }
    else
    {
        // A literal advances the scan here, while a match advances it only after its length field
        // is written.
        s->match_scan_index = static_cast<uint16_t>(p + 1);
        s->match_length = 0;
    }
    return LZSS_ENCODER_YIELD_TAG_BIT;
}

// The last 256 encoded bytes become the window; the unencoded rest moves to the input half's start.
void encoder_save_backlog(lzss_encoder_t* s)
{
    const int p = s->match_scan_index;
    // Moving from p keeps the kWindow bytes just before the scan position as the new window,
    // followed by the unscanned input. Example: with p at 200, buffer[200..] moves to the start
    // and input_size drops by 200.
    std::memmove(s->buffer, s->buffer + p, static_cast<size_t>(kBufferSize - p));
    s->input_size = static_cast<uint16_t>(s->input_size - p);
    s->match_scan_index = 0;
}

// ---- decoder -------------------------------------------------------------------------------------

bool decoder_fields_valid(const lzss_decoder_t* s)
{
    if (s->input_size > LZSS_DECODER_INPUT_SIZE)
        return false;
    // input_index is 0 for an empty buffer and otherwise points at an unread byte, as
    // decoder_get_bits leaves it.
    if (s->input_size == 0 ? s->input_index != 0 : s->input_index >= s->input_size)
        return false;
    return is_single_bit_or_zero(s->bit_index);
}

// Reads n (1..8) bits, or returns -1 without consuming anything when fewer are available.
int decoder_get_bits(lzss_decoder_t* s, unsigned n)
{
    unsigned available = 0;
    // The bits left in current_byte follow from bit_index: 0x80 leaves 8, 0x04 leaves 3, and 0
    // leaves none.
    for (uint8_t m = s->bit_index; m != 0; m = static_cast<uint8_t>(m >> 1))
        ++available;
    available += 8u * (s->input_size - s->input_index);
    // Checking first makes each read all-or-nothing, so a state that finds too few bits just
    // retries on a later poll.
    if (available < n)
        return -1;

    int acc = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        if (s->bit_index == 0)
        {
            s->current_byte = s->input_buffer[s->input_index++];
            // Once its last byte is loaded the buffer is emptied, so sink can refill it from the
            // start.
            if (s->input_index == s->input_size)
            {
                s->input_index = 0;
                s->input_size = 0;
            }
            s->bit_index = 0x80;
        }
        acc = (acc << 1) | ((s->current_byte & s->bit_index) != 0 ? 1 : 0);
        s->bit_index = static_cast<uint8_t>(s->bit_index >> 1);
    }
    return acc;
}

} // namespace

// ---- encoder API ---------------------------------------------------------------------------------

void lzss_encoder_reset(lzss_encoder_t* state)
{
    if (state == nullptr)
        return;
    // Zeroing also clears the window, which the match search may reference before real bytes fill
    // it.
    std::memset(state, 0, sizeof(*state));
    state->bit_index = 0x80;
    state->state = LZSS_ENCODER_NOT_FULL;
}

int lzss_encoder_sink(lzss_encoder_t* state, const uint8_t* bytes, size_t count)
{
    if (state == nullptr || bytes == nullptr)
        return LZSS_RESULT_NULL;
    // Input is taken only while the encoder waits for it, so a caller must poll until "empty"
    // before sinking again; nothing is taken after finish.
    if ((state->flags & LZSS_ENCODER_FLAG_FINISHING) != 0 || state->state != LZSS_ENCODER_NOT_FULL
        || state->input_size >= LZSS_WINDOW_SIZE)
        return 0;
    const size_t room = LZSS_WINDOW_SIZE - state->input_size;
    const size_t take = count < room ? count : room;
    std::memcpy(state->buffer + LZSS_WINDOW_SIZE + state->input_size, bytes, take);
    state->input_size = static_cast<uint16_t>(state->input_size + take);
    // A full input half starts encoding on the next poll.
    if (state->input_size == LZSS_WINDOW_SIZE)
        state->state = LZSS_ENCODER_FILLED;
    return static_cast<int>(take);
}

void lzss_encoder_finish(lzss_encoder_t* state)
{
    if (state == nullptr)
        return;
    state->flags = static_cast<uint8_t>(state->flags | LZSS_ENCODER_FLAG_FINISHING);
    // A partly filled input half is encoded as it stands; in any other state the flag takes effect
    // when the search reaches the end of the input.
    if (state->state == LZSS_ENCODER_NOT_FULL)
        state->state = LZSS_ENCODER_FILLED;
}

int lzss_encoder_poll(lzss_encoder_t* state, uint8_t* output, size_t output_size, size_t* written)
{
    if (state == nullptr || output == nullptr || written == nullptr)
        return LZSS_RESULT_NULL;
    *written = 0;
    if (output_size == 0)
        return LZSS_RESULT_MISUSE;
    if (!encoder_fields_valid(state))
        return LZSS_RESULT_MISUSE;

    lzss_encoder_t* s = state;
    for (;;)
    {
        const uint8_t in_state = s->state;
        // One free byte is enough for any output state, because each push writes at most one byte.
        const bool room = *written < output_size;
        switch (in_state)
        {
        case LZSS_ENCODER_NOT_FULL:
            return LZSS_RESULT_EMPTY;

        case LZSS_ENCODER_FILLED:
            encoder_build_index(s);
            s->state = LZSS_ENCODER_SEARCH;
            break;

        case LZSS_ENCODER_SEARCH:
            s->state = encoder_step_search(s);
            break;

        case LZSS_ENCODER_YIELD_TAG_BIT:
            if (!room)
                break;
            // Tag 1 announces a literal, and tag 0 a back-reference.
            if (s->match_length == 0)
            {
                encoder_push_bits(s, 1, 1, output, written);
                s->state = LZSS_ENCODER_YIELD_LITERAL;
            }
            else
            {
                encoder_push_bits(s, 1, 0, output, written);
                // Distance and length are stored minus one, so distance kWindow and length
                // kLookahead fit their widths; in the "abab" example the distance field is 1. The
                // decoder adds the one back.
                s->outgoing_bits = static_cast<uint16_t>(s->match_distance - 1);
                s->outgoing_bit_count = LZSS_WINDOW_BITS;
                s->state = LZSS_ENCODER_YIELD_BR_DISTANCE;
            }
            break;

        case LZSS_ENCODER_YIELD_LITERAL:
            if (!room)
                break;
            // The search has already stepped past the literal.
            encoder_push_bits(s, 8, s->buffer[LZSS_WINDOW_SIZE + s->match_scan_index - 1], output, written);
            s->state = LZSS_ENCODER_SEARCH;
            break;

        case LZSS_ENCODER_YIELD_BR_DISTANCE:
            if (!room)
                break;
            encoder_push_bits(s, s->outgoing_bit_count, s->outgoing_bits, output, written);
            s->outgoing_bits = static_cast<uint16_t>(s->match_length - 1);
            s->outgoing_bit_count = LZSS_LOOKAHEAD_BITS;
            s->state = LZSS_ENCODER_YIELD_BR_LENGTH;
            break;

        case LZSS_ENCODER_YIELD_BR_LENGTH:
            if (!room)
                break;
            encoder_push_bits(s, s->outgoing_bit_count, s->outgoing_bits, output, written);
            s->outgoing_bit_count = 0;
            // Only now does the scan skip the matched bytes, so a back-reference stalled for
            // output room still describes the bytes at match_scan_index.
            s->match_scan_index = static_cast<uint16_t>(s->match_scan_index + s->match_length);
            s->match_length = 0;
            s->state = LZSS_ENCODER_SEARCH;
            break;

        case LZSS_ENCODER_SAVE_BACKLOG:
            encoder_save_backlog(s);
            // Going back to NOT_FULL ends this poll with "empty", so the caller can sink more
            // input.
            s->state = LZSS_ENCODER_NOT_FULL;
            break;

        case LZSS_ENCODER_FLUSH_BITS:
            // The unused low bits of the last byte stay zero.
            if (s->bit_index != 0x80)
            {
                // A partial last byte that finds no room waits for the next poll: reporting
                // "more" keeps a caller that polls until "empty" from losing it.
                if (!room)
                    return LZSS_RESULT_MORE;
                output[(*written)++] = s->current_byte;
                s->current_byte = 0;
                s->bit_index = 0x80;
            }
            s->state = LZSS_ENCODER_DONE;
            return LZSS_RESULT_EMPTY;

        case LZSS_ENCODER_DONE:
            return LZSS_RESULT_EMPTY;

        default:
            return LZSS_RESULT_MISUSE;
        }

        // Only the output states stay put, and only when the output buffer is full.
        if (s->state == in_state)
            return LZSS_RESULT_MORE;
    }
}

// ---- decoder API ---------------------------------------------------------------------------------

void lzss_decoder_reset(lzss_decoder_t* state)
{
    if (state == nullptr)
        return;
    std::memset(state, 0, sizeof(*state));
    // bit_index is left at zero, so the first read loads a byte.
    state->state = LZSS_DECODER_TAG_BIT;
}

int lzss_decoder_sink(lzss_decoder_t* state, const uint8_t* bytes, size_t count)
{
    if (state == nullptr || bytes == nullptr)
        return LZSS_RESULT_NULL;
    // The buffer has room again only as its tail is unused or after polling has consumed all of
    // it.
    if (state->input_size >= LZSS_DECODER_INPUT_SIZE)
        return 0;
    const size_t room = LZSS_DECODER_INPUT_SIZE - state->input_size;
    const size_t take = count < room ? count : room;
    std::memcpy(state->input_buffer + state->input_size, bytes, take);
    state->input_size = static_cast<uint16_t>(state->input_size + take);
    return static_cast<int>(take);
}

int lzss_decoder_poll(lzss_decoder_t* state, uint8_t* output, size_t output_size, size_t* written)
{
    if (state == nullptr || output == nullptr || written == nullptr)
        return LZSS_RESULT_NULL;
    *written = 0;
    if (!decoder_fields_valid(state))
        return LZSS_RESULT_MISUSE;

    lzss_decoder_t* s = state;
    // Because 65536 is a multiple of the 256-byte window, masking head_index stays continuous when
    // the 16-bit counter wraps.
    constexpr unsigned kMask = LZSS_WINDOW_SIZE - 1;
    for (;;)
    {
        const uint8_t in_state = s->state;
        switch (in_state)
        {
        case LZSS_DECODER_TAG_BIT:
        {
            const int bit = decoder_get_bits(s, 1);
            if (bit < 0)
                break;
            if (bit != 0)
            {
                s->state = LZSS_DECODER_YIELD_LITERAL;
            }
            else
            {
                s->output_index = 0;
                s->state = LZSS_DECODER_BR_DISTANCE;
            }
            break;
        }

        case LZSS_DECODER_YIELD_LITERAL:
        {
            // Output room is checked before the 8 bits are read, so a literal is never consumed
            // and then dropped.
            if (*written >= output_size)
                break;
            const int byte = decoder_get_bits(s, 8);
            if (byte < 0)
                break;
            const auto c = static_cast<uint8_t>(byte);
            s->window[s->head_index & kMask] = c;
            output[(*written)++] = c;
            s->head_index = static_cast<uint16_t>(s->head_index + 1);
            s->state = LZSS_DECODER_TAG_BIT;
            break;
        }

        // The distance and length fit their low parts whole; the high parts hold no bits.
        case LZSS_DECODER_BR_DISTANCE_HIGH:
            s->state = LZSS_DECODER_BR_DISTANCE;
            break;

        case LZSS_DECODER_BR_DISTANCE:
        {
            const int bits = decoder_get_bits(s, LZSS_WINDOW_BITS);
            if (bits < 0)
                break;
            // output_index holds the distance, 1..LZSS_WINDOW_SIZE, undoing the encoder's
            // minus-one.
            s->output_index = static_cast<uint16_t>(bits + 1);
            s->output_count = 0;
            s->state = LZSS_DECODER_BR_LENGTH;
            break;
        }

        case LZSS_DECODER_BR_LENGTH_HIGH:
            s->state = LZSS_DECODER_BR_LENGTH;
            break;

        case LZSS_DECODER_BR_LENGTH:
        {
            const int bits = decoder_get_bits(s, LZSS_LOOKAHEAD_BITS);
            if (bits < 0)
                break;
            s->output_count = static_cast<uint16_t>(bits + 1);
            s->state = LZSS_DECODER_YIELD_BACKREF;
            break;
        }

        case LZSS_DECODER_YIELD_BACKREF:
        {
            // Bytes are copied one at a time through the window, so a reference that overlaps its
            // own output repeats it: after "x", distance 1 with length 4 gives "xxxx". With no
            // room, n is 0 and the count waits for the next poll.
            const size_t room = output_size - *written;
            const size_t n = s->output_count < room ? s->output_count : room;
            for (size_t i = 0; i < n; ++i)
            {
                // Distance 256 reads the slot about to be overwritten: the byte 256 back.
                const uint8_t c = s->window[(s->head_index - s->output_index) & kMask];
                output[(*written)++] = c;
                s->window[s->head_index & kMask] = c;
                s->head_index = static_cast<uint16_t>(s->head_index + 1);
            }
            s->output_count = static_cast<uint16_t>(s->output_count - n);
            if (s->output_count == 0)
                s->state = LZSS_DECODER_TAG_BIT;
            break;
        }

        default:
            return LZSS_RESULT_MISUSE;
        }

        // A state that cannot move either lacks output room, reported as "more", or lacks input
        // bits, reported as "empty".
        if (s->state == in_state)
            return *written == output_size ? LZSS_RESULT_MORE : LZSS_RESULT_EMPTY;
    }
}

// ---- whole buffers -------------------------------------------------------------------------------

ptrdiff_t lzss_compress(const uint8_t* input, size_t input_size, uint8_t* output, size_t output_capacity)
{
    if (output == nullptr || (input == nullptr && input_size != 0))
        return LZSS_RESULT_NULL;
    static const uint8_t no_input = 0;
    if (input == nullptr)
        input = &no_input;

    lzss_encoder_t enc;
    lzss_encoder_reset(&enc);
    size_t taken = 0;
    size_t produced = 0;
    bool finished = false;
    for (;;)
    {
        if (taken < input_size)
            taken += static_cast<size_t>(lzss_encoder_sink(&enc, input + taken, input_size - taken));
        // Finish is sent only once, after sink has accepted every byte; until then each poll
        // drains output so sink can take more.
        if (taken == input_size && !finished)
        {
            lzss_encoder_finish(&enc);
            finished = true;
        }
        size_t n = 0;
        int result;
        if (produced < output_capacity)
        {
            result = lzss_encoder_poll(&enc, output + produced, output_capacity - produced, &n);
            produced += n;
        }
        else
        {
            // Once the output is full, polling into a one-byte probe lets the encoder keep
            // advancing, for example to its done state; any byte it yields would not fit, so the
            // call fails with LZSS_RESULT_NO_ROOM.
            uint8_t probe;
            result = lzss_encoder_poll(&enc, &probe, 1, &n);
            if (n != 0)
                return LZSS_RESULT_NO_ROOM;
        }
        if (result < 0)
            return result;
        // Only "empty" after finishing means everything is out, including the padded last byte.
        if (result == LZSS_RESULT_EMPTY && finished)
            return static_cast<ptrdiff_t>(produced);
    }
}

ptrdiff_t lzss_decompress(const uint8_t* input, size_t input_size, uint8_t* output, size_t output_capacity)
{
    if (output == nullptr || (input == nullptr && input_size != 0))
        return LZSS_RESULT_NULL;

    lzss_decoder_t dec;
    lzss_decoder_reset(&dec);
    size_t taken = 0;
    size_t produced = 0;
    for (;;)
    {
        // taken counts bytes handed to the decoder, not bytes decoded. A stream that ends partway
        // through a token also stops with "empty", and the bytes decoded before that point are
        // returned.
        if (taken < input_size)
            taken += static_cast<size_t>(lzss_decoder_sink(&dec, input + taken, input_size - taken));
        size_t n = 0;
        int result;
        if (produced < output_capacity)
        {
            result = lzss_decoder_poll(&dec, output + produced, output_capacity - produced, &n);
            produced += n;
        }
        else
        {
            // As in lzss_compress, a byte landing in the probe means the output is too small.
            uint8_t probe;
            result = lzss_decoder_poll(&dec, &probe, 1, &n);
            if (n != 0)
                return LZSS_RESULT_NO_ROOM;
        }
        if (result < 0)
            return result;
        // "Empty" with no input left: the stream is complete (trailing pad bits decode to nothing).
        if (result == LZSS_RESULT_EMPTY && taken == input_size)
            return static_cast<ptrdiff_t>(produced);
    }
}
