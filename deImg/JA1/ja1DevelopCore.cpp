#include "JA1/ja1DevelopCore.h"

#include "JA1/ja1CodeTables.h"
#include "JA1/ja1DevParams.h"
#include "JA1/ja1Luts.h"
#include "JA1/ja1Median.h"
#include "JA1/ja1Status.h"
#include "JA1/ja1WbModel.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <cstring>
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
    int32_t open(size_t i, uint16_t mode) {
        int32_t err = 0;
        kvlStreamOpen(stream_[i], mode, &err);
        if (err == 0) open_[i] = true;
        return err;
    }
    // Closes what is open; the first close error.
    int32_t close() {
        int32_t first = 0;
        for (size_t i = 0; i < 2; ++i) {
            if (!open_[i]) continue;
            open_[i] = false;
            int32_t err = 0;
            kvlStreamClose(stream_[i], &err);
            if (first == 0) first = err;
        }
        return first;
    }
    ~OpenStreams() { (void)close(); }

private:
    std::array<kvlStream *, 2> stream_;
    std::array<bool, 2> open_{};
};

int32_t report(kvlStream *progress, int32_t percent, bool stepsOnly) {
    if (progress == nullptr || progress->Progress == nullptr) return 0;
    if (stepsOnly ? progress->progressMode != kProgressSteps
                  : progress->progressMode == kNoProgress)
        return 0;
    int32_t err = 0;
    kvlStreamProgress(progress, uint16_t(percent), &err);
    return err;
}

// Everything the row loop reads that the set-up derives.
struct Setup {
    std::array<int32_t, 4> black{};
    std::array<int32_t, 4> gains{};
    StageCoefficients c;
    ColourSet colour;
    LookupTables *tables = nullptr;
};

int32_t Prepare(const EngineDevParamsJA1 &params, const TRWDevelopInfo &info,
                const BlackMaskSums &black, WorkBuffers &work, Setup *s) {
    if (!BlackLevelsOf(black, &s->black)) return status::EmptyBlackColour;
    DevelopTables tables = CopyDevelopTables(info);
    ShotRecord shot{};
    if (!TakeShotRecord(info, &shot)) return status::BadModel;
    const int32_t sensitivity = SensitivityCodeOf(info);
    const UserDevelopParams user = UserParamsOf(params);
    if (PrepareStageCoefficients(&tables, user, sensitivity, shot, &s->c) != 0)
        return status::BadModel;
    WbModel model;
    if (ParseWbParamRecord(info, &model) != 0) return status::BadModel;
    if (InterpolateColour(model, params.wb.colorTemperature, shot, user.neutral != 0, &s->colour) !=
        0)
        return status::BadModel;
    s->gains = WbGainsByCfa(params.wb, GainKeyOf(info), sensitivity);
    void *memory = work.block(sizeof(LookupTables));
    if (memory == nullptr) return status::NoWorkBuffer;
    s->tables = new (memory) LookupTables;
    if (BuildLookupTables(tables, s->c, s->tables) != 0) return status::BadModel;
    return 0;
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
    kRaw,
    kLast,
    kIn,
    kDoubled,
    kSmooth121,
    kSmoothed,
    kUnsharp,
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

} // namespace

