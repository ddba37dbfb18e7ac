// The develop library's filter streams over host streams in memory: the
// progress mapping of nested phases, the BMP writer's bytes, the BMP reader
// on files of every depth from the test-side BMP writer and on damaged
// headers, the area resampler, the grey expander and the fill stream on
// small exact inputs, the window stream over a range of a host file, and
// inner streams that fail.
#include "streams/filterStreams.h"

#include "bmpFixtures.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "streams/windowStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

using namespace kv::develop;
using develop_test::ProgressRecorder;
using fixtures::bmpFile;
using fixtures::BmpOptions;
using fixtures::bmpPattern;
using testing_support::Call;
using testing_support::HostStream;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kInjected = 0x5A5A;

void progress(kvlStream *s, uint16_t p, int32_t expectErr = 0) {
    int32_t err = -1;
    s->Progress(s->context, p, &err);
    EXPECT_EQ(err, expectErr);
}

// ---------------------------------------------------------------------------
// Progress stream

struct ProgressCase {
    const char *name;
    uint16_t mode;
    uint32_t step;
    bool nested;                                 // a second phase under the root stream
    std::vector<std::pair<int, uint16_t>> calls; // stream (0 root, 1 nested), percent
    std::vector<uint16_t> reported;
};

TEST(ProgressStreamTest, MapsPhasesOntoOneScale) {
    const ProgressCase cases[] = {
        {"one phase, steps",
         3,
         1,
         false,
         {{0, 0}, {0, 1}, {0, 1}, {0, 2}, {0, 50}, {0, 100}},
         {0, 1, 2, 50, 100}},
        {"step 7 reports multiples",
         3,
         7,
         false,
         {{0, 0}, {0, 3}, {0, 7}, {0, 10}, {0, 15}, {0, 99}, {0, 100}},
         {0, 7, 14, 98, 100}},
        {"mode 2 only the end", 2, 1, false, {{0, 0}, {0, 50}, {0, 100}}, {100}},
        {"mode 1 nothing", 1, 1, false, {{0, 0}, {0, 50}, {0, 100}}, {}},
        {"mode 0 nothing", 0, 1, false, {{0, 0}, {0, 100}}, {}},
        {"two phases",
         3,
         1,
         true,
         {{1, 0}, {1, 50}, {1, 100}, {0, 50}, {0, 100}},
         {0, 25, 50, 75, 100}},
        {"two phases, mode 2", 2, 1, true, {{1, 50}, {1, 100}, {0, 50}, {0, 100}}, {100}},
        {"percent above 100 is 100", 3, 1, false, {{0, 0}, {0, 250}}, {0, 100}},
    };
    for (const ProgressCase &c : cases) {
        SCOPED_TRACE(c.name);
        ProgressRecorder host(c.mode);
        Status status = Error::Internal;
        kvlStream *root = createProgressStream(nullptr, &host.record, c.step, &status);
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(status.ok());
        EXPECT_EQ(root->progressMode, c.mode);
        kvlStream *nested = c.nested ? createProgressStream(root, root, c.step, nullptr) : nullptr;
        kvlStream *streams[] = {root, nested};
        for (auto [which, p] : c.calls) progress(streams[which], p);
        EXPECT_EQ(host.seen, c.reported);
        if (nested != nullptr) {
            EXPECT_TRUE(disposeProgressStream(nested).ok());
        }
        EXPECT_TRUE(disposeProgressStream(root).ok());
    }
}

