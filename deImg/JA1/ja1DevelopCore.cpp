#include "JA1/ja1DevelopCore.h"

#include "JA1/ja1CodeTables.h"
#include "JA1/ja1DevParams.h"
#include "JA1/ja1Luts.h"
#include "JA1/ja1Median.h"
#include "JA1/ja1WbModel.h"
#include "graph/rowBands.h"
#include "older/developOutput.h"
#include "records/engineStatus.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace kv::img::ja1 {

bool BlackLevelsOf(const BlackMaskSums &sums, std::array<int32_t, 4> *levels) {
    for (size_t c = 0; c < 4; ++c) {
        if (sums.count[c] == 0) return false;
        (*levels)[c] = int32_t(double(sums.sum[c]) / double(sums.count[c]) + 0.5);
    }
    return true;
}

void RowRing::attach(Sample *block, uint32_t rows, uint32_t length) {
    pushes_ = 0;
    rows_ = rows;
    half_ = rows / 2;
    for (uint32_t i = 0; i < rows; ++i) slot_[i] = block + size_t{i} * length;
}

namespace {

constexpr uint16_t kProgressSteps = 3;
constexpr uint16_t kNoProgress = 1;

// The work blocks of one develop: zero-filled, recorded in a list that
// grows as needed, all freed when the owner goes.
class WorkBuffers {
public:
    WorkBuffers() = default;
    WorkBuffers(const WorkBuffers &) = delete;
    WorkBuffers &operator=(const WorkBuffers &) = delete;
    ~WorkBuffers() {
        for (uint32_t i = 0; i < count_; ++i) (void)kvlFree(list_[i]);
        if (list_ != nullptr) (void)kvlFree(list_);
    }

    void *block(uint64_t bytes) {
        if (bytes == 0 || bytes > 0x7FFFFFF0u) return nullptr;
        if (count_ == capacity_ && !grow()) return nullptr;
        void *p = kvlAlloc(uint32_t(bytes));
        if (p != nullptr) list_[count_++] = p;
        return p;
    }
    Sample *rows(uint32_t rows, uint32_t length) {
        return static_cast<Sample *>(block(uint64_t{rows} * length * sizeof(Sample)));
    }
    uint32_t count() const { return count_; }

private:
    bool grow() {
        const uint32_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
        auto *list = static_cast<void **>(kvlAlloc(capacity * uint32_t(sizeof(void *))));
        if (list == nullptr) return false;
        if (count_ != 0) std::memcpy(list, list_, count_ * sizeof(void *));
        if (list_ != nullptr) (void)kvlFree(list_);
        list_ = list;
        capacity_ = capacity;
        return true;
    }

