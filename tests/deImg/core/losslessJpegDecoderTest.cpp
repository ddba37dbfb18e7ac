// The TR2 lossless JPEG decoder on small streams built by hand from ITU-T
// T.81: exact planes (ramps, the first predictor, categories, long codes,
// markers inside the data, black levels by CFA position, slices), every
// image it refuses, which must leave the plane and the capacity untouched,
// and the lines decoded in parts on several threads, which must be the line
// decoder's plane whatever the data.
#include "core/losslessJpegDecoder.h"

#include "byteWriter.h"
#ifdef KV_FAILING_ALLOCATIONS
#include "failingAllocations.h"
#endif
#include "losslessJpegWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using kv::img::core::CLosslessJpegDecoder;
using kv::img::core::kLosslessDecoded;
using kv::img::core::kLosslessRefused;
using kv::img::core::LosslessDecodeRequest;
using kv::img::core::SlicedMove;

namespace {

using Bytes = std::vector<uint8_t>;
using Plane = std::vector<uint16_t>;

// A Huffman table as a DHT carries it: counts of codes of length 1..16 and
// the categories in code order.
struct Table {
    std::vector<uint8_t> counts; // lengths 1, 2, ... (missing ones 0)
    std::vector<uint8_t> symbols;
};

// Codes by T.81 Annex C: "0" category 0, "10" 1, "110" 2, "1110" 16,
// "11110" 12. Every other string of ones is no code.
const Table kBasic = {{1, 1, 1, 1, 1}, {0, 1, 2, 16, 12}};
// One code of each length 1 to 16, the code of length l being l - 1 ones and
// a zero, for categories 0 to 15: lengths 13 to 16 lie beyond the lookahead.
const Table kLong = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
// "0" category 1, "10" category 0.
const Table kSwapped = {{1, 1}, {1, 0}};

// Bits written as '0' and '1' (anything else is passed over) into bytes,
// the last one padded with ones and every 0xFF followed by a stuffed 0x00.
Bytes packBits(const std::string &text) {
    Bytes out;
    unsigned value = 0, count = 0;
    auto put = [&](unsigned byte) {
        out.push_back(uint8_t(byte));
        if (byte == 0xFF) out.push_back(0x00);
    };
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        value = value << 1 | unsigned(c == '1');
        if (++count == 8) {
            put(value);
            value = count = 0;
        }
    }
    if (count != 0) put((value << (8 - count)) | ((1u << (8 - count)) - 1));
    return out;
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The headers of a stream, in T.81 order unless a case moves them.
struct Headers {
    uint16_t width = 2; // X
    uint16_t height = 2;
    uint8_t precision = 12;
    uint8_t pointTransform = 0;
    std::vector<Table> tables = {kBasic, kBasic}; // tables 0, 1, ... in one DHT
    uint8_t components = 2;                       // Nf
    uint8_t sampling = 0x11;
    std::vector<uint8_t> scanIds = {1, 2};
    std::vector<uint8_t> scanSelectors = {0x00, 0x10};
};

fixtures::ByteWriter &dht(fixtures::ByteWriter &w, const std::vector<Table> &tables,
                          uint8_t firstNumber = 0) {
    size_t length = 2;
    for (const Table &t : tables) length += 17 + t.symbols.size();
    w.u8(0xFF).u8(0xC4).u16(uint16_t(length));
    for (size_t i = 0; i < tables.size(); ++i) {
        w.u8(uint8_t(firstNumber + i));
        for (size_t l = 0; l < 16; ++l) w.u8(l < tables[i].counts.size() ? tables[i].counts[l] : 0);
        w.raw(tables[i].symbols);
    }
    return w;
}

fixtures::ByteWriter &sof(fixtures::ByteWriter &w, const Headers &h) {
    w.u8(0xFF).u8(0xC3).u16(uint16_t(8 + 3 * h.components)).u8(h.precision);
    w.u16(h.height).u16(h.width).u8(h.components);
    for (uint8_t c = 0; c < h.components; ++c) w.u8(uint8_t(c + 1)).u8(h.sampling).u8(0);
    return w;
}

fixtures::ByteWriter &sos(fixtures::ByteWriter &w, const Headers &h) {
    const auto n = uint8_t(h.scanIds.size());
    w.u8(0xFF).u8(0xDA).u16(uint16_t(6 + 2 * n)).u8(n);
    for (size_t i = 0; i < n; ++i) w.u8(h.scanIds[i]).u8(h.scanSelectors[i]);
    return w.u8(1).u8(0).u8(h.pointTransform); // Ss = 1 (predictor 1), Se, Ah/Al
}

// SOI, DHT, SOF3, SOS, the entropy-coded bytes, EOI.
Bytes stream(const Headers &h, const Bytes &entropy, bool eoi = true) {
    fixtures::ByteWriter w(true);
    w.u8(0xFF).u8(0xD8);
    dht(w, h.tables);
    sof(w, h);
    sos(w, h);
    w.raw(entropy);
    if (eoi) w.u8(0xFF).u8(0xD9);
    return w.take();
}

constexpr uint16_t kUntouched = 0xABCD;

struct Decoded {
    int32_t status;
    uint32_t capacity;
    Plane plane;
};

// Decodes into a plane of 2 x width x height samples (the frame's size
// unless a case asks for another), first filled with kUntouched.
struct RunOptions {
    uint32_t planeWidth = 0; // 0: 2 x X of the headers
    uint32_t planeHeight = 0;
    uint32_t slices[3] = {0, 0, 0};
    int16_t black[4] = {0, 0, 0, 0};
    int32_t cfaPattern = 1;
    SlicedMove slicedMove = SlicedMove::PatternThree;
    uint32_t imageOffset = 0;
    int64_t capacityChange = 0; // bytes more or less than the plane holds
};

// The request of a run over a plane of the decoded outcome's own.
LosslessDecodeRequest requestOf(const Bytes &file, const Headers &h, const RunOptions &run,
                                Decoded &out) {
    LosslessDecodeRequest request;
    request.planeWidth = run.planeWidth != 0 ? run.planeWidth : 2u * h.width;
    request.planeHeight = run.planeHeight != 0 ? run.planeHeight : h.height;
    out = {-1, 0, Plane(size_t{request.planeWidth} * request.planeHeight, kUntouched)};
    out.capacity = uint32_t(int64_t(out.plane.size() * 2) + run.capacityChange);
    request.data = file.data();
    request.dataLength = uint32_t(file.size());
    request.imageOffset = run.imageOffset;
    request.plane = out.plane.data();
    request.capacity = &out.capacity;
    request.sliceCount = run.slices[0];
    request.sliceWidth = run.slices[1];
    request.lastSliceWidth = run.slices[2];
    for (int i = 0; i < 4; ++i) request.black[i] = run.black[i];
    request.cfaPattern = run.cfaPattern;
    request.slicedMove = run.slicedMove;
    // Parts that pay on the tests' small scans: what these tests show is
    // that the parts give the line decoder's lines, not when they pay.
    request.partCosts = {1.0, 512};
    return request;
}

Decoded decode(const Bytes &file, const Headers &h, const RunOptions &run = {}) {
    Decoded out;
    const LosslessDecodeRequest request = requestOf(file, h, run, out);
    CLosslessJpegDecoder decoder;
    out.status = decoder.Decode(request);
    return out;
}

void expectPlane(const Decoded &d, const Plane &expected) {
    ASSERT_EQ(d.status, kLosslessDecoded);
    EXPECT_EQ(d.capacity, expected.size() * 2);
    EXPECT_EQ(d.plane, expected);
}

// A ramp of 4 x 2 pixels with the basic table. Differences, per pixel
// component 0 then 1 (category code, then the extra bits: +1 is "1", -1
// "0", +2 "10", -2 "01", +3 "11"):
//   row 0: 0 0 | +1 -1 | +1 -1 | +1 -1 from the predictor 2048
//   row 1: +2 -2 (from the first pixel above) | +2 0 | -1 +3 | 0 -2
const Headers kRampHeaders = {4, 2};
const std::string kRampBits = "0 0   101 100   101 100   101 100"
                              "11010 11001   11010 0   100 11011   0 11001";
const Plane kRamp = {2048, 2048, 2049, 2047, 2050, 2046, 2051, 2045,
                     2050, 2046, 2052, 2046, 2051, 2049, 2051, 2047};

TEST(LosslessJpegDecoder, DecodesARampFromTheLeftNeighbourAndTheRowAbove) {
    expectPlane(decode(stream(kRampHeaders, packBits(kRampBits)), kRampHeaders), kRamp);
}

// The first sample of the image is predicted from 2^(P - Pt - 1); all
// differences 0 ("0" eight times: byte 0x00) give that value everywhere.
// The point transform is not shifted back in. A 16-bit start of 32768 reads
// as negative and is stored as 0.
TEST(LosslessJpegDecoder, StartsFromHalfTheRangeOfPrecisionLessPointTransform) {
    struct Case {
        uint8_t precision, pointTransform;
        uint16_t sample;
    };
    for (const Case c : {Case{12, 0, 2048}, Case{12, 2, 512}, Case{14, 0, 8192}, Case{14, 3, 1024},
                         Case{16, 1, 16384}, Case{16, 0, 0}, Case{2, 1, 1}}) {
        SCOPED_TRACE(testing::Message()
                     << "P " << int(c.precision) << " Pt " << int(c.pointTransform));
        Headers h;
        h.precision = c.precision;
        h.pointTransform = c.pointTransform;
        expectPlane(decode(stream(h, {0x00}), h), Plane(8, c.sample));
    }
}

// Category 16 is the difference 32768 without extra bits ("1110"):
// 2048 + 32768 = 34816 (stored as 0, above 32767), then 34816 + 32768 wraps
// to 2048; component 1 reads +1 twice ("101") in between.
TEST(LosslessJpegDecoder, CategorySixteenHasNoExtraBits) {
    Headers h;
    h.height = 1;
    expectPlane(decode(stream(h, packBits("1110 101 1110 101")), h), {0, 2049, 2048, 2050});
}

// Codes beyond the lookahead and extra bits that run past it, P = 16 and
// Pt = 1 (the start is 16384); table 0 basic, table 1 one code a length:
//   px 0: "11110" category 12, +3000 = 101110111000 -> 19384;
//         length 14 (13 ones, 0) category 13, -5000: 8191 - 5000 = 3191 =
//         0110001110111 -> 11384
//   px 1: "0" -> 19384; length 16 (15 ones, 0) category 15, +20000 =
//         100111000100000 -> 31384
//   px 2: "0" -> 19384; length 13 (12 ones, 0) category 12, -2048: 4095 -
//         2048 = 2047 = 011111111111 -> 29336
TEST(LosslessJpegDecoder, DecodesCodesLongerThanTheLookahead) {
    Headers h;
    h.width = 3;
    h.height = 1;
    h.precision = 16;
    h.pointTransform = 1;
    h.tables = {kBasic, kLong};
    const std::string bits = "11110 101110111000   11111111111110 0110001110111"
                             "0   1111111111111110 100111000100000"
                             "0   1111111111110 011111111111";
    expectPlane(decode(stream(h, packBits(bits)), h), {19384, 11384, 19384, 31384, 19384, 29336});
}

// A string that no code of the table starts (17 ones: stuffed as FF 00 FF
// 00) is consumed as 17 bits and decodes as a zero difference; the rest
// follows from the next bit: "0" (0), "101" (+1), "100" (-1).
TEST(LosslessJpegDecoder, InvalidCodesDecodeAsZero) {
    Headers h;
    h.height = 1;
    const Bytes entropy = packBits("11111111 11111111 1   0 101 100");
    ASSERT_EQ(entropy[1], 0x00); // the stuffed byte after the first FF
    expectPlane(decode(stream(h, entropy), h), {2048, 2048, 2049, 2047});
}

// From a marker or the end of the data on, only zero bits follow: every
// later difference is 0 ("0"). The first byte, "0 0 101 100" = 0x2C, holds
// pixels 0 and 1; garbage AA after the marker is never read.
TEST(LosslessJpegDecoder, AMarkerOrTheEndOfTheDataEndsTheEntropyCodedData) {
    Headers h = kRampHeaders;
    h.height = 1;
    const Plane expected = {2048, 2048, 2049, 2047, 2049, 2047, 2049, 2047};
    struct Case {
        const char *what;
        Bytes entropy;
        bool eoi;
    };
    const Case cases[] = {
        {"a restart marker", {0x2C, 0xFF, 0xD0, 0xAA, 0xAA}, true},
        {"fill bytes before a marker", {0x2C, 0xFF, 0xFF, 0xD7, 0xAA}, true},
        {"end of image", {0x2C}, true},
        {"end of the data", {0x2C}, false},
        {"a lone FF at the end of the data", {0x2C, 0xFF}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectPlane(decode(stream(h, c.entropy, c.eoi), h), expected);
    }
}

// K0 and K1 are subtracted on even lines (at even and odd columns), K2 and
// K3 on odd lines, as signed 16-bit differences; a negative one stores 0.
TEST(LosslessJpegDecoder, SubtractsTheBlackLevelOfEachCfaPosition) {
    const Bytes file = stream(kRampHeaders, packBits(kRampBits));
    RunOptions run;
    run.black[0] = 10;
    run.black[1] = 20;
    run.black[2] = 30;
    run.black[3] = 40;
    expectPlane(decode(file, kRampHeaders, run), {2038, 2028, 2039, 2027, 2040, 2026, 2041, 2025,
                                                  2020, 2006, 2022, 2006, 2021, 2009, 2021, 2007});
    run.black[0] = 2050; // above every sample of line 0 at even columns
    run.black[3] = -100; // a negative level adds
    expectPlane(decode(file, kRampHeaders, run), {0, 2028, 0, 2027, 0, 2026, 1, 2025, 2020, 2146,
                                                  2022, 2146, 2021, 2149, 2021, 2147});
}

// Tables 0 and 1 code components 0 and 1 whatever order the scan names them
// in: with selectors 1 and 0, "0" still reads category 0 for component 0
// (table 0 basic) and category 1 for component 1 (table 1: "0" is category
// 1, its extra bit 1 gives +1).
TEST(LosslessJpegDecoder, TableZeroCodesTheFirstComponentWhateverTheScanSelects) {
    Headers h;
    h.height = 1;
    h.tables = {kBasic, kSwapped};
    h.scanSelectors = {0x10, 0x00};
    expectPlane(decode(stream(h, packBits("0 01   0 01")), h), {2048, 2049, 2048, 2050});
}

// What may stand around the frame and scan headers: data before the image
// (the offset points at its SOI), application and other segments, DQT and
// DRI, fill bytes, tables in separate segments and after the frame header.
TEST(LosslessJpegDecoder, ReadsTheHeadersAroundOtherSegments) {
    const Bytes entropy = packBits(kRampBits);
    fixtures::ByteWriter w(true);
    w.text("junk").u8(0xFF).u8(0xD8);
    w.u8(0xFF).u8(0xE0).u16(6).u32(0xFFD9FFC3); // APP0 skipped whole
    w.u8(0xFF).u8(0xFE).u16(4).u16(0xFFDA);     // a comment, skipped
    w.u8(0xFF).u8(0xDD).u16(4).u16(16);         // DRI, not used
    w.u8(0xFF).u8(0xDB).u16(3).u8(0);           // DQT: walked over
    dht(w, {kBasic});
    w.u8(0xFF).u8(0xFF); // fill bytes
    sof(w, kRampHeaders);
    dht(w, {kBasic}, 1);
    sos(w, kRampHeaders).raw(entropy).u8(0xFF).u8(0xD9);
    RunOptions run;
    run.imageOffset = 4;
    expectPlane(decode(w.take(), kRampHeaders, run), kRamp);
}

// Five pixels by three lines, every difference +1 on component 0 and -1 on
// component 1 ("101 100"), also at the start of a line: decoded row r holds
// 2049 + r + i at sample 2i and 2047 - r - i at sample 2i + 1.
const Headers kSliceHeaders = {5, 3};
const Bytes &sliceStream() {
    static const Bytes file = stream(kSliceHeaders, packBits(repeat("101 100", 15)));
    return file;
}
const Plane kSliceRows = {2049, 2047, 2050, 2046, 2051, 2045, 2052, 2044, 2053, 2043,
                          2050, 2046, 2051, 2045, 2052, 2044, 2053, 2043, 2054, 2042,
                          2051, 2045, 2052, 2044, 2053, 2043, 2054, 2042, 2055, 2041};

// Slices (1, 4, 6): the first 12 decoded samples fill columns 0 to 3 of lines
// 0 to 2 (decoded row 1 crosses into slice 1 after its second sample), the
// next 18 columns 4 to 9.
const Plane kSliced = {2049, 2047, 2050, 2046, 2051, 2045, 2052, 2044, 2053, 2043,
                       2051, 2045, 2052, 2044, 2054, 2042, 2051, 2045, 2052, 2044,
                       2053, 2043, 2050, 2046, 2053, 2043, 2054, 2042, 2055, 2041};

TEST(LosslessJpegDecoder, PlacesASlicedImageSliceAfterSlice) {
    RunOptions run;
    run.slices[0] = 1;
    run.slices[1] = 4;
    run.slices[2] = 6;
    expectPlane(decode(sliceStream(), kSliceHeaders, run), kSliced);
}

// The image place of stream sample n, from the slice rule: slice k holds
// (its width) x height samples from k x sliceWidth x height on.
Plane placedBySlices(const Plane &stream, uint32_t lineWidth, uint32_t height,
                     const uint32_t (&slices)[3]) {
    Plane image(stream.size());
    uint32_t n = 0;
    for (uint32_t k = 0; k <= slices[0]; ++k) {
        const uint32_t width = k < slices[0] ? slices[1] : slices[2];
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                image[y * lineWidth + k * slices[1] + x] = stream[n++];
    }
    return image;
}

// Slices of other widths, odd ones among them (a slice may start at an odd
// column), and shapes that degenerate to one slice. The black level follows
// each sample's place in the image: K0 0, K1 1, K2 100, K3 1000.
TEST(LosslessJpegDecoder, TakesTheBlackLevelOfTheSlicedPlace) {
    const int16_t black[4] = {0, 1, 100, 1000};
    const uint32_t shapes[][3] = {{1, 4, 6},  {2, 3, 4},  {3, 3, 1}, {1, 10, 0},
                                  {5, 0, 10}, {0, 0, 10}, {4, 1, 6}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape[0] << " x " << shape[1] << " + " << shape[2]);
        RunOptions run;
        std::copy(shape, shape + 3, run.slices);
        std::copy(black, black + 4, run.black);
        Plane expected = placedBySlices(kSliceRows, 10, 3, shape);
        for (uint32_t i = 0; i < expected.size(); ++i)
            expected[i] = uint16_t(expected[i] - black[2 * ((i / 10) & 1) + (i & 1)]);
        expectPlane(decode(sliceStream(), kSliceHeaders, run), expected);
    }
}

// Slice values whose total is not the line width (here 4 short) leave the
// lines in plain order.
TEST(LosslessJpegDecoder, StoresPlainlyWhenTheSlicesDoNotAddUp) {
    for (const uint32_t slices : {0u, 1u}) {
        RunOptions run;
        run.slices[0] = slices;
        run.slices[1] = 4;
        run.slices[2] = 2;
        expectPlane(decode(sliceStream(), kSliceHeaders, run), kSliceRows);
    }
}

// The move of a sliced image of 3 lines after its last line, by rule and
// CFA pattern code: lines 0, 0, 1 (line 0 twice, the last dropped), lines
// 0, 1, 1 (from the second line), or none. Plain images never move.
TEST(LosslessJpegDecoder, MovesSlicedImagesByTheRule) {
    const auto lines = [](std::initializer_list<int> which) {
        Plane plane;
        for (int line : which)
            plane.insert(plane.end(), kSliced.begin() + 10 * line,
                         kSliced.begin() + 10 * line + 10);
        return plane;
    };
    struct Case {
        SlicedMove rule;
        int32_t cfaPattern;
        Plane sliced;
    };
    const Case cases[] = {
        {SlicedMove::PatternThree, 3, lines({0, 0, 1})},
        {SlicedMove::PatternThree, 2, kSliced},
        {SlicedMove::Always, 2, lines({0, 0, 1})},
        {SlicedMove::Always, 0, lines({0, 0, 1})},
        {SlicedMove::FromSecondLine, 1, lines({0, 1, 1})},
        {SlicedMove::None, 3, kSliced},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.rule) << " " << c.cfaPattern);
        RunOptions run;
        run.cfaPattern = c.cfaPattern;
        run.slicedMove = c.rule;
        expectPlane(decode(sliceStream(), kSliceHeaders, run), kSliceRows);
        run.slices[0] = 1;
        run.slices[1] = 4;
        run.slices[2] = 6;
        expectPlane(decode(sliceStream(), kSliceHeaders, run), c.sliced);
    }
}