TEST(ProgressStreamTest, RefusesAndForwards) {
    EXPECT_EQ(disposeProgressStream(nullptr), Status(Error::InvalidPointer));
    Status status;
    EXPECT_EQ(createProgressStream(nullptr, nullptr, 1, &status), nullptr);
    EXPECT_EQ(status, Status(Error::InvalidPointer));
    HostStream host({1, 2, 3});
    // A parent that is not a progress stream.
    EXPECT_EQ(createProgressStream(host.stream(), host.stream(), 1, &status), nullptr);
    EXPECT_EQ(status, Status(Error::InvalidParameter));

    kvlStream *s = createProgressStream(nullptr, host.stream(), 1, &status);
    ASSERT_NE(s, nullptr);
    int32_t err = -1;
    s->Open(s->context, KVL_OPEN_READ, &err);
    uint8_t b[3] = {};
    uint32_t n = 3;
    s->Read(s->context, b, &n, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(s->Tell(s->context, &err), 3u);
    host.failCall(Call::Seek, 1, kInjected);
    s->Seek(s->context, KVL_SEEK_SET, 0, &err);
    EXPECT_EQ(err, kInjected);
    // A failing host Progress is reported and nothing counts as reported.
    ProgressRecorder failing(3);
    failing.failWith = kInjected;
    kvlStream *p = createProgressStream(nullptr, &failing.record, 1, nullptr);
    progress(p, 0, kInjected);
    // The context-less call of a damaged record answers 2.
    p->Progress(nullptr, 10, &err);
    EXPECT_EQ(err, INTERNAL_ERROR);
    EXPECT_TRUE(disposeProgressStream(p).ok());
    EXPECT_TRUE(disposeProgressStream(s).ok());
    EXPECT_EQ(host.calls(Call::Close), 0); // never closes what it wraps
}

// ---------------------------------------------------------------------------
// BMP writer

PixmapInfo rgbInfo(uint16_t width, uint16_t height, uint8_t bits = 8, uint16_t dpi = 72) {
    PixmapInfo info;
    std::memset(&info, 0, sizeof info);
    info.fileType = pixmapKind::RgbRows;
    info.bitsPerSample = bits;
    info.bitsPerPixel = static_cast<uint8_t>(bits > 8 ? 48 : 24);
    info.colour = 1;
    info.width = width;
    info.height = height;
    info.xResolution = dpi;
    info.yResolution = dpi;
    return info;
}

// Writes rows through a BMP writer, one Write per row; the host's bytes.
Bytes writeBmp(HostStream &host, const PixmapInfo &info, bool topDown, const Bytes &rows,
               uint32_t piece = 0) {
    Status status;
    kvlStream *w = createBmpWriterStream(host.stream(), &info, topDown, &status);
    EXPECT_TRUE(status.ok());
    if (w == nullptr) return {};
    int32_t err = -1;
    w->Open(w->context, KVL_OPEN_CREATE, &err);
    EXPECT_EQ(err, 0);
    const uint32_t rowSize = piece != 0 ? piece : static_cast<uint32_t>(rows.size() / info.height);
    for (size_t at = 0; at < rows.size(); at += rowSize) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(rowSize, rows.size() - at));
        const uint32_t asked = n;
        w->Write(w->context, rows.data() + at, &n, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(n, asked);
    }
    w->Close(w->context, &err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(disposeBmpWriterStream(w).ok());
    return host.data();
}

TEST(BmpWriterTest, HeaderBytesAndLayouts) {
    // 2 x 2 at 72 dpi: stride 8, 2834 pixels a metre.
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes header = {'B', 'M', 70, 0, 0,  0, 0, 0, 0,    0,    54, 0, 0,    0, // file header
                          40,  0,   0,  0, 2,  0, 0, 0, 2,    0,    0,  0, 1,    0,
                          24,  0, // size, width, height, planes, bits
                          0,   0,   0,  0, 16, 0, 0, 0, 0x12, 0x0B, 0,  0, 0x12, 0x0B,
                          0,   0, // compression, image, ppm
                          0,   0,   0,  0, 0,  0, 0, 0};
    HostStream bottomUp;
    Bytes file = writeBmp(bottomUp, rgbInfo(2, 2), false, rows);
    ASSERT_EQ(file.size(), 70u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 54), header);
    // Rows bottom first, blue first, two bytes of padding.
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()),
              (Bytes{9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}));
    EXPECT_EQ(bottomUp.position(), 54u); // left at the start of the pixel data

    HostStream topDown;
    file = writeBmp(topDown, rgbInfo(2, 2), true, rows);
    ASSERT_EQ(file.size(), 70u);
    const Bytes negative = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(file.begin() + 22, file.begin() + 26), negative);
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()),
              (Bytes{3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0}));

    // Rows handed over in pieces that end inside pixels give the same file.
    HostStream pieces;
    EXPECT_EQ(writeBmp(pieces, rgbInfo(2, 2), false, rows, 5), bottomUp.data());
}

TEST(BmpWriterTest, WidthOneAndWideSamples) {
    HostStream narrow;
    Bytes file = writeBmp(narrow, rgbInfo(1, 3), false, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(file.size(), 54u + 4 * 3);
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{9, 8, 7, 0, 6, 5, 4, 0, 3, 2, 1, 0}));

    // 16-bit samples keep their high byte; 12 bytes are two pixels, six output bytes.
    const uint16_t samples[] = {0x1234, 0xABCD, 0xFF00, 0x0001, 0x8000, 0x7FFF};
    Bytes wide(sizeof samples);
    std::memcpy(wide.data(), samples, sizeof samples);
    HostStream host;
    const PixmapInfo info = rgbInfo(2, 1, 16);
    kvlStream *w = createBmpWriterStream(host.stream(), &info, true, nullptr);
    ASSERT_NE(w, nullptr);
    int32_t err = -1;
    w->Open(w->context, KVL_OPEN_CREATE, &err);
    uint32_t n = 12;
    w->Write(w->context, wide.data(), &n, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(w->Tell(w->context, &err), 6u);
    EXPECT_TRUE(disposeBmpWriterStream(w).ok());
    EXPECT_EQ(Bytes(host.data().begin() + 54, host.data().end()),
              (Bytes{0xFF, 0xAB, 0x12, 0x7F, 0x80, 0x00, 0, 0}));
}

