// Scans a file's bytes as a MIDI byte stream and hands over every System
// Exclusive message it completes. Shared by the patch file reader and the
// tuning dump reader, which differ in their message limit and in what follows
// a completed message.
//
// Rules for every byte:
//   - 0xF8..0xFF (real time) is ignored: it neither enters nor ends a message;
//   - a status byte 0x80..0xF6, or an 0xF7 outside a System Exclusive message,
//     starts a new message with that status;
//   - 0xF7 inside a System Exclusive message is appended and completes it;
//   - a data byte is appended while the message holds fewer than capacity - 1
//     bytes (room is always left for the closing 0xF7); data bytes before the
//     first status byte are dropped.
// With `reopenAfterEnd` (the patch file reader) a completed message keeps its
// status, so further data bytes and a further 0xF7 extend it; an 0xF7 that
// finds the buffer full is dropped. Without it (the tuning dump reader) a
// completed message is closed, and data bytes up to the next status byte are
// dropped.
#pragma once

#include <cstddef>
#include <cstdint>

class OPESysExScanner
{
public:
    OPESysExScanner(uint8_t* buffer, size_t capacity, bool reopenAfterEnd) noexcept
        : message(buffer), capacity(capacity), reopen(reopenAfterEnd)
    {
    }

    // Feeds `size` bytes; calls onMessage(const uint8_t* bytes, size_t size) for
    // every completed System Exclusive message (0xF0 .. 0xF7 inclusive). When
    // onMessage returns true the scan stops. Returns whether it was stopped.
    template <typename Callback>
    bool scan(const uint8_t* bytes, size_t size, Callback&& onMessage)
    {
        for (size_t i = 0; i < size; ++i)
        {
            const uint8_t b = bytes[i];
            if (b >= 0xF8)
                continue;
            if (b == 0xF7 && status == 0xF0)
            {
                if (length >= capacity)
                    continue; // an extended message already fills the buffer
                message[length++] = b;
                if (!reopen)
                    status = 0;
                if (onMessage(static_cast<const uint8_t*>(message), length))
                    return true;
                continue;
            }
            if (b >= 0x80)
            {
                status = b;
                message[0] = b;
                length = 1;
                continue;
            }
            if (status != 0 && length + 1 < capacity)
                message[length++] = b;
        }
        return false;
    }

private:
    uint8_t* message;
    size_t capacity;
    bool reopen;
    uint8_t status = 0; // 0: no message
    size_t length = 0;
};
