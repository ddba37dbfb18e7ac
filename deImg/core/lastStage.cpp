/*
 * Turns lines of luminance and colour difference into interleaved RGB and hands finished rows to a
 * stream. Process finds its two inputs, settles whether tone curves apply, and then runs Pixels
 * over the window for each line; Pixels ends in the 8-bit or 16-bit Pixel, or in a line kernel.
 * The curve path needs the tables that SelectPath builds before a Pixel may call Curve. Writing is
 * a separate step: WriteSamples formats the current line into the stage's own buffer and passes it
 * on, so Process must have filled that line first.
 */
#include "core/lastStage.h"

#include "core/developContext.h"
#include "core/engineRawObject.h"
#include "core/lineKernels.h"
#include "core/paramRecord.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kv::img::core {

namespace {

// "LastStage - RGB" and "output circuit" in Shift-JIS, without separator.
constexpr char kName[] = "LastStage - RGB\x8F\x6F\x97\xCD\x89\xF1\x98\x48";

constexpr int32_t kMaxCurvePoints = 12;
// The end x is also the table's last index, so the search for the next control point in
// buildToneTable stops without a bounds test.
constexpr int64_t kCurveEndX = 65535, kCurveEndY = 32767;

// v shifted right by s bits toward minus infinity, on 64 bits.
int64_t floorShift(int64_t v, uint32_t s) { return v >= 0 ? v >> s : -1 - ((-1 - v) >> s); }

// The control points of a curve as 64-bit integers: (0, 0), the inner
// points scaled, (65535, 32767). Returns their count.
int32_t controlPoints(const EngineToneCurve &curve, int64_t *xs, int64_t *ys) {
    const int32_t count = curve.count;
    xs[0] = 0;
    ys[0] = 0;
    // Example: an inner point (100, 50) becomes (25600, 6400). An inner y is not held to the end's
    // 32767 here; buildToneTable limits the entries.
    for (int32_t j = 1; j <= count - 2; ++j) {
        xs[j] = int64_t{curve.points[j].x} * 256;
        ys[j] = int64_t{uint32_t(curve.points[j].y) & 0xFFFFFFu} * 128;
    }
    xs[count - 1] = kCurveEndX;
    ys[count - 1] = kCurveEndY;
    return count;
}

EngineToneCurve curveOf(const EngineDevParamBlock &block, int channel) {
    EngineToneCurve curve;
    std::memcpy(&curve,
                reinterpret_cast<const uint8_t *>(&block) +
                    offsetof(EngineDevParamBlock, toneCurves) +
                    size_t(channel) * sizeof(EngineToneCurve),
                sizeof curve);
    return curve;
}

} // namespace

bool toneCurveUsable(const EngineToneCurve &curve) {
    if (curve.count < 3 || curve.count > kMaxCurvePoints) return false;
    int64_t xs[kMaxCurvePoints], ys[kMaxCurvePoints];
    const int32_t n = controlPoints(curve, xs, ys);
    // Equal x values would give a segment of width 0, and buildToneTable divides by each width.
    for (int32_t j = 1; j < n; ++j)
        if (xs[j] <= xs[j - 1]) return false;
    return true;
}