// Every image the decoder refuses: status 1, the plane and the capacity as
// they were. Each case changes the ramp stream or the request.
// In two steps: Begin checks without writing a line, DecodeLines then
// writes and publishes every line; after a refusal DecodeLines does nothing.
TEST(LosslessJpegDecoder, BeginChecksAndDecodeLinesWritesAndPublishes) {
    struct Case {
        const char *what;
        Bytes file;
        Headers headers;
        uint32_t slices[3];
        Plane expected; // empty: refused
    };
    Bytes noSoi = stream(kRampHeaders, packBits(kRampBits));
    noSoi[1] = 0;
    const Case cases[] = {
        {"plain", stream(kRampHeaders, packBits(kRampBits)), kRampHeaders, {0, 0, 0}, kRamp},
        {"sliced", sliceStream(), kSliceHeaders, {1, 4, 6}, kSliced},
        {"no start of image", noSoi, kRampHeaders, {0, 0, 0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Plane plane(size_t{2u * c.headers.width} * c.headers.height, kUntouched);
        uint32_t capacity = uint32_t(plane.size() * 2);
        kv::img::graph::RowWatermark lines;
        LosslessDecodeRequest request;
        request.data = c.file.data();
        request.dataLength = uint32_t(c.file.size());
        request.plane = plane.data();
        request.capacity = &capacity;
        request.sliceCount = c.slices[0];
        request.sliceWidth = c.slices[1];
        request.lastSliceWidth = c.slices[2];
        request.cfaPattern = 1;
        request.planeWidth = 2u * c.headers.width;
        request.planeHeight = c.headers.height;
        request.finalLines = &lines;
        CLosslessJpegDecoder decoder;
        const int32_t begun = decoder.Begin(request);
        EXPECT_EQ(begun, c.expected.empty() ? kLosslessRefused : kLosslessDecoded);
        EXPECT_EQ(plane, Plane(plane.size(), kUntouched));
        EXPECT_EQ(lines.Final(), 0);
        decoder.DecodeLines(request);
        EXPECT_EQ(plane, c.expected.empty() ? Plane(plane.size(), kUntouched) : c.expected);
        EXPECT_EQ(lines.Final(), c.expected.empty() ? 0 : int64_t{c.headers.height});
    }
}

TEST(LosslessJpegDecoder, RefusesDamagedOrForeignImagesWithoutWriting) {
    const Bytes entropy = packBits(kRampBits);
    struct Case {
        const char *what;
        Bytes file;
        RunOptions run;
    };
    auto headers = [&](auto change) {
        Headers h = kRampHeaders;
        change(h);
        return stream(h, entropy);
    };
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        Bytes file = stream(kRampHeaders, entropy);
        std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
        return file;
    };
    const Bytes ramp = stream(kRampHeaders, entropy);
    // Where the frame header (16 bytes) and the scan header (12) start; the
    // DHT segment starts at 2 and ends at the frame header.
    auto find = [&](uint8_t code) {
        for (size_t i = 0; i + 1 < ramp.size(); ++i)
            if (ramp[i] == 0xFF && ramp[i + 1] == code) return i;
        return ramp.size();
    };
    const size_t dhtAt = 2, sofAt = find(0xC3), sosAt = find(0xDA);
    ASSERT_LT(sosAt, ramp.size());
    // Two more bytes in the DHT segment: a table number, then no counts.
    Bytes dhtOverlong = ramp;
    dhtOverlong.insert(dhtOverlong.begin() + long(sofAt), {0x01, 0x00});
    dhtOverlong[dhtAt + 3] = uint8_t(dhtOverlong[dhtAt + 3] + 2);
    auto withoutSegment = [&](size_t at, size_t length) {
        Bytes file = ramp;
        file.erase(file.begin() + long(at), file.begin() + long(at + length));
        return file;
    };
    auto request = [](auto change) {
        RunOptions run;
        change(run);
        return run;
    };
    const Table overfull = {{3}, {0, 1, 2}};
    const Table aboveSixteen = {{1, 1}, {0, 17}};
    const Case cases[] = {
        {"no SOI", patched(0, {0xFF, 0xD9}), {}},
        {"offset at the end of the data", ramp,
         request([&](RunOptions &r) { r.imageOffset = uint32_t(ramp.size()); })},
        {"offset beyond the SOI", ramp, request([](RunOptions &r) { r.imageOffset = 1; })},
        {"frame width 0", headers([](Headers &h) { h.width = 0; }),
         request([](RunOptions &r) { r.planeWidth = 8; })},
        {"frame height 0", headers([](Headers &h) { h.height = 0; }),
         request([](RunOptions &r) { r.planeHeight = 2; })},
        {"no frame components", headers([](Headers &h) { h.components = 0; }), {}},
        {"precision 1", headers([](Headers &h) { h.precision = 1; }), {}},
        {"precision 17", headers([](Headers &h) { h.precision = 17; }), {}},
        {"frame length off by one", patched(sofAt + 3, {15}), {}},
        {"an AC table", patched(dhtAt + 4, {0x10}), {}},
        {"table number 4", patched(dhtAt + 4, {0x04}), {}},
        {"over-subscribed code lengths", headers([&](Headers &h) { h.tables[0] = overfull; }), {}},
        {"more than 256 symbols",
         headers([&](Headers &h) {
             h.tables[0] = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255}, Bytes(257, 0)};
         }),
         {}},
        {"a category above 16", headers([&](Headers &h) { h.tables[1] = aboveSixteen; }), {}},
        {"DHT longer than its tables", dhtOverlong, {}},
        {"DHT shorter than its tables", patched(dhtAt + 2, {0, 45}), {}},
        {"scan length off by one", patched(sosAt + 3, {11}), {}},
        {"a scan component the frame lacks",
         headers([](Headers &h) {
             h.scanIds = {1, 3};
         }),
         {}},
        {"table selector 4",
         headers([](Headers &h) {
             h.scanSelectors = {0x00, 0x40};
         }),
         {}},
        {"one scan component",
         headers([](Headers &h) {
             h.scanIds = {1};
             h.scanSelectors = {0};
         }),
         {}},
        {"three scan components",
         headers([](Headers &h) {
             h.components = 3;
             h.scanIds = {1, 2, 3};
             h.scanSelectors = {0, 0x10, 0x10};
         }),
         {}},
        {"five scan components",
         headers([](Headers &h) {
             h.components = 5;
             h.scanIds = {1, 2, 3, 4, 5};
             h.scanSelectors = {0, 0x10, 0, 0, 0};
         }),
         {}},
        {"point transform 12",
         headers([](Headers &h) {
             h.precision = 16;
             h.pointTransform = 12;
         }),
         {}},
        {"point transform of the whole precision",
         headers([](Headers &h) {
             h.precision = 4;
             h.pointTransform = 4;
         }),
         {}},
        {"sampling 2 x 1", headers([](Headers &h) { h.sampling = 0x21; }), {}},
        {"both components on table 0",
         headers([](Headers &h) {
             h.scanSelectors = {0x00, 0x00};
         }),
         {}},
        {"both components on table 1",
         headers([](Headers &h) {
             h.scanSelectors = {0x10, 0x10};
         }),
         {}},
        {"table 1 never defined", headers([](Headers &h) { h.tables = {kBasic}; }), {}},
        {"tables 2 and 3 selected",
         headers([](Headers &h) {
             h.tables = {kBasic, kBasic, kBasic, kBasic};
             h.scanSelectors = {0x20, 0x30};
         }),
         {}},
        {"no frame header", withoutSegment(sofAt, 16),
         request([](RunOptions &r) { r.planeWidth = 8; })},
        {"no scan header", withoutSegment(sosAt, 12), {}},
        {"scan before the frame",
         [&] {
             Bytes file = withoutSegment(sofAt, 16);
             const Bytes frame(ramp.begin() + long(sofAt), ramp.begin() + long(sofAt + 16));
             file.insert(file.begin() + long(sosAt - 16 + 12), frame.begin(), frame.end());
             return file;
         }(),
         {}},
        {"end of the data inside the frame header",
         Bytes(ramp.begin(), ramp.begin() + long(sofAt + 10)),
         {}},
        {"end of the data inside a table", Bytes(ramp.begin(), ramp.begin() + 30), {}},
        {"a segment longer than the data", patched(sofAt, {0xFF, 0xE1, 0xFF, 0xFF}), {}},
        {"a plane narrower than the frame", ramp, request([](RunOptions &r) {
             r.planeWidth = 6;
             r.planeHeight = 2;
         })},
        {"a plane wider than the frame", ramp, request([](RunOptions &r) { r.planeWidth = 10; })},
        {"a plane taller than the frame", ramp, request([](RunOptions &r) { r.planeHeight = 3; })},
        {"a capacity short of the frame", ramp,
         request([](RunOptions &r) { r.capacityChange = -1; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.file, kRampHeaders, c.run);
        EXPECT_EQ(d.status, kLosslessRefused);
        EXPECT_EQ(d.capacity, uint32_t(int64_t(d.plane.size() * 2) + c.run.capacityChange));
        EXPECT_EQ(d.plane, Plane(d.plane.size(), kUntouched));
    }
}

// A request without plane, capacity or data is refused too.
TEST(LosslessJpegDecoder, RefusesARequestWithoutPlaneCapacityOrData) {
    const Bytes file = stream(kRampHeaders, packBits(kRampBits));
    Plane plane(16, kUntouched);
    uint32_t capacity = 32;
    LosslessDecodeRequest request;
    request.data = file.data();
    request.dataLength = uint32_t(file.size());
    request.plane = plane.data();
    request.capacity = &capacity;
    request.planeWidth = 8;
    request.planeHeight = 2;
    CLosslessJpegDecoder decoder;
    ASSERT_EQ(decoder.Decode(request), kLosslessDecoded);
    for (int missing = 0; missing < 3; ++missing) {
        LosslessDecodeRequest r = request;
        if (missing == 0) r.plane = nullptr;
        if (missing == 1) r.capacity = nullptr;
        if (missing == 2) r.data = nullptr;
        EXPECT_EQ(CLosslessJpegDecoder().Decode(r), kLosslessRefused) << missing;
    }
}

// Round trips through the test-side writer (T.81, written independently of
// the decoder): random images of several precisions, sizes and table
// layouts, the samples below 2^(P - Pt), every line with noise of another
// amplitude so that every category up to P - Pt occurs.
Plane randomImage(uint32_t lineWidth, uint32_t height, uint32_t bits, uint32_t seed) {
    std::mt19937 random(seed);
    Plane image(size_t{lineWidth} * height);
    const uint32_t top = (1u << bits) - 1;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t amplitude = 1u << (y % bits);
        for (uint32_t x = 0; x < lineWidth; ++x) {
            const int64_t base = int64_t(top / 2) + int64_t(x * 37 % 200) - 100;
            const int64_t noise = int64_t(random() % (2 * amplitude + 1)) - amplitude;
            image[size_t{y} * lineWidth + x] = uint16_t(std::clamp<int64_t>(base + noise, 0, top));
        }
    }
    return image;
}

