// The JPEG decoder: KVCode_Open mode 1 (the image's description) and
// KVCode_DecodeView (its rows), over libjpeg. KVCode_Open dispatches both
// of its modes from here.
//
// What is decoded: baseline, extended and progressive 8-bit JPEGs, with or
// without restart markers. A grey image (one component) gives 8-bit grey
// rows; a YCbCr or RGB image (three components) gives 8-bit RGB rows, red
// first, through the accurate integer DCT and smooth chroma upsampling. CMYK,
// YCCK and other component layouts answer UNIMPLEMENTED (as do 12-bit,
// lossless and hierarchical files), at KVCode_Open as well, so a caller
// learns it before it builds anything for the rows.
//
// Damaged files: images of more than KVCODE_PIXEL_CAP pixels are refused
// with FILE_DATA_CORRUPT after the header, before libjpeg allocates for the
// image. Any error libjpeg reports in the file, and every warning but the
// harmless three (see isHarmlessWarning: damaged entropy-coded data,
// extraneous bytes, a premature end, a missing EOI), give FILE_DATA_CORRUPT; a stream that does not
// start with SOI, or is empty, gives FILE_FORMAT_UNRECOGNIZED. Nothing is printed. Rows already
// written before the damage was met stay written.
//
// Streams: each call opens the JPEG stream with mode 1 when it has an Open
// callback, reads it from there in chunks of 64 KiB, and closes it before
// it returns; KVCode_Open keeps nothing open, so its handle holds nothing
// and KVCode_Close only frees it (KVCode_TransferData on it answers
// INVALID_PARAMETER). KVCode_DecodeView opens its output with mode 3 (the
// writers the develop library puts there write their heads on Open), after
// the header was read and accepted, writes one Write per row, top row first,
// and closes it at the end; progress goes to the output (ProgressReports).
// A host callback's error is answered as the host stored it.
//
// The description KVCode_Open fills (the 78-byte record is cleared first):
// file type 2 (a JPEG, as the develop library marks JPEG descriptions),
// 8 bits per sample, 24 bits per pixel and colour 1, or 8 and 0 for grey,
// width and height, the pixel aspect (width over height of a pixel) and
// resolutions in dots per inch from the JFIF density (dots per centimetre
// converted; units 0, or no JFIF header: aspect from the density, no
// resolution), the byte at 0x34 set to 1, and the output geometry (0x35 to
// 0x40) equal to the source geometry.
#include "jpegCoders.h"
#include "jpegStreams.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace kv::dcd {
namespace {

// One libjpeg decompressor reading a host stream.
class JpegReader {
public:
    JpegReader() { cinfo_.err = installJpegErrors(errors_, JpegRole::Decode); }
    JpegReader(const JpegReader &) = delete;
    JpegReader &operator=(const JpegReader &) = delete;
    ~JpegReader() { jpeg_destroy_decompress(&cinfo_); }

    // Reads the header (up to the first scan) and accepts the image: within
    // the pixel cap, grey or colour.
    [[nodiscard]] kvlResult readHeader(kvlStream *stream) {
        const kvlResult read = guarded(errors_, [&] {
            jpeg_create_decompress(&cinfo_);
            installStreamSource(&cinfo_, stream);
            (void)jpeg_read_header(&cinfo_, TRUE);
        });
        if (read != 0) return read;
        if (uint64_t{cinfo_.image_width} * cinfo_.image_height > KVCODE_PIXEL_CAP)
            return resultOf(FILE_DATA_CORRUPT);
        switch (cinfo_.jpeg_color_space) {
        case JCS_GRAYSCALE: cinfo_.out_color_space = JCS_GRAYSCALE; break;
        case JCS_YCbCr:
        case JCS_RGB: cinfo_.out_color_space = JCS_RGB; break;
        default: return resultOf(UNIMPLEMENTED);
        }
        cinfo_.dct_method = JDCT_ISLOW;
        cinfo_.do_fancy_upsampling = TRUE;
        return 0;
    }

    [[nodiscard]] kvlResult start() {
        return guarded(errors_, [&] { (void)jpeg_start_decompress(&cinfo_); });
    }

    // Up to maxRows rows of stride bytes into rows; *count rows came.
    [[nodiscard]] kvlResult readRows(uint8_t *rows, uint32_t stride, uint32_t maxRows,
                                     uint32_t *count) {
        *count = 0;
        return guarded(errors_, [&] {
            JSAMPROW pointers[kRowsPerCall];
            while (*count < maxRows && cinfo_.output_scanline < cinfo_.output_height) {
                uint32_t n = maxRows - *count;
                if (n > kRowsPerCall) n = kRowsPerCall;
                for (uint32_t i = 0; i < n; ++i) pointers[i] = rows + size_t{*count + i} * stride;
                const JDIMENSION got = jpeg_read_scanlines(&cinfo_, pointers, n);
                if (got == 0) ERREXIT(&cinfo_, JERR_TOO_LITTLE_DATA);
                *count += got;
            }
        });
    }

    // Reads on to the end of the image.
    [[nodiscard]] kvlResult finish() {
        return guarded(errors_, [&] { (void)jpeg_finish_decompress(&cinfo_); });
    }

    const jpeg_decompress_struct &info() const { return cinfo_; }

private:
    static constexpr uint32_t kRowsPerCall = 16;

