// The last stage's line of the older engines: the final luminance of YMain
// (13-bit, 0..8191) and the colour system's two colour differences
// (-4096..4095 on the same scale) become interleaved R, G, B samples of 8
// or 16 bits, with an engine's offset added before the divisions.
//
// The stage's one plane is three times the graph's width W: R of column x
// at 3x, G at 3x + 1, B at 3x + 2, already clamped to the output range.
// 8-bit output is the 13-bit value divided by 32; 16-bit output is the
// value times 8 plus 7. The stage is one template over the framework's
// build and an engine's offsets (JC1/jc1RgbOutputStage.h,
// JC2/jc2RgbOutputStage.h); the rows tail (older/developRows.h) writes the
// crop of each line, packed by PackOutputSamples.
#ifndef KV_IMG_OLDER_RGB_OUTPUT_STAGE_H
#define KV_IMG_OLDER_RGB_OUTPUT_STAGE_H

#include "older/componentFramework.h"
#include "older/planeGeometry.h"
#include "older/stageKinds.h"
#include "older/stageNames.h"
#include "support/cpuFeatures.h"

namespace kv::img::older {

// The status of a last stage whose sample size is neither 1 nor 2.
constexpr Status kBadRgbSampleSize = status::BadSampleSize;

// One line of the last stage: R, G, B of columns 0..w-1 from Y, Cr and Cb,
// interleaved, each numerator over 1024 x 32 taken modulo 2^32 with
// `offset` added before its division (32768 for sample size 1, then 0..255;
// 128 for sample size 2, then + 7 and 0..65535). Sample size 1 or 2 only.
// Every lane set gives the plain loop's samples.
void rgbOutputLine(const int32_t *y, const int32_t *cr, const int32_t *cb, int32_t w,
                   int32_t sampleSize, int32_t offset, int32_t *out, KvLaneSet set);

// Samples of the last stage's line as output bytes: the low 8 bits of each
// (sample size 1) or its low 16 bits in host order (else); fewer than 2^31
// samples. Every lane set gives the plain loop's bytes.
void PackOutputSamples(const int32_t *source, uint32_t samples, int32_t sampleSize, uint8_t *row,
                       KvLaneSet set);

// The plane width of a last stage of `width` pixels, three samples a
// pixel; a width whose triple has no 32-bit count gets no plane (0: its
// ring refuses to be allocated).
inline int32_t rgbPlaneWidth(int32_t width) {
    return width > 0 && width <= INT32_MAX / 3 ? 3 * width : 0;
}

// The colour system (kind 15) and YMain (kind 29) in input slots 0 and 1,
// in either: BadArgument for another kind there, MissingInput when one of
// the two is not there.
template <class Stage>
Status rgbOutputInputs(const Stage &self, typename Stage::CComponent **colour,
                       typename Stage::CComponent **luma) {
    *colour = *luma = nullptr;
    for (int32_t slot = 0; slot < 2; ++slot) {
        typename Stage::CComponent *in = self.input(slot);
        if (in == nullptr) continue;
        if (in->kind() == kKindColourSystem)
            *colour = in;
        else if (in->kind() == kKindYMain)
            *luma = in;
        else
            return status::BadArgument;
    }
    return *colour != nullptr && *luma != nullptr ? status::Ok : status::MissingInput;
}

// The last stage's lines first..last of a stage of either build: R, G, B
// from YMain's line and the colour system's two colour differences by
// rgbOutputLine with the engine's offset at the stage's lane set, over the
// narrowest of the three widths. The inputs' statuses as rgbOutputInputs answers them, 7 for a
// sample size other than 1 or 2, MissingInput for a line not there.
template <class Stage>
Status rgbOutputLines(Stage &self, int32_t first, int32_t last, int32_t offset) {
    typename Stage::CComponent *colour = nullptr;
    typename Stage::CComponent *luma = nullptr;
    if (const Status found = rgbOutputInputs(self, &colour, &luma); found != status::Ok)
        return found;
    const int32_t sampleSize = self.sampleSize();
    if (sampleSize != 1 && sampleSize != 2) return kBadRgbSampleSize;
    int32_t w = self.pixelWidth();
    if (colour->width() < w) w = colour->width();
    if (luma->width() < w) w = luma->width();
    for (int32_t o = first; o <= last; ++o) {
        const int32_t *y = luma->LinePointer(o, 0);
        const int32_t *cr = colour->LinePointer(o, 1);
        const int32_t *cb = colour->LinePointer(o, 2);
        int32_t *out = self.LinePointer(o, 0);
        if (!y || !cr || !cb || !out) return status::MissingInput;
        rgbOutputLine(y, cr, cb, w, sampleSize, offset, out, self.laneSet());
    }
    return status::Ok;
}

// The last stage on a build of the framework: R, G, B lines by
// rgbOutputLines with the engine's offset for 8-bit output (Offset8,
// sample size 1) or 16-bit output (Offset16, sample size 2).
template <class Component, int32_t Offset8, int32_t Offset16> class LastStageOf : public Component {
public:
    // sampleSize is 1 (8-bit output) or 2 (16-bit output).
    LastStageOf(const char *name, int32_t width, int32_t height, int32_t sampleSize)
        : Component(name, 1, rgbPlaneWidth(width), height, sampleSize, 1) {
        this->kind_ = kKindRgbOutput;
    }

    // Reads input slots 0 and 1 only: the colour system (kind 15) and YMain
    // (kind 29), in either slot. BadArgument for another kind there,
    // MissingInput when one of the two is not there, 7 for a sample size
    // other than 1 or 2.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override {
        return rgbOutputLines(*this, first, last, this->sampleSize_ == 1 ? Offset8 : Offset16);
    }

    // The graph's width in pixels (a third of the plane's).
    int32_t pixelWidth() const { return this->width_ / 3; }
};

} // namespace kv::img::older

#endif
