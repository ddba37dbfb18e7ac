// The JPEG decoder and encoder of the coding library stand-in, checked
// against libjpeg-turbo itself: TurboJPEG compresses and decompresses the
// same pixels with the configuration the coders promise (4:2:0, accurate
// DCT, standard Huffman tables, smooth upsampling), so encoded files and
// decoded rows must match it byte for byte; the libjpeg API makes the files
// TurboJPEG cannot (restart intervals, densities, CMYK).
#include "hostStream.h"
#include "publicNumbers.h"
#include "tqDcd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <memory>
#include <random>
#include <string>
#include <turbojpeg.h>
#include <vector>

using testing_support::Call;
using testing_support::HostStream;

namespace {

using Bytes = std::vector<uint8_t>;

namespace dcd = testing_support::codingResult;

// The number that failing host callbacks are told to store. Tests expect it back as the coder's
// result, cast to kvlResult and otherwise unchanged.
constexpr int32_t kHostError = 0x5A5A;

// Smooth colour waves with a little noise, as a photograph has both.
Bytes syntheticPixels(uint32_t width, uint32_t height, int components, uint32_t seed = 1) {
    // The fixed default seed gives a run the same pixels each time. No expected bytes are stored:
    // both sides of a comparison are computed from this one buffer.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    // Widening width first makes the whole product size_t arithmetic, so it cannot wrap at 32
    // bits.
    Bytes pixels(size_t{width} * height * components);
    uint8_t *p = pixels.data();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                // The channel number shifts the phase of both waves, so the channels differ. One
                // wave spans about 140 pixels across (2 * pi / 0.045) and about 203 rows down.
                const double wave = std::sin(x * 0.045 + c * 1.7) * std::cos(y * 0.031 - c);
                // The wave lies in -1 to 1, so this gives 28 to 228, and with the noise 22 to 234.
                // The clamp below therefore acts only if these amplitudes are raised.
                const int value = int(128 + 100 * wave) + noise(random);
                *p++ = uint8_t(std::clamp(value, 0, 255));
            }
    return pixels;
}

// Builds the smallest description the encoder takes; tests then set the few fields they are about.
// The bit depth is not checked here, because the refusal test passes 0, 16 and 48 on purpose.
PixmapInfo describeImage(uint16_t width, uint16_t height, uint8_t bitsPerPixel, float factor) {
    PixmapInfo info;
    // Fields not named below stay 0, which the encoder takes as not set: the output size then
    // falls back to width and height, and the density to square pixels.
    std::memset(&info, 0, sizeof info);
    info.fileType = 2;
    info.bitsPerSample = 8;
    info.bitsPerPixel = bitsPerPixel;
    info.colour = bitsPerPixel == 24 ? 1 : 0;
    info.width = width;
    info.height = height;
    // The factor is what the encoder turns into a libjpeg quality; the quality test holds the
    // table, for example 1.9 to 84.
    info.bitsPerPixelOfFile = factor;
    info.kind = 1;
    return info;
}

struct Encoded {
    kvlResult result;
    Bytes jpeg;
};

// Feeds tightly packed rows, with no padding between them, through the whole encoder. On failure
// the bytes written so far still come back, so check result before trusting jpeg.
Encoded encodeView(const Bytes &pixels, const PixmapInfo &info) {
    HostStream source(pixels), output;
    const kvlResult result = KVCode_EncodeView(source.stream(), &info, output.stream());
    return {result, output.data()};
}

// TurboJPEG with the encoder's configuration at a libjpeg quality, or with
// other sampling and flags.
Bytes turboCompress(const Bytes &pixels, int width, int height, int components, int quality,
                    int sampling = -1, int flags = TJFLAG_ACCURATEDCT) {
    // A negative sampling stands for the encoder's own choice: 4:2:0 for colour, a single channel
    // for grey. Passing a TJSAMP value overrides it.
    if (sampling < 0) sampling = components == 3 ? TJSAMP_420 : TJSAMP_GRAY;
    tjhandle tj = tjInitCompress();
    // A null pointer makes TurboJPEG allocate the output itself, so the buffer has to go back
    // through tjFree once it has been copied.
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means tightly packed rows. EXPECT is used because gtest's ASSERT macros return
    // without a value and so cannot stand in a function that returns one.
    EXPECT_EQ(tjCompress2(tj, pixels.data(), width, 0, height,
                          components == 3 ? TJPF_RGB : TJPF_GRAY, &jpeg, &size, sampling, quality,
                          flags),
              0)
        << tjGetErrorStr2(tj);
    Bytes bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return bytes;
}

struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes pixels;
};

// TurboJPEG's decompression with its defaults (accurate DCT, smooth
// upsampling): RGB, or grey for a grey file.
Decoded turboDecompress(const Bytes &jpeg) {
    Decoded d;
    tjhandle tj = tjInitDecompress();
    int sampling = 0, colourspace = 0;
    // The header is read first because it gives the dimensions and sampling from which the pixel
    // buffer is sized; tjDecompress2 writes into that buffer without allocating.
    EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &d.width, &d.height, &sampling,
                                  &colourspace),
              0)
        << tjGetErrorStr2(tj);
    // Any colour sampling yields three channels of RGB, so only grey needs telling apart.
    d.components = sampling == TJSAMP_GRAY ? 1 : 3;
    d.pixels.resize(size_t(d.width) * d.height * d.components);
    EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), d.pixels.data(), d.width, 0, d.height,
                            d.components == 3 ? TJPF_RGB : TJPF_GRAY, 0),
              0)
        << tjGetErrorStr2(tj);
    tjDestroy(tj);
    return d;
}

// Averages the absolute difference per sample, not per pixel. The first argument must not be
// empty, since its size is the divisor.
double meanAbsoluteError(const Bytes &a, const Bytes &b) {
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    // The uint8_t operands are promoted to int, so a difference such as 10 - 20 is -10 and does
    // not wrap. Stopping at the shorter size keeps the loop in bounds after a size mismatch has
    // been reported.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += std::abs(a[i] - b[i]);
    return sum / double(a.size());
}

