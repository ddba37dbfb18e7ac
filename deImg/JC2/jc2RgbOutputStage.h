// JC2's last stage on JC2's components: YMain's luminance (13-bit in both
// output modes) and the colour system's two colour differences become
// interleaved R, G, B samples of 8 or 16 bits as in the older stage, with
// two offsets added before the divisions: 1024 x 16 in 8-bit output (the
// luminance goes to the nearest output step instead of being truncated)
// and 124 in 16-bit output. The plane is three samples per pixel; the rows
// tail (older/developRows.h) writes the crop of each line.
#ifndef KV_IMG_JC2_RGB_OUTPUT_STAGE_H
#define KV_IMG_JC2_RGB_OUTPUT_STAGE_H

#include "JC2/jc2Component.h"

namespace kv::img::jc2 {

class CLastStageComp : public CComponent {
public:
    // sampleSize 1 (8-bit output) or 2 (16-bit output).
    CLastStageComp(const char *name, int32_t width, int32_t height, int32_t sampleSize);

    // Reads input slots 0 and 1 only: the colour system (kind 15) and YMain
    // (kind 29), in either slot. BadArgument for another kind there,
    // MissingInput when one of the two is not there, 7 for a sample size
    // other than 1 or 2.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    int32_t pixelWidth() const { return width_ / 3; }
};

} // namespace kv::img::jc2

#endif
