// Helpers of the develop library's image tests: a host stream that records
// its progress reports, RGB test patterns and checks of their pixels, JPEG
// decoding with TurboJPEG and a walk over a JPEG's marker segments.
#ifndef KV_TESTS_DEVELOP_IMAGE_TEST_SUPPORT_H
#define KV_TESTS_DEVELOP_IMAGE_TEST_SUPPORT_H

#include "kvlTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <turbojpeg.h>
#include <vector>

namespace develop_test {

// A host stream that keeps the values its Progress callback receives; with
// a stream attached, its other calls go to that stream.
struct ProgressRecorder {
    explicit ProgressRecorder(uint16_t mode, kvlStream *data = nullptr) : data(data) {
        record.context = this;
        record.version = 2;
        record.progressMode = mode;
        record.Progress = [](void *self, uint16_t p, int32_t *err) {
            auto *r = static_cast<ProgressRecorder *>(self);
            r->seen.push_back(p);
            *err = r->failWith;
        };
        if (data == nullptr) return;
        record.Open = [](void *self, uint16_t mode, int32_t *err) {
            kvlStream *d = static_cast<ProgressRecorder *>(self)->data;
            d->Open(d->context, mode, err);
        };
        record.Close = [](void *self, int32_t *err) {
            kvlStream *d = static_cast<ProgressRecorder *>(self)->data;
            d->Close(d->context, err);
        };
        record.Read = [](void *self, void *buffer, uint32_t *length, int32_t *err) {
            kvlStream *d = static_cast<ProgressRecorder *>(self)->data;
            d->Read(d->context, buffer, length, err);
        };
        record.Write = [](void *self, const void *buffer, uint32_t *length, int32_t *err) {
            kvlStream *d = static_cast<ProgressRecorder *>(self)->data;
            d->Write(d->context, buffer, length, err);
        };
        record.Seek = [](void *self, uint16_t origin, int32_t offset, int32_t *err) {
            kvlStream *d = static_cast<ProgressRecorder *>(self)->data;
            return d->Seek(d->context, origin, offset, err);
        };
        record.Tell = [](void *self, int32_t *err) {
            kvlStream *d = static_cast<ProgressRecorder *>(self)->data;
            return d->Tell(d->context, err);
        };
    }
    kvlStream record{};
    kvlStream *data;
    std::vector<uint16_t> seen;
    int32_t failWith = 0;
};

// width x height RGB pixels of smooth ramps, kind to a JPEG encoder.
inline std::vector<uint8_t> rgbRamp(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = &rgb[(size_t{y} * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            p[2] = static_cast<uint8_t>(128 + (x + y) % 64);
        }
    return rgb;
}

struct DecodedJpeg {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // empty when TurboJPEG refused the data
};

inline DecodedJpeg decodeJpeg(const std::vector<uint8_t> &jpeg) {
    DecodedJpeg d;
    tjhandle tj = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &d.width,
                            &d.height, &subsampling, &colourspace) == 0) {
        d.rgb.resize(size_t(d.width) * d.height * 3);
        if (tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), d.rgb.data(),
                          d.width, 0, d.height, TJPF_RGB, 0) != 0)
            d.rgb.clear();
    }
    tjDestroy(tj);
    return d;
}

// A baseline JPEG of the RGB pixels made by TurboJPEG (4:2:0, quality 95),
// or of grey samples (one component).
inline std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t> &pixels, int width, int height,
                                       bool grey = false) {
    tjhandle tj = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> jpeg;
    if (tjCompress2(tj, pixels.data(), width, 0, height, grey ? TJPF_GRAY : TJPF_RGB, &out, &size,
                    grey ? TJSAMP_GRAY : TJSAMP_420, 95, 0) == 0)
        jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

// An RGB image of four flat quadrants: red, green, blue, white.
inline std::vector<uint8_t> quadrants(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            static const uint8_t colours[4][3] = {
                {200, 20, 20}, {20, 200, 20}, {20, 20, 200}, {230, 230, 230}};
            std::copy(colours[q], colours[q] + 3, &rgb[(size_t{y} * width + x) * 3]);
        }
    return rgb;
}

// A pixel of RGB rows, and the colours of the quadrants as a decoder gives
// them back (near: within the JPEG coding's error).
struct Rgb {
    int r, g, b;
};
inline Rgb pixel(const std::vector<uint8_t> &rgb, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t *p = &rgb[(size_t{y} * width + x) * 3];
    return {p[0], p[1], p[2]};
}
inline bool near(Rgb a, Rgb b, int tolerance = 12) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}
constexpr Rgb kRed{200, 20, 20}, kGreen{20, 200, 20}, kBlue{20, 20, 200}, kWhite{230, 230, 230},
    kBlack{0, 0, 0};

// The picture of width x height RGB rows at (x0, y0): its quadrants' centres.
inline void expectQuadrants(const std::vector<uint8_t> &rgb, uint32_t stride, uint32_t x0,
                            uint32_t y0, uint32_t width, uint32_t height) {
    EXPECT_TRUE(near(pixel(rgb, stride, x0 + width / 4, y0 + height / 4), kRed));
    EXPECT_TRUE(near(pixel(rgb, stride, x0 + width * 3 / 4, y0 + height / 4), kGreen));
    EXPECT_TRUE(near(pixel(rgb, stride, x0 + width / 4, y0 + height * 3 / 4), kBlue));
    EXPECT_TRUE(near(pixel(rgb, stride, x0 + width * 3 / 4, y0 + height * 3 / 4), kWhite));
}

// The marker segments from SOI up to and including SOS: marker code, the
// segment's length field (0 for SOI) and the offset of its marker.
struct Segment {
    uint8_t marker;
    uint16_t length;
    size_t at;
};
inline std::vector<Segment> segmentsOf(const std::vector<uint8_t> &jpeg) {
    std::vector<Segment> out;
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return out;
    out.push_back({0xD8, 0, 0});
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint16_t length = static_cast<uint16_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
        out.push_back({jpeg[at + 1], length, at});
        if (jpeg[at + 1] == 0xDA) break;
        at += 2 + size_t{length};
    }
    return out;
}

// The pixel rows of a top-down 24-bit BMP file of width x height, rows
// padded to four bytes (B, G, R order), after checking its signature, its
// size fields and its length; empty when they do not match.
inline std::vector<uint8_t> topDownBmpPixels(const std::vector<uint8_t> &bmp, uint32_t width,
                                             uint32_t height) {
    const auto u32At = [&bmp](size_t at) {
        return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8 | uint32_t(bmp[at + 2]) << 16 |
               uint32_t(bmp[at + 3]) << 24;
    };
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        ADD_FAILURE() << "not a BMP file";
        return {};
    }
    EXPECT_EQ(u32At(18), width);
    EXPECT_EQ(int32_t(u32At(22)), -int32_t(height)); // top-down
    const uint32_t offset = u32At(10), stride = (width * 3 + 3) & ~3u;
    if (bmp.size() != offset + size_t(stride) * height) {
        ADD_FAILURE() << "a BMP file of " << bmp.size() << " bytes";
        return {};
    }
    return std::vector<uint8_t>(bmp.begin() + offset, bmp.end());
}

} // namespace develop_test

#endif
