/*
 * Turns interpolated red, green and blue samples into luminance and two colour differences through
 * a 12-value fixed-point matrix. The median stage first smooths two of the interpolation's
 * components, or copies them through, and the matrix stage reads them beside the unsmoothed
 * samples. Each ProcessLines starts with Begin, which loads the matrix once and settles the source
 * path and column span that everything after it relies on. From there the lines come from the
 * interpolation and median stages, from the pre-white-balance stage on the reduced path, or from
 * the owner's planes for a thumbnail.
 */
#include "core/matrixNodes.h"

#include "core/developContext.h"
#include "core/engineRawObject.h"
#include "core/lineKernels.h"
#include "core/paramRecord.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kv::img::core {

namespace {

constexpr char kMedianName[] = "Median CrCb";
// "4x3" and "matrix" in Shift-JIS.
constexpr char kMatrixName[] = "4x3\x8D\x73\x97\xF1";

// Matrix positions: rows Cr (0..3), Y (4..7), Cb (8..11), columns R, G1, B, G2.
enum : int { CrR = 0, CrB = 2, CrG2 = 3, YR = 4, YG1 = 5, YB = 6, YG2 = 7 };
enum : int { CbR = 8, CbB = 10, CbG2 = 11 };

// Products of matrix values and samples, and their sums, as 32-bit
// registers hold them: formed wider, wrapped to 32 bits before every shift
// and at the end.
int64_t product(int16_t m, int32_t v) { return int64_t{m} * v; }

} // namespace

// The median of a window of three lines by five columns. The window does not fit at the two
// columns of either end, so they keep the middle line's values, as a whole row under five columns
// does. From n = 261 a second stretch rereads columns already written, so out must not be one of
// the input lines.
void medianRow(const int32_t *const lines[3], int32_t n, int32_t *sorted, int32_t *out,
               KvLaneSet lanes) {
    const int32_t *mid = lines[1];
    if (n < 5) {
        std::memmove(out, mid, size_t(std::max(n, 0)) * sizeof(int32_t));
        return;
    }
    // In stretches of columns: each column's three values sorted once
    // (lows, middles, highs) for the stretch and two columns either side,
    // then the stretch's medians; the sorted values stay in the nearest cache.
    constexpr int32_t kStretch = 256;
    // A full stretch needs 256 + 4 = 260 columns, so sorted must hold 3 x min(n, 260) values.
    const int32_t reach = std::min(n, kStretch + 4);
    int32_t *lo = sorted, *md = sorted + reach, *hi = sorted + 2 * reach;
    // c0 and c1 are window centres, both inclusive: n = 600 gives 2..257, 258..513 and 514..597.
    for (int32_t c0 = 2; c0 <= n - 3; c0 += kStretch) {
        const int32_t c1 = std::min(c0 + kStretch - 1, n - 3);
        const int32_t *from[3] = {lines[0] + c0 - 2, lines[1] + c0 - 2, lines[2] + c0 - 2};
        // Local index 0 stands for column c0 - 2, which is why the medians start at index 2 and
        // out is shifted back by the same two columns.
        kernels::sortColumns3(from, lo, md, hi, 0, c1 - c0 + 4, lanes);
        kernels::median3x5(lo, md, hi, out + c0 - 2, 2, c1 - c0 + 2, lanes);
    }
    out[0] = mid[0];
    out[1] = mid[1];
    out[n - 2] = mid[n - 2];
    out[n - 1] = mid[n - 1];
}

// The mode given here is only a starting value; Process replaces it with the develop's parameter.
CMedianCrCbNode::CMedianCrCbNode(const SensorInfoRecord &geometry, uint16_t mode)
    : CImgProc(kMedianName, 3, geometry, 4, 2), mode_(mode) {
    SetKind(StageKind::MedianCrCb);
}

