// The image-file parser's exports and dispatcher: argument checks, how each
// export opens and closes the host's stream, the container table and the
// records the dispatcher fills before a branch runs.
#include "heapBranchTestSupport.h"
#include "jpegFixtures.h"
#include "probeFixtures.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace parser_exports_tests {

using namespace kv::parse;

using namespace heap_branch_test;
using fixtures::HeapFileSpec;
using fixtures::HeapImageInfo;
// Named here, so that a neighbour's constant of the same name in the suite's unity
// batch cannot make it ambiguous.
using heap_branch_test::kUnrecognized;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// One call of each export on a stream, with every record it takes.
using Export = std::function<kvlResult(kvlStream *)>;

// Everything an export can fill, one set per call or per export under test. The 0xEE in fileType
// is no expected result, so a type that was not written can be told apart. The streams count their
// calls, and those counts add up while the object is reused.
struct Records {
    kvlPixmapHead thumbnail{};
    PixmapInfo image{};
    kvlAuxImageInfo aux{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    uint8_t fileType = 0xEE;
    HostStream p1, p2, p3, out;
};

// Gives exports with different parameter lists one call shape, so that the tests can loop over
// them.
struct NamedExport {
    const char *name;
    std::function<kvlResult(kvlStream *, Records &)> call;
};

// The names are more than labels: the helpers below and several tests decide from them what an
// export should do. A new row must fit those name checks or have them extended.
const NamedExport kExports[] = {
    {"KVParseStream",
     [](kvlStream *s, Records &r) {
         return KVParseStream(s, &r.thumbnail, &r.image, &r.capture, &r.exposure, &r.fileType);
     }},
    {"KVParseStream2",
     [](kvlStream *s, Records &r) {
         return KVParseStream2(s, &r.thumbnail, &r.image, &r.aux, &r.capture, &r.exposure,
                               &r.fileType);
     }},
    {"KVParseThumbnailFileStream",
     [](kvlStream *s, Records &r) {
         // The 0 in the thumbnail exports is the file size supplied by the caller. The full-view
         // exports have no such parameter and measure the file themselves.
         return KVParseThumbnailFileStream(s, 0, &r.thumbnail, &r.image, &r.capture, &r.exposure,
                                           r.p1.stream(), r.p2.stream(), r.p3.stream());
     }},
    {"KVParseThumbnailFileStreamEx",
     [](kvlStream *s, Records &r) {
         return KVParseThumbnailFileStreamEx(s, 0, &r.thumbnail, &r.image, &r.capture, &r.exposure,
                                             r.p1.stream(), r.p2.stream(), r.p3.stream(),
                                             r.out.stream());
     }},
    {"KVParseGetFileStream",
     [](kvlStream *s, Records &r) {
         return KVParseGetFileStream(s, 0, &r.thumbnail, &r.image, &r.capture, &r.exposure,
                                     r.p1.stream(), r.p2.stream(), r.p3.stream(), r.out.stream());
     }},
    {"KVParseThumbnailFileStreamEx2",
     [](kvlStream *s, Records &r) {
         // The variants ending in 2 differ by the extra aux record, which the first test uses to
         // tell whether it was filled.
         return KVParseThumbnailFileStreamEx2(s, 0, &r.thumbnail, &r.image, &r.aux, &r.capture,
                                              &r.exposure, r.p1.stream(), r.p2.stream(),
                                              r.p3.stream(), r.out.stream());
     }},
    {"KVParseGetFileStream2",
     [](kvlStream *s, Records &r) {
         return KVParseGetFileStream2(s, 0, &r.thumbnail, &r.image, &r.aux, &r.capture, &r.exposure,
                                      r.p1.stream(), r.p2.stream(), r.p3.stream(), r.out.stream());
     }},
    {"KVParseFullViewFileStream",
     [](kvlStream *s, Records &r) {
         return KVParseFullViewFileStream(s, &r.image, &r.capture, &r.exposure, r.p1.stream(),
                                          r.p2.stream(), r.p3.stream());
     }},
    {"KVParseFullViewFileStreamEx",
     [](kvlStream *s, Records &r) {
         return KVParseFullViewFileStreamEx(s, &r.image, &r.capture, &r.exposure, r.p1.stream(),
                                            r.p2.stream(), r.p3.stream(), r.out.stream());
     }},
    {"KVParseGetDCFThumbnail",
     [](kvlStream *s, Records &r) { return KVParseGetDCFThumbnail(s, r.out.stream()); }},
};

// rfind with position 0 tests for a prefix, so this is false for KVParseStream and KVParseStream2.
// Those two work on the stream as the caller hands it over.
bool opensTheStream(const std::string &name) { return name.rfind("KVParseStream", 0) != 0; }
// The thumbnail extractor opens the stream as well but has just an output stream, so it is
// excluded by name.
bool takesPropertyStreams(const std::string &name) {
    return opensTheStream(name) && name != "KVParseGetDCFThumbnail";
}

// A small valid heap JPEG of 320 by 240. The comment matters: it is what gives property stream 2
// something to receive.
HeapFileSpec jpegSpec() {
    HeapFileSpec spec;
    spec.formatWord = 0x00010000;
    spec.image = HeapImageInfo{320, 240, 1.0f, 0, 8, 24, 1};
    spec.comment = "note";
    return spec;
}

} // namespace