TEST(BmpWriterTest, SeeksFromItsOwnStart) {
    // The inner stream already holds 10 bytes and stands at their end.
    HostStream host(Bytes(10, 0xEE));
    host.stream()->Open = nullptr; // opened by its owner, positioned at 10
    int32_t err = 0;
    host.stream()->Seek(host.stream()->context, KVL_SEEK_SET, 10, &err);
    const PixmapInfo info = rgbInfo(2, 2);
    kvlStream *w = createBmpWriterStream(host.stream(), &info, false, nullptr);
    w->Open(w->context, KVL_OPEN_CREATE, &err);
    ASSERT_EQ(err, 0);
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Second row first, then back to the first through each origin.
    EXPECT_EQ(w->Seek(w->context, KVL_SEEK_SET, 6, &err), 6);
    uint32_t n = 6;
    w->Write(w->context, rows.data() + 6, &n, &err);
    w->Seek(w->context, KVL_SEEK_CUR, -12, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(w->Tell(w->context, &err), 0u);
    n = 6;
    w->Write(w->context, rows.data(), &n, &err);
    w->Seek(w->context, KVL_SEEK_END, -1, &err);
    EXPECT_EQ(w->Tell(w->context, &err), 11u);
    w->Seek(w->context, KVL_SEEK_CUR, -20, &err);
    EXPECT_EQ(err, INVALID_PARAMETER);
    EXPECT_TRUE(disposeBmpWriterStream(w).ok());
    const Bytes &file = host.data();
    ASSERT_EQ(file.size(), 80u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 10), Bytes(10, 0xEE));
    EXPECT_EQ(file[10], 'B');
    EXPECT_EQ(Bytes(file.begin() + 64, file.end()),
              (Bytes{9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}));
}

TEST(BmpWriterTest, RefusesAndReportsFailures) {
    HostStream host;
    Status status;
    PixmapInfo info = rgbInfo(2, 2);
    EXPECT_EQ(createBmpWriterStream(nullptr, &info, false, &status), nullptr);
    EXPECT_EQ(status, Status(Error::InvalidPointer));
    for (auto damage :
         {+[](PixmapInfo &i) { i.width = 0; }, +[](PixmapInfo &i) { i.height = 0; },
          +[](PixmapInfo &i) { i.bitsPerSample = 0; }, +[](PixmapInfo &i) { i.bitsPerPixel = 0; },
          +[](PixmapInfo &i) { i.bitsPerPixel = 32; },
          // 65535 x 65535 is beyond what a stream position reaches.
          +[](PixmapInfo &i) { i.width = i.height = 0xFFFF; }}) {
        PixmapInfo bad = rgbInfo(2, 2);
        damage(bad);
        EXPECT_EQ(createBmpWriterStream(host.stream(), &bad, false, &status), nullptr);
        EXPECT_EQ(status, Status(Error::InvalidParameter));
    }
    EXPECT_EQ(disposeBmpWriterStream(nullptr), Status(Error::InvalidPointer));

    // Open, the start's Tell, the header write, the row seek and a row
    // write fail in turn; a failed Open leaves the inner stream closed.
    for (Call c : {Call::Open, Call::Tell, Call::Write, Call::Seek}) {
        HostStream failing;
        failing.failCall(c, 1, kInjected);
        kvlStream *w = createBmpWriterStream(failing.stream(), &info, false, nullptr);
        int32_t err = 0;
        w->Open(w->context, KVL_OPEN_CREATE, &err);
        EXPECT_EQ(err, kInjected) << static_cast<int>(c);
        EXPECT_FALSE(failing.isOpen()) << static_cast<int>(c);
        EXPECT_TRUE(disposeBmpWriterStream(w).ok());
    }
    {
        // Close writes the part of a row given and closes the inner stream
        // also when that write fails.
        HostStream failing;
        failing.failCall(Call::Write, 2, kInjected);
        kvlStream *w = createBmpWriterStream(failing.stream(), &info, false, nullptr);
        int32_t err = 0;
        w->Open(w->context, KVL_OPEN_CREATE, &err);
        uint32_t n = 3;
        const uint8_t pixel[3] = {};
        w->Write(w->context, pixel, &n, &err);
        ASSERT_EQ(err, 0);
        w->Close(w->context, &err);
        EXPECT_EQ(err, kInjected);
        EXPECT_FALSE(failing.isOpen());
        EXPECT_TRUE(disposeBmpWriterStream(w).ok());
    }
    HostStream failing;
    failing.failCall(Call::Write, 2, kInjected);
    kvlStream *w = createBmpWriterStream(failing.stream(), &info, false, nullptr);
    int32_t err = 0;
    w->Open(w->context, KVL_OPEN_CREATE, &err);
    uint32_t n = 6;
    const uint8_t row[6] = {};
    w->Write(w->context, row, &n, &err);
    EXPECT_EQ(err, kInjected);
    EXPECT_EQ(failing.calls(Call::Close), 0);
    EXPECT_TRUE(disposeBmpWriterStream(w).ok());
}

