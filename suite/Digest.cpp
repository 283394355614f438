/*
 * Computes SHA-256 or MD5 digests of data that arrives in pieces, and of byte ranges of files. The
 * constructor loads the starting state, update collects bytes in a buffer and hands each full
 * 64-byte block to block, which mixes it into the state, and hex pads the message and prints the
 * state. Both algorithms share the state, the buffer and the byte count, and differ in block and
 * in byte order. hex pads through update and so changes the state: call it once, after the last
 * update.
 */
#include "Digest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// MD5 has four state words where SHA-256 has eight, so the constructor and hex treat the two sizes
// separately.
constexpr uint32_t kMd5Init[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
constexpr uint32_t kMd5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must lie between 1 and 31, because a shift by 32 is undefined for a 32-bit value. The callers
// pass constants from 2 to 25.
uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// The same limit holds here; the amounts in kMd5Shift run from 4 to 23.
uint32_t rotl(uint32_t x, uint32_t n)
{
    return (x << n) | (x >> (32 - n));
}

}  // namespace

// Each copy is as long as its own table, so MD5 sets only the first four words of state; block and
// hex do not read the others for it.
Digest::Digest(Algorithm algorithm) : algorithm(algorithm)
{
    if (algorithm == Sha256) {
        std::memcpy(state, kSha256Init, sizeof kSha256Init);
    } else {
        std::memcpy(state, kMd5Init, sizeof kMd5Init);
    }
}

// Names must match exactly, in lower case. For an unknown name the output is left unchanged.
bool Digest::algorithmFromName(const std::string& name, Algorithm* algorithm)
{
    if (name == "sha256") {
        *algorithm = Sha256;
    } else if (name == "md5") {
        *algorithm = Md5;
    } else {
        return false;
    }
    return true;
}

const char* Digest::algorithmName(Algorithm algorithm)
{
    return algorithm == Sha256 ? "sha256" : "md5";
}

// Mixes exactly 64 bytes from p into state. The state carries the result from block to block, so
// blocks must come in message order.
void Digest::block(const uint8_t* p)
{
    if (algorithm == Sha256) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            // SHA-256 reads words with the high byte first: bytes 01 02 03 04 become 0x01020304.
            w[i] = (static_cast<uint32_t>(p[4 * i]) << 24) | (static_cast<uint32_t>(p[4 * i + 1]) << 16) |
                   (static_cast<uint32_t>(p[4 * i + 2]) << 8) | static_cast<uint32_t>(p[4 * i + 3]);
        }
        // Stretches 16 message words to 64, each from earlier ones only, so a single upward pass
        // is enough: w[16] uses w[0], w[1], w[9] and w[14].
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 =
                h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The variables move down one place, starting from h so that each takes the old value
            // of its neighbour. e and a are set last because their old values are needed first.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The rounds worked on copies, so the old state is still there to be added. The unsigned
        // sums wrap modulo 2^32, as the algorithm requires.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
        return;
    }
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        // MD5 reads words with the low byte first: the same bytes 01 02 03 04 become 0x04030201.
        m[i] = static_cast<uint32_t>(p[4 * i]) | (static_cast<uint32_t>(p[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(p[4 * i + 2]) << 16) | (static_cast<uint32_t>(p[4 * i + 3]) << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f = 0;
        int g = 0;
        // Each group of 16 rounds has its own mixing function and its own order of message words,
        // g. Round 16 takes word 81 % 16 = 1, round 17 word 6, round 32 word 5 and round 48 word
        // 0.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // d is saved because the shift overwrites it before a takes it over. b is computed while a
        // still holds its old value, so a must be assigned last.
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kMd5K[i] + m[g], kMd5Shift[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Pieces may have any size, including 0, and the split does not affect the digest. 100 bytes into
// an empty buffer hash one block and leave 36 waiting. On return the buffer is never full, so
// there is always room for the next byte.
void Digest::update(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    length += size;
    while (size > 0) {
        const size_t take = std::min(size, sizeof buffer - buffered);
        std::memcpy(buffer + buffered, p, take);
        buffered += take;
        p += take;
        size -= take;
        if (buffered == sizeof buffer) {
            block(buffer);
            buffered = 0;
        }
    }
}

std::string Digest::hex()
{
    // Padding: 0x80, zeros, then the length in bits (big-endian for SHA-256,
    // little-endian for MD5) filling the block's last 8 bytes.
    const uint64_t bits = length * 8;
    const uint8_t one = 0x80;
    const uint8_t zero = 0;
    // The bit count is taken before this call because update also counts the padding bytes in
    // length.
    update(&one, 1);
    // 56 leaves room for the 8 length bytes. After a 3-byte message, 0x80 makes 4 and 52 zeros
    // follow. After 60 bytes it makes 61, so three zeros complete that block and 56 more fill the
    // next.
    while (buffered != 56) {
        update(&zero, 1);
    }
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i) {
        tail[i] = static_cast<uint8_t>(algorithm == Sha256 ? bits >> (56 - 8 * i) : bits >> (8 * i));
    }
    // These 8 bytes fill the buffer exactly, so update runs the final block and the state is ready
    // to print.
    update(tail, sizeof tail);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    const int words = algorithm == Sha256 ? 8 : 4;
    for (int i = 0; i < words; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Bytes leave each word in the order in which the algorithm reads them, high byte
            // first for SHA-256 and low byte first for MD5. The text has 64 or 32 digits.
            const int shift = algorithm == Sha256 ? 24 - 8 * j : 8 * j;
            const uint8_t byte = static_cast<uint8_t>(state[i] >> shift);
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
    }
    return text;
}

// Hashes length bytes from offset and returns an empty string if the file cannot be opened,
// positioned or read that far. A length of 0 or less reads nothing and gives the digest of an
// empty message.
std::string fileDigest(const std::string& path, int64_t offset, int64_t length, Digest::Algorithm algorithm)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "";
    }
    Digest digest(algorithm);
    std::vector<uint8_t> chunk(1 << 16);
    bool ok = fseeko(file, offset, SEEK_SET) == 0;
    while (ok && length > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(chunk.size())));
        // want is never more than what remains, so a short read means that the file ends inside
        // the range or reading failed. 100000 bytes are read as 65536 and then 34464.
        if (std::fread(chunk.data(), 1, want, file) != want) {
            ok = false;
            break;
        }
        digest.update(chunk.data(), want);
        length -= static_cast<int64_t>(want);
    }
    // Failures after opening also arrive here instead of returning early, so the file is closed in
    // each case.
    std::fclose(file);
    return ok ? digest.hex() : "";
}
