// The last stage of every pipeline: it turns the luminance and the two
// colour differences into RGB, optionally through the host's three tone
// curves, and writes one row of the developed image at a time to the output
// stream. Component 0 holds three int32 samples a pixel (R, G, B). The 8-bit
// final writes 3 bytes a pixel, the 16-bit final 6 (little-endian u16).
#ifndef KV_IMG_CORE_LAST_STAGE_H
#define KV_IMG_CORE_LAST_STAGE_H

#include "core/imgProc.h"
#include "deImg.h"
#include "kvlTypes.h"

#include <cstdint>

namespace kv::img::core {

// Whether a host tone curve is used: 3 to 12 points (its first and last are
// not used) whose control points, the fixed ends (0, 0) and (65535, 32767)
// with the inner points scaled between them, climb strictly in x.
bool toneCurveUsable(const EngineToneCurve &curve);
// The channel table of a usable curve: 65536 entries, a natural cubic
// spline in single precision through (0, 0), the curve's inner points as
// (x x 256, (y & 0xFFFFFF) x 128) and (65535, 32767), made non-decreasing
// and held below each control point's y from the point on.
void buildToneTable(const EngineToneCurve &curve, uint16_t *table);

class CLastStageNode : public CImgProc {
public:
    static constexpr int32_t kTableEntries = 65536;

    // `geometry` is the develop geometry with its width times 3; `output` is
    // the develop geometry itself (not owned), whose crop columns WriteRow
    // writes.
    CLastStageNode(const SensorInfoRecord &geometry, int32_t sampleSize,
                   const SensorInfoRecord *output);
    ~CLastStageNode() override;

    // Computes RGB for the lines at offsets first..last over the columns of
    // the processing window: 0; 96 or 98 for wrong or missing inputs, 98 for
    // a line an input does not hold or a stage without a develop, 3 when the
    // curve tables cannot be had.
    Status Process(int32_t first, int32_t last) override;
    // Writes the current line's crop columns through the stream's Write:
    // the error Write stored (0 on success); 98 for columns outside the
    // line or a stream without Write, 3 when the row buffer cannot be had.
    virtual Status WriteRow(kvlStream *stream);
    // The bytes WriteRow writes a row.
    uint32_t RowBytes() const;
    // The current line's crop columns as WriteRow writes them, into `row`
    // (RowBytes() bytes): 0; 98 for columns outside the line.
    Status FormatRow(uint8_t *row) const;

    bool CurveFlag(int channel) const { return curveFlags_[channel] != 0; }
    // A stage of this kind may stand in the first three input slots beside
    // the colour-system and luminance stages: the pull reaches it in its
    // slot's turn, and nothing of it is read (an engine's extra stage that
    // works on the others' lines in place).
    void AcceptPassThrough(StageKind kind) { passThrough_ = kind; }

protected:
    // The row of a line: the low byte or the low 16 bits of each sample.
    Status WriteSamples(kvlStream *stream);
    // The colour-system stage and the luminance stage in the first three
    // input slots, in any order beside the pass-through stage: 96 for a
    // stage of another kind there, 98 when one of the two is missing.
    Status FindInputs(const CImgProc **colour, const CImgProc **luma) const;
    // Decides the curve flags on the first call (not under the neutral
    // switch) and builds the tables when a flag is set: *curves tells the
    // path; 3 when a table cannot be had.
    Status SelectPath(bool *curves);
    // The columns of the processing window, held to the line and the inputs.
    void Columns(const CImgProc &colour, const CImgProc &luma, int32_t *first, int32_t *last) const;
    // v (0..65535) through a channel's table: (Tc[v] x T0[v]) / (v sar 2),
    // unchanged when v sar 2 is 0.
    int32_t Curve(int channel, int32_t v) const;

    // Computes one pixel's three values from Y, Cr, Cb; the finals supply it.
    virtual void Pixel(int32_t y, int32_t cr, int32_t cb, bool curves, int32_t *rgb) const = 0;
    // The pixels of columns x0..x1 of a line (rgb holds three values a
    // column): Pixel on each, unless a final has a whole-line form.
    virtual void Pixels(const int32_t *y, const int32_t *cr, const int32_t *cb, bool curves,
                        int32_t *rgb, int32_t x0, int32_t x1) const;

private:
    StageKind passThrough_ = StageKind::None;
    const SensorInfoRecord *output_;
    int16_t curveFlags_[3] = {};
    bool flagsDecided_ = false;
    uint16_t *tables_[4] = {}; // T0, then R, G, B
    uint8_t *row_ = nullptr;   // the row WriteRow writes, made at its first call
};

class CLastStageNode8 final : public CLastStageNode {
public:
    CLastStageNode8(const SensorInfoRecord &geometry, const SensorInfoRecord *output)
        : CLastStageNode(geometry, 1, output) {}
    Status WriteRow(kvlStream *stream) override { return WriteSamples(stream); }

private:
    void Pixel(int32_t y, int32_t cr, int32_t cb, bool curves, int32_t *rgb) const override;
    void Pixels(const int32_t *y, const int32_t *cr, const int32_t *cb, bool curves, int32_t *rgb,
                int32_t x0, int32_t x1) const override;
};

class CLastStageNode16 final : public CLastStageNode {
public:
    CLastStageNode16(const SensorInfoRecord &geometry, const SensorInfoRecord *output)
        : CLastStageNode(geometry, 2, output) {}
    Status WriteRow(kvlStream *stream) override { return WriteSamples(stream); }

private:
    void Pixel(int32_t y, int32_t cr, int32_t cb, bool curves, int32_t *rgb) const override;
};

} // namespace kv::img::core

#endif