// ---------------------------------------------------------------------------
// BMP reader

struct Reader {
    explicit Reader(Bytes file) : host(std::move(file)) {
        stream = createBmpReaderStream(host.stream(), &info, &status);
    }
    ~Reader() {
        if (stream != nullptr) {
            EXPECT_TRUE(disposeBmpReaderStream(stream).ok());
        }
    }
    // Reads everything in pieces of `piece` bytes.
    Bytes readAll(uint32_t piece) {
        int32_t err = -1;
        stream->Open(stream->context, KVL_OPEN_READ, &err);
        EXPECT_EQ(err, 0);
        Bytes out;
        for (;;) {
            Bytes chunk(piece);
            uint32_t n = piece;
            stream->Read(stream->context, chunk.data(), &n, &err);
            EXPECT_EQ(err, 0);
            if (err != 0 || n == 0) break;
            out.insert(out.end(), chunk.begin(), chunk.begin() + n);
        }
        return out;
    }
    HostStream host;
    PixmapInfo info{};
    Status status = Error::Internal;
    kvlStream *stream = nullptr;
};

TEST(BmpReaderTest, ReadsEveryDepthBack) {
    struct Case {
        uint16_t bits;
        bool topDown;
        bool bitFields;
        std::array<uint32_t, 3> masks;
        uint32_t infoSize;
    };
    const Case cases[] = {
        {1, false, false, {}, 40},
        {4, true, false, {}, 40},
        {8, false, false, {}, 40},
        {8, true, false, {}, 124},
        {16, false, false, {}, 40},
        {16, true, true, {0xF800, 0x07E0, 0x001F}, 40},
        {16, false, true, {0x001F, 0x03E0, 0x7C00}, 108},
        {24, false, false, {}, 40},
        {24, true, false, {}, 40},
        {32, false, false, {}, 40},
        {32, true, true, {0x0000FF00, 0x00FF0000, 0xFF000000}, 124},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, top-down " << c.topDown << ", masks "
                                        << c.bitFields << ", header " << c.infoSize);
        BmpOptions o;
        o.width = 7; // odd, so rows end inside bytes and padding varies
        o.height = 3;
        o.bitCount = c.bits;
        o.topDown = c.topDown;
        o.bitFields = c.bitFields;
        o.masks = c.masks;
        o.infoSize = c.infoSize;
        o.xPerMetre = 3780;  // 96 dpi
        o.yPerMetre = 11811; // 300 dpi
        o.rgb = bmpPattern(o.width, o.height, c.bits <= 8 ? 1u << c.bits : 256);
        for (uint32_t piece : {1u, 5u, 21u, 4096u}) {
            Reader r(bmpFile(o));
            ASSERT_NE(r.stream, nullptr);
            EXPECT_EQ(r.readAll(piece), o.rgb) << "pieces of " << piece;
            EXPECT_EQ(+r.info.fileType, c.topDown ? 14 : 13);
            EXPECT_EQ(+r.info.bitsPerSample, c.bits);
            EXPECT_EQ(+r.info.colour, c.bits == 1 ? 0 : 1);
            EXPECT_EQ(+r.info.width, 7);
            EXPECT_EQ(+r.info.height, 3);
            EXPECT_EQ(+r.info.xResolution, 96);
            EXPECT_EQ(+r.info.yResolution, 299); // truncated: 11811 x 0.0254 = 299.9994
            EXPECT_EQ(r.stream->progressMode, 1);
            EXPECT_EQ(r.host.calls(Call::Open), r.host.calls(Call::Close) + 1);
        }
    }
}