    jpeg_decompress_struct cinfo_{};
    JpegErrors errors_{};
};

uint16_t dotsPerInch(uint16_t density, uint8_t unit) {
    if (unit == 1) return density;
    if (unit != 2) return 0;
    const long dpi = std::lround(density * 2.54);
    return dpi > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(dpi);
}

PixmapInfo describe(const jpeg_decompress_struct &cinfo) {
    PixmapInfo info;
    std::memset(&info, 0, sizeof info);
    const bool colour = cinfo.out_color_space == JCS_RGB;
    info.fileType = 2;
    info.bitsPerSample = 8;
    info.bitsPerPixel = colour ? 24 : 8;
    info.colour = colour ? 1 : 0;
    info.width = static_cast<uint16_t>(cinfo.image_width);
    info.height = static_cast<uint16_t>(cinfo.image_height);
    info.aspect = 1.0f;
    if (cinfo.saw_JFIF_marker) {
        if (cinfo.X_density != 0 && cinfo.Y_density != 0)
            info.aspect = float(cinfo.Y_density) / float(cinfo.X_density);
        info.xResolution = dotsPerInch(cinfo.X_density, cinfo.density_unit);
        info.yResolution = dotsPerInch(cinfo.Y_density, cinfo.density_unit);
    }
    info.kind = 1;
    info.width2 = info.width;
    info.height2 = info.height;
    info.aspect2 = info.aspect;
    info.xResolution2 = info.xResolution;
    info.yResolution2 = info.yResolution;
    return info;
}

// The handle of KVCode_Open mode 1: the description was delivered, nothing
// is held.
class JpegDecoderHandle final : public KVCodeCoder {
public:
    kvlResult transfer(const void *, uint32_t) override { return resultOf(INVALID_PARAMETER); }
    kvlResult finish() override { return 0; }
};

[[nodiscard]] kvlResult openJpegDecoder(kvlStream *stream, PixmapInfo *info, KVCodeCoder **coder) {
    if (stream->Read == nullptr) return resultOf(INVALID_FN_POINTER);
    StreamOpening opening(stream);
    kvlResult result = opening.open(KVL_OPEN_READ);
    if (result != 0) return result;
    PixmapInfo head;
    {
        JpegReader reader;
        result = reader.readHeader(stream);
        if (result != 0) return result;
        head = describe(reader.info());
    }
    result = opening.close();
    if (result != 0) return result;
    auto *handle = new (std::nothrow) JpegDecoderHandle;
    if (handle == nullptr) return resultOf(MEM_ALLOC_FAILED);
    std::memcpy(info, &head, sizeof head);
    *coder = handle;
    return 0;
}

// Rows decoded per batch, written one by one.
constexpr uint32_t kRowsPerBatch = 16;

[[nodiscard]] kvlResult decodeView(kvlStream *jpeg, kvlStream *output) {
    if (jpeg == nullptr || output == nullptr) return resultOf(INVALID_POINTER);
    if (jpeg->Read == nullptr || output->Write == nullptr) return resultOf(INVALID_FN_POINTER);

    StreamOpening jpegOpening(jpeg);
    StreamOpening outputOpening(output);
    JpegReader reader;
    ProgressReports progress(output);
    std::unique_ptr<uint8_t[]> rows;
    uint32_t rowBytes = 0;

    kvlResult result = jpegOpening.open(KVL_OPEN_READ);
    if (result == 0) result = reader.readHeader(jpeg);
    if (result == 0) {
        const jpeg_decompress_struct &cinfo = reader.info();
        rowBytes = cinfo.image_width * (cinfo.out_color_space == JCS_RGB ? 3u : 1u);
        rows.reset(new (std::nothrow) uint8_t[size_t{rowBytes} * kRowsPerBatch]);
        if (!rows) result = resultOf(MEM_ALLOC_FAILED);
    }
    if (result == 0) result = outputOpening.open(KVL_OPEN_CREATE);
    if (result == 0) result = progress.start();
    if (result == 0) result = reader.start();
    const uint32_t height = reader.info().output_height;
    for (uint32_t done = 0; result == 0 && done < height;) {
        uint32_t count = 0;
        result = reader.readRows(rows.get(), rowBytes, kRowsPerBatch, &count);
        for (uint32_t i = 0; result == 0 && i < count; ++i) {
            int32_t err = 0;
            kvlStreamWriteAll(output, rows.get() + size_t{i} * rowBytes, rowBytes, kTransferBase,
                              &err);
            result = static_cast<kvlResult>(err);
        }
        done += count;
        if (result == 0) result = progress.rows(done, height);
    }
    if (result == 0) result = reader.finish();
    if (result == 0) result = progress.end();
    // Both streams close; the first error stands.
    const kvlResult outputClosed = outputOpening.close();
    const kvlResult jpegClosed = jpegOpening.close();
    if (result == 0) result = outputClosed;
    if (result == 0) result = jpegClosed;
    return result;
}

} // namespace
} // namespace kv::dcd

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVCode_Open(kvlStream *stream, uint32_t mode, PixmapInfo *info,
                                             uintptr_t, uintptr_t, uintptr_t, KVCodeCoder **coder) {
    if (coder == nullptr) return kv::dcd::resultOf(INVALID_POINTER);
    *coder = nullptr;
    if (stream == nullptr || info == nullptr) return kv::dcd::resultOf(INVALID_POINTER);
    switch (mode) {
    case KVCODE_OPEN_DECODE: return kv::dcd::openJpegDecoder(stream, info, coder);
    case KVCODE_OPEN_ENCODE: return kv::dcd::openJpegEncoder(stream, info, coder);
    default: return kv::dcd::resultOf(INVALID_PARAMETER);
    }
}

KVL_EXPORT kvlResult KVL_STDCALL KVCode_DecodeView(kvlStream *jpeg, kvlStream *output, uintptr_t,
                                                   uintptr_t, uintptr_t) {
    return kv::dcd::decodeView(jpeg, output);
}

} // extern "C"
