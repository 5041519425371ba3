#include "parvane-host/runtime/png_writer.h"

#include <string.h>

namespace {

uint32_t crc32_update(uint32_t crc, const uint8_t* p, size_t n) {
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Deflate's bit order: values go in least significant bit first, Huffman codes most
// significant bit first.
struct BitWriter {
    std::vector<uint8_t>& out;
    uint32_t buffer = 0;
    int count = 0;
    void bits(uint32_t value, int n) {
        buffer |= value << count;
        count += n;
        while (count >= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8;
            count -= 8;
        }
    }
    void code(uint32_t code, int n) {
        uint32_t reversed = 0;
        for (int i = 0; i < n; ++i)
            reversed |= ((code >> i) & 1u) << (n - 1 - i);
        bits(reversed, n);
    }
    void flush() {
        if (count > 0)
            out.push_back(uint8_t(buffer));
        buffer = 0;
        count = 0;
    }
};

// The fixed literal/length code of deflate (RFC 1951, 3.2.6).
void put_symbol(BitWriter& w, int symbol) {
    if (symbol < 144)
        w.code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.code(symbol - 256, 7);
    else
        w.code(0xC0 + symbol - 280, 8);
}

const uint16_t kLengthBase[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                   35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
const uint8_t kLengthExtra[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
const uint16_t kDistanceBase[30] = { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                                     257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
                                     8193, 12289, 16385, 24577 };
const uint8_t kDistanceExtra[30] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };

void put_match(BitWriter& w, int length, int distance) {
    int l = 28;
    while (kLengthBase[l] > length)
        --l;
    put_symbol(w, 257 + l);
    w.bits(uint32_t(length - kLengthBase[l]), kLengthExtra[l]);
    int d = 29;
    while (kDistanceBase[d] > distance)
        --d;
    w.code(uint32_t(d), 5);
    w.bits(uint32_t(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

}  // namespace

std::vector<uint8_t> zlib_compress(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out = { 0x78, 0x01 };   // deflate, 32 KiB window, no dictionary
    BitWriter w{ out };
    w.bits(1, 1);   // the only block is the last
    w.bits(1, 2);   // fixed Huffman codes

    // Greedy matching over a hash of the next three bytes, with short chains back through
    // earlier positions of the same hash; enough for flat screenshots.
    const int kWindow = 32768, kHashSize = 1 << 15, kChain = 32, kMaxLength = 258;
    std::vector<int32_t> head(kHashSize, -1), previous(size, -1);
    auto hash_at = [&](size_t i) {
        return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (kHashSize - 1);
    };
    auto insert = [&](size_t i) {
        if (i + 2 < size) {
            int h = hash_at(i);
            previous[i] = head[h];
            head[h] = int32_t(i);
        }
    };
    size_t i = 0;
    while (i < size) {
        int best_length = 0, best_distance = 0;
        if (i + 2 < size) {
            int candidate = head[hash_at(i)];
            for (int step = 0; candidate >= 0 && step < kChain; ++step) {
                int distance = int(i) - candidate;
                if (distance > kWindow)
                    break;
                int length = 0;
                int limit = int(size - i) < kMaxLength ? int(size - i) : kMaxLength;
                while (length < limit && data[candidate + length] == data[i + length])
                    ++length;
                if (length > best_length) {
                    best_length = length;
                    best_distance = distance;
                    if (length == limit)
                        break;
                }
                candidate = previous[candidate];
            }
        }
        if (best_length >= 3) {
            put_match(w, best_length, best_distance);
            for (int k = 0; k < best_length; ++k)
                insert(i + k);
            i += best_length;
        } else {
            put_symbol(w, data[i]);
            insert(i);
            ++i;
        }
    }
    put_symbol(w, 256);
    w.flush();

    uint32_t a = 1, b = 0;
    for (size_t k = 0; k < size; ++k) {
        a = (a + data[k]) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(out, (b << 16) | a);
    return out;
}

std::vector<uint8_t> encode_png_rgb(const uint8_t* rgb, int width, int height) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);   // no filter
        raw.insert(raw.end(), rgb + size_t(y) * width * 3, rgb + size_t(y + 1) * width * 3);
    }

    std::vector<uint8_t> png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        put_be32(png, uint32_t(body.size()));
        size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), body.begin(), body.end());
        put_be32(png, crc32_update(0, png.data() + start, png.size() - start));
    };
    std::vector<uint8_t> header;
    put_be32(header, uint32_t(width));
    put_be32(header, uint32_t(height));
    header.insert(header.end(), { 8, 2, 0, 0, 0 });   // 8-bit RGB, deflate, no filter, no interlace
    chunk("IHDR", header);
    chunk("IDAT", zlib_compress(raw.data(), raw.size()));
    chunk("IEND", {});
    return png;
}