TEST(BmpReaderTest, SeekHonoursTheOrigin) {
    BmpOptions o;
    o.width = 3;
    o.height = 4;
    o.rgb = bmpPattern(3, 4, 12);
    Reader r(bmpFile(o));
    ASSERT_NE(r.stream, nullptr);
    const Bytes all = r.readAll(64);
    ASSERT_EQ(all, o.rgb);
    kvlStream *s = r.stream;
    int32_t err = -1;
    uint8_t b[4];
    uint32_t n;
    const struct {
        uint16_t origin;
        int32_t offset;
        uint32_t expect;
    } seeks[] = {{KVL_SEEK_SET, 0, 0},
                 {KVL_SEEK_SET, 10, 10},
                 {KVL_SEEK_CUR, 5, 19},
                 {KVL_SEEK_CUR, -19, 4},
                 {KVL_SEEK_END, -4, 32}};
    for (const auto &k : seeks) {
        s->Seek(s->context, k.origin, k.offset, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(s->Tell(s->context, &err), k.expect);
        n = 4;
        s->Read(s->context, b, &n, &err);
        ASSERT_EQ(n, 4u);
        EXPECT_EQ(Bytes(b, b + 4), Bytes(all.begin() + k.expect, all.begin() + k.expect + 4));
    }
    s->Seek(s->context, KVL_SEEK_SET, -1, &err);
    EXPECT_EQ(err, INVALID_PARAMETER);
    s->Seek(s->context, KVL_SEEK_END, 1, &err);
    EXPECT_EQ(err, INVALID_PARAMETER);
}

TEST(BmpReaderTest, DamagedHeadersGiveAStatus) {
    BmpOptions o;
    o.width = 4;
    o.height = 2;
    o.bitCount = 8;
    o.rgb = bmpPattern(4, 2, 8);
    const Bytes good = bmpFile(o);
    const uint32_t pixelOffset = good[10] | good[11] << 8;
    struct Case {
        const char *name;
        size_t at; // field to patch (SIZE_MAX: cut the file to `value` bytes)
        uint32_t value;
        Error expect;
    };
    const Case cases[] = {
        {"signature", 0, 0x4D42 ^ 0x0101, Error::FileDataCorrupt},
        {"width 0", fixtures::bmpField::kWidth, 0, Error::FileDataCorrupt},
        {"negative width", fixtures::bmpField::kWidth, 0xFFFFFFFC, Error::FileDataCorrupt},
        {"width beyond 65535", fixtures::bmpField::kWidth, 0x10000, Error::NotSupported},
        {"height 0", fixtures::bmpField::kHeight, 0, Error::FileDataCorrupt},
        {"height INT_MIN", fixtures::bmpField::kHeight, 0x80000000u, Error::NotSupported},
        {"height beyond the file", fixtures::bmpField::kHeight, 3, Error::FileDataCorrupt},
        {"2 bits", fixtures::bmpField::kBitCount, 2, Error::NotSupported},
        {"0 bits", fixtures::bmpField::kBitCount, 0, Error::NotSupported},
        {"64 bits", fixtures::bmpField::kBitCount, 64, Error::NotSupported},
        {"24 bits: rows beyond the file", fixtures::bmpField::kBitCount, 24,
         Error::FileDataCorrupt},
        {"run-length compression", fixtures::bmpField::kCompression, 1, Error::NotSupported},
        {"pixel offset beyond the file", fixtures::bmpField::kPixelOffset, 0xFFFFFFF0,
         Error::FileDataCorrupt},
        {"pixel offset inside the header", fixtures::bmpField::kPixelOffset, 20,
         Error::FileDataCorrupt},
        {"core header", fixtures::bmpField::kInfoSize, 12, Error::NotSupported},
        {"header beyond the file", fixtures::bmpField::kInfoSize, 0x7FFFFFFF,
         Error::FileDataCorrupt},
        {"cut inside the header", SIZE_MAX, 40, Error::FileDataCorrupt},
        {"cut inside the palette", SIZE_MAX, 60, Error::FileDataCorrupt},
        {"cut inside the rows", SIZE_MAX, pixelOffset + 6, Error::FileDataCorrupt},
        {"empty", SIZE_MAX, 0, Error::FileDataCorrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        if (c.at == SIZE_MAX) {
            file.resize(c.value);
        } else if (c.at == 0) {
            file[0] ^= 1;
        } else if (c.at == fixtures::bmpField::kBitCount) {
            file[c.at] = static_cast<uint8_t>(c.value);
            file[c.at + 1] = 0;
        } else {
            for (int i = 0; i < 4; ++i) file[c.at + i] = static_cast<uint8_t>(c.value >> 8 * i);
        }
        Reader r(file);
        EXPECT_EQ(r.stream, nullptr);
        EXPECT_EQ(r.status, Status(c.expect));
        EXPECT_EQ(r.host.calls(Call::Open), r.host.calls(Call::Close));
    }

    // Masks promised by compression 3 but cut off.
    BmpOptions m;
    m.width = 1;
    m.height = 1;
    m.bitCount = 16;
    m.bitFields = true;
    m.masks = {0xF800, 0x07E0, 0x001F};
    m.rgb = {8, 8, 8};
    Bytes cut = bmpFile(m);
    cut.resize(60);
    EXPECT_EQ(Reader(cut).status, Status(Error::FileDataCorrupt));
}

TEST(BmpReaderTest, SourceFailuresAreReported) {
    BmpOptions o;
    o.width = 2;
    o.height = 2;
    o.rgb = bmpPattern(2, 2, 4);
    const Bytes file = bmpFile(o);
    EXPECT_EQ(createBmpReaderStream(nullptr, nullptr, nullptr), nullptr);
    Status status;
    PixmapInfo info;
    EXPECT_EQ(createBmpReaderStream(nullptr, &info, &status), nullptr);
    EXPECT_EQ(status, Status(Error::InvalidPointer));
    EXPECT_EQ(disposeBmpReaderStream(nullptr), Status(Error::InvalidPointer));
    for (Call c : {Call::Open, Call::Read, Call::Seek, Call::Tell, Call::Close}) {
        Reader r(file);
        ASSERT_NE(r.stream, nullptr);
        const int calls = r.host.calls(c);
        for (int nth = 1; nth <= calls; ++nth) {
            HostStream failing(file);
            failing.failCall(c, nth, kInjected);
            EXPECT_EQ(createBmpReaderStream(failing.stream(), &info, &status), nullptr);
            EXPECT_EQ(status, Status::fromEngine(kInjected)) << static_cast<int>(c) << " #" << nth;
            EXPECT_TRUE(c == Call::Close || !failing.isOpen());
        }
    }
    // A row read that fails ends Read with the source's error.
    Reader r(file);
    int32_t err = -1;
    r.stream->Open(r.stream->context, KVL_OPEN_READ, &err);
    r.host.failCall(Call::Read, 1, kInjected);
    uint8_t b[12];
    uint32_t n = 12;
    r.stream->Read(r.stream->context, b, &n, &err);
    EXPECT_EQ(err, kInjected);
    EXPECT_EQ(n, 0u);
}

// ---------------------------------------------------------------------------
// Area resampler, grey expander, fill stream

// Writes rows of rowSize bytes to a filter between Open and Close.
void writeRows(kvlStream *s, const Bytes &rows, uint32_t rowSize, int32_t expectErr = 0) {
    int32_t err = -1;
    s->Open(s->context, KVL_OPEN_CREATE, &err);
    ASSERT_EQ(err, 0);
    for (size_t at = 0; at < rows.size(); at += rowSize) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(rowSize, rows.size() - at));
        s->Write(s->context, rows.data() + at, &n, &err);
        if (err != 0) break;
    }
    if (err == 0) s->Close(s->context, &err);
    EXPECT_EQ(err, expectErr);
}