// Files the libjpeg API writes for the decoder's cases.
struct LibjpegOptions {
    // Must agree with space: 3 with JCS_RGB, 1 with JCS_GRAYSCALE, 4 with JCS_CMYK. It also sets
    // the row stride of the input pixels.
    int components = 3;
    J_COLOR_SPACE space = JCS_RGB;
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartInterval = 0; // MCUs
    bool jfif = true;
    // The JFIF unit: 0 makes the two densities a bare aspect ratio, 1 is dots per inch, 2 is dots
    // per centimetre.
    uint8_t densityUnit = 0;
    uint16_t xDensity = 1;
    uint16_t yDensity = 1;
};

Bytes libjpegCompress(const Bytes &pixels, int width, int height, const LibjpegOptions &o) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it. The standard manager ends the process on a fatal error, so there is no status to
    // check below.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    // Starting from null and 0 makes jpeg_mem_dest allocate the buffer with malloc and grow it as
    // needed. It stays the caller's to free, hence std::free and not tjFree.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = o.components;
    c.in_color_space = o.space;
    // Derives its settings from input_components and in_color_space, so those come before it. It
    // also resets restart interval, JFIF header and densities, so the options below must come
    // after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (o.progressive) jpeg_simple_progression(&c);
    c.arith_code = o.arithmetic ? TRUE : FALSE;
    c.restart_interval = o.restartInterval;
    c.write_JFIF_header = o.jfif ? TRUE : FALSE;
    c.density_unit = o.densityUnit;
    c.X_density = o.xDensity;
    c.Y_density = o.yDensity;
    jpeg_start_compress(&c, TRUE);
    const size_t stride = size_t(width) * o.components;
    // jpeg_write_scanlines advances next_scanline itself, which is what moves the loop on.
    while (c.next_scanline < c.image_height) {
        // The row type of libjpeg is not const, though the compressor only reads its input, so the
        // cast is needed to pass const pixels.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + c.next_scanline * stride);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The buffer pointer and size are final only after jpeg_finish_compress has flushed the
    // output; destroying the compressor does not free the buffer.
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// A host stream in front of a HostStream that notes the length of every
// Write and the value of every progress report, and passes each call on.
class Recorder {
public:
    Recorder(HostStream &inner, uint16_t progressMode) : inner_(inner.stream()) {
        // Copying the inner table first carries over every field that is not set below. The inner
        // stream itself is left unchanged, including its own progress mode.
        record_ = *inner_;
        record_.context = this;
        record_.progressMode = progressMode;
        // The lambdas capture nothing, so they convert to plain function pointers and find their
        // Recorder through the context. Each must pass the inner stream's context on, since this
        // table's context is the Recorder.
        record_.Open = [](void *c, uint16_t mode, int32_t *err) {
            kvlStream *in = self(c)->inner_;
            in->Open(in->context, mode, err);
        };
        record_.Close = [](void *c, int32_t *err) {
            kvlStream *in = self(c)->inner_;
            in->Close(in->context, err);
        };
        record_.Write = [](void *c, const void *buffer, uint32_t *length, int32_t *err) {
            // Noted before the call is passed on: length is a pointer the callee may write
            // through, and the test wants the length that was asked for.
            self(c)->writes.push_back(*length);
            kvlStream *in = self(c)->inner_;
            in->Write(in->context, buffer, length, err);
        };
        record_.Progress = [](void *c, uint16_t percent, int32_t *err) {
            self(c)->reports.push_back(percent);
            kvlStream *in = self(c)->inner_;
            in->Progress(in->context, percent, err);
        };
    }
    // The returned table points back at this object, so the Recorder must stay where it is, and
    // the inner HostStream must outlive it, as long as a coder uses the stream.
    kvlStream *stream() { return &record_; }

    std::vector<uint32_t> writes;
    std::vector<uint16_t> reports;

private:
    static Recorder *self(void *context) { return static_cast<Recorder *>(context); }
    kvlStream *inner_;
    kvlStream record_{};
};

// The offset of the first marker of a kind, or 0.
size_t findMarker(const Bytes &jpeg, uint8_t marker) {
    // The search starts behind the two SOI bytes, so a hit is at least 2 and the 0 for "not found"
    // cannot be confused with one.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
    return 0;
}

// Patches a baseline file (SOF0) only. Behind the marker come two length bytes and one precision
// byte, then height before width, both big-endian: 20000 is stored as 0x4E 0x20. The file is taken
// by value, so the shared one stays intact.
Bytes withFrameSize(Bytes jpeg, uint16_t width, uint16_t height) {
    const size_t sof = findMarker(jpeg, 0xC0);
    EXPECT_NE(sof, 0u);
    jpeg[sof + 5] = uint8_t(height >> 8);
    jpeg[sof + 6] = uint8_t(height);
    jpeg[sof + 7] = uint8_t(width >> 8);
    jpeg[sof + 8] = uint8_t(width);
    return jpeg;
}

// The scan data from a little way in, replaced by stuffed 0xFF bytes: all
// ones, which no standard Huffman code is.
Bytes withBadHuffmanCodes(Bytes jpeg) {
    const size_t sos = findMarker(jpeg, 0xDA);
    EXPECT_NE(sos, 0u);
    // The SOS length counts its own two bytes, so sos + 2 + length is the first byte of scan data.
    // With three components the length is 12, so writing starts at sos + 14 + 40.
    const size_t data = sos + 2 + (size_t(jpeg[sos + 2]) << 8 | jpeg[sos + 3]) + 40;
    // Writes up to 32 pairs, that is 256 one bits. The 0x00 after each 0xFF keeps the decoder from
    // seeing a marker, so the damage reaches the Huffman decoding.
    for (size_t i = data; i + 1 < data + 64 && i + 1 < jpeg.size(); i += 2) {
        jpeg[i] = 0xFF;
        jpeg[i + 1] = 0x00;
    }
    return jpeg;
}

constexpr uint16_t kWidth = 250; // not a multiple of the 16-pixel MCU
// Not a multiple of 16 either: 190 = 11 * 16 + 14, so partial MCUs occur at the bottom edge as
// well as at the right.
constexpr uint16_t kHeight = 190;

const Bytes &rgbPixels() {
    // Built at the first call and then shared by all tests; the const reference keeps a test from
    // altering what the others compare with.
    static const Bytes pixels = syntheticPixels(kWidth, kHeight, 3);
    return pixels;
}

const Bytes &rgbJpeg() {
    // A baseline 4:2:0 file with standard Huffman tables. The helpers that damage a file rely on
    // its SOF0 frame header and its Huffman-coded scan.
    static const Bytes jpeg = turboCompress(rgbPixels(), kWidth, kHeight, 3, 90);
    return jpeg;
}

} // namespace