// The offset of a file's coded data: the byte after its scan's header.
size_t scanDataOf(const Bytes &file) {
    for (size_t i = 0; i + 3 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA)
            return i + 2 + (size_t{file[i + 2]} << 8 | file[i + 3]);
    return 0;
}

TEST(LosslessJpegDecoder, GivesBackWhatTheWriterCoded) {
    struct Case {
        const char *what;
        uint16_t width, height;
        uint8_t precision, pointTransform;
        bool separate, longCodes;
    };
    const Case cases[] = {
        {"12 bits", 37, 23, 12, 0, false, false},
        {"14 bits", 64, 16, 14, 0, false, false},
        {"14 bits, one pixel", 1, 1, 14, 0, false, false},
        {"14 bits, one line", 50, 1, 14, 0, false, false},
        {"14 bits, one column", 1, 30, 14, 0, false, false},
        {"14 bits, separate DHT segments", 31, 9, 14, 0, true, false},
        {"14 bits, long codes", 40, 12, 14, 0, false, true},
        {"12 bits, point transform 2", 33, 7, 12, 2, false, false},
        {"15 bits", 20, 15, 15, 0, false, false},
        {"8 bits", 25, 8, 8, 0, false, true},
    };
    uint32_t seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::LosslessJpegOptions options;
        options.width = c.width;
        options.height = c.height;
        options.precision = c.precision;
        options.pointTransform = c.pointTransform;
        options.separateDhtSegments = c.separate;
        options.longCodes = c.longCodes;
        const Plane image =
            randomImage(2u * c.width, c.height, c.precision - c.pointTransform, seed++);
        Headers h;
        h.width = c.width;
        h.height = c.height;
        expectPlane(decode(fixtures::losslessJpeg(options, image), h), image);
    }
}