TEST(AreaResamplerTest, AveragesBlocksTruncating) {
    // 4 x 4 to 2 x 2: each output pixel is the mean of a 2 x 2 block, the
    // column pairs averaged first and then the two results, each truncating.
    Bytes rows(4 * 4 * 3);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 5 + i / 12);
    Bytes expect;
    auto at = [&](int x, int y, int c) { return unsigned{rows[(y * 4 + x) * 3 + c]}; };
    for (int oy = 0; oy < 2; ++oy)
        for (int ox = 0; ox < 2; ++ox)
            for (int c = 0; c < 3; ++c) {
                const unsigned left = (at(2 * ox, 2 * oy, c) + at(2 * ox, 2 * oy + 1, c)) / 2;
                const unsigned right =
                    (at(2 * ox + 1, 2 * oy, c) + at(2 * ox + 1, 2 * oy + 1, c)) / 2;
                expect.push_back(static_cast<uint8_t>((left + right) / 2));
            }
    for (uint32_t piece : {12u, 7u, 48u}) {
        HostStream host;
        kvlStream *s = createAreaResampleStream(host.stream(), 4, 4, 2, 2);
        ASSERT_NE(s, nullptr);
        writeRows(s, rows, piece);
        EXPECT_EQ(host.data(), expect) << "pieces of " << piece;
        EXPECT_EQ(host.calls(Call::Write), 2); // one Write per output row
        EXPECT_TRUE(disposeAreaResampleStream(s).ok());
    }

    // 3 x 1 to 2 x 1: the middle pixel is split between both outputs.
    HostStream host;
    kvlStream *s = createAreaResampleStream(host.stream(), 3, 1, 2, 1);
    writeRows(s, {30, 0, 90, 60, 3, 0, 90, 9, 255}, 9);
    // (30*2 + 60*1) / 3 = 40, (60*1 + 90*2) / 3 = 80, ...
    EXPECT_EQ(host.data(), (Bytes{40, 1, 60, 80, 7, 170}));
    EXPECT_TRUE(disposeAreaResampleStream(s).ok());
}

TEST(AreaResamplerTest, LargestSidesStayExact) {
    // Sums of 255 over the largest sides, where a division that is off by
    // one shows as 254.
    const struct {
        uint32_t sw, sh, ow, oh;
    } sizes[] = {{65535, 2, 3, 1}, {1, 65535, 1, 7}, {65535, 1, 65534, 1}};
    for (const auto &z : sizes) {
        HostStream host;
        kvlStream *s = createAreaResampleStream(host.stream(), z.sw, z.sh, z.ow, z.oh);
        ASSERT_NE(s, nullptr);
        writeRows(s, Bytes(size_t{z.sw} * z.sh * 3, 255), z.sw * 3);
        EXPECT_EQ(host.data(), Bytes(size_t{z.ow} * z.oh * 3, 255)) << z.sw << " x " << z.sh;
        EXPECT_TRUE(disposeAreaResampleStream(s).ok());
    }
}

