// The coded bytes as their coder stuffed them: the bytes each rule keeps,
// counted part by part wherever the parts cut a run of 0xFF or a pair, and
// the kept bits read from any part's start (the filler's beyond the data),
// against a reference that reads the bytes one at a time.
#include "entropy/stuffedBytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace stuffed_bytes_tests {

using kv::img::entropy::StuffedBits;
using kv::img::entropy::Stuffing;
namespace stuffing = kv::img::entropy::stuffing;
using Bytes = std::vector<uint8_t>;

namespace {

// The kept bytes as the rule reads them, a byte at a time, and where a
// marker ends the data (the data's size when none does).
struct Reference {
    Bytes kept;
    size_t end = 0;
};
Reference keptOneByOne(const Bytes &data, Stuffing rule) {
    Reference r;
    r.end = data.size();
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != 0xFF) {
            r.kept.push_back(data[i]);
            continue;
        }
        const bool last = i + 1 == data.size();
        if (rule == Stuffing::MarkerEnds && (last || data[i + 1] != 0x00)) {
            r.end = i; // a marker: the data end before it
            break;
        }
        r.kept.push_back(0xFF);
        if (last) break;
        ++i; // the byte after the 0xFF
        if (data[i] != 0x00) r.kept.push_back(data[i]);
    }
    return r;
}

const char *nameOf(Stuffing rule) {
    return rule == Stuffing::MarkerEnds ? "marker ends" : "zero dropped";
}

// Random data thick with 0xFF, runs of it and 0x00 after it.
Bytes thickWithFF(std::mt19937 &random, size_t size, bool lateMarkers) {
    Bytes data(size);
    for (uint8_t &b : data) {
        const uint32_t r = random() % 8;
        b = r < 3 ? 0xFF : r < 5 ? 0x00 : uint8_t(random());
    }
    // Markers only late, so that most parts hold data.
    if (lateMarkers)
        for (size_t i = 0; i + 20 < data.size(); ++i)
            if (data[i] == 0xFF && data[i + 1] != 0x00 && data[i + 1] != 0xFF) data[i + 1] = 0;
    return data;
}

std::string bitsOf(const Bytes &bytes, uint8_t filler, size_t fillerBits) {
    std::string bits;
    for (uint8_t b : bytes)
        for (int k = 7; k >= 0; --k) bits += char('0' + ((b >> k) & 1));
    bits.append(fillerBits, filler != 0 ? '1' : '0');
    return bits;
}

} // namespace

TEST(StuffedBytes, EachRuleKeepsItsBytes) {
    struct Case {
        const char *what;
        Bytes data;
        Bytes markerEnds, zeroDropped;
    };
    const Case cases[] = {
        {"nothing", {}, {}, {}},
        {"no 0xFF", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
        {"stuffed zero", {1, 0xFF, 0, 2}, {1, 0xFF, 2}, {1, 0xFF, 2}},
        {"0xFF then data", {1, 0xFF, 7, 2}, {1}, {1, 0xFF, 7, 2}},
        {"a pair of 0xFF, then zero", {0xFF, 0xFF, 0, 3}, {}, {0xFF, 0xFF, 0, 3}},
        {"three 0xFF, then zero", {0xFF, 0xFF, 0xFF, 0, 3}, {}, {0xFF, 0xFF, 0xFF, 3}},
        {"0xFF last", {5, 0xFF}, {5}, {5, 0xFF}},
        {"zero first", {0, 0xFF, 0}, {0, 0xFF}, {0, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keptOneByOne(c.data, Stuffing::MarkerEnds).kept, c.markerEnds);
        EXPECT_EQ(keptOneByOne(c.data, Stuffing::ZeroDropped).kept, c.zeroDropped);
        for (const Stuffing rule : {Stuffing::MarkerEnds, Stuffing::ZeroDropped}) {
            SCOPED_TRACE(nameOf(rule));
            const Reference ref = keptOneByOne(c.data, rule);
            const stuffing::Kept kept =
                stuffing::countKept(c.data.data(), c.data.size(), 0, c.data.size(), rule);
            EXPECT_EQ(kept.bytes, ref.kept.size());
            EXPECT_EQ(kept.marker == stuffing::kNoMarker ? c.data.size() : kept.marker, ref.end);
        }
    }
}

// Counted in up to nine parts, the parts' kept bytes add up to the
// reference's up to the first marker, and a reader started at any part's
// first byte with the kept bits before it reads the reference's bits from
// there, then the filler's.
TEST(StuffedBytes, PartsCountAndReadTheBytesReadOneByOne) {
    std::mt19937 random(41);
    for (int round = 0; round < 120; ++round) {
        const Bytes data = thickWithFF(random, random() % 300, round % 2 == 0);
        for (const Stuffing rule : {Stuffing::MarkerEnds, Stuffing::ZeroDropped}) {
            SCOPED_TRACE(nameOf(rule));
            const Reference ref = keptOneByOne(data, rule);
            const uint8_t filler = rule == Stuffing::MarkerEnds ? 0x00 : 0xFF;
            const std::string bits = bitsOf(ref.kept, filler, 96);
            for (const int parts : {1, 2, 3, 5, 9}) {
                SCOPED_TRACE(testing::Message() << round << ", " << parts << " parts");
                uint64_t kept = 0;
                uint64_t end = data.size();
                for (int k = 0; k < parts && end == data.size(); ++k) {
                    const uint64_t from = data.size() * k / parts;
                    const uint64_t to = data.size() * (k + 1) / parts;
                    const stuffing::Kept counted =
                        stuffing::countKept(data.data(), data.size(), from, to, rule);
                    // Read from the part's start, as far as the data reach.
                    StuffedBits in(data.data(), data.size(), rule, filler);
                    in.startAt(from, 8 * kept);
                    std::string read;
                    while (read.size() < 80) {
                        in.fill();
                        const uint32_t v = in.peek(7);
                        for (int b = 6; b >= 0; --b) read += char('0' + ((v >> b) & 1));
                        in.remove(7);
                    }
                    ASSERT_LE(8 * kept, bits.size());
                    EXPECT_EQ(read, bits.substr(8 * kept, read.size()));
                    EXPECT_EQ(in.bit(), 8 * kept + read.size());
                    EXPECT_EQ(in.overrun(), in.bit() > 8 * ref.kept.size());
                    kept += counted.bytes;
                    if (counted.marker != stuffing::kNoMarker) end = counted.marker;
                }
                EXPECT_EQ(kept, ref.kept.size());
                EXPECT_EQ(end, ref.end);
            }
        }
    }
}

} // namespace stuffed_bytes_tests
