// JC1's last stage: the final luminance of YMain (13-bit, 0..8191) and the
// colour system's two colour differences become interleaved R, G, B
// samples of 8 or 16 bits by the older engines' output line (no offset
// before the divisions). The rows tail (older/developRows.h) writes the
// crop of each line.
#ifndef KV_IMG_JC1_RGB_OUTPUT_STAGE_H
#define KV_IMG_JC1_RGB_OUTPUT_STAGE_H

#include "JC1/jc1Component.h"
#include "older/rgbOutputStage.h"

namespace kv::img::jc1 {

class CLastStageComp : public CComponent {
public:
    // sampleSize is 1 (8-bit output) or 2 (16-bit output).
    CLastStageComp(const char *name, int32_t width, int32_t height, int32_t sampleSize);

    // Reads input slots 0 and 1 only: the colour system (kind 15) and YMain
    // (kind 29), in either slot. BadArgument for another kind there,
    // MissingInput when one of the two is not there, 7 for a sample size
    // other than 1 or 2.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // The graph's width in pixels (a third of the plane's).
    int32_t pixelWidth() const { return width_ / 3; }
};

} // namespace kv::img::jc1

#endif