TEST(AreaResamplerTest, RefusesSizesAndReportsFailures) {
    HostStream host;
    const uint32_t refused[][4] = {{0, 4, 0, 2}, {4, 0, 2, 0}, {4, 4, 0, 2},    {4, 4, 2, 0},
                                   {4, 4, 5, 2}, {4, 4, 2, 5}, {70000, 4, 2, 2}};
    for (const auto &r : refused)
        EXPECT_EQ(createAreaResampleStream(host.stream(), r[0], r[1], r[2], r[3]), nullptr);
    EXPECT_EQ(createAreaResampleStream(nullptr, 4, 4, 2, 2), nullptr);
    EXPECT_EQ(disposeAreaResampleStream(nullptr), Status(Error::InvalidPointer));

    HostStream failing;
    failing.failCall(Call::Write, 1, kInjected);
    kvlStream *s = createAreaResampleStream(failing.stream(), 2, 2, 1, 1);
    writeRows(s, Bytes(12, 1), 6, kInjected);
    EXPECT_TRUE(disposeAreaResampleStream(s).ok());

    // More rows than the source has.
    s = createAreaResampleStream(host.stream(), 1, 1, 1, 1);
    writeRows(s, Bytes(6, 1), 3, INVALID_PARAMETER);
    // Progress goes on only in the host's modes.
    int32_t err = -1;
    host.stream()->progressMode = 1;
    s->Progress(s->context, 100, &err);
    EXPECT_EQ(host.calls(Call::Progress), 0);
    host.stream()->progressMode = KVL_PROGRESS_END;
    s->Progress(s->context, 50, &err);
    s->Progress(s->context, 100, &err);
    EXPECT_EQ(host.calls(Call::Progress), 1);
    EXPECT_TRUE(disposeAreaResampleStream(s).ok());
}

TEST(GrayExpanderTest, ExpandsGreyAndBits) {
    HostStream grey;
    kvlStream *s = createGrayExpandStream(grey.stream(), 3, 8);
    ASSERT_NE(s, nullptr);
    writeRows(s, {0, 128, 255, 7, 8, 9}, 3);
    EXPECT_EQ(grey.data(),
              (Bytes{0, 0, 0, 128, 128, 128, 255, 255, 255, 7, 7, 7, 8, 8, 8, 9, 9, 9}));
    EXPECT_TRUE(disposeGrayExpandStream(s).ok());

    // Ten 1-bit pixels, most significant bit first, set bits black.
    HostStream bits;
    s = createGrayExpandStream(bits.stream(), 10, 1);
    int32_t err = -1;
    const uint8_t row[2] = {0b10100000, 0b11000000};
    uint32_t n = 2;
    s->Write(s->context, row, &n, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(n, 1u); // ten pixels of one bit: one whole byte
    Bytes expect;
    for (int v : {0, 255, 0, 255, 255, 255, 255, 255, 0, 0})
        expect.insert(expect.end(), 3, uint8_t(v));
    EXPECT_EQ(bits.data(), expect);
    EXPECT_TRUE(disposeGrayExpandStream(s).ok());

    EXPECT_EQ(createGrayExpandStream(bits.stream(), 4, 4), nullptr);
    EXPECT_EQ(createGrayExpandStream(bits.stream(), 0, 8), nullptr);
    EXPECT_EQ(createGrayExpandStream(nullptr, 4, 8), nullptr);
    HostStream failing;
    failing.failCall(Call::Write, 1, kInjected);
    s = createGrayExpandStream(failing.stream(), 2, 8);
    writeRows(s, {1, 2}, 2, kInjected);
    EXPECT_TRUE(disposeGrayExpandStream(s).ok());
}

TEST(FillStreamTest, CentresOnTheCanvas) {
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    HostStream same;
    kvlStream *s = createFillStream(same.stream(), 2, 2, 2, 2, 0x00332211);
    writeRows(s, rows, 6);
    EXPECT_EQ(same.data(), rows);
    disposeFillStream(s);

    // One pixel wider: the extra pixel goes to the right. A smaller output
    // height is raised to the image's.
    HostStream wider;
    s = createFillStream(wider.stream(), 2, 2, 3, 1, 0x00332211);
    writeRows(s, rows, 6);
    EXPECT_EQ(wider.data(),
              (Bytes{1, 2, 3, 4, 5, 6, 0x11, 0x22, 0x33, 7, 8, 9, 10, 11, 12, 0x11, 0x22, 0x33}));
    disposeFillStream(s);

    // 1 x 1 in 3 x 3: a margin all round; an over-long Write places only
    // one pixel.
    HostStream centred;
    s = createFillStream(centred.stream(), 1, 1, 3, 3, 0x000000FF);
    int32_t err = -1;
    s->Open(s->context, KVL_OPEN_CREATE, &err);
    const uint8_t pixel[9] = {7, 7, 7, 9, 9, 9, 9, 9, 9};
    uint32_t n = 9;
    s->Write(s->context, pixel, &n, &err);
    EXPECT_EQ(n, 3u);
    n = 3;
    s->Write(s->context, pixel, &n, &err); // one row more than the image
    EXPECT_EQ(err, INVALID_PARAMETER);
    s->Close(s->context, &err);
    EXPECT_EQ(err, 0);
    Bytes expect;
    for (int i = 0; i < 9; ++i) expect.insert(expect.end(), {0xFF, 0, 0});
    expect[12] = expect[13] = expect[14] = 7;
    EXPECT_EQ(centred.data(), expect);
    disposeFillStream(s);

    EXPECT_EQ(createFillStream(nullptr, 1, 1, 1, 1, 0), nullptr);
    EXPECT_EQ(createFillStream(centred.stream(), 0, 1, 1, 1, 0), nullptr);
    HostStream failing;
    failing.failCall(Call::Write, 2, kInjected);
    s = createFillStream(failing.stream(), 1, 1, 1, 3, 0);
    writeRows(s, {1, 2, 3}, 3, kInjected);
    EXPECT_EQ(failing.calls(Call::Close), 0);
    disposeFillStream(s);
    disposeFillStream(nullptr);
}

} // namespace