void buildToneTable(const EngineToneCurve &curve, uint16_t *table) {
    int64_t xi[kMaxCurvePoints], yi[kMaxCurvePoints];
    const int32_t n = controlPoints(curve, xi, yi);
    float x[kMaxCurvePoints], y[kMaxCurvePoints], h[kMaxCurvePoints];
    for (int32_t j = 0; j < n; ++j) {
        x[j] = float(xi[j]);
        y[j] = float(yi[j]);
    }
    for (int32_t j = 0; j + 1 < n; ++j) h[j] = x[j + 1] - x[j];
    // The second derivatives of the natural spline (0 at both ends), by
    // elimination over the tridiagonal system of the inner points.
    float m[kMaxCurvePoints] = {}, diag[kMaxCurvePoints] = {}, rhs[kMaxCurvePoints] = {};
    for (int32_t j = 1; j + 1 < n; ++j) {
        diag[j] = 2.0f * (h[j - 1] + h[j]);
        rhs[j] = 6.0f * ((y[j + 1] - y[j]) / h[j] - (y[j] - y[j - 1]) / h[j - 1]);
    }
    // Forward elimination: each row loses its term left of the diagonal. With a single inner point
    // there is nothing to eliminate and the loop does not run.
    for (int32_t j = 2; j + 1 < n; ++j) {
        const float factor = h[j - 1] / diag[j - 1];
        diag[j] = diag[j] - factor * h[j - 1];
        rhs[j] = rhs[j] - factor * rhs[j - 1];
    }
    // Back substitution from the last inner point; m[n - 1] is still 0 from the initialiser, which
    // is the natural end condition.
    for (int32_t j = n - 2; j >= 1; --j) m[j] = (rhs[j] - h[j] * m[j + 1]) / diag[j];

    int32_t segment = 0, limitPoint = 1, previous = 0;
    for (int32_t i = 0; i < CLastStageNode::kTableEntries; ++i) {
        const float t = float(i);
        while (segment + 2 < n && t > x[segment + 1]) ++segment;
        const int32_t k = segment;
        const float a = x[k + 1] - t, b = t - x[k];
        const float s = m[k] * a * a * a / (6.0f * h[k]) + m[k + 1] * b * b * b / (6.0f * h[k]) +
                        (y[k] / h[k] - m[k] * h[k] / 6.0f) * a +
                        (y[k + 1] / h[k] - m[k + 1] * h[k] / 6.0f) * b;
        int64_t v = kvClamp(kvParseTruncI32(double(s)), 0, 65535);
        v = std::max<int64_t>(v, previous);
        while (xi[limitPoint] < i) ++limitPoint; // the last point's x is 65535
        // The cap is the y of the first control point at or right of i and is applied last, so it
        // wins over the previous entry. With (25600, 6400) as the first inner point, entries 0 to
        // 25600 stay at or below 6400.
        v = std::min(v, yi[limitPoint]);
        table[i] = uint16_t(v);
        previous = int32_t(v);
    }
}

CLastStageNode::CLastStageNode(const SensorInfoRecord &geometry, int32_t sampleSize,
                               const SensorInfoRecord *output)
    : CImgProc(kName, 1, geometry, sampleSize, 1), output_(output) {
    SetKind(StageKind::LastStage);
}

CLastStageNode::~CLastStageNode() {
    for (uint16_t *table : tables_) (void)kvlFree(table);
    (void)kvlFree(row_);
}

Status CLastStageNode::WriteRow(kvlStream *) { return {}; }

// An empty slot is skipped, and of two stages of one kind the later slot counts.
Status CLastStageNode::FindInputs(const CImgProc **colour, const CImgProc **luma) const {
    *colour = *luma = nullptr;
    for (int32_t slot = 0; slot < 3; ++slot) {
        const CImgProc *input = Input(slot);
        if (input == nullptr) continue;
        if (input->Kind() == StageKind::ColourSystem)
            *colour = input;
        else if (input->Kind() == StageKind::YComp)
            *luma = input;
        else if (passThrough_ == StageKind::None || input->Kind() != passThrough_)
            return Error::BadArgument;
    }
    return *colour != nullptr && *luma != nullptr ? Status{} : Error::StateError;
}

