#include "JD1/jd1RawDecoder.h"

namespace kv::img::jd1 {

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

    core::LosslessDecodeRequest moved = request;
    moved.slicedMove = core::SlicedMove::FromSecondLine;
    if (const int32_t decoded = decoder.Decode(moved); decoded != core::kLosslessDecoded)
        return decoded;
    // The decoder took only a frame of the plane's size and filled 4 f h.
    return *request.capacity == needed ? core::kLosslessDecoded : core::kLosslessRefused;
}

} // namespace kv::img::jd1