    void **list_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

// The two streams the core opens, closed on every path.
class OpenStreams {
public:
    OpenStreams(kvlStream *plane, kvlStream *target) : stream_{plane, target} {}
    OpenStreams(const OpenStreams &) = delete;
    OpenStreams &operator=(const OpenStreams &) = delete;
    Status open(size_t i, uint16_t mode) {
        int32_t err = 0;
        kvlStreamOpen(stream_[i], mode, &err);
        if (err == 0) open_[i] = true;
        return Status::passOn(err);
    }
    // Closes what is open; the first close error.
    Status close() {
        int32_t first = 0;
        for (size_t i = 0; i < 2; ++i) {
            if (!open_[i]) continue;
            open_[i] = false;
            int32_t err = 0;
            kvlStreamClose(stream_[i], &err);
            if (first == 0) first = err;
        }
        return Status::passOn(first);
    }
    ~OpenStreams() { (void)close(); }

private:
    std::array<kvlStream *, 2> stream_;
    std::array<bool, 2> open_{};
};

Status report(kvlStream *progress, int32_t percent, bool stepsOnly) {
    if (progress == nullptr || progress->Progress == nullptr) return status::Ok;
    if (stepsOnly ? progress->progressMode != kProgressSteps
                  : progress->progressMode == kNoProgress)
        return status::Ok;
    int32_t err = 0;
    kvlStreamProgress(progress, uint16_t(percent), &err);
    return Status::passOn(err);
}

// The lane set of each kernel of the row loop, decided once for the
// develop: its lane set, or Plain for a kernel whose lanes do not hold the
// develop's taps, limits or steps exactly (Plain, the zero set, until the
// set-up decides).
struct RowLanes {
    KvLaneSet any{}; // the kernels whose lanes take any value
    KvLaneSet lumaVertical{}, lumaHorizontal{}, matrix{}, levelOffset{}, lumaOffset{};
    KvLaneSet chromaHorizontal{}, chromaVertical{}, sharpenVertical{}, sharpenHorizontal{};
    KvLaneSet detailVertical{}, detailHorizontal{}, edgeVertical{}, edgeHorizontal{}, fine{};
    KvLaneSet edgeClamp{}, baseClamp{}, finish{};
};

// Everything the row loop reads that the set-up derives.
struct Setup {
    std::array<int32_t, 4> black{};
    std::array<int32_t, 4> gains{};
    StageCoefficients c;
    ColourSet colour;
    LookupTables *tables = nullptr;
    ColourFinish finish;
    bool edges = false;
    RowLanes lanes;
};

// The lane sets of the row loop's kernels at the develop's set.
RowLanes rowLanesOf(KvLaneSet set, const Setup &s) {
    const StageCoefficients &c = s.c;
    RowLanes l;
    l.any = set;
    l.lumaVertical = TapLanes(set, c.lumaVertical);
    l.lumaHorizontal = TapLanes(set, c.lumaHorizontal);
    l.matrix = TapLanes(set, s.colour.matrix);
    l.levelOffset = OffsetClampLanes(set, c.lumaOffset / 8, 0, 1023);
    l.lumaOffset = OffsetClampLanes(set, c.lumaOffset, 0, 8191);
    l.chromaHorizontal = Symmetric9Lanes(set, c.chromaHorizontal, 128);
    l.chromaVertical = ChromaVertical9Lanes(set, c.chromaVertical);
    l.sharpenVertical = TapLanes(set, c.sharpenVertical);
    l.sharpenHorizontal = TapLanes(set, c.sharpenHorizontal);
    l.detailVertical = TapLanes(set, c.detailVertical);
    l.detailHorizontal = TapLanes(set, c.detailHorizontal);
    l.edgeVertical = EdgeVerticalLanes(set, c.edgeVertical);
    l.edgeHorizontal = Symmetric9Lanes(set, c.edgeHorizontal, PowerOfType(c.edgeHorizontalType));
    l.fine = TapLanes(set, kFineTaps);
    l.edgeClamp = ClampLanes(set, -8191, 8191);
    l.baseClamp = ClampLanes(set, 0, 8191);
    l.finish = FinishLanes(set, s.finish);
    return l;
}

Status Prepare(const EngineDevParamsJA1 &params, const TRWDevelopInfo &info,
               const BlackMaskSums &black, WorkBuffers &work, Setup *s) {
    if (!BlackLevelsOf(black, &s->black)) return status::EmptyBlackColour;
    DevelopTables tables = CopyDevelopTables(info);
    ShotRecord shot{};
    if (!TakeShotRecord(info, &shot)) return status::BadModel;
    const int32_t sensitivity = SensitivityCodeOf(info);
    const UserDevelopParams user = UserParamsOf(params);
    if (PrepareStageCoefficients(&tables, user, sensitivity, shot, &s->c) != status::Ok)
        return status::BadModel;
    WbModel model;
    if (ParseWbParamRecord(info, &model) != status::Ok) return status::BadModel;
    if (InterpolateColour(model, params.wb.colorTemperature, shot, user.neutral != 0, &s->colour) !=
        status::Ok)
        return status::BadModel;
    s->gains = WbGainsByCfa(params.wb, GainKeyOf(info), sensitivity);
    void *memory = work.block(sizeof(LookupTables));
    if (memory == nullptr) return status::NoWorkBuffer;
    s->tables = new (memory) LookupTables;
    if (BuildLookupTables(tables, s->c, s->tables) != status::Ok) return status::BadModel;
    return status::Ok;
}

// The rings and rows of the loop.
enum Ring : uint32_t {
    kColourG1,
    kColourR,
    kColourB,
    kColourG2, // one CFA colour each
    kRingB,    // smoothed (or doubled) mosaic
    kRingP5,
    kRingA7,
    kRingW3, // the directional green's mosaic and greens
    kRingN,
    kRingO,
    kRingP, // colour-matrix outputs
    kRingM, // 10-bit luminance of the sharpening gain
    kRingQ,
    kRingR,
    kRingS, // after chroma suppression
    kRingC,
    kRingD,
    kRingE, // after the horizontal chroma filter
    kRingU, // luminance base
    kRingF,
    kRingG,
    kRingH, // unsharpened luminance of the edge filters
    kRingV, // final luminance
    kRingCount
};
constexpr std::array<uint32_t, kRingCount> kRingRows{5, 5, 5, 5, 7, 5, 7, 3, 3, 3, 3, 9,
                                                     5, 5, 5, 9, 9, 9, 6, 9, 9, 9, 5};

enum Row : uint32_t {
    kLast,
    kIn,
    kDoubled,
    kSmoothed,
    kL,
    kDirection,
    kGreen,
    kPlaneG1,
    kPlaneR,
    kPlaneB,
    kPlaneG2,
    kHalf,
    kMedianQ,
    kMedianR,
    kX1,
    kX2,
    kX3,
    kE1,
    kE2,
    kE3,
    kE4,
    kVerticalF,
    kVerticalG,
    kVerticalH,
    kOutR,
    kOutG,
    kOutB,
    kRowCount
};

constexpr uint32_t kRingSamples = [] {
    uint32_t rows = 0;
    for (const uint32_t r : kRingRows) rows += r;
    return rows;
}();
// The rows of one pipeline's block: its rows, its rings and a scratch pair.
constexpr uint32_t kBlockRows = kRowCount + kRingSamples + 2;

// Where the plane rows come from: the plane stream, read row by row, or the
// block of a memory plane, which several pipelines may read at once.
struct PlaneRows {
    kvlStream *stream = nullptr;
    const uint8_t *memory = nullptr;
    int32_t width = 0, height = 0;

