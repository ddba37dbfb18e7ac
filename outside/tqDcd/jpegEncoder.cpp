// The JPEG encoder: KVCode_Open mode 3 (rows through KVCode_TransferData)
// and KVCode_EncodeView (rows read from a stream), over libjpeg.
//
// What is written: baseline JPEG, SOI then a JFIF APP0 of length 16
// (version 1.01, no thumbnail), 8-bit RGB rows as YCbCr with 4:2:0 chroma
// subsampling, or 8-bit grey rows as one component; the accurate integer
// DCT; libjpeg's standard Huffman tables (no optimisation pass).
//
// The description (PixmapInfo): the size is the output width and height
// (0x35, 0x37) when both are non-zero, else the source size (0x24, 0x26);
// bits per pixel (0x22) is 24 (RGB) or 8 (grey); the density is the output
// resolution pair (0x3D, 0x3F) when both are non-zero, else the source pair
// (0x2C, 0x2E), in dots per inch; when neither pair is, the JFIF header
// says units 0 with density 1:1 (square pixels, no resolution). Anything
// else, a size of 0 or above 65500, gives INVALID_PARAMETER.
//
// Quality: the compression factor (float at 0x30, the file's bits per
// pixel the caller asks for; higher means larger and better) maps to
// libjpeg's quality by straight lines between these points, rounded to the
// nearest integer and held at the ends:
//     factor   0.5  1.0  2.0  4.0  6.0  10.0
//     quality   50   75   85   95   97   100
// so the factors the develop library uses give 0.9 -> 70, 1.9 -> 84,
// 2.9 -> 90, 3.5 -> 93, 3.9 and 4.0 -> 95, 5.9 -> 97, 10.0 -> 100. A factor
// of 0 (not set), below 0 or not finite counts as 4.0.
//
// Streams: each encoder opens its output with mode 3 (create) when the
// output has an Open callback and closes it when it ends (KVCode_Close, or
// the end of KVCode_EncodeView), also on failure; KVCode_EncodeView opens
// its source with mode 1 likewise and reads it from there. Output is
// written in chunks of 64 KiB, so the first Write holds at least the SOI
// and the whole JFIF header.
//
// KVCode_TransferData takes whole rows of width x bits per pixel / 8 bytes.
// More rows in all than the height, or KVCode_Close before all rows came,
// gives INVALID_PARAMETER: the output then holds only what was already
// written, never a completed file. After a failed transfer (a host error,
// too many rows) the encoder stays failed: further transfers and the close
// answer the same result. The Open/TransferData encoder reports no progress
// (the producer of its rows does); KVCode_EncodeView reports progress to
// its output stream (see ProgressReports).
#include "jpegCoders.h"
#include "jpegStreams.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace kv::dcd {
namespace {

struct QualityPoint {
    float factor;
    int quality;
};
constexpr QualityPoint kQualityTable[] = {{0.5f, 50}, {1.0f, 75}, {2.0f, 85},
                                          {4.0f, 95}, {6.0f, 97}, {10.0f, 100}};
constexpr float kUnsetFactor = 4.0f;

int qualityOfFactor(float factor) {
    if (!std::isfinite(factor) || factor <= 0.0f) factor = kUnsetFactor;
    const QualityPoint *point = kQualityTable;
    const QualityPoint *last = std::end(kQualityTable) - 1;
    if (factor <= point->factor) return point->quality;
    if (factor >= last->factor) return last->quality;
    while (factor > point[1].factor) ++point;
    const double t = (double(factor) - point[0].factor) / (point[1].factor - point[0].factor);
    return int(std::floor(point[0].quality + t * (point[1].quality - point[0].quality) + 0.5));
}

// What the encoder writes, taken from a PixmapInfo.
struct EncodeParameters {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0; // 3: RGB, 1: grey
    int quality = 0;
    uint8_t densityUnit = 0; // 1: dots per inch; 0: aspect only
    uint16_t xDensity = 1;
    uint16_t yDensity = 1;