// Sliced images of 12 and 14 bits with four distinct black levels: the
// writer codes the slice order of the image, the decoder puts it back and
// subtracts each level by the sample's place in the image. Pattern 3 then
// moves the image down one line.
TEST(LosslessJpegDecoder, GivesBackSlicedImagesWithTheirBlackLevels) {
    struct Case {
        uint16_t width, height;
        uint8_t precision;
        uint32_t slices[3];
    };
    const Case cases[] = {
        {60, 17, 14, {2, 48, 24}}, {60, 17, 12, {3, 37, 9}}, {45, 8, 14, {4, 21, 6}},
        {30, 5, 14, {1, 59, 1}},   {30, 6, 12, {0, 0, 60}},
    };
    const int16_t black[4] = {512, 1024, 2048, 700};
    uint32_t seed = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.precision) << " bits, " << c.slices[0] << " x "
                                        << c.slices[1] << " + " << c.slices[2]);
        const uint32_t lineWidth = 2u * c.width;
        const Plane image = randomImage(lineWidth, c.height, c.precision, seed++);
        fixtures::LosslessJpegOptions options;
        options.width = c.width;
        options.height = c.height;
        options.precision = c.precision;
        const Bytes file = fixtures::losslessJpeg(
            options, fixtures::slicedStreamOrder(image, lineWidth, c.height, c.slices[0],
                                                 c.slices[1], c.slices[2]));
        Plane expected(image.size());
        for (size_t i = 0; i < image.size(); ++i) {
            const int k = black[2 * ((i / lineWidth) & 1) + (i & 1)];
            expected[i] = uint16_t(std::max(0, int(image[i]) - k));
        }
        Headers h;
        h.width = c.width;
        h.height = c.height;
        RunOptions run;
        std::copy(c.slices, c.slices + 3, run.slices);
        std::copy(black, black + 4, run.black);
        expectPlane(decode(file, h, run), expected);

        run.cfaPattern = 3;
        Plane moved(expected.begin(), expected.begin() + lineWidth);
        moved.insert(moved.end(), expected.begin(), expected.end() - lineWidth);
        expectPlane(decode(file, h, run), moved);
    }
}

