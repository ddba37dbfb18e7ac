#include "JD1/jd1RawDecoder.h"

#include <cstring>

namespace kv::img::jd1 {

void moveSlicedBlocks(uint16_t *plane, uint64_t blockSamples, uint64_t lines) {
    if (plane == nullptr || lines < 3) return;
    const size_t blockBytes = size_t(blockSamples) * sizeof(uint16_t);
    // From the end toward the start: the block below has already moved
    // on when a block is copied onto it, so no block is read after it was
    // overwritten, and no second plane is needed.
    for (uint64_t k = 0; k + 2 < lines; ++k) {
        const uint64_t from = lines - 2 - k;
        std::memcpy(plane + (from + 1) * blockSamples, plane + from * blockSamples, blockBytes);
    }
}

int32_t decodeLosslessJpegJD1(core::CLosslessJpegDecoder &decoder,
                              const core::LosslessDecodeRequest &request) {
    if (request.plane == nullptr || request.capacity == nullptr) return core::kLosslessRefused;
    // The frame the plane was made for: f pixels of two samples a line, h
    // lines, 4 f h bytes.
    const uint64_t frameWidth = request.planeWidth / 2;
    const uint64_t lines = request.planeHeight;
    // A frame's width and height are 16-bit: larger planes have no frame.
    if (request.planeWidth % 2 != 0 || frameWidth > 0xFFFF || lines > 0xFFFF)
        return core::kLosslessRefused;
    const uint64_t needed = 4 * frameWidth * lines;
    const uint64_t offered = *request.capacity;
    if (needed == 0 || offered < needed) return core::kLosslessRefused;

    core::LosslessDecodeRequest plain = request;
    plain.slicedMove = core::SlicedMove::None;
    if (decoder.Decode(plain) != core::kLosslessDecoded) return core::kLosslessRefused;
    // The decoder took only a frame of the plane's size and filled 4 f h.
    if (*request.capacity != needed) return core::kLosslessRefused;

    const uint64_t rowSamples = 2 * frameWidth;
    const uint64_t sliceTotal =
        uint64_t{request.sliceCount} * request.sliceWidth + request.lastSliceWidth;
    if (sliceTotal == rowSamples) moveSlicedBlocks(request.plane, rowSamples, lines);
    return core::kLosslessDecoded;
}

} // namespace kv::img::jd1