Status CMedianCrCbNode::Process(int32_t first, int32_t last) {
    const DevelopContext *develop = Context();
    const CImgProc *circuit = FirstInputOfKind(StageKind::Interpolation);
    if (develop == nullptr || circuit == nullptr) return Error::StateError;
    mode_ = uint16_t(develop->pipelineParams[pp::medianCrCbMode]);
    if (mode_ != 1) {
        // Red side (component 1) to output 0, blue side (2) to output 1,
        // whole lines.
        for (int32_t c = 0; c < 2; ++c)
            if (const Status s = CopyLines(circuit->Output(c + 1), Output(c), first, last); !s.ok())
                return s;
        return {};
    }
    // Output columns outside this span are left unwritten, unlike in the copying mode.
    const ColumnSpan span = processingColumns(*develop, std::min(Width(), circuit->Width()));
    if (!work_.Ensure(3, Width())) return Error::NoMemory;
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t offset = first; offset <= last; ++offset) {
            const int32_t *lines[3];
            // The window needs the line above and the line below, so the interpolation stage must
            // hold first - 1 to last + 1; there is no fallback at the image edges.
            for (int32_t k = 0; k < 3; ++k)
                if ((lines[k] = circuit->LinePointer(offset + k - 1, c + 1)) == nullptr)
                    return Error::StateError;
            int32_t *out = LinePointer(offset, c);
            if (out == nullptr) return Error::StateError;
            if (span.empty()) continue;
            const int32_t *window[3] = {lines[0] + span.first, lines[1] + span.first,
                                        lines[2] + span.first};
            // The pointers start at the span, so the columns copied unfiltered are the span's
            // outer two on each side. The scratch is used as one run from Line(0), so its three
            // lines must be contiguous.
            medianRow(window, span.count(), work_.Line(0), out + span.first, develop->lanes);
        }
    }
    return {};
}

CMatrix4x3Node::CMatrix4x3Node(const SensorInfoRecord &geometry, int32_t sampleSize,
                               NeutralMatrixSource neutral, const char *name)
    : CImgProc(name != nullptr ? name : kMatrixName, 1, geometry, sampleSize, 3),
      neutral_(neutral != nullptr ? neutral : fixedNeutralMatrix) {
    SetKind(StageKind::Matrix4x3);
}

CMatrix4x3Node::~CMatrix4x3Node() { (void)kvlFree(matrix_); }

Status CMatrix4x3Node::Begin(Sources *sources) {
    const DevelopContext *develop = Context();
    if (develop == nullptr || develop->resolvedBlock == nullptr) return Error::StateError;
    const EngineDevParamBlock &block = *develop->resolvedBlock;
    const CEngineRawObject *owner = Owner(); // the engine's neutral matrix
    // Checked on every call, even once the matrix is loaded.
    if (fieldOf(block, 0) != 0 && owner == nullptr) return Error::StateError;
    // Loaded only while the pointer is null: later parameter changes do not reach a matrix already
    // held.
    if (matrix_ == nullptr) {
        matrix_ = static_cast<int16_t *>(kvlAlloc(12 * sizeof(int16_t)));
        if (matrix_ == nullptr) return Error::NoMemory;
        // A nonzero field 0 selects the neutral matrix, with kNeutralMatrix standing in if the
        // source returns null; otherwise the develop's parameters are copied.
        const int16_t *neutral = fieldOf(block, 0) != 0 ? neutral_(*owner) : nullptr;
        if (fieldOf(block, 0) != 0 && neutral == nullptr) neutral = kNeutralMatrix;
        for (int k = 0; k < 12; ++k)
            matrix_[k] =
                neutral != nullptr ? neutral[k] : develop->pipelineParams[pp::matrix4x3 + k];
    }
    Sources &s = *sources;
    s.lanes = develop->lanes;
    s.thumbnail = develop->thumbnail;
    int16_t reducedFlag = 0; // the region's first word: 1 on the reduced path
    if (develop->region != nullptr) std::memcpy(&reducedFlag, develop->region, sizeof reducedFlag);
    // A thumbnail takes precedence over the reduced path.
    s.reduced = reducedFlag == 1 && !s.thumbnail;
    s.medianSwitch = fieldOf(block, block::MedianSwitch) != 0;
    // If two inputs share a kind, the one in the higher slot is used.
    for (int32_t slot = 0; slot < kMaxInputs; ++slot) {
        const CImgProc *input = Input(slot);
        if (input == nullptr) continue;
        if (input->Kind() == StageKind::InterpVH) s.vh = input;
        if (input->Kind() == StageKind::MedianCrCb) s.median = input;
        if (input->Kind() == StageKind::PreWhiteBalance) s.preWb = input;
    }
    int32_t width = Width();
    if (s.reduced) {
        if (s.preWb == nullptr) return Error::BadArgument;
        width = std::min(width, s.preWb->Width());
    } else if (!s.thumbnail) {
        // The median stage is required even with its switch off, because OpenLine opens its lines
        // regardless.
        if (s.vh == nullptr || s.median == nullptr) return Error::StateError;
        // The narrowest stage sets the width, so the span cannot run past the end of a line.
        width = std::min({width, s.vh->Width(), s.median->Width()});
    }
    s.span = processingColumns(*develop, width);
    return {};
}

