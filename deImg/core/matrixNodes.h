// The stages that turn the interpolation's outputs into luminance and two
// colour differences:
// - "Median CrCb": a median of 3 lines by 5 columns over the circuit's two
//   colour differences, or a plain copy, as the develop's parameters say;
// - the 4x3 matrix: a matrix of three rows (Cr, Y, Cb) over the columns R,
//   G1, B, G2, writing Y, Cr and Cb from the VH planes and the filtered
//   colour differences (the Pre WB stage's outputs on the reduced path, the
//   thumbnail planes in a thumbnail develop).
#ifndef KV_IMG_CORE_MATRIX_NODES_H
#define KV_IMG_CORE_MATRIX_NODES_H

#include "core/imgProc.h"
#include "core/stageSupport.h"
#include "records/neutralMatrix.h"
#include "support/cpuFeatures.h"

#include <cstdint>

namespace kv::img::core {

// Where the matrix stage takes the matrix of a neutral develop from: 12
// values for the engine object's develop (the fixed matrix when null).
using NeutralMatrixSource = const int16_t *(*)(const CEngineRawObject &object);
// The fixed matrix, for every develop.
inline const int16_t *fixedNeutralMatrix(const CEngineRawObject &) { return kNeutralMatrix; }

// The 3 x 5 median of n columns of three lines into out (columns 0..n - 1
// of each; not one of the lines): the 8th smallest of the 15 values around
// each column from 2 to n - 3; the two columns at each end, and every
// column of a row shorter than 5, take the middle line's value. `sorted`
// holds 3 x n samples of working space, of which the row uses 3 x 260 at
// most, again for each stretch of columns; the kernels run at the lane set.
void medianRow(const int32_t *const lines[3], int32_t n, int32_t *sorted, int32_t *out,
               KvLaneSet lanes);

class CMedianCrCbNode : public CImgProc {
public:
    // The filtered (or copied) colour differences of the lines first..last:
    // 0; 98 without a develop, an interpolation circuit or one of its lines;
    // 3 when the working lines cannot be had.
    Status Process(int32_t first, int32_t last) override;

    uint16_t Mode() const { return mode_; }
    void SetMode(uint16_t mode) { mode_ = mode; }

protected:
    CMedianCrCbNode(const SensorInfoRecord &geometry, uint16_t mode);

private:
    uint16_t mode_; // 1: the median; replaced by the develop's on every call
    WorkLines work_;
};

class CMedianCrCbNode8 final : public CMedianCrCbNode {
public:
    CMedianCrCbNode8(const SensorInfoRecord &geometry, uint16_t mode)
        : CMedianCrCbNode(geometry, mode) {}
};

class CMedianCrCbNode16 final : public CMedianCrCbNode {
public:
    CMedianCrCbNode16(const SensorInfoRecord &geometry, uint16_t mode)
        : CMedianCrCbNode(geometry, mode) {}
};

class CMatrix4x3Node : public CImgProc {
public:
    ~CMatrix4x3Node() override;

    Status Process(int32_t first, int32_t last) override { return ProcessLines(first, last); }
    // Y, Cr and Cb of the lines first..last over the processing window: 0;
    // 3 when the matrix cannot be had (taken again on the next call); 96 on
    // the reduced path without a Pre WB stage; 98 without a develop, without
    // an owner where the engine object's neutral matrix or thumbnail planes
    // are read, outside a thumbnail develop without the VH stage or the
    // Median CrCb stage, or for a line an input does not hold. The stage class computes nothing.
    virtual Status ProcessLines(int32_t, int32_t) { return {}; }

    // The matrix taken on the first call (null before): rows Cr, Y, Cb.
    const int16_t *Matrix() const { return matrix_; }

protected:
    // A null name is the stage's own, "4x3" and the Shift-JIS word for matrix.
    CMatrix4x3Node(const SensorInfoRecord &geometry, int32_t sampleSize,
                   NeutralMatrixSource neutral, const char *name = nullptr);

    // Where a call's values come from.
    struct Sources {
        bool thumbnail = false, reduced = false, medianSwitch = false;
        const CImgProc *vh = nullptr, *median = nullptr, *preWb = nullptr;
        ColumnSpan span;
        KvLaneSet lanes{}; // the develop's, taken by Begin
    };
    // Takes the matrix on the first call and finds the call's inputs and
    // columns; a status as ProcessLines answers it.
    Status Begin(Sources *sources);
    // The lines of one line offset: the inputs R, G1, B, G2 and the
    // red-side and blue-side differences, and the outputs Y, Cr, Cb.
    struct LineIo {
        const int32_t *in[6];
        int32_t *y, *cr, *cb;
    };
    // false for a line an input or an output does not hold.
    bool OpenLine(const Sources &sources, int32_t offset, LineIo *io) const;
    // pixel(io, x) for every column of the window of every line offset:
    // 0, or 98 for a line an input or an output does not hold.
    template <typename Pixel>
    Status EachColumn(const Sources &sources, int32_t first, int32_t last, Pixel pixel) const {
        for (int32_t offset = first; offset <= last; ++offset) {
            LineIo io;
            if (!OpenLine(sources, offset, &io)) return Error::StateError;
            for (int32_t x = sources.span.first; x <= sources.span.last; ++x) pixel(io, x);
        }
        return {};
    }
    // line(io) for every line offset: 0, or 98 for a line an input or an
    // output does not hold.
    template <typename Line>
    Status EachLine(const Sources &sources, int32_t first, int32_t last, Line line) const {
        for (int32_t offset = first; offset <= last; ++offset) {
            LineIo io;
            if (!OpenLine(sources, offset, &io)) return Error::StateError;
            if (sources.span.first <= sources.span.last) line(io);
        }
        return {};
    }
    // The full matrix over the four planes (the median switch off).
    Status PlaneMatrix(const Sources &sources, int32_t first, int32_t last);
    // The thumbnail planes' rows through the matrix, each sample halved.
    Status ThumbnailMatrix(const Sources &sources, int32_t first, int32_t last);

private:
    int16_t *matrix_ = nullptr; // 12 values, an SDK block
    NeutralMatrixSource neutral_;
};

class CMatrix4x3Node8 final : public CMatrix4x3Node {
public:
    explicit CMatrix4x3Node8(const SensorInfoRecord &geometry, int32_t sampleSize = 4,
                             NeutralMatrixSource neutral = fixedNeutralMatrix,
                             const char *name = nullptr)
        : CMatrix4x3Node(geometry, sampleSize, neutral, name) {}
    Status ProcessLines(int32_t first, int32_t last) override;
};

class CMatrix4x3Node16 final : public CMatrix4x3Node {
public:
    explicit CMatrix4x3Node16(const SensorInfoRecord &geometry, int32_t sampleSize = 4,
                              NeutralMatrixSource neutral = fixedNeutralMatrix,
                              const char *name = nullptr)
        : CMatrix4x3Node(geometry, sampleSize, neutral, name) {}
    // In a thumbnail develop this stage has no inputs of its own: 98.
    Status ProcessLines(int32_t first, int32_t last) override;
};

// Line `offset` of a stage's Cr (component 1) and Cb (component 2).
inline int32_t *CrLinePointer(const CImgProc &stage, int32_t offset) {
    return stage.LinePointer(offset, 1);
}
inline int32_t *CbLinePointer(const CImgProc &stage, int32_t offset) {
    return stage.LinePointer(offset, 2);
}

} // namespace kv::img::core

#endif