// Runs each export on the same good file and checks the stream calls as closely as the results:
// those that open the stream must do so once, for reading, and close it once.
TEST(ParserExports, EveryExportRunsTheParser) {
    const Bytes file = fixtures::heapJpegFile(fixtures::heapFileRecords(jpegSpec()));
    // Set before the first parse, so that the machine's own time zone cannot enter the capture
    // time checked below.
    pinUtc();
    for (const NamedExport &e : kExports) {
        SCOPED_TRACE(e.name);
        const std::string name = e.name;
        HostStream host(file);
        Records r;
        // Marks the aux record so that its 16-bit values read 0xEEEE until an export writes them.
        // The last check of the loop relies on this.
        std::memset(&r.aux, 0xEE, sizeof r.aux);
        ASSERT_EQ(e.call(host.stream(), r), 0u);
        EXPECT_EQ(host.calls(Call::Open), opensTheStream(name) ? 1 : 0);
        EXPECT_EQ(host.calls(Call::Close), opensTheStream(name) ? 1 : 0);
        if (opensTheStream(name)) {
            EXPECT_EQ(host.lastOpenMode(), KVL_OPEN_READ);
        }
        // Only of interest for exports that open the stream; for the other two the open state is
        // the caller's affair.
        EXPECT_FALSE(host.isOpen() && opensTheStream(name));
        // The thumbnail extractor takes no records, so they still hold their initial zeros.
        if (name != "KVParseGetDCFThumbnail") {
            EXPECT_EQ(+r.image.width, 320);
            EXPECT_EQ(+r.capture.captureTime, 1000000000 - 3600);
        }
        // Property stream 1 never receives anything; streams 2 and 3 only
        // from the exports that take them.
        EXPECT_EQ(r.p1.calls(Call::Open), 0);
        EXPECT_EQ(r.p3.calls(Call::Open), takesPropertyStreams(name) ? 1 : 0);
        // Both sides are negated: the stream must be empty exactly for the exports that do not
        // take it.
        EXPECT_EQ(r.p2.data().empty(), !takesPropertyStreams(name));
        EXPECT_EQ(r.out.calls(Call::Open), 0); // heap files write no image
        if (name == "KVParseStream" || name == "KVParseStream2") {
            EXPECT_EQ(+r.fileType, KVL_FILE_HEAP_JPEG);
        }
        const bool takesAux = name == "KVParseStream2" || name == "KVParseThumbnailFileStreamEx2" ||
                              name == "KVParseGetFileStream2";
        EXPECT_EQ(+r.aux.movieValues[0], takesAux ? 0 : 0xEEEE);
    }
}

// Read, Seek and Tell are required, Open and Close are optional. A missing required callback has
// to be noticed before anything is opened, on the input as well as on the property streams.
TEST(ParserExports, StreamsWithoutTheCallbacksTheyNeed) {
    const Bytes file = fixtures::heapJpegFile(fixtures::heapFileRecords(jpegSpec()));
    for (const NamedExport &e : kExports) {
        SCOPED_TRACE(e.name);
        Records r;
        EXPECT_EQ(e.call(nullptr, r), kInvalid);
        // Each round drops one callback from a fresh stream, so the other two are present and the
        // refusal is due to that one.
        for (Call dropped : {Call::Read, Call::Seek, Call::Tell}) {
            HostStream host(file);
            host.drop(dropped);
            EXPECT_EQ(e.call(host.stream(), r), kInvalid);
            EXPECT_EQ(host.calls(Call::Open), 0);
            EXPECT_EQ(r.p3.calls(Call::Open), 0);
        }
        // Open and Close may be missing.
        HostStream host(file);
        host.drop(Call::Open);
        host.drop(Call::Close);
        EXPECT_EQ(e.call(host.stream(), r), 0u);
    }
    uint16_t id = 0;
    EXPECT_EQ(KVParseGetRttIDLatest(&id), 0u);
    EXPECT_EQ(id, 266);
    // The id has nowhere to go, so a null pointer is refused like a bad stream.
    EXPECT_EQ(KVParseGetRttIDLatest(nullptr), kInvalid);
}