// Gives both paths the same order: in[0..3] hold R, G1, B and G2, in[4] and in[5] the pair for the
// colour differences. On the reduced path component 4 serves as both greens.
bool CMatrix4x3Node::OpenLine(const Sources &s, int32_t offset, LineIo *io) const {
    io->y = LinePointer(offset, 0);
    io->cr = LinePointer(offset, 1);
    io->cb = LinePointer(offset, 2);
    const int32_t **in = io->in;
    if (s.reduced) {
        static constexpr int32_t kPreWb[6] = {0, 4, 3, 4, 1, 2};
        for (int k = 0; k < 6; ++k) in[k] = s.preWb->LinePointer(offset, kPreWb[k]);
    } else {
        static constexpr int32_t kVh[4] = {0, 1, 3, 2}; // R, G1, B, G2
        for (int k = 0; k < 4; ++k) in[k] = s.vh->LinePointer(offset, kVh[k]);
        in[4] = s.median->LinePointer(offset, 0);
        in[5] = s.median->LinePointer(offset, 1);
    }
    return std::find(in, in + 6, nullptr) == in + 6 && io->y != nullptr && io->cr != nullptr &&
           io->cb != nullptr;
}

Status CMatrix4x3Node::PlaneMatrix(const Sources &s, int32_t first, int32_t last) {
    return EachLine(s, first, last, [this, &s](const LineIo &io) {
        kernels::matrixPlanes(io.in, io.y, io.cr, io.cb, s.span.first, s.span.last, matrix_,
                              s.lanes);
    });
}

