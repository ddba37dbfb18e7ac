// The luminance kernels and line loops of the older engines: the A-Filter
// luminance of a column, the YMIX line loop and the segments of a
// luminance tone curve. The stages, "Ramen to YMIX" and "YMain Procs", and
// the tone curves are each engine's (JC1/jc1LuminanceStages.h,
// JC2/jc2LuminanceStages.h).
#ifndef KV_IMG_OLDER_LUMINANCE_STAGES_H
#define KV_IMG_OLDER_LUMINANCE_STAGES_H

#include "older/apcStages.h"
#include "support/fixedWidth.h"

#include <initializer_list>

namespace kv::img::older {

constexpr int32_t kLumaLevels = 8192;
constexpr int32_t kApcGainEntries = 1024;

// One column of the A-Filter luminance: H + c x A / 8 (with its detail
// share, for H-APC) and that less b x A / 8 (the luminance to be mixed), on
// 32-bit registers; c and b are the unsigned YMIX weights.
struct AFilterLuma {
    int32_t withDetail, mixed;
};
inline AFilterLuma aFilterLuma(int32_t h, int32_t a, int64_t c, int64_t b) {
    const int32_t withDetail = kvWrap32(h + int64_t(kvWrapDiv32(c * a, 8)));
    return {withDetail, kvWrap32(withDetail - int64_t(kvWrapDiv32(b * a, 8)))};
}

// The lines a YMIX stage reads and writes at one offset: the horizontal
// low-pass, the A-Filter body, VH planes 0 and 3, and its own planes 0, 1
// and (only when it has one) 2.
struct YMixRows {
    const int32_t *h, *a, *p0, *p3;
    int32_t *mixed, *withDetail, *third;
};

// The YMIX lines first..last of a stage of either build from its three
// inputs: line(rows, w) for each over the narrowest of the four widths,
// whose status other than Ok ends the loop; MissingInput for a line not
// there. Planes is the stage's plane count, 2 or 3.
template <int32_t Planes, class Stage, class Input, class Line>
Status yMixLines(Stage &self, Input &hor, Input &body, Input &vh, int32_t first, int32_t last,
                 const Line &line) {
    static_assert(Planes == 2 || Planes == 3, "the mix and the A-Filter luminance, maybe more");
    int32_t w = self.width();
    for (const Input *in : {&hor, &body, &vh}) w = in->width() < w ? in->width() : w;
    for (int32_t y = first; y <= last; ++y) {
        const YMixRows rows = {hor.LinePointer(y, 0),
                               body.LinePointer(y, 0),
                               vh.LinePointer(y, 0),
                               vh.LinePointer(y, 3),
                               self.LinePointer(y, 0),
                               self.LinePointer(y, 1),
                               Planes == 3 ? self.LinePointer(y, 2) : nullptr};
        if (!rows.h || !rows.a || !rows.p0 || !rows.p3 || !rows.mixed || !rows.withDetail ||
            (Planes == 3 && !rows.third))
            return status::MissingInput;
        if (const Status done = line(rows, w); done != status::Ok) return done;
    }
    return status::Ok;
}

// v >> s rounding toward minus infinity, for 64-bit values.
inline int64_t floorShift(int64_t v, uint32_t s) { return v >= 0 ? v >> s : -1 - ((-1 - v) >> s); }

// The segment of a luminance tone curve that a level x falls in, by the
// first knee above it: 4 s0, 1008, 1920, 3312, 4 s26 and, for a curve of
// seven segments, 4 s32 (seventh not null). Its base level, and the index
// of its first word (offset, linear, quadratic, shift code, quarter flag).
struct LumaToneSegment {
    int64_t base;
    int32_t first;
};
inline LumaToneSegment lumaToneSegment(int32_t x, int32_t s0, int32_t s26,
                                       const int32_t *seventh = nullptr) {
    if (x < 4 * int64_t(s0)) return {0, 1};
    if (x < 1008) return {s0, 6};
    if (x < 1920) return {252, 11};
    if (x < 3312) return {480, 16};
    if (x < 4 * int64_t(s26)) return {828, 21};
    if (seventh == nullptr || x < 4 * int64_t(*seventh)) return {s26, 27};
    return {*seventh, 33};
}

// A segment's value v brought to the curve: a quarter for the quarter flag
// 1, then >> the shift code 1..3 (toward minus infinity), plus 32 times the
// offset word, clamped to 0..8191.
inline int32_t lumaToneFinish(int64_t v, int32_t offset, int32_t shiftCode, int32_t quarterFlag) {
    if (quarterFlag == 1) v = floorShift(v, 2);
    if (shiftCode >= 1 && shiftCode <= 3) v = floorShift(v, uint32_t(shiftCode));
    return kvClamp(v + 32 * int64_t(offset), 0, kLumaLevels - 1);
}

} // namespace kv::img::older

#endif