// ---- Encoder

TEST(JpegEncoder, MatchesTurboJpegAtTheQualityOfEachFactor) {
    struct Case {
        float factor;
        int quality; // the documented mapping
    };
    // Factors that are not set (0, negative, not finite) count as 4.0.
    const Case unset[] = {{0.0f, 95}, {-1.0f, 95}, {NAN, 95}, {INFINITY, 95}};
    // An unset factor must give the same file as quality 95, the quality that 3.9 also gets in the
    // table below.
    for (const Case &c : unset) {
        const Encoded rgb = encodeView(rgbPixels(), describeImage(kWidth, kHeight, 24, c.factor));
        EXPECT_EQ(rgb.jpeg, turboCompress(rgbPixels(), kWidth, kHeight, 3, c.quality)) << c.factor;
    }
    // The factors must stay in ascending order, because each case is compared with the size and
    // error of the one before it.
    const Case cases[] = {{0.1f, 50}, {0.9f, 70}, {1.9f, 84},   {2.9f, 90},  {3.5f, 93},
                          {3.9f, 95}, {5.9f, 97}, {10.0f, 100}, {25.0f, 100}};
    const Bytes grey = syntheticPixels(kWidth, kHeight, 1, 7);
    size_t lastSize = 0;
    // Larger than any possible error, so the first case passes the comparison.
    double lastError = 1e9;
    for (const Case &c : cases) {
        SCOPED_TRACE("factor " + std::to_string(c.factor));
        const Encoded rgb = encodeView(rgbPixels(), describeImage(kWidth, kHeight, 24, c.factor));
        ASSERT_EQ(rgb.result, 0u);
        EXPECT_EQ(rgb.jpeg, turboCompress(rgbPixels(), kWidth, kHeight, 3, c.quality));
        const Encoded g = encodeView(grey, describeImage(kWidth, kHeight, 8, c.factor));
        ASSERT_EQ(g.result, 0u);
        EXPECT_EQ(g.jpeg, turboCompress(grey, kWidth, kHeight, 1, c.quality));

        const Decoded d = turboDecompress(rgb.jpeg);
        EXPECT_EQ(d.width, kWidth);
        EXPECT_EQ(d.height, kHeight);
        // Measured against the source pixels, not against a decoded reference, so the loss of
        // chroma subsampling counts too. The bound of 8 has to hold even at quality 50.
        const double error = meanAbsoluteError(d.pixels, rgbPixels());
        EXPECT_LT(error, 8.0);
        // A larger factor buys a larger file and a closer picture.
        EXPECT_GE(rgb.jpeg.size(), lastSize);
        // Not strict, and likewise for the size: factors 10 and 25 both end at quality 100 and so
        // give identical files.
        EXPECT_LE(error, lastError);
        lastSize = rgb.jpeg.size();
        lastError = error;
    }
}

TEST(JpegEncoder, BeginsWithSoiAndJfifHeaderOfTheResolution) {
    struct Case {
        uint16_t x, y, x2, y2; // source and output resolutions
        uint8_t unit;
        uint16_t xDensity, yDensity;
    };
    const Case cases[] = {
        {72, 72, 300, 350, 1, 300, 350}, // the output resolution
        {180, 240, 0, 0, 1, 180, 240},   // else the source's
        {180, 240, 300, 0, 1, 180, 240}, // (as a pair)
        {0, 0, 0, 0, 0, 1, 1},           // none: square pixels
    };
    for (const Case &c : cases) {
        PixmapInfo info = describeImage(kWidth, kHeight, 24, 3.5f);
        info.xResolution = c.x;
        info.yResolution = c.y;
        info.xResolution2 = c.x2;
        info.yResolution2 = c.y2;
        const Encoded e = encodeView(rgbPixels(), info);
        ASSERT_EQ(e.result, 0u);
        // SOI, then the APP0 segment with length 16 (which counts its own two bytes), the JFIF tag
        // and version 1.01.
        Bytes expected = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01};
        // Completes the 20 bytes: the density unit, both densities big-endian (350 becomes 0x01
        // 0x5E) and an empty thumbnail. The 13 bytes above plus these 7 are SOI, the APP0 marker
        // and its 16-byte segment.
        const uint8_t tail[] = {c.unit,
                                uint8_t(c.xDensity >> 8),
                                uint8_t(c.xDensity),
                                uint8_t(c.yDensity >> 8),
                                uint8_t(c.yDensity),
                                0x00,
                                0x00};
        expected.insert(expected.end(), std::begin(tail), std::end(tail));
        // Must stop the test here, since the next line takes 20 bytes from the file without
        // checking.
        ASSERT_GE(e.jpeg.size(), 20u);
        EXPECT_EQ(Bytes(e.jpeg.begin(), e.jpeg.begin() + 20), expected)
            << "resolutions " << c.x << " " << c.y << " " << c.x2 << " " << c.y2;
    }
}