    Status read(int32_t y, Sample *into) const {
        const uint32_t bytes = uint32_t(width) * 2;
        if (memory != nullptr) {
            std::memcpy(into, memory + uint64_t(uint32_t(y)) * bytes, bytes);
            return status::Ok;
        }
        int32_t err = 0;
        kvlStreamSeek(stream, 1, int32_t(uint32_t(y) * bytes), &err);
        if (err == 0) kvlStreamReadAll(stream, into, bytes, 0, &err);
        return Status::passOn(err);
    }
};

// The row kernels chained over their rings: one plane row in a step, one
// output row out once the rings have filled. Begin(origin, wanted) starts
// over at plane row origin (even) as if the plane began there: every ring
// empty, its first output row the origin's. Output rows far enough below the
// origin are those of a develop begun at row 0, since every ring holds only
// the last few rows it was given. Output rows above `wanted` are stepped
// over but not finished, and the rows of the colour and edge paths that
// only they read are not computed (their ring slots are pushed all the
// same, so that every later row lands where it always does).
class RowPipeline {
public:
    RowPipeline(const Setup &s, const PlaneRows &plane) : s_(s), plane_(plane) {}
    RowPipeline(const RowPipeline &) = delete;
    RowPipeline &operator=(const RowPipeline &) = delete;
    ~RowPipeline() { (void)kvlFree(block_); }

    // 0, or NoWorkBuffer.
    Status Allocate() {
        bytes_ = uint64_t{kBlockRows} * uint32_t(plane_.width) * sizeof(Sample);
        if (bytes_ > 0x7FFFFFF0u) return status::NoWorkBuffer;
        block_ = static_cast<Sample *>(kvlAlloc(uint32_t(bytes_)));
        if (block_ == nullptr) return status::NoWorkBuffer;
        const uint32_t n = uint32_t(plane_.width);
        Sample *next = block_;
        for (Sample *&r : row_) {
            r = next;
            next += n;
        }
        for (uint32_t i = 0; i < kRingCount; ++i) {
            ring_[i].attach(next, kRingRows[i], n);
            next += size_t{kRingRows[i]} * n;
        }
        scratch_ = next;
        return status::Ok;
    }

    void Begin(int32_t origin, int32_t wanted) {
        std::memset(block_, 0, size_t(bytes_));
        for (uint32_t i = 0; i < kRingCount; ++i)
            ring_[i].attach(ring_[i].slot(0), kRingRows[i], uint32_t(plane_.width));
        origin_ = origin;
        wanted_ = wanted;
        t_ = 0;
    }