// Reads the owner's planes instead of input stages; their rows are packed at exactly Width()
// samples.
Status CMatrix4x3Node::ThumbnailMatrix(const Sources &s, int32_t first, int32_t last) {
    const CEngineRawObject *owner = Owner(); // its thumbnail planes
    if (owner == nullptr) return Error::StateError;
    const int16_t *m = matrix_;
    const int32_t width = Width();
    if (width <= 0) return {};
    const int32_t rows = int32_t(kThumbnailSamples / uint32_t(width));
    // Output column x takes the planes' column x - f.
    const int32_t f = s.span.first, l = std::min(s.span.last, f + width - 1);
    for (int32_t offset = first; offset <= last; ++offset) {
        int32_t *y = LinePointer(offset, 0), *cr = LinePointer(offset, 1),
                *cb = LinePointer(offset, 2);
        if (y == nullptr || cr == nullptr || cb == nullptr) return Error::StateError;
        // Lines beyond the planes are skipped without an error and their output stays as it was.
        // The sum is formed in 64 bits so that it cannot overflow.
        const int64_t line = int64_t{CurrentLine()} + offset;
        if (line < 0 || line >= rows) continue;
        const int32_t *planes[3];
        for (int k = 0; k < 3; ++k) {
            planes[k] = owner->thumbnailPlane(k);
            if (planes[k] == nullptr) return Error::StateError;
            planes[k] += line * width;
        }
        for (int32_t x = f; x <= l; ++x) {
            // Samples are halved before the matrix: a plane value of 400 becomes 200, and a
            // coefficient of 1024 then contributes 204800 >> 11 = 100.
            const int32_t r = kvShiftRight(planes[0][x - f], 1),
                          g = kvShiftRight(planes[1][x - f], 1),
                          b = kvShiftRight(planes[2][x - f], 1);
            // The single green sample is weighted by both green columns, and the shift comes once,
            // after the whole sum.
            const auto row = [&](int k) {
                return kvWrapShiftRight32(product(m[k], r) + product(m[k + 1], g) +
                                              product(m[k + 2], b) + product(m[k + 3], g),
                                          11);
            };
            // The matrix rows run Cr, Y, Cb while the outputs run Y, Cr, Cb, hence the starts 4, 0
            // and 8.
            y[x] = row(4);
            cr[x] = row(0);
            cb[x] = row(8);
        }
    }
    return {};
}

// The thumbnail test must come first, since Begin does not look for input stages in that case.
Status CMatrix4x3Node8::ProcessLines(int32_t first, int32_t last) {
    Sources s;
    if (const Status status = Begin(&s); !status.ok()) return status;
    if (s.thumbnail) return ThumbnailMatrix(s, first, last);
    if (!s.medianSwitch) return PlaneMatrix(s, first, last);
    const int16_t *m = Matrix();
    return EachLine(s, first, last, [m, &s](const LineIo &io) {
        kernels::matrixMedian8(io.in, io.y, io.cr, io.cb, s.span.first, s.span.last, m, s.reduced,
                               s.lanes);
    });
}

// Has no thumbnail form and answers such a develop with StateError.
Status CMatrix4x3Node16::ProcessLines(int32_t first, int32_t last) {
    Sources s;
    if (const Status status = Begin(&s); !status.ok()) return status;
    if (s.thumbnail) return Error::StateError;
    if (!s.medianSwitch) return PlaneMatrix(s, first, last);
    const int16_t *m = Matrix();
    // r(k, v) = (((mk x v) sar 9) + 1) sar 1.
    const auto r = [m](int k, int32_t v) {
        // Divides by 1024 rounding to nearest: 1000 x 3 gives 3000 >> 9 = 5, then (5 + 1) >> 1 =
        // 3, where a plain shift by 10 would give 2.
        return int64_t{kvShiftRight(kvWrapShiftRight32(product(m[k], v), 9) + 1, 1)};
    };
    // Each product is shifted before the addition, so fractions are lost separately: two products
    // of 1500 give 0 + 0, although their sum shifted by 11 would be 1.
    const auto d11 = [m](int k, int32_t v) {
        return int64_t{kvWrapShiftRight32(product(m[k], v), 11)};
    };
    return EachColumn(s, first, last, [&](const LineIo &io, int32_t x) {
        const int32_t *const *in = io.in;
        // The last halving brings luminance to the same 11-bit scale: four coefficients of 512 on
        // samples of 100 give 4 x 50 = 200, then 100.
        io.y[x] = kvWrapShiftRight32(
            r(YG2, in[3][x]) + r(YB, in[2][x]) + r(YG1, in[1][x]) + r(YR, in[0][x]), 1);
        const int32_t red = in[4][x], blue = in[5][x];
        io.cr[x] = kvWrap32(d11(CrR, red) + d11(CrG2, blue));
        io.cb[x] = kvWrap32(d11(CbR, red) + d11(CbG2, blue));
    });
}

} // namespace kv::img::core