// Pins which error wins when opening, parsing or closing fails. The made-up codes 0x1234, 0x4321
// and 0x5555 must come back unchanged, which also tells the failing call.
TEST(ParserExports, OpenAndCloseErrors) {
    const Bytes good = fixtures::heapJpegFile(fixtures::heapFileRecords(jpegSpec()));
    HeapFileSpec broken = jpegSpec();
    // Without the capture time the heap still reads as a container, but the property parse fails
    // with kUnrecognized.
    broken.captureSeconds.reset();
    const Bytes bad = fixtures::heapJpegFile(fixtures::heapFileRecords(broken));
    for (const NamedExport &e : kExports) {
        const std::string name = e.name;
        // The two stream exports make no Open or Close call, so there is no such error to inject.
        if (!opensTheStream(name)) continue;
        SCOPED_TRACE(e.name);
        const bool fullView =
            name.find("FullView") != std::string::npos || name == "KVParseGetDCFThumbnail";
        {
            // An open error is returned before anything is read.
            HostStream host(good);
            // Makes the first Open call fail. Close must not follow, since the stream was not
            // opened.
            host.failCall(Call::Open, 1, 0x1234);
            Records r;
            EXPECT_EQ(e.call(host.stream(), r), 0x1234u);
            EXPECT_EQ(host.calls(Call::Read), 0);
            EXPECT_EQ(host.calls(Call::Close), 0);
        }
        {
            // A close error after a good parse is the result.
            HostStream host(good);
            host.failCall(Call::Close, 1, 0x4321);
            Records r;
            EXPECT_EQ(e.call(host.stream(), r), 0x4321u);
        }
        if (name == "KVParseGetDCFThumbnail")
            continue; // it reads no properties: the bad file parses
        {
            // After a failed parse the thumbnail exports still report the
            // close error; the full-view exports report the parse error.
            HostStream host(bad);
            // Two failures compete here, the parse and the close. The export's family decides
            // which of them the caller sees.
            host.failCall(Call::Close, 1, 0x4321);
            Records r;
            EXPECT_EQ(e.call(host.stream(), r), fullView ? kUnrecognized : 0x4321u);
        }
    }
    {
        // The full-view exports measure the file; a failure to do so closes it.
        HostStream host(good);
        // Tell is used for measuring before the first read, so its failure must end the call with
        // the stream closed and nothing read.
        host.failCall(Call::Tell, 1, 0x5555);
        EXPECT_EQ(KVParseFullViewFileStream(host.stream(), nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr),
                  0x5555u);
        EXPECT_FALSE(host.isOpen());
        EXPECT_EQ(host.calls(Call::Read), 0);
    }
}

// The size reaches the parser as bits per pixel of the file, which makes it visible in the image
// record.
TEST(ParserExports, FullViewExportsPassTheFileSize) {
    const Bytes file = fixtures::heapJpegFile(fixtures::heapFileRecords(jpegSpec()));
    HostStream host(file);
    PixmapInfo image{};
    ASSERT_EQ(KVParseFullViewFileStream(host.stream(), &image, nullptr, nullptr, nullptr, nullptr,
                                        nullptr),
              0u);
    EXPECT_FLOAT_EQ(+image.bitsPerPixelOfFile, float(file.size() * 8.0 / (320 * 240)));
    // The thumbnail exports take the caller's size.
    HostStream again(file);
    // With a claimed size of 9600 bytes, 9600 * 8 / (320 * 240) = 76800 / 76800 = 1.0. The real
    // file size would give another value, so this shows that the caller's number is used.
    ASSERT_EQ(KVParseThumbnailFileStream(again.stream(), 9600, nullptr, &image, nullptr, nullptr,
                                         nullptr, nullptr, nullptr),
              0u);
    EXPECT_FLOAT_EQ(+image.bitsPerPixelOfFile, 1.0f);
}