    // One step: 0 with *a the output row it finished (-1 for none), or the
    // failure.
    Status Step(int32_t *a);

    // The current output row packed: false for columns outside the row.
    bool Pack(bool rgb16, int32_t left, int32_t width, uint8_t *out) const {
        const int32_t w = plane_.width;
        return rgb16 ? PackRgb16(row_[kOutR], row_[kOutG], row_[kOutB], w, left, width, out)
                     : PackRgb8(row_[kOutR], row_[kOutG], row_[kOutB], w, left, width, out,
                                s_.lanes.any);
    }

private:
    const Setup &s_;
    const PlaneRows &plane_;
    Sample *block_ = nullptr;
    uint64_t bytes_ = 0;
    std::array<Sample *, kRowCount> row_{};
    std::array<RowRing, kRingCount> ring_;
    Sample *scratch_ = nullptr;
    int32_t origin_ = 0;
    int32_t wanted_ = 0; // the first output row finished
    int32_t t_ = 0;      // steps since Begin
};

Status RowPipeline::Step(int32_t *a) {
    *a = -1;
    const StageCoefficients &c = s_.c;
    const RowLanes &l = s_.lanes;
    auto &row = row_;
    auto &ring = ring_;
    const int32_t w = plane_.width;
    const int32_t t = t_++;
    const int32_t y = origin_ + t; // the plane row read
    const Sample *rows[9];
    const Sample *rowsB[9];
    const Sample *rowsC[9];
    // Whether a row of a path (relative to the origin) reaches an output row
    // from `wanted` on: the chroma filter across reads its rows 4 above the
    // output row, the median the suppressed rows 2 above those.
    const auto reaches = [&](int32_t local, int32_t above) {
        return origin_ + local >= wanted_ - above;
    };

    // Input (past the last plane row, the last row again), black and gain.
    Sample *in = row[kIn];
    if (y < plane_.height) {
        if (const Status err = plane_.read(y, in); !err.ok()) return err;
        if (y == plane_.height - 1) CopyRow(row[kLast], in, w);
    } else {
        CopyRow(in, row[kLast], w);
    }
    const int32_t parity = t & 1;
    BlackRow(in, w, parity, s_.black);
    GainRow(in, w, parity, s_.gains);

    // The colour planes of image row t - 2.
    for (uint32_t k = 0; k < 4; ++k) {
        RowRing &r = ring[kColourG1 + k];
        ColourMaskRow(in, r.next(), w, parity, int32_t(k));
        r.push();
        BilinearRowUnsigned(r.at(1), r.at(2), r.at(3), w, row[kPlaneG1 + k], l.any);
    }

    // The mosaic luminance, smoothed: image row t - 3.
    Sample *doubled = row[kDoubled];
    CopyRow(doubled, in, w);
    ScaleUpUnsigned(doubled, w, 2);
    // The unsharp luminance of the edge paths: the smoothed row, which
    // stays as it is until they have taken it.
    const Sample *unsharp = nullptr;
    if (c.directional) {
        for (const Ring k : {kRingB, kRingP5, kRingA7}) {
            CopyRow(ring[k].next(), doubled, w);
            ring[k].push();
        }
        ring[kRingP5].gather(rows);
        const int32_t centre = ring[kRingP5].centreIndex();
        if (const Status err = DirectionalGreenRow(rows, centre, centre & 1, w, c.k1, c.k2,
                                                   ring[kRingW3].next(), row[kDirection]);
            !err.ok())
            return err;
        ring[kRingW3].push();
        ring[kRingW3].gather(rows);
        const RowRing &a7 = ring[kRingA7];
        const Sample *mosaic[3] = {a7.at(2), a7.at(3), a7.at(4)};
        LumaReconstructRow(rows, mosaic, a7.centreIndex(), a7.centreIndex() & 1, w, row[kSmoothed]);
        unsharp = row[kSmoothed];
    } else {
        Sample *smoothed = ring[kRingB].next();
        CopyRow(smoothed, doubled, w);
        Smooth121Unsigned(doubled, w, smoothed);
        ring[kRingB].push();
        unsharp = ring[kRingB].centre();
        ring[kRingB].gather(rows);
        LumaVertical7Unsigned(rows, w, c.lumaVertical, row[kSmoothed], l.lumaVertical);
    }
    Sample *lumaL = row[kL];
    CopyRow(lumaL, row[kSmoothed], w);
    LumaHorizontal7Unsigned(row[kSmoothed], w, c.lumaHorizontal, lumaL, l.lumaHorizontal);
    if (c.directional) ScaleDownSigned(row[kDirection], w, 2);

    // The colour matrix of image row t - 2.
    if (ring[kColourG1].centreIndex() >= 0) {
        GreenSwapRow(row[kPlaneG1], row[kPlaneG2], row[kDirection], w, c.swap1, c.swap2,
                     c.swapThreshold);
        ColourMatrixRow(row[kPlaneR], row[kPlaneG1], row[kPlaneB], row[kPlaneG2], w,
                        s_.colour.matrix, ring[kRingN].next(), ring[kRingO].next(),
                        ring[kRingP].next(), l.matrix);
        for (const Ring k : {kRingN, kRingO, kRingP}) ring[k].push();
    }

    // The 10-bit sharpening luminance of image row t - 3.
    Sample *half = row[kHalf];
    CopyRow(half, lumaL, w);
    ScaleDownUnsigned(half, w, 2);
    Sample *m = ring[kRingM].next();
    Level5Unsigned(half, w, m, l.any);
    OffsetClampSigned(m, w, c.lumaOffset / 8, 0, 1023, l.levelOffset);
    ring[kRingM].push();

    if (ring[kRingB].centreIndex() < 0) return status::Ok;

    // The colour path: image row t - 3 suppressed, t - 5 medianed and
    // filtered along, t - 9 filtered across.
    if (reaches(ring[kRingB].centreIndex(), 6)) {
        Sample *q = ring[kRingQ].next(), *r = ring[kRingR].next();
        CopyRow(q, ring[kRingN].centre(), w);
        CopyRow(r, ring[kRingO].centre(), w);
        CopyRow(ring[kRingS].next(), ring[kRingP].centre(), w);
        ChromaSuppressionRow(q, r, m, w, c.chromaRadius, s_.tables->chroma, c.chromaGain1,
                             c.chromaGain2, scratch_, l.any);
    }
    for (const Ring k : {kRingQ, kRingR, kRingS}) ring[k].push();
    if (ring[kRingS].centreIndex() >= 0) {
        if (reaches(ring[kRingS].centreIndex(), 4)) {
            ring[kRingQ].gather(rows);
            Median5x5Signed(rows, w, c.median, row[kMedianQ], l.any);
            ring[kRingR].gather(rows);
            Median5x5Signed(rows, w, c.median, row[kMedianR], l.any);
            Symmetric9Signed(row[kMedianQ], w, c.chromaHorizontal, 128, ring[kRingC].next(),
                             l.chromaHorizontal);
            Symmetric9Signed(row[kMedianR], w, c.chromaHorizontal, 128, ring[kRingD].next(),
                             l.chromaHorizontal);
            Symmetric9Signed(ring[kRingS].centre(), w, c.chromaHorizontal, 128, ring[kRingE].next(),
                             l.chromaHorizontal);
        }
        for (const Ring k : {kRingC, kRingD, kRingE}) ring[k].push();
        if (ring[kRingE].centreIndex() >= 0 && reaches(ring[kRingE].centreIndex(), 0)) {
            for (uint32_t k = 0; k < 3; ++k) {
                ring[kRingC + k].gather(rowsC);
                ChromaVertical9Signed(rowsC, w, c.chromaVertical, row[kX1 + k], l.chromaVertical);
            }
        }
    }

    // The luminance base and the edge signals of image row t - 3.
    Sample *u = ring[kRingU].next();
    CopyRow(u, half, w);
    OffsetClampSigned(u, w, c.lumaOffset, 0, 8191, l.lumaOffset);
    ring[kRingU].push();
    CopyRow(ring[kRingF].next(), unsharp, w);
    CopyRow(ring[kRingG].next(), unsharp, w);
    ring[kRingF].push();
    ring[kRingG].push();
    if (c.detailBranch) {
        CopyRow(ring[kRingH].next(), unsharp, w);
        ring[kRingH].push();
    }

    // The edge signal of image row t - 7, added to its base.
    if (ring[kRingG].centreIndex() >= 0 && !reaches(ring[kRingG].centreIndex(), 0)) {
        ring[kRingV].push();
    } else if (ring[kRingG].centreIndex() >= 0) {
        ring[kRingG].gather(rowsB);
        SharpenVerticalUnsigned(rowsB, w, c.sharpenVertical, c.sharpenVerticalType, row[kVerticalG],
                                l.sharpenVertical);
        Sharpen5Signed(row[kVerticalG], w, c.sharpenHorizontal, row[kE1], l.sharpenHorizontal);
        ClampSigned(row[kE1], w, -8191, 8191, l.edgeClamp);
        OddCurveSigned(row[kE1], w, s_.tables->edge[kEdgeE1], l.any);
        if (c.detailBranch) {
            ring[kRingH].gather(rowsB);
            DetailVerticalUnsigned(rowsB, w, c.detailVertical, c.detailVerticalType,
                                   row[kVerticalH], l.detailVertical);
            Detail7Signed(row[kVerticalH], w, c.detailHorizontal, c.detailHorizontalType, row[kE2],
                          l.detailHorizontal);
            ClampSigned(row[kE2], w, -8191, 8191, l.edgeClamp);
            OddCurveSigned(row[kE2], w, s_.tables->edge[kEdgeE2], l.any);
            AddClampSigned(row[kE1], row[kE2], w, -8191, 8191, l.edgeClamp);
        }
        ring[kRingF].gather(rowsB);
        EdgeVerticalSigned(rowsB, w, c.edgeVertical, row[kVerticalF], l.edgeVertical);
        Symmetric9Signed(row[kVerticalF], w, c.edgeHorizontal, PowerOfType(c.edgeHorizontalType),
                         row[kE3], l.edgeHorizontal);
        EdgeRowFixup(row[kE3], w);
        ClampSigned(row[kE3], w, -8191, 8191, l.edgeClamp);
        OddCurveSigned(row[kE3], w, s_.tables->edge[kEdgeE3], l.any);
        if (c.fineBranch) {
            Fine11Signed(row[kVerticalF], w, kFineTaps, c.fineShift, row[kE4], l.fine);
            ClampSigned(row[kE4], w, -8191, 8191, l.edgeClamp);
            OddCurveSigned(row[kE4], w, s_.tables->edge[kEdgeE4], l.any);
            AddClampSigned(row[kE3], row[kE4], w, -8191, 8191, l.edgeClamp);
        }
        AddClampSigned(row[kE1], row[kE3], w, -8191, 8191, l.edgeClamp);
        SharpeningWeightRow(row[kE1], ring[kRingM].centre(), w, s_.tables->lumaGain, c.undershoot,
                            s_.edges);
        Sample *v = ring[kRingV].next();
        CopyRow(v, ring[kRingU].back(4), w);
        AddClampSigned(v, row[kE1], w, 0, 8191, l.baseClamp);
        ring[kRingV].push();
    }

    // The output row t - 9.
    const int32_t local = ring[kRingD].centreIndex();
    if (local < 0) return status::Ok;
    *a = origin_ + local;
    if (*a < wanted_) return status::Ok;
    FinishColourRow(row[kX1], row[kX2], row[kX3], ring[kRingV].centre(), w, s_.finish, row[kOutR],
                    row[kOutG], row[kOutB], l.finish);
    return status::Ok;
}

// A worker's pipeline as the band driver steps it: StartLine(y) begins the
// lead rows above y, RequestLine(y) steps on to output row y.
class BandOutput {
public:
    BandOutput(const Setup &s, const PlaneRows &plane, int32_t leadRows, bool rgb16, int32_t left,
               int32_t width)
        : pipeline_(s, plane), leadRows_(leadRows), rgb16_(rgb16), left_(left), width_(width) {}