    uint32_t rowBytes() const { return width * uint32_t(components); }
};

[[nodiscard]] kvlResult encodeParametersOf(const PixmapInfo *record, EncodeParameters *out) {
    PixmapInfo info;
    std::memcpy(&info, record, sizeof info);
    EncodeParameters p;
    const bool outputSize = info.width2 != 0 && info.height2 != 0;
    p.width = outputSize ? info.width2 : info.width;
    p.height = outputSize ? info.height2 : info.height;
    if (p.width == 0 || p.height == 0 || p.width > JPEG_MAX_DIMENSION ||
        p.height > JPEG_MAX_DIMENSION)
        return resultOf(INVALID_PARAMETER);
    if (info.bitsPerPixel == 24)
        p.components = 3;
    else if (info.bitsPerPixel == 8)
        p.components = 1;
    else
        return resultOf(INVALID_PARAMETER);
    p.quality = qualityOfFactor(info.bitsPerPixelOfFile);
    if (info.xResolution2 != 0 && info.yResolution2 != 0) {
        p.densityUnit = 1;
        p.xDensity = info.xResolution2;
        p.yDensity = info.yResolution2;
    } else if (info.xResolution != 0 && info.yResolution != 0) {
        p.densityUnit = 1;
        p.xDensity = info.xResolution;
        p.yDensity = info.yResolution;
    }
    *out = p;
    return 0;
}

// Row pointers handed to libjpeg per call.
constexpr uint32_t kRowsPerCall = 16;

// One libjpeg compressor writing to a host stream.
class JpegWriter {
public:
    JpegWriter() { cinfo_.err = installJpegErrors(errors_, JpegRole::Encode); }
    JpegWriter(const JpegWriter &) = delete;
    JpegWriter &operator=(const JpegWriter &) = delete;
    ~JpegWriter() { jpeg_destroy_compress(&cinfo_); }

    // Sets the compressor up and starts it; the headers wait in the buffer
    // for the first rows.
    [[nodiscard]] kvlResult start(kvlStream *output, const EncodeParameters &p) {
        return guarded(errors_, [&] {
            jpeg_create_compress(&cinfo_);
            installStreamDestination(&cinfo_, output);
            cinfo_.image_width = p.width;
            cinfo_.image_height = p.height;
            cinfo_.input_components = p.components;
            cinfo_.in_color_space = p.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
            jpeg_set_defaults(&cinfo_);
            jpeg_set_quality(&cinfo_, p.quality, TRUE);
            if (p.components == 3) {
                cinfo_.comp_info[0].h_samp_factor = 2;
                cinfo_.comp_info[0].v_samp_factor = 2;
                for (int c = 1; c < 3; ++c) {
                    cinfo_.comp_info[c].h_samp_factor = 1;
                    cinfo_.comp_info[c].v_samp_factor = 1;
                }
            }
            cinfo_.dct_method = JDCT_ISLOW;
            cinfo_.optimize_coding = FALSE;
            cinfo_.write_JFIF_header = TRUE;
            cinfo_.JFIF_major_version = 1;
            cinfo_.JFIF_minor_version = 1;
            cinfo_.density_unit = p.densityUnit;
            cinfo_.X_density = p.xDensity;
            cinfo_.Y_density = p.yDensity;
            cinfo_.write_Adobe_marker = FALSE;
            jpeg_start_compress(&cinfo_, TRUE);
        });
    }

    // count rows of stride bytes each; the caller keeps count within the
    // rows still due.
    [[nodiscard]] kvlResult write(const uint8_t *rows, uint32_t count, uint32_t stride) {
        return guarded(errors_, [&] {
            JSAMPROW pointers[kRowsPerCall];
            while (count != 0) {
                const uint32_t n = count < kRowsPerCall ? count : kRowsPerCall;
                for (uint32_t i = 0; i < n; ++i)
                    pointers[i] = const_cast<JSAMPROW>(rows + size_t{i} * stride);
                const JDIMENSION done = jpeg_write_scanlines(&cinfo_, pointers, n);
                if (done == 0) ERREXIT(&cinfo_, JERR_TOO_LITTLE_DATA);
                rows += size_t{done} * stride;
                count -= done;
            }
        });
    }

    // Writes the rest of the data and EOI.
    [[nodiscard]] kvlResult finish() {
        return guarded(errors_, [&] { jpeg_finish_compress(&cinfo_); });
    }

private:
    jpeg_compress_struct cinfo_{};
    JpegErrors errors_{};
};

// KVCode_Open mode 3.
class JpegEncoder final : public KVCodeCoder {
public:
    JpegEncoder(kvlStream *output, const EncodeParameters &p) : output_(output), params_(p) {}

