// A small lossless JPEG encoder for the benchmarks (ITU-T T.81, process 14):
// one SOF3 frame of two interleaved components, predictor 1 with the
// standard start rules, Huffman tables 0 and 1 made from each component's
// category counts by the procedure of T.81 Annex K.2. It writes the streams
// the decode benchmarks time; it never reads one.
#ifndef KV_BENCH_LOSSLESS_JPEG_ENCODER_H
#define KV_BENCH_LOSSLESS_JPEG_ENCODER_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace benchSupport {

using Bytes = std::vector<uint8_t>;

namespace ljpeg {

// Code lengths (1..16) of categories 0..16 from their counts: T.81 Figures
// K.1 (code sizes), K.2 (counts a size) and K.3 (sizes limited to 16), with
// the reserved all-ones code. bits[l] codes of length l; huffval in code order.
struct Table {
    std::array<uint8_t, 17> bits{};
    std::vector<uint8_t> huffval;
    std::array<uint32_t, 17> code{};
    std::array<uint8_t, 17> size{};
};

inline Table makeTable(const std::array<uint64_t, 17> &counts) {
    std::array<uint64_t, 18> freq{};
    for (int i = 0; i < 17; ++i) freq[size_t(i)] = counts[size_t(i)];
    freq[17] = 1; // the reserved code point
    std::array<int, 18> codesize{}, others{};
    others.fill(-1);
    for (;;) {
        int v1 = -1, v2 = -1;
        for (int i = 0; i < 18; ++i) {
            if (freq[size_t(i)] == 0) continue;
            if (v1 < 0 || freq[size_t(i)] <= freq[size_t(v1)]) {
                v2 = v1;
                v1 = i;
            } else if (v2 < 0 || freq[size_t(i)] <= freq[size_t(v2)]) {
                v2 = i;
            }
        }
        if (v2 < 0) break;
        freq[size_t(v1)] += freq[size_t(v2)];
        freq[size_t(v2)] = 0;
        for (++codesize[size_t(v1)]; others[size_t(v1)] >= 0; ++codesize[size_t(v1)])
            v1 = others[size_t(v1)];
        others[size_t(v1)] = v2;
        for (++codesize[size_t(v2)]; others[size_t(v2)] >= 0; ++codesize[size_t(v2)])
            v2 = others[size_t(v2)];
    }
    std::array<int, 33> bits{};
    for (int i = 0; i < 18; ++i)
        if (codesize[size_t(i)] != 0) ++bits[size_t(codesize[size_t(i)])];
    for (int i = 32; i > 16; --i) {
        while (bits[size_t(i)] > 0) {
            int j = i - 2;
            while (bits[size_t(j)] == 0) --j;
            bits[size_t(i)] -= 2;
            ++bits[size_t(i - 1)];
            bits[size_t(j + 1)] += 2;
            --bits[size_t(j)];
        }
    }
    int i = 16;
    while (bits[size_t(i)] == 0) --i;
    --bits[size_t(i)]; // the reserved code
    Table t;
    for (int l = 1; l <= 16; ++l) t.bits[size_t(l)] = uint8_t(bits[size_t(l)]);
    // Symbols in order of their original size take the limited lengths in
    // turn.
    std::vector<uint8_t> order;
    for (int l = 1; l <= 32; ++l)
        for (int s = 0; s < 17; ++s)
            if (codesize[size_t(s)] == l) order.push_back(uint8_t(s));
    uint32_t code = 0;
    size_t k = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int n = 0; n < t.bits[size_t(l)]; ++n, ++k, ++code) {
            t.huffval.push_back(order[k]);
            t.code[order[k]] = code;
            t.size[order[k]] = uint8_t(l);
        }
        code <<= 1;
    }
    return t;
}

class BitWriter {
public:
    explicit BitWriter(Bytes &out) : out_(out) {}
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc_ = (acc_ << 1) | ((value >> i) & 1u);
            if (++count_ == 8) flushByte();
        }
    }
    void finish() {
        while (count_ != 0) put(1, 1);
    }

private:
    void flushByte() {
        out_.push_back(uint8_t(acc_));
        if (uint8_t(acc_) == 0xFF) out_.push_back(0x00);
        acc_ = 0;
        count_ = 0;
    }
    Bytes &out_;
    uint32_t acc_ = 0;
    int count_ = 0;
};

inline int category(int32_t difference) {
    if (difference == 0) return 0;
    if (difference == 32768) return 16;
    uint32_t magnitude = uint32_t(difference < 0 ? -difference : difference);
    int s = 0;
    while (magnitude != 0) {
        ++s;
        magnitude >>= 1;
    }
    return s;
}

} // namespace ljpeg

// The stream of an image of height lines of 2 x width samples (component 0
// and 1 of pixel 0, then of pixel 1, ...), each below 2^precision.
inline Bytes encodeLosslessJpeg(const std::vector<uint16_t> &samples, uint16_t width,
                                uint16_t height, uint8_t precision) {
    const size_t line = size_t{width} * 2;
    // Differences as T.81 H.1.2.1 defines them, in -32767..32768.
    std::vector<int32_t> differences(samples.size());
    std::array<std::array<uint64_t, 17>, 2> counts{};
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < line; ++x) {
            int32_t predictor;
            if (x >= 2)
                predictor = samples[y * line + x - 2];
            else if (y > 0)
                predictor = samples[(y - 1) * line + x];
            else
                predictor = 1 << (precision - 1);
            int32_t d = (int32_t(samples[y * line + x]) - predictor) & 0xFFFF;
            if (d > 32768) d -= 65536;
            differences[y * line + x] = d;
            ++counts[x & 1][size_t(ljpeg::category(d))];
        }
    const ljpeg::Table tables[2] = {ljpeg::makeTable(counts[0]), ljpeg::makeTable(counts[1])};

    Bytes out = {0xFF, 0xD8};
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    };
    out.push_back(0xFF);
    out.push_back(0xC4);
    u16(2 + 2 * 17 + uint32_t(tables[0].huffval.size() + tables[1].huffval.size()));
    for (int t = 0; t < 2; ++t) {
        out.push_back(uint8_t(t));
        out.insert(out.end(), tables[t].bits.begin() + 1, tables[t].bits.end());
        out.insert(out.end(), tables[t].huffval.begin(), tables[t].huffval.end());
    }
    out.push_back(0xFF);
    out.push_back(0xC3);
    u16(8 + 3 * 2);
    out.push_back(precision);
    u16(height);
    u16(width);
    out.push_back(2);
    for (uint8_t c = 0; c < 2; ++c) {
        out.push_back(uint8_t(c + 1));
        out.push_back(0x11);
        out.push_back(0);
    }
    out.push_back(0xFF);
    out.push_back(0xDA);
    u16(6 + 2 * 2);
    out.push_back(2);
    out.push_back(1);
    out.push_back(0x00);
    out.push_back(2);
    out.push_back(0x11);
    out.push_back(1); // predictor 1
    out.push_back(0);
    out.push_back(0); // Pt 0
    ljpeg::BitWriter bits(out);
    for (size_t i = 0; i < differences.size(); ++i) {
        const ljpeg::Table &t = tables[i & 1];
        const int32_t d = differences[i];
        const int s = ljpeg::category(d);
        bits.put(t.code[size_t(s)], t.size[size_t(s)]);
        if (s != 0 && s != 16) bits.put(uint32_t(d < 0 ? d - 1 : d) & ((1u << s) - 1u), s);
    }
    bits.finish();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace benchSupport

#endif
