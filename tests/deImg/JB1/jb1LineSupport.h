// What the tests of the JB1 line machinery share: the two precisions, a
// processor with buffers, rows written and read as signed or unsigned
// values, neutral colour settings, and one line of the develop's stage
// sequence.
#ifndef KV_TESTS_JB1_LINE_SUPPORT_H
#define KV_TESTS_JB1_LINE_SUPPORT_H

#include "JB1/lineProcessor.h"
#include "laneSets.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace jb1_tests {

using namespace kv::img::jb1;

// The 8-bit forms (tables of 4096 entries, results up to 255) or the 16-bit
// forms (65536 entries, results up to 65535).
struct Precision {
    bool wide;
    const char *name;
    int32_t tableSize() const { return wide ? 65536 : 4096; }
    int32_t sampleMax() const { return wide ? 65535 : 4095; }
    int32_t outMax() const { return wide ? 65535 : 255; }
};
constexpr Precision kPrecision8{false, "8-bit"}, kPrecision16{true, "16-bit"};
constexpr Precision kBothPrecisions[] = {kPrecision8, kPrecision16};

using testing_support::vectorLaneSets;

// A processor's buffers whose stages run at the widest lane set this
// processor runs, as a develop's would.
inline void allocate(CLineProcessor &lines, int32_t width, const Precision &p) {
    ASSERT_EQ(lines.AllocateLineBuffers(width, 100, p.tableSize(), kvProcessorLaneSet()),
              status::Ok);
}

// Writes the values into a row: signed values of 8-bit samples and of
// chroma as their two's complement, 16-bit samples as they are.
inline void setRow(uint16_t *row, const std::vector<int32_t> &values) {
    for (size_t x = 0; x < values.size(); ++x) row[x] = uint16_t(values[x] & 0xFFFF);
}
inline void fillRow(uint16_t *row, int32_t width, const std::function<int32_t(int32_t)> &value) {
    for (int32_t x = 0; x < width; ++x) row[x] = uint16_t(value(x) & 0xFFFF);
}

// A row's value at x read as signed (8-bit samples, chroma) or unsigned
// (16-bit samples).
inline int32_t signedAt(const uint16_t *row, int32_t x) { return int16_t(row[x]); }
inline int32_t sampleAt(const Precision &p, const uint16_t *row, int32_t x) {
    return p.wide ? int32_t{row[x]} : signedAt(row, x);
}

// Identity matrices (128 and 4096 = 1.0) and colour gains of 1.0 (512).
inline ColourSettings identityColour() {
    ColourSettings c;
    c.matrix1 = {128, 0, 0, 0, 128, 0, 0, 0, 128};
    c.colourGain = {512, 512, 512};
    c.matrix2x8 = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    return c;
}

// The stages' switches and constants of one develop.
struct LineSettings {
    WhiteBalanceGains gains;
    ColourSettings colour = identityColour();
    bool neutralTone = false;
    bool chromaFilter = false;
    SharpenSettings sharpen; // sharpening runs when sharpGain is non-zero
};

inline const LineStageSet &stagesOf(const Precision &p) {
    return p.wide ? kLineStages16 : kLineStages8;
}

// One line of a develop: load, white balance, demosaic, colour, median,
// false colour and sharpening when they run, back to RGB. The caller
// inspects the rows, then advances them.
inline void runLine(CLineProcessor &lines, const Precision &p, int32_t line,
                    const uint16_t *planeRow, const LineSettings &s) {
    const LineStageSet &stage = stagesOf(p);
    const bool suppress = s.chromaFilter && !s.neutralTone;
    const bool sharpen = s.sharpen.sharpGain != 0 && !s.neutralTone;
    ASSERT_EQ(lines.LoadLine(planeRow), status::Ok);
    ASSERT_EQ((lines.*stage.whiteBalance)(line, s.gains), status::Ok);
    ASSERT_EQ((lines.*stage.demosaic)(line), status::Ok);
    ASSERT_EQ((lines.*(s.neutralTone ? stage.neutralColour : stage.colour))(s.colour), status::Ok);
    ASSERT_EQ((lines.*stage.chromaMedian)(), status::Ok);
    if (suppress) {
        ASSERT_EQ((lines.*stage.suppressFalseColour)(), status::Ok);
    }
    if (sharpen) {
        ASSERT_EQ((lines.*stage.sharpen)(s.sharpen), status::Ok);
    }
    ASSERT_EQ((lines.*stage.yccToRgb)({sharpen, suppress}), status::Ok);
}

} // namespace jb1_tests

#endif