    [[nodiscard]] kvlResult start() {
        const kvlResult opened = outputOpening_.open(KVL_OPEN_CREATE);
        if (opened != 0) return opened;
        return writer_.start(output_, params_);
    }

    kvlResult transfer(const void *rows, uint32_t rowCount) override {
        if (failed_ != 0) return failed_;
        if (rowCount > params_.height - rowsDone_) return failed_ = resultOf(INVALID_PARAMETER);
        const kvlResult written =
            writer_.write(static_cast<const uint8_t *>(rows), rowCount, params_.rowBytes());
        if (written != 0) return failed_ = written;
        rowsDone_ += rowCount;
        return 0;
    }

    kvlResult finish() override {
        kvlResult result = failed_;
        if (result == 0 && rowsDone_ != params_.height) result = resultOf(INVALID_PARAMETER);
        if (result == 0) result = writer_.finish();
        const kvlResult closed = outputOpening_.close();
        return result != 0 ? result : closed;
    }

private:
    kvlStream *output_;
    EncodeParameters params_;
    StreamOpening outputOpening_{output_};
    JpegWriter writer_;
    uint32_t rowsDone_ = 0;
    kvlResult failed_ = 0;
};

// The rows of one read from the source in KVCode_EncodeView.
constexpr uint32_t kRowsPerRead = 16;

[[nodiscard]] kvlResult encodeView(kvlStream *source, const PixmapInfo *info, kvlStream *output) {
    if (source == nullptr || info == nullptr || output == nullptr) return resultOf(INVALID_POINTER);
    if (source->Read == nullptr || output->Write == nullptr) return resultOf(INVALID_FN_POINTER);
    EncodeParameters p;
    kvlResult result = encodeParametersOf(info, &p);
    if (result != 0) return result;

    const uint32_t rowBytes = p.rowBytes();
    std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[size_t{rowBytes} * kRowsPerRead]);
    if (!rows) return resultOf(MEM_ALLOC_FAILED);

    StreamOpening sourceOpening(source);
    StreamOpening outputOpening(output);
    JpegWriter writer;
    ProgressReports progress(output);
    result = sourceOpening.open(KVL_OPEN_READ);
    if (result == 0) result = outputOpening.open(KVL_OPEN_CREATE);
    if (result == 0) result = writer.start(output, p);
    if (result == 0) result = progress.start();
    for (uint32_t done = 0; result == 0 && done < p.height;) {
        const uint32_t n = p.height - done < kRowsPerRead ? p.height - done : kRowsPerRead;
        int32_t err = 0;
        kvlStreamReadAll(source, rows.get(), n * rowBytes, kTransferBase, &err);
        result = static_cast<kvlResult>(err);
        if (result == 0) result = writer.write(rows.get(), n, rowBytes);
        done += n;
        if (result == 0) result = progress.rows(done, p.height);
    }
    if (result == 0) result = writer.finish();
    if (result == 0) result = progress.end();
    // Both streams close; the first error stands.
    const kvlResult outputClosed = outputOpening.close();
    const kvlResult sourceClosed = sourceOpening.close();
    if (result == 0) result = outputClosed;
    if (result == 0) result = sourceClosed;
    return result;
}

} // namespace

kvlResult openJpegEncoder(kvlStream *stream, const PixmapInfo *info, KVCodeCoder **coder) {
    if (stream->Write == nullptr) return resultOf(INVALID_FN_POINTER);
    EncodeParameters p;
    const kvlResult described = encodeParametersOf(info, &p);
    if (described != 0) return described;
    std::unique_ptr<JpegEncoder> encoder(new (std::nothrow) JpegEncoder(stream, p));
    if (!encoder) return resultOf(MEM_ALLOC_FAILED);
    const kvlResult started = encoder->start();
    if (started != 0) return started; // the output is closed with the encoder
    *coder = encoder.release();
    return 0;
}

} // namespace kv::dcd

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVCode_EncodeView(kvlStream *source, const PixmapInfo *info,
                                                   kvlStream *output) {
    return kv::dcd::encodeView(source, info, output);
}

} // extern "C"
