// JC1's last stage: the final luminance of YMain (13-bit, 0..8191) and the
// colour system's two colour differences become interleaved R, G, B
// samples of 8 or 16 bits by the older engines' output line (no offset
// before the divisions), and the row writer sends the crop of each line to
// the output stream. 16-bit samples are written in host byte order
// (little-endian on the kit's platforms).
#ifndef KV_IMG_JC1_RGB_OUTPUT_STAGE_H
#define KV_IMG_JC1_RGB_OUTPUT_STAGE_H

#include "older/planeGeometry.h"
#include "older/rgbOutputStage.h"

namespace kv::img::older {

class CLastStageComp : public CComponent {
public:
    // sampleSize is 1 (8-bit output) or 2 (16-bit output); the geometry's
    // crop left and crop width choose the columns written, and the record
    // must outlive the stage.
    CLastStageComp(const char *name, int32_t width, int32_t height, int32_t sampleSize,
                   const PlaneGeometry *geometry);
    ~CLastStageComp() override;

    // Reads input slots 0 and 1 only: the colour system (kind 15) and YMain
    // (kind 29), in either slot. BadArgument for another kind there,
    // MissingInput when one of the two is not there, 7 for a sample size
    // other than 1 or 2.
    [[nodiscard]] Status Process(int32_t first, int32_t last) override;

    // Writes the crop of the line at offset 0 through the stream, every
    // byte of it (a stream that stores nothing gives STREAM_WRITE_ERROR).
    // BadArgument for a crop beyond the graph's width or a sample size
    // other than 1 or 2, NoMemory when the row buffer cannot be had, or the
    // stream's error unchanged.
    [[nodiscard]] Status WriteOutputRow(kvlStream *stream);

    // The graph's width in pixels (a third of the plane's).
    int32_t pixelWidth() const { return width_ / 3; }

private:
    const PlaneGeometry *geometry_;
    uint8_t *row_ = nullptr; // the bytes of one output row, made on the first write
    uint32_t rowBytes_ = 0;
};

} // namespace kv::img::older

#endif
