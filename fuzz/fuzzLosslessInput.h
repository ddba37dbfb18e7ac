// The input form of the lossless decoders' targets: a 16-byte request
// prefix, then the file.
//   byte 0: the CFA pattern (1 + bits 0 to 1) and the slicing flag (bit 2);
//   byte 1: the slice count; bytes 2 and 3: the slice width (little-endian);
//   bytes 4 to 11: four black levels (i16, little-endian);
//   byte 12: the image offset; byte 13, bit 0: a plane one byte short.
// The plane is sized to the first frame header the file seems to hold (two
// samples a pixel), so that damaged tables and entropy data behind valid
// headers reach the decoding loops, and filled with kUntouched.
#ifndef KV_FUZZ_LOSSLESS_INPUT_H
#define KV_FUZZ_LOSSLESS_INPUT_H

#include "core/losslessJpegDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_lossless {

constexpr size_t kPrefix = 16;
constexpr uint16_t kUntouched = 0xA5A5;
constexpr uint64_t kMostSamples = uint64_t{1} << 18;

inline uint16_t u16le(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// X and Y of the first SOF0, SOF1 or SOF3 marker in the file; 0 when none.
inline void frameSize(const uint8_t *file, size_t size, uint32_t &x, uint32_t &y) {
    x = y = 0;
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (file[i] != 0xFF || (file[i + 1] != 0xC0 && file[i + 1] != 0xC1 && file[i + 1] != 0xC3))
            continue;
        y = uint32_t(file[i + 5] << 8 | file[i + 6]);
        x = uint32_t(file[i + 7] << 8 | file[i + 8]);
        return;
    }
}

// A decode request over the input's file and a plane of its own; `before` is
// the capacity offered.
struct Input {
    kv::img::core::LosslessDecodeRequest request;
    std::vector<uint16_t> plane;
    uint32_t before = 0, capacity = 0;
    uint64_t width = 0, height = 0;
    bool sliced = false;

    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    // False for an input shorter than the prefix.
    bool read(const uint8_t *data, size_t size) {
        if (size < kPrefix) return false;
        const uint8_t *file = data + kPrefix;
        const size_t fileSize = size - kPrefix;
        uint32_t x, y;
        frameSize(file, fileSize, x, y);
        width = 2 * uint64_t{x};
        height = y;
        if (width * height == 0 || width * height > kMostSamples) width = height = 2;

        request.cfaPattern = 1 + (data[0] & 3);
        request.sliceCount = data[1];
        request.sliceWidth = u16le(data + 2);
        sliced = (data[0] & 4) != 0 && uint64_t{request.sliceCount} * request.sliceWidth <= width;
        if (sliced)
            request.lastSliceWidth =
                uint32_t(width - uint64_t{request.sliceCount} * request.sliceWidth);
        for (int i = 0; i < 4; ++i) request.black[i] = int16_t(u16le(data + 4 + 2 * i));
        request.imageOffset = data[12];

        plane.assign(size_t(width * height), kUntouched);
        before = capacity = uint32_t(plane.size() * 2 - (data[13] & 1));
        request.data = file;
        request.dataLength = uint32_t(fileSize);
        request.plane = plane.data();
        request.capacity = &capacity;
        request.planeWidth = uint32_t(width);
        request.planeHeight = uint32_t(height);
        return true;
    }
};

} // namespace fuzz_lossless

#endif