// ---------------------------------------------------------------------------
// Window stream: a range of a host file read in place

namespace window_test {

kvlStream *open(HostStream &file, uint32_t start, uint32_t length) {
    kvlStream *w = createWindowStream(file.stream(), start, length);
    if (w == nullptr) return nullptr;
    int32_t err = -1;
    w->Open(w->context, KVL_OPEN_READ, &err);
    EXPECT_EQ(err, 0);
    return w;
}

Bytes readAll(kvlStream *w, uint32_t piece) {
    Bytes out;
    for (;;) {
        Bytes chunk(piece);
        uint32_t n = piece;
        int32_t err = -1;
        w->Read(w->context, chunk.data(), &n, &err);
        EXPECT_EQ(err, 0);
        if (n == 0) return out;
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
}

} // namespace window_test

TEST(WindowStream, ReadsSeeksAndTellsInsideItsRange) {
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    HostStream file(data);
    file.setReadPiece(7); // the host hands out less than asked
    kvlStream *w = window_test::open(file, 30, 25);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(window_test::readAll(w, 10), Bytes(data.begin() + 30, data.begin() + 55));

    struct SeekCase {
        uint16_t origin;
        int32_t offset;
        uint32_t position; // clamped to the range
    } seeks[] = {{KVL_SEEK_SET, 5, 5},    {KVL_SEEK_CUR, 3, 8},   {KVL_SEEK_END, -1, 24},
                 {KVL_SEEK_SET, -9, 0},   {KVL_SEEK_END, 40, 25}, {KVL_SEEK_CUR, -30, 0},
                 {KVL_SEEK_SET, 1000, 25}};
    for (const SeekCase &c : seeks) {
        int32_t err = -1;
        EXPECT_EQ(w->Seek(w->context, c.origin, c.offset, &err), static_cast<int32_t>(c.position));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(w->Tell(w->context, &err), c.position);
        EXPECT_EQ(file.position(), 30 + c.position);
    }
    int32_t err = -1;
    (void)w->Seek(w->context, KVL_SEEK_END, -2, &err);
    EXPECT_EQ(window_test::readAll(w, 10), Bytes({53, 54}));
    uint32_t n = 1;
    w->Write(w->context, data.data(), &n, &err);
    EXPECT_EQ(n, 0u);

    // Closed, the window only remembers where to read; reading again moves
    // the file there.
    w->Close(w->context, &err);
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(file.isOpen());
    const int seeksBefore = file.calls(Call::Seek);
    (void)w->Seek(w->context, KVL_SEEK_SET, 20, &err);
    EXPECT_EQ(file.calls(Call::Seek), seeksBefore);
    EXPECT_EQ(window_test::readAll(w, 10), Bytes({50, 51, 52, 53, 54}));
    EXPECT_EQ(disposeWindowStream(w).ok(), true);
}

TEST(WindowStream, RefusesWhatItCannotReadAndClosesOnAFailedOpen) {
    HostStream file(Bytes(16, 1));
    EXPECT_EQ(createWindowStream(nullptr, 0, 1), nullptr);
    EXPECT_EQ(createWindowStream(file.stream(), 0x7FFFFFF0u, 0x10u), nullptr);
    file.drop(Call::Seek);
    EXPECT_EQ(createWindowStream(file.stream(), 0, 4), nullptr);

    HostStream failing(Bytes(16, 1));
    failing.failCall(Call::Seek, 1, kInjected);
    kvlStream *w = createWindowStream(failing.stream(), 4, 8);
    ASSERT_NE(w, nullptr);
    int32_t err = 0;
    w->Open(w->context, KVL_OPEN_READ, &err);
    EXPECT_EQ(err, kInjected);
    EXPECT_FALSE(failing.isOpen());
    EXPECT_FALSE(disposeWindowStream(nullptr).ok());
    EXPECT_TRUE(disposeWindowStream(w).ok());
}