Status CLastStageNode::SelectPath(bool *curves) {
    *curves = false;
    const EngineDevParamBlock *block = Context()->resolvedBlock;
    if (block == nullptr || fieldOf(*block, 0) != 0) return {}; // neutral: no curves
    // The flags are settled once, at the first call that gets this far; a later block changes
    // neither them nor the tables.
    if (!flagsDecided_) {
        for (int c = 0; c < 3; ++c) curveFlags_[c] = toneCurveUsable(curveOf(*block, c)) ? 1 : 0;
        flagsDecided_ = true;
    }
    if (curveFlags_[0] == 0 && curveFlags_[1] == 0 && curveFlags_[2] == 0) return {};
    // The first table stands for the whole set. If a later allocation fails, the first is already
    // there, and the next call finds the null entry below and reports NoMemory again instead of
    // using half a set.
    if (tables_[0] == nullptr) {
        for (uint16_t *&table : tables_) {
            table = static_cast<uint16_t *>(kvlAlloc(kTableEntries * sizeof(uint16_t)));
            if (table == nullptr) return Error::NoMemory;
        }
        for (int32_t v = 0; v < kTableEntries; ++v) tables_[0][v] = uint16_t(v >> 1);
        for (int c = 0; c < 3; ++c) {
            // A channel without a curve gets the halving table, which Curve turns back into about
            // v: for v = 1000, 500 x 500 / 250 = 1000.
            if (curveFlags_[c] != 0)
                buildToneTable(curveOf(*block, c), tables_[1 + c]);
            else
                std::memcpy(tables_[1 + c], tables_[0], kTableEntries * sizeof(uint16_t));
        }
    } else {
        for (const uint16_t *table : tables_)
            if (table == nullptr) return Error::NoMemory;
    }
    *curves = true;
    return {};
}

void CLastStageNode::Columns(const CImgProc &colour, const CImgProc &luma, int32_t *first,
                             int32_t *last) const {
    *first = std::max(Context()->firstColumn, 0);
    *last =
        std::min({Context()->lastColumn, Width() / 3 - 1, colour.Width() - 1, luma.Width() - 1});
}

// With T0[v] = v / 2 the quotient is about twice the channel's entry: v = 20000 and an entry of
// 9000 give 9000 x 10000 / 5000 = 18000. Values 0 to 3 return early because the divisor would be
// 0. The unsigned product cannot overflow, as T0 stays at or below 32767.
int32_t CLastStageNode::Curve(int channel, int32_t v) const {
    const int32_t q = v >> 2;
    if (q == 0) return v;
    const uint32_t product = uint32_t{tables_[1 + channel][v]} * tables_[0][v];
    return kvClamp(int64_t{product} / q, 0, 65535);
}

Status CLastStageNode::Process(int32_t first, int32_t last) {
    if (Context() == nullptr) return Error::StateError;
    const CImgProc *colour = nullptr, *luma = nullptr;
    if (const Status status = FindInputs(&colour, &luma); !status.ok()) return status;
    bool curves = false;
    if (const Status status = SelectPath(&curves); !status.ok()) return status;
    int32_t x0 = 0, x1 = 0;
    Columns(*colour, *luma, &x0, &x1);
    for (int32_t offset = first; offset <= last; ++offset) {
        int32_t *out = LinePointer(offset, 0);
        const int32_t *cr = colour->LinePointer(offset, 1);
        const int32_t *cb = colour->LinePointer(offset, 2);
        const int32_t *y = luma->LinePointer(offset, 1);
        if (out == nullptr || cr == nullptr || cb == nullptr || y == nullptr)
            return Error::StateError;
        if (x0 <= x1) Pixels(y, cr, cb, curves, out, x0, x1);
    }
    return {};
}

void CLastStageNode::Pixels(const int32_t *y, const int32_t *cr, const int32_t *cb, bool curves,
                            int32_t *rgb, int32_t x0, int32_t x1) const {
    for (int32_t x = x0; x <= x1; ++x) Pixel(y[x], cr[x], cb[x], curves, rgb + 3 * x);
}

// Both crop columns count: 10 to 13 are 4 pixels, 12 bytes at sample size 1 and 24 at 2. A result
// of 0 stands for no row, and WriteSamples turns it into an error.
uint32_t CLastStageNode::RowBytes() const {
    if (output_ == nullptr) return 0;
    const int64_t left = (*output_)[sensor::CropLeft], right = (*output_)[sensor::CropRight];
    if (right < left) return 0;
    // The sample size is 1 or 2 bytes: at most 6 x 65536 bytes a row.
    return uint32_t(3 * (right - left + 1) * SampleSize());
}