// Both components coded with table 0, the only one defined: table 1 would
// code the second component, so the image is refused.
TEST(LosslessJpegDecoder, RefusesAStreamWhoseComponentsShareOneTable) {
    fixtures::LosslessJpegOptions options;
    options.width = 8;
    options.height = 4;
    options.sharedTable = true;
    Headers h;
    h.width = 8;
    h.height = 4;
    const Decoded d = decode(fixtures::losslessJpeg(options, randomImage(16, 4, 14, 7)), h);
    EXPECT_EQ(d.status, kLosslessRefused);
    EXPECT_EQ(d.plane, Plane(d.plane.size(), kUntouched));
}

// ---- The lines in parts ----

// The lines of a file as the line decoder makes them (one thread) and as a
// decode on `threads` threads makes them; *split tells whether the parts
// took the scan.
struct OnThreads {
    Decoded one, many;
    bool split = false;
};
OnThreads decodeOnThreads(const Bytes &file, const Headers &h, RunOptions run, int32_t threads) {
    OnThreads out;
    out.one = decode(file, h, run);
    LosslessDecodeRequest request = requestOf(file, h, run, out.many);
    request.threads = threads;
    CLosslessJpegDecoder decoder;
    out.many.status = decoder.Begin(request);
    if (out.many.status != kLosslessDecoded) return out;
    out.split = decoder.DecodeLinesInParts(request);
    if (!out.split) decoder.DecodeLines(request);
    return out;
}

