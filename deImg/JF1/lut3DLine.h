// The JF1 3D colour lookup over one line span: each pixel's Y, Cr and Cb
// converted to R, G and B on the registers of its mode, the RGB triple
// looked up in a 9 x 9 x 9 grid of new Y, Cr and Cb values by tetrahedral
// interpolation, the results written back in place. A plain form (one pixel
// at a time, the arithmetic as written) and lane forms (SSE2, and AVX2 where
// the processor has it) that give the same values, run through
// kv::lanes::run at the lane set the caller hands; the tests compare them.
#ifndef KV_IMG_JF1_LUT3D_LINE_H
#define KV_IMG_JF1_LUT3D_LINE_H

#include "support/cpuFeatures.h"

#include <cstdint>

namespace kv::img::jf1 {

// The grid: 9 x 9 x 9 points, point (r, g, b) at r + 9 g + 81 b of each of
// the three tables (new Y, new Cr, new Cb) of 729 i32 each.
constexpr int32_t kLutPoints = 729;
constexpr uint32_t kLutTableBytes = 3 * kLutPoints * 4; // 8748

// The grid in the forms the lookup reads, one table per value so that the
// corners of several pixels are fetched by index together.
struct Lut3DGrid {
    int32_t y[kLutPoints] = {}; // new Y
    // New Cr in the low 16 bits and new Cb in the high 16 bits, each a
    // 10-bit two's-complement number sign-extended to its half.
    int32_t colour[kLutPoints] = {};
    // For a narrow grid, all three in one word: new Y (0..1023) in bits
    // 0..9, new Cr in bits 11..20 and new Cb in bits 22..31.
    int32_t packed[kLutPoints] = {};
    // Every new Y in 0..1023: the interpolation never leaves its registers'
    // widths, and one word holds a point.
    bool narrow = false;
};

// The grid of a table of 3 x 729 i32 in host order; tables 1 and 2 read as
// 10-bit two's-complement numbers (higher bits are not part of them).
void makeLut3DGrid(const int32_t *table, Lut3DGrid &grid);

// The lookup over columns x0..x1 of the lines y, cr and cb, in place, with
// each pixel's clamped R, G, B after the conversion into rgb (three values
// a pixel). `mode` is 1 (the 8-bit set: samples times 32, 9-bit RGB) or 2
// (the 16-bit set: 14-bit RGB).
void lut3DLine(const Lut3DGrid &grid, int32_t mode, int32_t *y, int32_t *cr, int32_t *cb,
               int32_t *rgb, int32_t x0, int32_t x1, KvLaneSet lanes);

} // namespace kv::img::jf1

#endif