TEST(JpegEncoder, RowsThroughOpenMatchEncodeView) {
    PixmapInfo info = describeImage(kWidth, kHeight, 24, 1.9f);
    info.xResolution2 = 300;
    info.yResolution2 = 300;
    const Encoded reference = encodeView(rgbPixels(), info);
    ASSERT_EQ(reference.result, 0u);

    HostStream output;
    // Progress is asked for on purpose, so that the empty list of reports at the end shows that
    // coding by rows makes none even then.
    Recorder recorder(output, KVL_PROGRESS_STEPS);
    KVCodeCoder *coder = nullptr;
    ASSERT_EQ(KVCode_Open(recorder.stream(), KVCODE_OPEN_ENCODE, &info, 0, 0, 0, &coder), 0u);
    ASSERT_NE(coder, nullptr);
    EXPECT_TRUE(output.isOpen());
    EXPECT_EQ(output.lastOpenMode(), KVL_OPEN_CREATE);
    // Rows in uneven batches: 1, 2, 3, ... rows a call.
    const size_t stride = size_t{kWidth} * 3;
    // The step adds the old n to row before raising n. Since 1 + 2 + ... + 19 = 190, the last
    // batch ends exactly at kHeight; the min below keeps the rows in bounds if the height is ever
    // changed.
    for (uint32_t row = 0, n = 1; row < kHeight; row += n, ++n) {
        n = std::min<uint32_t>(n, kHeight - row);
        ASSERT_EQ(KVCode_TransferData(coder, rgbPixels().data() + row * stride, n), 0u);
    }
    // Close completes the file, so its result matters and the bytes are compared only afterwards.
    EXPECT_EQ(KVCode_Close(coder), 0u);
    EXPECT_FALSE(output.isOpen());
    EXPECT_EQ(output.data(), reference.jpeg);
    // The first Write holds the whole JFIF header (the develop library's
    // header sinks rewrite it there); this encoder reports no progress.
    ASSERT_FALSE(recorder.writes.empty());
    EXPECT_GE(recorder.writes.front(), 20u);
    EXPECT_TRUE(recorder.reports.empty());
}

TEST(JpegEncoder, OutputSizeTakesPrecedence) {
    PixmapInfo info = describeImage(400, 300, 24, 3.5f);
    info.width2 = 64;
    info.height2 = 48;
    // Only 64 x 48 pixels are supplied, 9216 bytes. An encoder that went by the 400 x 300 source
    // size would want 360000 and run out of input.
    const Bytes pixels = syntheticPixels(64, 48, 3);
    const Encoded e = encodeView(pixels, info);
    ASSERT_EQ(e.result, 0u);
    const Decoded d = turboDecompress(e.jpeg);
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 48);
}

TEST(JpegEncoder, EncodeViewOpensAndClosesBothStreams) {
    // The output starts with ten foreign bytes, so the comparison at the end would show any that
    // survived the opening.
    HostStream source(rgbPixels()), output(Bytes(10, 0xEE));
    Recorder recorder(output, 0);
    const PixmapInfo info = describeImage(kWidth, kHeight, 24, 3.5f);
    ASSERT_EQ(KVCode_EncodeView(source.stream(), &info, recorder.stream()), 0u);
    EXPECT_EQ(source.lastOpenMode(), KVL_OPEN_READ);
    EXPECT_EQ(output.lastOpenMode(), KVL_OPEN_CREATE);
    EXPECT_FALSE(source.isOpen());
    EXPECT_FALSE(output.isOpen());
    // The source is consumed to its last byte, 250 * 190 * 3 = 142500, with no pixels left unread.
    EXPECT_EQ(source.position(), rgbPixels().size());
    ASSERT_FALSE(recorder.writes.empty());
    EXPECT_GE(recorder.writes.front(), 20u);
    // Created afresh, not written over.
    EXPECT_EQ(output.data(), encodeView(rgbPixels(), info).jpeg);
}