// The caller keeps control of the stream: it is neither opened, closed nor written to, on a host
// that would allow all three.
TEST(ParserExports, KVParseStreamLeavesTheStreamAsItIs) {
    const Bytes file = fixtures::heapJpegFile(fixtures::heapFileRecords(jpegSpec()));
    HostStream host(file);
    PixmapInfo image{};
    uint8_t type = 0;
    ASSERT_EQ(KVParseStream(host.stream(), nullptr, &image, nullptr, nullptr, &type), 0u);
    EXPECT_EQ(host.calls(Call::Open), 0);
    EXPECT_EQ(host.calls(Call::Close), 0);
    EXPECT_EQ(host.calls(Call::Write), 0);
    EXPECT_EQ(type, KVL_FILE_HEAP_JPEG);
    EXPECT_EQ(+image.width, 320);
    // Any of the records may be left out.
    HostStream again(file);
    EXPECT_EQ(KVParseStream(again.stream(), nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
}

// Files that no branch accepts still leave defined records behind. The dispatcher fills them
// before it picks a branch, so a caller can read them after an error.
TEST(ParserExports, FilesOfNoContainer) {
    fixtures::TiffIfd ordinary;
    // A plain RGB TIFF: 8 bits per sample in tag 258 and photometric value 2 in tag 262, with
    // nothing that marks a camera file.
    ordinary.entries = {fixtures::wordsEntry(258, 3, {8}), fixtures::wordsEntry(262, 3, {2})};
    ordinary.footer = Bytes(400, 0);
    struct Case {
        const char *name;
        Bytes file;
        kvlResult result;
        int fileType;
        int kind;       // byte 0x20 of both records
        int frameWidth; // the frame header's width in the records, 0 for none
    };
    // The probe's status, no file type; the records as the dispatcher left them.
    const Case cases[] = {
        {"plain JPEG", fixtures::makeJpeg({}), kUnrecognized, 0, 2, 64},
        {"plain TIFF", fixtures::buildTiff(ordinary, false).bytes, 0x04000002, 0, 0, 0},
        {"empty file", Bytes{}, 0x04000002, 0, 0, 0}, // too short for the TR2 probe's header
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream host(c.file);
        kvlPixmapHead thumbnail;
        PixmapInfo image;
        kvlCaptureInfo capture;
        kvlExposureInfo exposure;
        // Fills the records with 0x11 so that a field the dispatcher leaves alone cannot pass for
        // a default. An untouched 16-bit width would read 0x1111.
        std::memset(&thumbnail, 0x11, sizeof thumbnail);
        std::memset(&image, 0x11, sizeof image);
        std::memset(&capture, 0x11, sizeof capture);
        std::memset(&exposure, 0x11, sizeof exposure);
        uint8_t type = 0xEE;
        EXPECT_EQ(KVParseStream(host.stream(), &thumbnail, &image, &capture, &exposure, &type),
                  c.result);
        // Starts as 0xEE and must be 0 after a failure, so the type is reset and not merely left
        // unset.
        EXPECT_EQ(+type, c.fileType);
        EXPECT_EQ(+thumbnail.fileType, c.kind);
        EXPECT_EQ(+image.fileType, c.kind);
        // The frame header of a plain JPEG is already in the records although the file is then
        // rejected. The encoder fixture makes 64 by 48 by default; the other files have no frame
        // and stay at 0.
        EXPECT_EQ(+thumbnail.width, c.frameWidth);
        EXPECT_EQ(+image.width, c.frameWidth);
        EXPECT_EQ(+thumbnail.height, c.frameWidth == 0 ? 0 : 48);
        EXPECT_EQ(text(image.model, 32), "");
        EXPECT_EQ(+image.kind, 0);
        // From here on the expected values mean that nothing is known. A plain 0 could not say
        // that for an aperture, bias or flash level, so those use -1 or 100, and the integer
        // fields have all bits set.
        EXPECT_EQ(+capture.fileNumber, 0xFFFFFFFFu);
        EXPECT_EQ(+capture.captureTime, 0);
        EXPECT_EQ(+exposure.aperture, -1.0f);
        EXPECT_EQ(+exposure.shutter, 100.0f);
        EXPECT_EQ(+exposure.exposureBias, 100.0f);
        EXPECT_EQ(+exposure.flashLevel, -1.0f);
        EXPECT_EQ(+exposure.timerValue, 0xFFFF);
        EXPECT_EQ(+exposure.modeFlag, 0xFF);
    }
}

// The very first read fails inside the probe. The host's code must reach the caller as it is, not
// turned into a format error, or a read fault would look like an unsupported file.
TEST(ParserExports, HostErrorOfTheProbeIsTheResult) {
    const Bytes file = fixtures::heapJpegFile(fixtures::heapFileRecords(jpegSpec()));
    HostStream host(file);
    host.failCall(Call::Read, 1, 0x2468);
    uint8_t type = 0xEE;
    EXPECT_EQ(KVParseStream(host.stream(), nullptr, nullptr, nullptr, nullptr, &type), 0x2468u);
    // The type is cleared even when the probe could not read a byte.
    EXPECT_EQ(type, 0);
}

} // namespace parser_exports_tests