    // The pipeline's block is allocated by the worker at its first band, so
    // that the workers take and first touch theirs side by side.
    Status Allocate() {
        out_.reset(new (std::nothrow) uint8_t[RowBytes()]);
        return out_ ? status::Ok : status::NoMemory;
    }
    uint32_t RowBytes() const { return uint32_t(width_) * (rgb16_ ? 6 : 3); }

    Status StartLine(int32_t y) {
        if (!allocated_) {
            if (const Status err = pipeline_.Allocate(); !err.ok()) return err;
            allocated_ = true;
        }
        pipeline_.Begin(std::max(0, y - leadRows_) & ~1, y);
        current_ = -1;
        return RequestLine(y);
    }
    Status RequestLine(int32_t y) {
        while (current_ < y) {
            int32_t a = -1;
            if (const Status err = pipeline_.Step(&a); !err.ok()) return err;
            if (a >= 0) current_ = a;
        }
        return status::Ok;
    }
    Status FormatRow(uint8_t *row) const {
        return pipeline_.Pack(rgb16_, left_, width_, row) ? status::Ok : status::BadArgument;
    }
    Status WriteRow(kvlStream *target) {
        return older::writeFormattedRow(*this, out_.get(), target);
    }

private:
    RowPipeline pipeline_;
    int32_t leadRows_;
    bool rgb16_;
    int32_t left_, width_;
    int32_t current_ = -1;
    bool allocated_ = false;
    std::unique_ptr<uint8_t[]> out_;
};

using BandRows = graph::BandRowsOf<BandOutput, Status>;

class BandPipelines final : public graph::BandGraphFactoryOf<BandOutput, Status> {
public:
    BandPipelines(const Setup &s, const PlaneRows &plane, int32_t leadRows, bool rgb16,
                  int32_t left, int32_t width)
        : s_(s), plane_(plane), leadRows_(leadRows), rgb16_(rgb16), left_(left), width_(width) {}
    Status Make(std::unique_ptr<graph::BandGraphOf<BandOutput>> *graph) override {
        auto made = std::unique_ptr<Graph>(new (std::nothrow)
                                               Graph(s_, plane_, leadRows_, rgb16_, left_, width_));
        if (made == nullptr) return status::NoMemory;
        if (const Status s = made->output.Allocate(); !s.ok()) return s;
        *graph = std::move(made);
        return status::Ok;
    }

private:
    struct Graph final : graph::BandGraphOf<BandOutput> {
        Graph(const Setup &s, const PlaneRows &plane, int32_t leadRows, bool rgb16, int32_t left,
              int32_t width)
            : output(s, plane, leadRows, rgb16, left, width) {}
        BandOutput &Last() override { return output; }
        BandOutput output;
    };
    const Setup &s_;
    const PlaneRows &plane_;
    int32_t leadRows_;
    bool rgb16_;
    int32_t left_, width_;
};

// Reports the progress of output row a when its percentage is a step.
Status reportRow(kvlStream *progress, int32_t a, int32_t outTop, int32_t height) {
    const int64_t p = (int64_t{a} + outTop + 1) * 100 / height;
    if (p > 10 && p < 100 && p % 16 == 0) return report(progress, int32_t(p), true);
    return status::Ok;
}

} // namespace

Status DevelopCore(kvlStream *fullPlane, kvlStream *plane, const EngineDevParamsJA1 &params,
                   const PlaneGeometry &full, const PlaneGeometry &level,
                   const TRWDevelopInfo &info, const BlackMaskSums &black, uint32_t outputKind,
                   uint32_t zero, kvlStream *target, kvlStream *progress, KvLaneSet lanes) {
    (void)fullPlane;
    (void)full;
    (void)zero;
    return DevelopCoreWithBandLead(kBandLeadRows, plane, params, level, info, black, outputKind,
                                   target, progress, lanes);
}

Status DevelopCoreWithBandLead(int32_t bandLeadRows, kvlStream *plane,
                               const EngineDevParamsJA1 &params, const PlaneGeometry &level,
                               const TRWDevelopInfo &info, const BlackMaskSums &black,
                               uint32_t outputKind, kvlStream *target, kvlStream *progress,
                               KvLaneSet lanes) {
    if (const Status err = report(progress, 10, true); !err.ok()) return err;

    WorkBuffers work;
    OpenStreams streams(plane, target);
    auto fail = [&](Status err) {
        (void)streams.close();
        return err;
    };

    const int32_t width = level.planeWidth, height = level.planeHeight;
    const int32_t outLeft = level.outputLeft, outTop = level.outputTop;
    const int32_t outWidth = level.outputWidth, outHeight = level.outputHeight;
    // The output rectangle must lie inside the plane; every seek must be
    // addressable.
    if (width < 1 || height < 1 || outWidth < 1 || outHeight < 1 || outLeft + outWidth > width ||
        outTop + outHeight > height ||
        uint64_t{uint32_t(height)} * uint32_t(width) * 2 > 0x7FFFFFFFu)
        return status::BadArgument;

    if (const Status err = streams.open(0, 1); !err.ok()) return fail(err);
    if (const Status err = streams.open(1, 3); !err.ok()) return fail(err);

    Setup s;
    if (const Status err = Prepare(params, info, black, work, &s); !err.ok()) return fail(err);
    const StageCoefficients &c = s.c;
    s.finish.neutral = params.neutral != 0;
    s.finish.rgbOffset = c.rgbOffset;
    s.finish.hue = s.colour.hue;
    s.finish.correctionA = c.correctionA;
    s.finish.correctionB = c.correctionB;
    s.finish.correctionThreshold = c.correctionThreshold;
    s.finish.gainCb = c.gainCb;
    s.finish.gainCr = c.gainCr;
    s.finish.rgbTone = &s.tables->rgbTone;
    s.finish.saturation = &s.tables->saturation;
    s.finish.lumaTone = &s.tables->lumaTone;
    s.edges = c.sharpening && outputKind != kOutputNoEdges;
    // The develop's lane set, as its kernels run it.
    s.lanes = rowLanesOf(lanes, s);
    const bool rgb16 = (outputKind & 0xFF) == kOutputRgb16;
    const int32_t lastRow = outTop + outHeight - 1;

    // Worker threads compute bands of rows from a plane held in memory; the
    // calling thread writes the rows and reports the progress. Directional
    // constants the kernels refuse fail the first row: the one-thread develop
    // reports that where it always has.
    const auto *memory = static_cast<const uint8_t *>(
        kvlFixedMemStreamBlock(plane, uint64_t(uint32_t(width)) * uint32_t(height) * 2));
    PlaneRows rows{plane, memory, width, height};
    const int32_t threads = graph::developThreads();
    const bool refused = c.directional && (c.k1 == 0 || c.k2 < 11 || c.k2 > 33);
    if (threads > 1 && rows.memory != nullptr && !refused) {
        const graph::BandPlan plan = graph::BandPlan::For(outTop, lastRow, threads);
        BandPipelines pipelines(s, rows, bandLeadRows, rgb16, outLeft, outWidth);
        BandRows bands(plan, threads, uint32_t(outWidth) * (rgb16 ? 6 : 3));
        if (const Status st = bands.Build(pipelines); !st.ok()) return fail(st);
        bands.Start();
        for (int32_t a = 0; a <= lastRow; ++a) {
            if (a >= outTop)
                if (const Status st = bands.Row(a, target); !st.ok()) return fail(st);
            if (const Status err = reportRow(progress, a, outTop, height); !err.ok())
                return fail(err);
        }
        if (const Status err = report(progress, 100, false); !err.ok()) return fail(err);
        return streams.close();
    }

    RowPipeline pipeline(s, rows);
    if (const Status err = pipeline.Allocate(); !err.ok()) return fail(err);
    pipeline.Begin(0, outTop);
    const uint32_t rowBytes = uint32_t(outWidth) * (rgb16 ? 6 : 3);
    auto *out = static_cast<uint8_t *>(work.block(rowBytes));
    if (out == nullptr) return fail(status::NoWorkBuffer);
    for (;;) {
        int32_t a = -1;
        if (const Status err = pipeline.Step(&a); !err.ok()) return fail(err);
        if (a < 0) continue;
        if (a >= outTop) {
            if (!pipeline.Pack(rgb16, outLeft, outWidth, out)) return fail(status::BadArgument);
            int32_t err = 0;
            kvlStreamWriteAll(target, out, rowBytes, 0, &err);
            if (err != 0) return fail(Status::passOn(err));
        }
        if (const Status err = reportRow(progress, a, outTop, height); !err.ok()) return fail(err);
        if (a >= lastRow) break;
    }
    if (const Status err = report(progress, 100, false); !err.ok()) return fail(err);
    return streams.close();
}

} // namespace kv::img::ja1