// Sound scans split from two threads on where parts pay (here, as long as
// every part holds enough coded bytes), and give the line decoder's plane at every thread
// count: plain and sliced planes (moved or not), codes beyond the
// lookahead, 16-bit wraps, one table for both components, a single line, a
// single column, and scans too short to split.
TEST(LosslessJpegDecoder, LinesInPartsAreTheLineDecodersOnEveryThreadCount) {
    struct Case {
        const char *what;
        uint16_t width, height;
        uint8_t precision;
        bool longCodes;
        uint32_t slices[3];
        int32_t cfaPattern;
        bool splits; // from three threads on
    };
    const Case cases[] = {
        {"14 bits", 96, 64, 14, false, {0, 0, 0}, 1, true},
        {"12 bits, long codes", 80, 50, 12, true, {0, 0, 0}, 1, true},
        {"16 bits", 64, 40, 16, false, {0, 0, 0}, 1, true},
        {"sliced", 96, 64, 14, false, {2, 60, 72}, 1, true},
        {"sliced and moved", 90, 41, 14, false, {3, 50, 30}, 3, true},
        {"one line", 3000, 1, 14, false, {0, 0, 0}, 1, true},
        {"one column", 1, 3000, 14, false, {0, 0, 0}, 1, true},
        {"too short to split", 8, 4, 14, false, {0, 0, 0}, 1, false},
    };
    uint32_t seed = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t lineWidth = 2u * c.width;
        Plane image = randomImage(lineWidth, c.height, c.precision, seed++);
        if (c.precision == 16)
            for (size_t i = 0; i < image.size(); i += 3) image[i] ^= 0x8000;
        fixtures::LosslessJpegOptions options;
        options.width = c.width;
        options.height = c.height;
        options.precision = c.precision;
        options.longCodes = c.longCodes;
        const Bytes file = fixtures::losslessJpeg(
            options, c.slices[0] + c.slices[2] != 0
                         ? fixtures::slicedStreamOrder(image, lineWidth, c.height, c.slices[0],
                                                       c.slices[1], c.slices[2])
                         : image);
        Headers h;
        h.width = c.width;
        h.height = c.height;
        RunOptions run;
        std::copy(c.slices, c.slices + 3, run.slices);
        run.cfaPattern = c.cfaPattern;
        run.black[0] = run.black[3] = 300;
        for (const int32_t threads : {1, 2, 3, 4, 7, 8, 16}) {
            SCOPED_TRACE(threads);
            const OnThreads d = decodeOnThreads(file, h, run, threads);
            ASSERT_EQ(d.one.status, kLosslessDecoded);
            EXPECT_EQ(d.many.status, kLosslessDecoded);
            EXPECT_EQ(d.split, c.splits && threads >= 2);
            EXPECT_TRUE(d.many.plane == d.one.plane);
        }
    }
}