TEST(JpegEncoder, RefusesDescriptionsItCannotWrite) {
    struct Case {
        const char *name;
        uint16_t width, height, width2, height2;
        uint8_t bitsPerPixel;
    };
    // 65501 is one above libjpeg's largest dimension of 65500. In the case that is too tall only
    // the output height is out of range, so the output size has to be checked as well as the
    // source size.
    const Case cases[] = {
        {"no width", 0, 10, 0, 0, 24}, {"no height", 10, 0, 0, 0, 24},
        {"48 bits", 10, 10, 0, 0, 48}, {"16 bits", 10, 10, 0, 0, 16},
        {"wide", 65501, 10, 0, 0, 24}, {"output too tall", 10, 10, 10, 65535, 24},
        {"no bits", 10, 10, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PixmapInfo info = describeImage(c.width, c.height, c.bitsPerPixel, 3.5f);
        info.width2 = c.width2;
        info.height2 = c.height2;
        // More than the 300 bytes a 10 x 10 RGB image needs, so a case that wrongly passed the
        // checks would not be hidden by a short read.
        HostStream source(Bytes(30000, 0)), output;
        EXPECT_EQ(KVCode_EncodeView(source.stream(), &info, output.stream()),
                  dcd::kInvalidParameter);
        // Starts as some non-null address that is never used as a coder, so the null check below
        // proves that a failed open clears the handle.
        KVCodeCoder *coder = reinterpret_cast<KVCodeCoder *>(&info);
        EXPECT_EQ(KVCode_Open(output.stream(), KVCODE_OPEN_ENCODE, &info, 0, 0, 0, &coder),
                  dcd::kInvalidParameter);
        EXPECT_EQ(coder, nullptr);
        // Refusal has to come before the output is touched: a host's existing file must survive a
        // bad description. Neither count can be negative, so a sum of 0 means both are 0.
        EXPECT_EQ(output.calls(Call::Open) + output.calls(Call::Write), 0);
    }
}

TEST(JpegEncoder, MissingOrExtraRowsFailAndCloseTheOutput) {
    PixmapInfo info = describeImage(kWidth, kHeight, 24, 3.5f);
    const uint8_t *rows = rgbPixels().data();
    {
        SCOPED_TRACE("closed early");
        HostStream output;
        KVCodeCoder *coder = nullptr;
        ASSERT_EQ(KVCode_Open(output.stream(), KVCODE_OPEN_ENCODE, &info, 0, 0, 0, &coder), 0u);
        ASSERT_EQ(KVCode_TransferData(coder, rows, kHeight - 1), 0u);
        // The missing row is noticed only at Close, which reports it and still closes the stream.
        EXPECT_EQ(KVCode_Close(coder), dcd::kInvalidParameter);
        EXPECT_FALSE(output.isOpen());
        // No end of image was written.
        const Bytes &out = output.data();
        // 0xFF 0xD9 is the end-of-image marker. Leaving it out keeps a file with missing rows from
        // looking complete.
        EXPECT_FALSE(out.size() >= 2 && out[out.size() - 2] == 0xFF && out.back() == 0xD9);
    }
    {
        SCOPED_TRACE("one row too many");
        HostStream output;
        KVCodeCoder *coder = nullptr;
        ASSERT_EQ(KVCode_Open(output.stream(), KVCODE_OPEN_ENCODE, &info, 0, 0, 0, &coder), 0u);
        ASSERT_EQ(KVCode_TransferData(coder, rows, 100), 0u);
        // 100 rows are in, and 190 - 99 = 91 more make 191, one above the height. The pointer
        // starts again at the first row so that the call stays inside the buffer.
        EXPECT_EQ(KVCode_TransferData(coder, rows, kHeight - 99), dcd::kInvalidParameter);
        // The encoder stays failed.
        EXPECT_EQ(KVCode_TransferData(coder, rows, 1), dcd::kInvalidParameter);
        EXPECT_EQ(KVCode_Close(coder), dcd::kInvalidParameter);
        EXPECT_FALSE(output.isOpen());
    }
    {
        SCOPED_TRACE("source ends early");
        // A single missing byte leaves the last row incomplete, which must count as a short read
        // even though the host reported no error.
        HostStream source(Bytes(rgbPixels().begin(), rgbPixels().end() - 1)), output;
        EXPECT_EQ(KVCode_EncodeView(source.stream(), &info, output.stream()), dcd::kShortRead);
        EXPECT_FALSE(source.isOpen());
        EXPECT_FALSE(output.isOpen());
    }
}

// ---- Decoder

TEST(JpegDecoder, RowsMatchTurboJpeg) {
    const Bytes grey = syntheticPixels(kWidth, kHeight, 1, 3);
    struct Case {
        const char *name;
        Bytes jpeg;
    };
    LibjpegOptions restarts;
    // At 4:2:0 a row of this image is 16 MCUs, which 3 does not divide, so restart markers also
    // fall in the middle of MCU rows.
    restarts.restartInterval = 3;
    LibjpegOptions arithmetic;
    arithmetic.arithmetic = true;
    arithmetic.progressive = true;
    LibjpegOptions greyRestarts;
    greyRestarts.components = 1;
    greyRestarts.space = JCS_GRAYSCALE;
    // The densest case: a restart after each MCU, which resets the decoder's DC prediction every
    // time.
    greyRestarts.restartInterval = 1;
    const Case cases[] = {
        {"baseline 4:2:0", rgbJpeg()},
        {"baseline 4:2:2, fast DCT",
         turboCompress(rgbPixels(), kWidth, kHeight, 3, 75, TJSAMP_422, 0)},
        {"progressive 4:4:4",
         turboCompress(rgbPixels(), kWidth, kHeight, 3, 85, TJSAMP_444, TJFLAG_PROGRESSIVE)},
        {"restart interval 3", libjpegCompress(rgbPixels(), kWidth, kHeight, restarts)},
        {"progressive, arithmetic coding",
         libjpegCompress(rgbPixels(), kWidth, kHeight, arithmetic)},
        {"grey with restarts", libjpegCompress(grey, kWidth, kHeight, greyRestarts)},
        {"encoder's own grey", encodeView(grey, describeImage(kWidth, kHeight, 8, 2.9f)).jpeg},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reference decodes the same file, so coding losses cancel out and the rows can be
        // compared exactly.
        const Decoded expected = turboDecompress(c.jpeg);
        HostStream jpeg(c.jpeg), output(Bytes(7, 0xEE));
        Recorder recorder(output, 0);
        ASSERT_EQ(KVCode_DecodeView(jpeg.stream(), recorder.stream(), 0, 0, 0), 0u);
        EXPECT_EQ(output.data(), expected.pixels);
        // One Write per row, top row first.
        EXPECT_EQ(recorder.writes,
                  std::vector<uint32_t>(kHeight, uint32_t{kWidth} * expected.components));
        EXPECT_EQ(jpeg.lastOpenMode(), KVL_OPEN_READ);
        EXPECT_EQ(output.lastOpenMode(), KVL_OPEN_CREATE);
        EXPECT_FALSE(jpeg.isOpen());
        EXPECT_FALSE(output.isOpen());
    }
}

TEST(JpegDecoder, OpenDescribesTheImage) {
    struct Case {
        const char *name;
        Bytes jpeg;
        uint8_t bitsPerPixel, colour;
        uint16_t xResolution, yResolution;
        // Vertical over horizontal density: 150 / 300 = 0.5 for the first case, and 1 when the
        // file gives no density.
        float aspect;
    };
    PixmapInfo dpi = describeImage(kWidth, kHeight, 24, 3.5f);
    dpi.xResolution2 = 300;
    dpi.yResolution2 = 150;
    LibjpegOptions perCentimetre;
    perCentimetre.densityUnit = 2;
    // 118 * 2.54 = 299.72 must be reported as 300, so the conversion has to round; cutting off
    // would give 299.
    perCentimetre.xDensity = 118; // 299.72 dots per inch
    perCentimetre.yDensity = 118;
    LibjpegOptions aspectOnly;
    aspectOnly.densityUnit = 0;
    aspectOnly.xDensity = 2;
    aspectOnly.yDensity = 1;
    LibjpegOptions noJfif;
    noJfif.jfif = false;
    noJfif.space = JCS_RGB;
    const Bytes grey = syntheticPixels(kWidth, kHeight, 1, 3);
    const Case cases[] = {
        {"dots per inch", encodeView(rgbPixels(), dpi).jpeg, 24, 1, 300, 150, 0.5f},
        {"dots per centimetre", libjpegCompress(rgbPixels(), kWidth, kHeight, perCentimetre), 24, 1,
         300, 300, 1.0f},
        {"aspect only", libjpegCompress(rgbPixels(), kWidth, kHeight, aspectOnly), 24, 1, 0, 0,
         0.5f},
        {"no JFIF header", libjpegCompress(rgbPixels(), kWidth, kHeight, noJfif), 24, 1, 0, 0,
         1.0f},
        {"grey", turboCompress(grey, kWidth, kHeight, 1, 80), 8, 0, 0, 0, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream stream(c.jpeg);
        PixmapInfo info;
        // Filled with a pattern that is neither zero nor a plausible value, so a checked field
        // that Open fails to set shows up.
        std::memset(&info, 0xCC, sizeof info);
        KVCodeCoder *coder = nullptr;
        ASSERT_EQ(KVCode_Open(stream.stream(), KVCODE_OPEN_DECODE, &info, 0, 0, 0, &coder), 0u);
        ASSERT_NE(coder, nullptr);
        // The unary plus passes gtest a value and not a reference to the struct's field, and it
        // promotes uint8_t to int so that a failure prints a number instead of a character.
        EXPECT_EQ(+info.width, kWidth);
        EXPECT_EQ(+info.height, kHeight);
        EXPECT_EQ(+info.fileType, 2);
        EXPECT_EQ(+info.bitsPerSample, 8);
        EXPECT_EQ(+info.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(+info.colour, c.colour);
        EXPECT_EQ(+info.xResolution, c.xResolution);
        EXPECT_EQ(+info.yResolution, c.yResolution);
        EXPECT_FLOAT_EQ(+info.aspect, c.aspect);
        EXPECT_EQ(+info.width2, kWidth);
        EXPECT_EQ(+info.height2, kHeight);
        EXPECT_EQ(+info.xResolution2, c.xResolution);
        EXPECT_EQ(+info.model[0], 0);
        EXPECT_EQ(+info.flags, 0);
        // The stream was opened for reading and is closed again; the handle
        // holds nothing and takes no rows.
        EXPECT_EQ(stream.lastOpenMode(), KVL_OPEN_READ);
        EXPECT_FALSE(stream.isOpen());
        EXPECT_EQ(KVCode_TransferData(coder, c.jpeg.data(), 1), dcd::kInvalidParameter);
        EXPECT_EQ(KVCode_Close(coder), 0u);
    }
}

TEST(JpegDecoder, DamagedFilesGiveAStatus) {
    LibjpegOptions cmyk;
    cmyk.components = 4;
    cmyk.space = JCS_CMYK;
    cmyk.jfif = false;
    const Bytes cmykPixels = syntheticPixels(40, 30, 4);
    const Bytes &good = rgbJpeg();
    struct Case {
        const char *name;
        Bytes jpeg;
        kvlResult open;   // KVCode_Open mode 1 (reads the header only)
        kvlResult decode; // KVCode_DecodeView
        bool outputUsed;  // the header passed, so the output was opened
    };
    // Damage in or before the frame header fails both calls. Damage behind it lets Open succeed,
    // since that reads only the header, and shows only when the scan is decoded, by which time the
    // output has been opened.
    const Case cases[] = {
        {"truncated in the scan", Bytes(good.begin(), good.begin() + good.size() / 2), 0,
         dcd::kCorrupt, true},
        {"truncated in the header", Bytes(good.begin(), good.begin() + 120), dcd::kCorrupt,
         dcd::kCorrupt, false},
        {"without its end", Bytes(good.begin(), good.end() - 2), 0, dcd::kCorrupt, true},
        {"bad Huffman codes", withBadHuffmanCodes(good), 0, dcd::kCorrupt, true},
        {"65535 x 65535", withFrameSize(good, 65535, 65535), dcd::kCorrupt, dcd::kCorrupt, false},
        {"20000 x 20000, above the cap", withFrameSize(good, 20000, 20000), dcd::kCorrupt,
         dcd::kCorrupt, false},
        {"height 0", withFrameSize(good, kWidth, 0), dcd::kCorrupt, dcd::kCorrupt, false},
        {"not a JPEG", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13},
         dcd::kUnrecognized, dcd::kUnrecognized, false},
        {"empty", Bytes{}, dcd::kUnrecognized, dcd::kUnrecognized, false},
        {"only SOI", Bytes{0xFF, 0xD8}, dcd::kCorrupt, dcd::kCorrupt, false},
        {"CMYK", libjpegCompress(cmykPixels, 40, 30, cmyk), dcd::kUnimplemented,
         dcd::kUnimplemented, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            HostStream stream(c.jpeg);
            PixmapInfo info{};
            KVCodeCoder *coder = nullptr;
            EXPECT_EQ(KVCode_Open(stream.stream(), KVCODE_OPEN_DECODE, &info, 0, 0, 0, &coder),
                      c.open);
            // A handle comes back exactly when Open succeeds, so after a failure there is nothing
            // to close.
            EXPECT_EQ(coder != nullptr, c.open == 0);
            if (coder != nullptr) {
                EXPECT_EQ(KVCode_Close(coder), 0u);
            }
            EXPECT_FALSE(stream.isOpen());
        }
        // Fresh streams, so that decoding starts at the beginning whatever the open above has
        // read.
        HostStream jpeg(c.jpeg), output(Bytes(5, 0xEE));
        EXPECT_EQ(KVCode_DecodeView(jpeg.stream(), output.stream(), 0, 0, 0), c.decode);
        EXPECT_FALSE(jpeg.isOpen());
        EXPECT_FALSE(output.isOpen());
        // A file refused at its header leaves the output untouched.
        EXPECT_EQ(output.calls(Call::Open) != 0, c.outputUsed);
        if (!c.outputUsed) {
            EXPECT_EQ(output.data(), Bytes(5, 0xEE));
        }
    }
}

// ---- Both

TEST(JpegCoders, ProgressRisesFromZeroToHundredOnce) {
    const PixmapInfo info = describeImage(kWidth, kHeight, 24, 3.5f);
    using Run = std::function<kvlResult(kvlStream * output)>;
    const std::pair<const char *, Run> runs[] = {
        {"encode",
         [&](kvlStream *output) {
             HostStream source(rgbPixels());
             return KVCode_EncodeView(source.stream(), &info, output);
         }},
        {"decode",
         [&](kvlStream *output) {
             HostStream jpeg(rgbJpeg());
             return KVCode_DecodeView(jpeg.stream(), output, 0, 0, 0);
         }},
    };
    for (const auto &[name, run] : runs) {
        SCOPED_TRACE(name);
        // The bare 1 is the case of a mode that asks for neither kind of report.
        for (uint16_t mode :
             {uint16_t{KVL_PROGRESS_STEPS}, uint16_t{KVL_PROGRESS_END}, uint16_t{1}}) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            HostStream output;
            Recorder recorder(output, mode);
            ASSERT_EQ(run(recorder.stream()), 0u);
            const std::vector<uint16_t> &r = recorder.reports;
            if (mode == KVL_PROGRESS_STEPS) {
                ASSERT_GE(r.size(), 10u);
                EXPECT_EQ(r.front(), 0);
                EXPECT_EQ(r.back(), 100);
                // Searches for a neighbouring pair whose first value is greater than or equal to
                // the second. Finding none means strictly rising, so 0 and 100 each occur once.
                EXPECT_TRUE(std::adjacent_find(r.begin(), r.end(), std::greater_equal<>()) ==
                            r.end())
                    << "not strictly rising";
            } else if (mode == KVL_PROGRESS_END) {
                EXPECT_EQ(r, std::vector<uint16_t>{100});
            } else {
                EXPECT_TRUE(r.empty());
            }
        }
        // A report that stores an error ends the call with it.
        HostStream output;
        output.stream()->progressMode = KVL_PROGRESS_STEPS;
        // The third report fails, after two have gone through, so the error arrives while coding
        // is under way.
        output.failCall(Call::Progress, 3, kHostError);
        EXPECT_EQ(run(output.stream()), kvlResult(kHostError));
        // Exactly 3: once a report has failed, no further one may be sent.
        EXPECT_EQ(output.calls(Call::Progress), 3);
        EXPECT_FALSE(output.isOpen());
    }
}

TEST(JpegCoders, RefuseNullStreamsAndMissingCallbacks) {
    PixmapInfo info = describeImage(kWidth, kHeight, 24, 3.5f);
    HostStream a(rgbJpeg()), b;
    KVCodeCoder *coder = nullptr;
    EXPECT_EQ(KVCode_Open(nullptr, KVCODE_OPEN_DECODE, &info, 0, 0, 0, &coder),
              dcd::kInvalidPointer);
    EXPECT_EQ(KVCode_Open(a.stream(), KVCODE_OPEN_DECODE, nullptr, 0, 0, 0, &coder),
              dcd::kInvalidPointer);
    EXPECT_EQ(KVCode_Open(a.stream(), KVCODE_OPEN_DECODE, &info, 0, 0, 0, nullptr),
              dcd::kInvalidPointer);
    // Mode 2 is neither decoding nor encoding. With all pointers valid, the mode is the only
    // reason left to refuse.
    EXPECT_EQ(KVCode_Open(a.stream(), 2, &info, 0, 0, 0, &coder), dcd::kInvalidParameter);
    EXPECT_EQ(KVCode_EncodeView(nullptr, &info, b.stream()), dcd::kInvalidPointer);
    EXPECT_EQ(KVCode_EncodeView(a.stream(), nullptr, b.stream()), dcd::kInvalidPointer);
    EXPECT_EQ(KVCode_EncodeView(a.stream(), &info, nullptr), dcd::kInvalidPointer);
    EXPECT_EQ(KVCode_DecodeView(nullptr, b.stream(), 0, 0, 0), dcd::kInvalidPointer);
    EXPECT_EQ(KVCode_DecodeView(a.stream(), nullptr, 0, 0, 0), dcd::kInvalidPointer);
    EXPECT_EQ(KVCode_TransferData(nullptr, &info, 1), dcd::kInvalidPointer);
    EXPECT_EQ(KVCode_Close(nullptr), dcd::kInvalidPointer);

    // From here to the end of the test, a cannot be read and b cannot be written. Each call below
    // pairs at most one of them with a complete stream, so the missing callback is the only cause
    // of failure.
    a.drop(Call::Read);
    b.drop(Call::Write);
    EXPECT_EQ(KVCode_Open(a.stream(), KVCODE_OPEN_DECODE, &info, 0, 0, 0, &coder),
              dcd::kInvalidFnPointer);
    EXPECT_EQ(KVCode_Open(b.stream(), KVCODE_OPEN_ENCODE, &info, 0, 0, 0, &coder),
              dcd::kInvalidFnPointer);
    HostStream good(rgbJpeg()), goodOut;
    EXPECT_EQ(KVCode_DecodeView(a.stream(), goodOut.stream(), 0, 0, 0), dcd::kInvalidFnPointer);
    EXPECT_EQ(KVCode_DecodeView(good.stream(), b.stream(), 0, 0, 0), dcd::kInvalidFnPointer);
    EXPECT_EQ(KVCode_EncodeView(a.stream(), &info, goodOut.stream()), dcd::kInvalidFnPointer);
    EXPECT_EQ(KVCode_EncodeView(good.stream(), &info, b.stream()), dcd::kInvalidFnPointer);
    // Both streams have to be checked before either is opened; otherwise a complete stream could
    // be left opened or created for nothing.
    EXPECT_EQ(good.calls(Call::Open) + goodOut.calls(Call::Open), 0);
}

// Streams without Open and Close are read and written where they stand.
TEST(JpegCoders, StreamsWithoutOpenOrClose) {
    Bytes padded(3, 0x00);
    padded.insert(padded.end(), rgbJpeg().begin(), rgbJpeg().end());
    HostStream jpeg(padded), output;
    // Without Open the coder has to start at the position the host has set, here behind the three
    // padding bytes, and without Close it must leave closing to the host.
    jpeg.drop(Call::Open);
    jpeg.drop(Call::Close);
    output.drop(Call::Open);
    output.drop(Call::Close);
    int32_t err = 0;
    // Moves to the SOI marker. Decoding from offset 0 would meet the zero bytes instead of a JPEG
    // file.
    jpeg.stream()->Seek(jpeg.stream()->context, KVL_SEEK_SET, 3, &err);
    ASSERT_EQ(KVCode_DecodeView(jpeg.stream(), output.stream(), 0, 0, 0), 0u);
    EXPECT_EQ(output.data(), turboDecompress(rgbJpeg()).pixels);
}

// Every host callback failure, of every stream of each call, is answered
// with the host's own number, and no stream the call opened stays open
// (unless its Close was the call that failed). Reads delivered in pieces
// change nothing.
TEST(JpegCoders, EveryHostFailureIsReported) {
    const Bytes grey = syntheticPixels(48, 40, 1);
    PixmapInfo info = describeImage(48, 40, 8, 3.5f);
    const Bytes jpeg = encodeView(grey, info).jpeg;
    using Hosts = std::vector<std::unique_ptr<HostStream>>;
    struct Export {
        const char *name;
        // One entry per stream, in the order in which run indexes its hosts; an empty entry is an
        // output.
        std::vector<Bytes> contents;
        std::function<kvlResult(Hosts &)> run;
    };
    const Export exports[] = {
        {"open for decoding",
         {jpeg},
         [](Hosts &h) {
             PixmapInfo out{};
             KVCodeCoder *coder = nullptr;
             kvlResult r = KVCode_Open(h[0]->stream(), KVCODE_OPEN_DECODE, &out, 0, 0, 0, &coder);
             // Frees the handle without letting the result of Close replace that of Open, which is
             // the one under test.
             if (coder != nullptr) (void)KVCode_Close(coder);
             return r;
         }},
        {"decode view",
         {jpeg, {}},
         [](Hosts &h) { return KVCode_DecodeView(h[0]->stream(), h[1]->stream(), 0, 0, 0); }},
        {"encode view",
         {grey, {}},
         [&](Hosts &h) { return KVCode_EncodeView(h[0]->stream(), &info, h[1]->stream()); }},
        {"open for encoding",
         {{}},
         [&](Hosts &h) {
             KVCodeCoder *coder = nullptr;
             kvlResult r = KVCode_Open(h[0]->stream(), KVCODE_OPEN_ENCODE, &info, 0, 0, 0, &coder);
             // A failed open gives no coder, so there is nothing to close here.
             if (r != 0) return r;
             for (uint32_t row = 0; row < 40 && r == 0; ++row)
                 r = KVCode_TransferData(coder, grey.data() + row * 48, 1);
             // Runs even after a failed row, because Close is what closes the host stream and
             // releases the coder. The first error takes precedence over what Close returns.
             const kvlResult closed = KVCode_Close(coder);
             return r != 0 ? r : closed;
         }},
    };
    for (const Export &e : exports) {
        SCOPED_TRACE(e.name);
        // Each run reads, writes and arms its streams, so every one needs a new set. The
        // unique_ptr keeps a HostStream at one address while the vector grows.
        const auto makeHosts = [&] {
            Hosts hosts;
            for (const Bytes &b : e.contents) {
                hosts.push_back(std::make_unique<HostStream>(b));
                // Reports must be switched on, or there would be no Progress call for the failure
                // loop to hit.
                hosts.back()->stream()->progressMode = KVL_PROGRESS_STEPS;
            }
            return hosts;
        };
        std::vector<Bytes> clean;
        {
            Hosts hosts = makeHosts();
            ASSERT_EQ(e.run(hosts), 0u);
            for (const auto &h : hosts) clean.push_back(h->data());
        }
        {
            Hosts hosts = makeHosts();
            // Hands out at most three bytes per read, so multi-byte fields and pixel rows are
            // split across reads. The coder has to keep reading until it has what it asked for.
            for (const auto &h : hosts) h->setReadPiece(3);
            ASSERT_EQ(e.run(hosts), 0u) << "reads in pieces";
            for (size_t t = 0; t < hosts.size(); ++t) EXPECT_EQ(hosts[t]->data(), clean[t]);
        }
        // Fails the k-th call of each kind on each stream, for k = 1, 2, 3 and so on, with no
        // count known beforehand. If a run makes 5 Reads, k = 6 hits nothing and ends the loop; a
        // kind that is never called ends it at k = 1.
        for (size_t s = 0; s < clean.size(); ++s)
            for (Call call : {Call::Open, Call::Close, Call::Read, Call::Write, Call::Progress})
                for (int k = 1;; ++k) {
                    Hosts hosts = makeHosts();
                    hosts[s]->failCall(call, k, kHostError);
                    const kvlResult result = e.run(hosts);
                    // Must come before the checks: when no call failed, the run succeeds with 0
                    // and the expectation of kHostError would not hold.
                    if (hosts[s]->failedAt() == 0) break; // no k-th call of this kind
                    SCOPED_TRACE("stream " + std::to_string(s) + ", call kind " +
                                 std::to_string(int(call)) + " #" + std::to_string(k));
                    EXPECT_EQ(result, kvlResult(kHostError));
                    // Checks all streams, not just the failing one: an error on the output must
                    // also get the input closed.
                    for (size_t t = 0; t < hosts.size(); ++t)
                        EXPECT_TRUE(!hosts[t]->isOpen() || (t == s && call == Call::Close))
                            << "stream " << t << " left open";
                }
    }
}
