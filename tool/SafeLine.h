// A line of text assembled in a fixed buffer and written with write(2): no
// stdio, no locks, no allocation, so signal handlers can use it. Text beyond
// the buffer is dropped.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// The appending methods return the object itself, so a line is built as one chain that ends in
// write(). Each append stops at the end of the buffer, so an overlong line loses its tail, a final
// newline included. A full buffer has no terminating NUL, which is why data() has to be read
// together with size().
class SafeLine {
public:
    SafeLine& text(const char* s)
    {
        while (s != nullptr && *s != '\0' && used < sizeof(buffer)) {
            buffer[used++] = *s++;
        }
        return *this;
    }

    SafeLine& number(long long value)
    {
        char digits[24];
        size_t count = 0;
        // Negated as unsigned, because the magnitude of the lowest long long does not fit the
        // signed type.
        unsigned long long magnitude =
            value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            digits[count++] = '-';
        }
        while (count > 0 && used < sizeof(buffer)) {
            buffer[used++] = digits[--count];
        }
        return *this;
    }

    // value / 10^decimals with that many decimals: fixed(1234, 3) is "1.234".
    SafeLine& fixed(long long value, int decimals)
    {
        long long scale = 1;
        for (int i = 0; i < decimals; ++i) {
            scale *= 10;
        }
        // The sign goes out first: for fixed(-5, 1) the whole part is 0 and could not carry it.
        if (value < 0) {
            text("-");
            value = -value;
        }
        number(value / scale);
        if (decimals > 0) {
            text(".");
            long long rest = value % scale;
            // Walks down from the highest decimal so that leading zeros stay: fixed(1005, 3) has a
            // rest of 5 and prints "1.005".
            for (long long digit = scale / 10; digit > 0; digit /= 10) {
                const char c[2] = {static_cast<char>('0' + (rest / digit) % 10), '\0'};
                text(c);
            }
        }
        return *this;
    }

    // As printf's %p: "(nil)" for null, else 0x and lower-case hex digits.
    SafeLine& pointer(const void* address)
    {
        uintptr_t value = reinterpret_cast<uintptr_t>(address);
        if (value == 0) {
            return text("(nil)");
        }
        char digits[2 * sizeof(uintptr_t)];
        size_t count = 0;
        while (value != 0) {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        }
        text("0x");
        while (count > 0 && used < sizeof(buffer)) {
            buffer[used++] = digits[--count];
        }
        return *this;
    }

    const char* data() const { return buffer; }
    size_t size() const { return used; }

    void write(int fd = STDOUT_FILENO) const
    {
        size_t done = 0;
        while (done < used) {
            ssize_t n = ::write(fd, buffer + done, used - done);
            // An interruption before any byte went out is no failure, so the same bytes are tried
            // again; other errors give up the rest of the line.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

private:
    char buffer[1024] = {};
    size_t used = 0;
};