Status CLastStageNode::FormatRow(uint8_t *row) const {
    if (output_ == nullptr || row == nullptr) return Error::StateError;
    const int64_t left = (*output_)[sensor::CropLeft], right = (*output_)[sensor::CropRight];
    const int32_t *line = LinePointer(0, 0);
    if (right < left || 3 * (right + 1) > Width() || line == nullptr) return Error::StateError;
    // Each sample's low byte, or its two low bytes (low first) of a 16-bit
    // develop.
    const auto samples = int32_t(3 * (right - left + 1));
    const KvLaneSet lanes = Context() != nullptr ? Context()->lanes : KvLaneSet::Plain;
    kernels::sampleBytes(line + 3 * left, row, samples, SampleSize() == 2, lanes);
    return {};
}

Status CLastStageNode::WriteSamples(kvlStream *stream) {
    if (stream == nullptr || stream->Write == nullptr || output_ == nullptr)
        return Error::StateError;
    const uint32_t bytes = RowBytes();
    if (bytes == 0) return Error::StateError;
    // Made once with the size of the first row, so the crop must not widen during the stage's
    // life.
    if (row_ == nullptr) row_ = static_cast<uint8_t *>(kvlAlloc(bytes));
    if (row_ == nullptr) return Error::NoMemory;
    if (Status s = FormatRow(row_); !s.ok()) return s;
    // The length goes in as the bytes offered and is read back as the bytes taken.
    uint32_t length = bytes;
    int32_t err = 0;
    stream->Write(stream->context, row_, &length, &err);
    // A row the stream did not take whole is lost: not a success.
    if (err == 0 && length != bytes) err = STREAM_WRITE_ERROR;
    return Status::passOn(err);
}

// Weights are in 256ths and the 128 rounds. For y = 3200, cr = 320 and cb = 0 the scaled inputs
// are 100, 10 and 0; red is (25600 + 3580 + 128) >> 8 = 114, green 93 and blue 100. With curves
// the sum is held to 16 bits, goes through Curve and loses its low byte afterwards.
void CLastStageNode8::Pixel(int32_t y, int32_t cr, int32_t cb, bool curves, int32_t *rgb) const {
    const int64_t y5 = kvShiftRight(y, 5), cr5 = kvShiftRight(cr, 5), cb5 = kvShiftRight(cb, 5);
    // The sums of a 32-bit register.
    const int64_t sums[3] = {kvWrap32(256 * y5 + 358 * cr5 + 128),
                             kvWrap32(256 * y5 - 182 * cr5 - 88 * cb5 + 128),
                             kvWrap32(256 * y5 + 454 * cb5 + 128)};
    for (int c = 0; c < 3; ++c)
        rgb[c] = curves ? Curve(c, kvClamp(sums[c], 0, 65535)) >> 8
                        : kvClamp(floorShift(sums[c], 8), 0, 255);
}

// The kernel has no curve path, so curves go pixel by pixel. Its arithmetic must stay equal to
// Pixel's without curves.
void CLastStageNode8::Pixels(const int32_t *y, const int32_t *cr, const int32_t *cb, bool curves,
                             int32_t *rgb, int32_t x0, int32_t x1) const {
    if (curves)
        CLastStageNode::Pixels(y, cr, cb, curves, rgb, x0, x1);
    else
        kernels::yccToRgb8(y, cr, cb, rgb, x0, x1, Context()->lanes);
}

// Luma is scaled by 1024 / 128 = 8: y = 1000 without colour gives 8000 + 7 = 8007, and y = 8191
// gives 65528 + 7 = 65535, the top of the range.
void CLastStageNode16::Pixel(int32_t y, int32_t cr, int32_t cb, bool curves, int32_t *rgb) const {
    const int64_t y0 = y, r0 = cr, b0 = cb;
    const int64_t sums[3] = {int64_t{kvWrapDiv32(1024 * y0 + 1436 * r0, 128)} + 7,
                             int64_t{kvWrapDiv32(1024 * y0 - 731 * r0 - 352 * b0, 128)} + 7,
                             int64_t{kvWrapDiv32(1024 * y0 + 1814 * b0 - r0, 128)} + 7};
    for (int c = 0; c < 3; ++c) {
        const int32_t v = kvClamp(sums[c], 0, 65535);
        rgb[c] = curves ? Curve(c, v) : v;
    }
}

} // namespace kv::img::core