// Damaged and cut scans give the line decoder's plane on every thread count,
// whether the parts take them or leave them: bytes overwritten (0xFF among
// them, a marker that ends the data early), runs of 0xFF put in, the data
// cut short without EOI (the zero bits after the end read on by the last
// part), and coded bits that are mostly codes no table holds (each a zero
// difference of 17 bits) through two alike tables.
#ifdef KV_FAILING_ALLOCATIONS
// A split whose allocations fail in turn (a part's room for its differences
// among them) either declines the scan, which the line decoder then
// decodes, or gives the line decoder's plane: never another plane.
TEST(LosslessJpegDecoder, LinesInPartsShortOfMemoryAreDeclinedOrWhole) {
    fixtures::LosslessJpegOptions options;
    options.width = 120;
    options.height = 60;
    const Bytes file = fixtures::losslessJpeg(options, randomImage(240, 60, 14, 78));
    Headers h;
    h.width = 120;
    h.height = 60;
    const Decoded one = decode(file, h);
    ASSERT_EQ(one.status, kLosslessDecoded);
    Decoded many;
    LosslessDecodeRequest request;
    bool split = false;
    testing_support::FailingRuns runs;
    runs.before = [&] {
        request = requestOf(file, h, {}, many);
        request.threads = 4;
    };
    runs.call = [&] {
        CLosslessJpegDecoder decoder;
        if (decoder.Begin(request) != kLosslessDecoded) return 1;
        split = decoder.DecodeLinesInParts(request);
        return split && many.plane != one.plane ? 2 : 0;
    };
    int32_t succeeded = -1;
    const std::vector<int32_t> answers =
        testing_support::answersWithEachAllocationFailing(runs, &succeeded);
    EXPECT_EQ(succeeded, 0);
    EXPECT_TRUE(split);
    EXPECT_GT(answers.size(), 4u);
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_NE(answers[i], 2) << "allocation " << i;
}

#endif

TEST(LosslessJpegDecoder, DamagedOrCutScansInPartsAnswerAsOnOneThread) {
    fixtures::LosslessJpegOptions options;
    options.width = 120;
    options.height = 60;
    const Bytes file = fixtures::losslessJpeg(options, randomImage(240, 60, 14, 77));
    Headers h;
    h.width = 120;
    h.height = 60;
    const size_t scan = scanDataOf(file);
    ASSERT_GT(scan, 0u);
    const size_t data = file.size() - 2 - scan;
    std::mt19937 random(5);
    std::vector<std::pair<std::string, Bytes>> files;
    for (int damage = 0; damage < 12; ++damage) {
        Bytes broken = file;
        const size_t at = scan + random() % data;
        if (damage % 3 == 0) broken[at] = 0xFF;
        if (damage % 3 == 1) broken[at] = uint8_t(random());
        if (damage % 3 == 2) broken.insert(broken.begin() + std::ptrdiff_t(at), 24, 0xFF);
        files.emplace_back("damaged " + std::to_string(damage), broken);
        broken.resize(scan + random() % data);
        files.emplace_back("damaged and cut " + std::to_string(damage), broken);
    }
    for (const size_t keep : {data - 1, data - 40, data * 9 / 10, data / 2, size_t{3}}) {
        Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(scan + keep));
        files.emplace_back("cut to " + std::to_string(keep) + " bytes", cut);
    }
    for (const auto &[what, broken] : files) {
        SCOPED_TRACE(what);
        for (const int32_t threads : {3, 8}) {
            SCOPED_TRACE(threads);
            const OnThreads d = decodeOnThreads(broken, h, {}, threads);
            ASSERT_EQ(d.one.status, kLosslessDecoded);
            EXPECT_EQ(d.many.status, kLosslessDecoded);
            EXPECT_TRUE(d.many.plane == d.one.plane);
        }
    }
    // Codes that lead nowhere: random bytes as the coded data of the basic
    // table ("11111" and longer runs of ones are no code), in both of
    // tables 0 and 1.
    Headers basic;
    basic.width = 200;
    basic.height = 40;
    Bytes noise(6000);
    for (uint8_t &b : noise) b = uint8_t(random() | 0xF0);
    for (size_t i = 0; i < noise.size(); ++i)
        if (noise[i] == 0xFF) noise.insert(noise.begin() + std::ptrdiff_t(++i), 0x00);
    for (const int32_t threads : {3, 8}) {
        const OnThreads d = decodeOnThreads(stream(basic, noise), basic, {}, threads);
        ASSERT_EQ(d.one.status, kLosslessDecoded);
        EXPECT_TRUE(d.many.plane == d.one.plane) << threads;
    }
}

// Every line published is final: a reader that copies each line as soon as
// it is published reads the line's last value, for a plain plane (published
// as it is decoded), a sliced one (as the last slice reaches each line) and
// a sliced one moved down from its second line, by the line decoder and by
// the parts.
TEST(LosslessJpegDecoder, ALinePublishedIsFinal) {
    struct Case {
        const char *what;
        uint32_t slices[3];
        SlicedMove move;
    };
    const Case cases[] = {
        {"plain", {0, 0, 0}, SlicedMove::None},
        {"sliced", {2, 40, 48}, SlicedMove::None},
        {"sliced, moved", {2, 40, 48}, SlicedMove::FromSecondLine},
        {"sliced, the last slice empty", {4, 32, 0}, SlicedMove::Always},
    };
    constexpr uint16_t kWidth = 64, kHeight = 400;
    const Plane image = randomImage(2 * kWidth, kHeight, 14, 9);
    fixtures::LosslessJpegOptions options;
    options.width = kWidth;
    options.height = kHeight;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = fixtures::losslessJpeg(
            options, c.slices[0] + c.slices[2] != 0
                         ? fixtures::slicedStreamOrder(image, 2 * kWidth, kHeight, c.slices[0],
                                                       c.slices[1], c.slices[2])
                         : image);
        Headers h;
        h.width = kWidth;
        h.height = kHeight;
        RunOptions run;
        std::copy(c.slices, c.slices + 3, run.slices);
        run.slicedMove = c.move;
        const Plane final = decode(file, h, run).plane;
        for (const int32_t threads : {1, 8}) {
            SCOPED_TRACE(threads);
            Plane plane(final.size(), kUntouched);
            uint32_t capacity = uint32_t(plane.size() * 2);
            kv::img::graph::RowWatermark lines;
            LosslessDecodeRequest request;
            request.data = file.data();
            request.dataLength = uint32_t(file.size());
            request.plane = plane.data();
            request.capacity = &capacity;
            request.sliceCount = c.slices[0];
            request.sliceWidth = c.slices[1];
            request.lastSliceWidth = c.slices[2];
            request.slicedMove = c.move;
            request.planeWidth = 2 * kWidth;
            request.planeHeight = kHeight;
            request.finalLines = &lines;
            request.threads = threads;
            request.partCosts = {1.0, 512};
            CLosslessJpegDecoder decoder;
            ASSERT_EQ(decoder.Begin(request), kLosslessDecoded);
            Plane seen(plane.size());
            std::thread reader([&] {
                for (uint32_t y = 0; y < kHeight; ++y) {
                    if (!lines.WaitFor(y + 1)) return;
                    std::copy_n(plane.begin() + std::ptrdiff_t(y) * 2 * kWidth, 2 * kWidth,
                                seen.begin() + std::ptrdiff_t(y) * 2 * kWidth);
                }
            });
            decoder.DecodeLines(request);
            reader.join();
            EXPECT_TRUE(seen == final);
            EXPECT_TRUE(plane == final);
        }
    }
}