int32_t DevelopCore(kvlStream *fullPlane, kvlStream *plane, const EngineDevParamsJA1 &params,
                    const PlaneGeometry &full, const PlaneGeometry &level,
                    const TRWDevelopInfo &info, const BlackMaskSums &black, uint32_t outputKind,
                    uint32_t zero, kvlStream *target, kvlStream *progress) {
    (void)fullPlane;
    (void)full;
    (void)zero;
    if (const int32_t err = report(progress, 10, true); err != 0) return err;

    WorkBuffers work;
    OpenStreams streams(plane, target);
    auto fail = [&](int32_t err) {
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

    if (const int32_t err = streams.open(0, 1); err != 0) return fail(err);
    if (const int32_t err = streams.open(1, 3); err != 0) return fail(err);

    Setup s;
    if (const int32_t err = Prepare(params, info, black, work, &s); err != 0) return fail(err);
    const StageCoefficients &c = s.c;

    const uint32_t n = uint32_t(width);
    std::array<Sample *, kRowCount> row{};
    for (Sample *&r : row)
        if ((r = work.rows(1, n)) == nullptr) return fail(status::NoWorkBuffer);
    std::array<RowRing, kRingCount> ring;
    for (uint32_t i = 0; i < kRingCount; ++i) {
        Sample *block = work.rows(kRingRows[i], n);
        if (block == nullptr) return fail(status::NoWorkBuffer);
        ring[i].attach(block, kRingRows[i], n);
    }
    auto *scratch = work.rows(2, n);
    const bool rgb16 = (outputKind & 0xFF) == kOutputRgb16;
    const uint32_t pixelBytes = rgb16 ? 6 : 3;
    auto *out = static_cast<uint8_t *>(work.block(uint64_t(outWidth) * pixelBytes));
    if (scratch == nullptr || out == nullptr) return fail(status::NoWorkBuffer);

    ColourFinish finish;
    finish.neutral = params.neutral != 0;
    finish.rgbOffset = c.rgbOffset;
    finish.hue = s.colour.hue;
    finish.correctionA = c.correctionA;
    finish.correctionB = c.correctionB;
    finish.correctionThreshold = c.correctionThreshold;
    finish.gainCb = c.gainCb;
    finish.gainCr = c.gainCr;
    finish.rgbTone = &s.tables->rgbTone;
    finish.saturation = &s.tables->saturation;
    finish.lumaTone = &s.tables->lumaTone;
    const bool edges = c.sharpening && outputKind != kOutputNoEdges;
    const int32_t w = width;
    const Sample *rows[9];
    const Sample *rowsB[9];
    const Sample *rowsC[9];

    for (int32_t t = 0;; ++t) {
        // Input, black and gain.
        if (t < height) {
            int32_t err = 0;
            kvlStreamSeek(plane, 1, int32_t(uint32_t(t) * n * 2), &err);
            if (err == 0) kvlStreamReadAll(plane, row[kRaw], n * 2, 0, &err);
            if (err != 0) return fail(err);
            if (t == height - 1) CopyRow(row[kLast], row[kRaw], w);
        }
        Sample *in = row[kIn];
        CopyRow(in, t < height ? row[kRaw] : row[kLast], w);
        const int32_t parity = t & 1;
        BlackRow(in, w, parity, s.black);
        GainRow(in, w, parity, s.gains);

        // The colour planes of image row t - 2.
        for (uint32_t k = 0; k < 4; ++k) {
            RowRing &r = ring[kColourG1 + k];
            Sample *slot = r.next();
            CopyRow(slot, in, w);
            ColourMaskRow(slot, w, parity, int32_t(k));
            r.push();
            BilinearRowUnsigned(r.at(1), r.at(2), r.at(3), w, row[kPlaneG1 + k]);
        }

        // The mosaic luminance, smoothed: image row t - 3.
        Sample *doubled = row[kDoubled];
        CopyRow(doubled, in, w);
        ScaleUpUnsigned(doubled, w, 2);
        if (c.directional) {
            for (const Ring k : {kRingB, kRingP5, kRingA7}) {
                CopyRow(ring[k].next(), doubled, w);
                ring[k].push();
            }
            ring[kRingP5].gather(rows);
            const int32_t centre = ring[kRingP5].centreIndex();
            if (const int32_t err = DirectionalGreenRow(rows, centre, centre & 1, w, c.k1, c.k2,
                                                        ring[kRingW3].next(), row[kDirection]);
                err != 0)
                return fail(err);
            ring[kRingW3].push();
            ring[kRingW3].gather(rows);
            const RowRing &a7 = ring[kRingA7];
            const Sample *mosaic[3] = {a7.at(2), a7.at(3), a7.at(4)};
            LumaReconstructRow(rows, mosaic, a7.centreIndex(), a7.centreIndex() & 1, w,
                               row[kSmoothed]);
            CopyRow(row[kUnsharp], row[kSmoothed], w);
        } else {
            CopyRow(row[kSmooth121], doubled, w);
            Smooth121Unsigned(doubled, w, row[kSmooth121]);
            CopyRow(ring[kRingB].next(), row[kSmooth121], w);
            ring[kRingB].push();
            CopyRow(row[kUnsharp], ring[kRingB].centre(), w);
            ring[kRingB].gather(rows);
            LumaVertical7Unsigned(rows, w, c.lumaVertical, row[kSmoothed]);
        }
        Sample *lumaL = row[kL];
        CopyRow(lumaL, row[kSmoothed], w);
        LumaHorizontal7Unsigned(row[kSmoothed], w, c.lumaHorizontal, lumaL);
        if (c.directional) ScaleDownSigned(row[kDirection], w, 2);

        // The colour matrix of image row t - 2.
        if (ring[kColourG1].centreIndex() >= 0) {
            GreenSwapRow(row[kPlaneG1], row[kPlaneG2], row[kDirection], w, c.swap1, c.swap2,
                         c.swapThreshold);
            ColourMatrixRow(row[kPlaneR], row[kPlaneG1], row[kPlaneB], row[kPlaneG2], w,
                            s.colour.matrix, ring[kRingN].next(), ring[kRingO].next(),
                            ring[kRingP].next());
            for (const Ring k : {kRingN, kRingO, kRingP}) ring[k].push();
        }

        // The 10-bit sharpening luminance of image row t - 3.
        Sample *half = row[kHalf];
        CopyRow(half, lumaL, w);
        ScaleDownUnsigned(half, w, 2);
        Sample *m = ring[kRingM].next();
        Level5Unsigned(half, w, m);
        OffsetClampSigned(m, w, c.lumaOffset / 8, 0, 1023);
        ring[kRingM].push();

        if (ring[kRingB].centreIndex() < 0) continue;

        // The colour path: image row t - 3 suppressed, t - 5 medianed and
        // filtered along, t - 9 filtered across.
        Sample *q = ring[kRingQ].next(), *r = ring[kRingR].next();
        CopyRow(q, ring[kRingN].centre(), w);
        CopyRow(r, ring[kRingO].centre(), w);
        CopyRow(ring[kRingS].next(), ring[kRingP].centre(), w);
        ChromaSuppressionRow(q, r, m, w, c.chromaRadius, s.tables->chroma, c.chromaGain1,
                             c.chromaGain2, scratch);
        for (const Ring k : {kRingQ, kRingR, kRingS}) ring[k].push();
        if (ring[kRingS].centreIndex() >= 0) {
            ring[kRingQ].gather(rows);
            Median5x5Signed(rows, w, c.median, row[kMedianQ]);
            ring[kRingR].gather(rows);
            Median5x5Signed(rows, w, c.median, row[kMedianR]);
            Symmetric9Signed(row[kMedianQ], w, c.chromaHorizontal, 128, ring[kRingC].next());
            Symmetric9Signed(row[kMedianR], w, c.chromaHorizontal, 128, ring[kRingD].next());
            Symmetric9Signed(ring[kRingS].centre(), w, c.chromaHorizontal, 128,
                             ring[kRingE].next());
            for (const Ring k : {kRingC, kRingD, kRingE}) ring[k].push();
            if (ring[kRingE].centreIndex() >= 0) {
                for (uint32_t k = 0; k < 3; ++k) {
                    ring[kRingC + k].gather(rowsC);
                    ChromaVertical9Signed(rowsC, w, c.chromaVertical, row[kX1 + k]);
                }
            }
        }

        // The luminance base and the edge signals of image row t - 3.
        Sample *u = ring[kRingU].next();
        CopyRow(u, half, w);
        OffsetClampSigned(u, w, c.lumaOffset, 0, 8191);
        ring[kRingU].push();
        CopyRow(ring[kRingF].next(), row[kUnsharp], w);
        CopyRow(ring[kRingG].next(), row[kUnsharp], w);
        ring[kRingF].push();
        ring[kRingG].push();
        if (c.detailBranch) {
            CopyRow(ring[kRingH].next(), row[kUnsharp], w);
            ring[kRingH].push();
        }

        // The edge signal of image row t - 7, added to its base.
        if (ring[kRingG].centreIndex() >= 0) {
            ring[kRingG].gather(rowsB);
            SharpenVerticalUnsigned(rowsB, w, c.sharpenVertical, c.sharpenVerticalType,
                                    row[kVerticalG]);
            Sharpen5Signed(row[kVerticalG], w, c.sharpenHorizontal, row[kE1]);
            ClampSigned(row[kE1], w, -8191, 8191);
            OddCurveSigned(row[kE1], w, s.tables->edge[kEdgeE1]);
            if (c.detailBranch) {
                ring[kRingH].gather(rowsB);
                DetailVerticalUnsigned(rowsB, w, c.detailVertical, c.detailVerticalType,
                                       row[kVerticalH]);
                Detail7Signed(row[kVerticalH], w, c.detailHorizontal, c.detailHorizontalType,
                              row[kE2]);
                ClampSigned(row[kE2], w, -8191, 8191);
                OddCurveSigned(row[kE2], w, s.tables->edge[kEdgeE2]);
                AddClampSigned(row[kE1], row[kE2], w, -8191, 8191);
            }
            ring[kRingF].gather(rowsB);
            EdgeVerticalSigned(rowsB, w, c.edgeVertical, row[kVerticalF]);
            Symmetric9Signed(row[kVerticalF], w, c.edgeHorizontal,
                             PowerOfType(c.edgeHorizontalType), row[kE3]);
            EdgeRowFixup(row[kE3], w);
            ClampSigned(row[kE3], w, -8191, 8191);
            OddCurveSigned(row[kE3], w, s.tables->edge[kEdgeE3]);
            if (c.fineBranch) {
                Fine11Signed(row[kVerticalF], w, kFineTaps, c.fineShift, row[kE4]);
                ClampSigned(row[kE4], w, -8191, 8191);
                OddCurveSigned(row[kE4], w, s.tables->edge[kEdgeE4]);
                AddClampSigned(row[kE3], row[kE4], w, -8191, 8191);
            }
            AddClampSigned(row[kE1], row[kE3], w, -8191, 8191);
            SharpeningWeightRow(row[kE1], ring[kRingM].centre(), w, s.tables->lumaGain,
                                c.undershoot, edges);
            Sample *v = ring[kRingV].next();
            CopyRow(v, ring[kRingU].back(4), w);
            AddClampSigned(v, row[kE1], w, 0, 8191);
            ring[kRingV].push();
        }

        // The output row a = t - 9.
        const int32_t a = ring[kRingD].centreIndex();
        if (a < 0) continue;
        FinishColourRow(row[kX1], row[kX2], row[kX3], ring[kRingV].centre(), w, finish, row[kOutR],
                        row[kOutG], row[kOutB]);
        if (a >= outTop) {
            const bool packed =
                rgb16 ? PackRgb16(row[kOutR], row[kOutG], row[kOutB], w, outLeft, outWidth, out)
                      : PackRgb8(row[kOutR], row[kOutG], row[kOutB], w, outLeft, outWidth, out);
            if (!packed) return fail(status::BadArgument);
            int32_t err = 0;
            kvlStreamWriteAll(target, out, uint32_t(outWidth) * pixelBytes, 0, &err);
            if (err != 0) return fail(err);
        }
        const int64_t p = (int64_t{a} + outTop + 1) * 100 / height;
        if (p > 10 && p < 100 && p % 16 == 0)
            if (const int32_t err = report(progress, int32_t(p), true); err != 0) return fail(err);
        if (a > outTop + outHeight - 2) break;
    }
    if (const int32_t err = report(progress, 100, false); err != 0) return fail(err);
    return streams.close();
}

} // namespace kv::img::ja1