// A decode beside readers hands the rest of a plain image to the parts at
// the first step past `handOverAfter` lines at which more readers wait than
// those that wait whatever, and the parts pay on the decoding thread and the
// cores of those readers: the plane is the line decoder's wherever it hands
// over (damaged data before or after that line, or the data cut after it,
// included), the readers see every line final, and a sliced image goes to
// the parts from its start (its lines wait for its last slice anyway).
TEST(LosslessJpegDecoder, ALineDecodeHandsTheRestToThePartsWhenReadersWait) {
    constexpr uint16_t kWidth = 96, kHeight = 200;
    const Plane image = randomImage(2 * kWidth, kHeight, 14, 23);
    fixtures::LosslessJpegOptions options;
    options.width = kWidth;
    options.height = kHeight;
    const Bytes file = fixtures::losslessJpeg(options, image);
    const Bytes sliced = fixtures::losslessJpeg(
        options, fixtures::slicedStreamOrder(image, 2 * kWidth, kHeight, 2, 70, 52));
    const size_t scan = scanDataOf(file), data = file.size() - 2 - scan;
    Bytes damaged = file, cut = file;
    damaged[scan + data / 4] ^= 0x5A;
    damaged.insert(damaged.begin() + std::ptrdiff_t(scan + data * 3 / 4), 24, 0xFF);
    cut.resize(scan + data * 3 / 4);
    struct Case {
        const char *what;
        const Bytes *file;
        uint32_t slices[3];
        uint32_t handOverAfter;
        int32_t readers, idleReaders;
        uint32_t handedOverAt; // 0: never
        double partsCpu;       // the parts' processor time over the line decoder's
    };
    const Case cases[] = {
        {"after the first step", &file, {0, 0, 0}, 1, 2, 0, 16, 1.0},
        {"half way", &file, {0, 0, 0}, 100, 3, 1, 112, 1.0},
        {"damaged before and after", &damaged, {0, 0, 0}, 100, 3, 1, 112, 1.0},
        {"cut after", &cut, {0, 0, 0}, 100, 3, 1, 112, 1.0},
        {"only idle readers wait", &file, {0, 0, 0}, 16, 1, 1, 0, 1.0},
        {"beyond the last line", &file, {0, 0, 0}, 400, 3, 0, 0, 1.0},
        {"sliced: parts from the start", &sliced, {2, 70, 52}, 16, 3, 0, 0, 1.0},
        // Two cores free (the decoding thread's and one reader's) for parts
        // that take 1.4 times the line decoder's time: they would end no
        // sooner than two thirds of its time, so the lines go on; three
        // free, they pay.
        {"too few cores free", &file, {0, 0, 0}, 16, 2, 1, 0, 1.4},
        {"enough cores free", &file, {0, 0, 0}, 16, 3, 1, 16, 1.4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Headers h;
        h.width = kWidth;
        h.height = kHeight;
        RunOptions run;
        std::copy(c.slices, c.slices + 3, run.slices);
        const Plane final = decode(*c.file, h, run).plane;
        Decoded d;
        LosslessDecodeRequest request = requestOf(*c.file, h, run, d);
        kv::img::graph::RowWatermark lines;
        request.finalLines = &lines;
        request.threads = 8;
        request.handOverAfter = c.handOverAfter;
        request.idleReaders = c.idleReaders;
        request.partCosts.cpu = c.partsCpu;
        CLosslessJpegDecoder decoder;
        ASSERT_EQ(decoder.Begin(request), kLosslessDecoded);
        std::vector<Plane> seen(size_t(c.readers));
        std::vector<std::thread> readers;
        for (int32_t i = 0; i < c.readers; ++i)
            readers.emplace_back([&, i] {
                if (lines.WaitFor(kHeight)) seen[size_t(i)] = d.plane;
            });
        while (lines.Waiting() < c.readers) std::this_thread::yield();
        decoder.DecodeLines(request);
        for (std::thread &reader : readers) reader.join();
        EXPECT_EQ(decoder.HandedOverAt(), c.handedOverAt);
        EXPECT_TRUE(d.plane == final);
        for (const Plane &plane : seen) EXPECT_TRUE(plane == final);
    }
    // Handed over at every step of 16-bit noise (a 0xFF and its stuffed
    // 0x00 among the bytes the line decoder holds at some of them).
    options.precision = 16;
    Plane noise(image.size());
    std::mt19937 random(31);
    for (uint16_t &v : noise) v = uint16_t(random());
    const Bytes noisy = fixtures::losslessJpeg(options, noise);
    Headers h;
    h.width = kWidth;
    h.height = kHeight;
    h.precision = 16;
    const Plane final = decode(noisy, h).plane;
    for (uint32_t after = 16; after < kHeight; after += 16) {
        SCOPED_TRACE(after);
        Decoded d;
        LosslessDecodeRequest request = requestOf(noisy, h, {}, d);
        kv::img::graph::RowWatermark lines;
        request.finalLines = &lines;
        request.threads = 4;
        request.handOverAfter = after;
        CLosslessJpegDecoder decoder;
        ASSERT_EQ(decoder.Begin(request), kLosslessDecoded);
        // Two readers waiting: the rest goes to the parts on three threads,
        // the decoding one and theirs.
        std::thread first([&] { (void)lines.WaitFor(kHeight); });
        std::thread second([&] { (void)lines.WaitFor(kHeight); });
        while (lines.Waiting() < 2) std::this_thread::yield();
        decoder.DecodeLines(request);
        first.join();
        second.join();
        EXPECT_EQ(decoder.HandedOverAt(), after);
        EXPECT_TRUE(d.plane == final);
    }
}

} // namespace
