// kvParseGetFileType and kvParseGetPropHeapObject over files of every
// container.
#include "hostStream.h"
#include "jpegFixtures.h"
#include "probeFixtures.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace file_type_tests {

using fixtures::Bytes;
using fixtures::CameraIfd;
using fixtures::HeapRecord;
using testing_support::Call;
using testing_support::HostStream;

namespace {

// The tests compare these with the parser's own status values. The numbers a test makes the host
// stream fail with, such as 77 or 39, differ from them, so a result shows which side raised it.
constexpr kvlResult kUnavailable = 0x04000050;
constexpr kvlResult kUnrecognized = 0x0400002C;
constexpr kvlResult kInvalid = 0x04000060;

// The code is held as an int so that a failed comparison prints a number and not a character. The
// texts become strings that end at the first NUL, so bytes after it in the buffers are not
// compared.
struct Outcome {
    kvlResult result;
    int code;
    std::string model;
    std::string make;
};

// Runs one file through the parser with all three outputs asked for. The rows of the table test
// pass through here, so the stream and terminator checks hold for refused files as well as
// recognised ones.
Outcome fileType(const Bytes &file) {
    HostStream host(file);
    uint8_t code = 0xEE;
    char model[32], make[32];
    // Neither buffer holds a NUL before the call, so the two memchr checks below succeed only if
    // the parser wrote a terminator itself within 32 bytes, even for an empty text.
    std::memset(model, 'x', sizeof model);
    std::memset(make, 'x', sizeof make);
    const kvlResult result = kvParseGetFileType(host.stream(), &code, model, make);
    EXPECT_FALSE(host.isOpen());
    // One Open together with a closed stream shows that the parser pairs its own Open and Close,
    // also when it returns an error status.
    EXPECT_EQ(host.calls(Call::Open), 1);
    EXPECT_NE(std::memchr(model, 0, sizeof model), nullptr);
    EXPECT_NE(std::memchr(make, 0, sizeof make), nullptr);
    return {result, code, model, make};
}

Bytes tiffBytes(const fixtures::TiffIfd &ifd0, bool bigEndian = false,
                const Bytes &afterHeader = {}) {
    return fixtures::buildTiff(ifd0, bigEndian, afterHeader).bytes;
}

CameraIfd camera(const std::string &make, const std::string &model,
                 std::optional<std::vector<uint32_t>> shot = std::nullopt) {
    CameraIfd c;
    c.make = make;
    c.model = model;
    c.shot = std::move(shot);
    return c;
}

// The inner call names its namespace because this helper has the same name as the fixture it
// wraps.
Bytes exifJpeg(const CameraIfd &c) { return fixtures::exifJpeg(tiffBytes(fixtures::cameraIfd(c))); }
Bytes exifTiff(const CameraIfd &c, bool bigEndian = false) {
    return tiffBytes(fixtures::cameraIfd(c), bigEndian);
}

// The mode is the second shot value and first is the one before it. For a Tavex file with 92 in
// front, modes 3 and 4 get codes of their own; with 19 in front, mode 3 gives the plain
// KVL_FILE_EXIF_JPEG.
Bytes modeJpeg(uint16_t mode, const std::string &make = "Tavex", uint16_t first = 92) {
    return exifJpeg(camera(make, "Tavex Q5", fixtures::shotValues(first, mode)));
}

// In TIFF, tag 258 is BitsPerSample, 271 is Make and 272 is Model. Both texts are in the file, yet
// the table expects them back empty with kUnavailable, unlike those of an old TIFF raw.
Bytes tiff16() {
    fixtures::TiffIfd ifd0;
    ifd0.entries = {fixtures::wordsEntry(258, 3, {16}), fixtures::asciiEntry(271, "Tavex"),
                    fixtures::asciiEntry(272, "Tavex S16")};
    ifd0.footer = Bytes(400, 0);
    return tiffBytes(ifd0);
}

// With no Exif directory the model text has to decide. ORV M3300K and ORV M7700K give
// KVL_FILE_OLD_TIFF_RAW; ORV M7700 lacks the last letter and gives KVL_FILE_UNKNOWN, still with
// result 0 and both texts.
Bytes oldTiffRaw(const std::string &model) {
    CameraIfd c = camera("Tavex", model);
    c.exifIfd = false;
    c.padding = 400;
    return exifTiff(c);
}

Bytes heapTiff(std::vector<HeapRecord> records) { return fixtures::heapTiff(records).bytes; }

// A TRW file without this record still has its format recognised: the table expects
// KVL_FILE_HEAP_RAW together with kUnavailable and two empty texts.
const HeapRecord kCamera = fixtures::heapCameraRecord("Tavex", "Tavex R1");

} // namespace

// Result, code and texts are checked separately because an error status does not mean that the
// outputs are empty. A heap JPEG of another model without a format record, for example, returns
// kUnavailable but still hands out its make and model.
TEST(FileType, CodeMakeAndModelOfEveryContainer) {
    using fixtures::heapFormatRecord;
    using fixtures::heapImageRecord;
    // The make ends at its NUL after six bytes and the other 58 of the 64 are filled with 'm', so
    // the model has no end of its own. The expected text is cut to leave room for a NUL in 32
    // bytes.
    Bytes unterminated = {'T', 'a', 'v', 'e', 'x', 0};
    unterminated.resize(64, 'm');
    // This camera serves two rows, plain Exif TIFF and TR2. The TR2 header tail is what makes the
    // second a TR2 file, since the directory is the same.
    CameraIfd tr2Camera = camera("Tavex", "Tavex Z2");
    tr2Camera.makerNote = false;
    // Mode 3 alone would give KVL_FILE_EXIF_MODE3, so the row that expects KVL_FILE_TR2 shows that
    // the embedded TR2 takes precedence. The model "inner" must not appear: the texts come from
    // the outer JPEG.
    CameraIfd jpegTr2Camera = camera("Tavex", "Tavex Z3", fixtures::shotValues(92, 3));
    CameraIfd innerTr2 = camera("Tavex", "inner");
    innerTr2.makerNote = false;
    // Only one byte differs from a valid TRW file, so the expected KVL_FILE_UNKNOWN with empty
    // texts is due to the trailer alone.
    Bytes damagedTrw = fixtures::trwFile({kCamera});
    damagedTrw[damagedTrw.size() - 4] = 0x7F; // trailer beyond the heap

    struct Case {
        const char *name;
        Bytes file;
        kvlResult result;
        int code;
        const char *model;
        const char *make;
    };
    // A make of 63 characters fills 64 bytes with its NUL and leaves none for the model, hence
    // kUnrecognized. Mode 5 depends on the container: it stays KVL_FILE_EXIF_JPEG in a JPEG but
    // gives KVL_FILE_EXIF_MODE4 in a TIFF. The make is matched without regard to case, but is
    // returned as stored.
    const Case cases[] = {
        // Heap files: the format record decides.
        {"TRW", fixtures::trwFile({heapFormatRecord(2), kCamera}), 0, KVL_FILE_HEAP_RAW, "Tavex R1",
         "Tavex"},
        {"TRW, big-endian", fixtures::trwFile({kCamera, heapFormatRecord(2)}, true), 0,
         KVL_FILE_HEAP_RAW, "Tavex R1", "Tavex"},
        {"JPEG heap", fixtures::heapJpeg({heapFormatRecord(1), kCamera}), 0, KVL_FILE_HEAP_JPEG,
         "Tavex R1", "Tavex"},
        {"TIFF heap", heapTiff({heapFormatRecord(3), heapImageRecord(12), kCamera}), 0,
         KVL_FILE_HEAP_TIFF, "Tavex R1", "Tavex"},
        {"TIFF heap, 16 bits", heapTiff({heapFormatRecord(3), heapImageRecord(16), kCamera}), 0,
         KVL_FILE_HEAP_TIFF16, "Tavex R1", "Tavex"},
        {"unknown heap format", fixtures::trwFile({heapFormatRecord(7), kCamera}), 0,
         KVL_FILE_UNKNOWN, "Tavex R1", "Tavex"},
        {"no format record, Kivra Zeta 80",
         fixtures::heapJpeg({fixtures::heapCameraRecord("Kivra", "Kivra Zeta 80 II")}), 0,
         KVL_FILE_HEAP_JPEG, "Kivra Zeta 80 II", "Kivra"},
        {"no format record, other model",
         fixtures::heapJpeg({fixtures::heapCameraRecord("Kivra", "Kivra Zeta 8")}), kUnavailable,
         KVL_FILE_UNKNOWN, "Kivra Zeta 8", "Kivra"},
        {"no make and model record", fixtures::trwFile({heapFormatRecord(2)}), kUnavailable,
         KVL_FILE_HEAP_RAW, "", ""},
        {"make of 63 characters",
         fixtures::trwFile(
             {heapFormatRecord(2), fixtures::heapCameraRecord(std::string(63, 'k'), "")}),
         kUnrecognized, KVL_FILE_HEAP_RAW, "", ""},
        {"model without its NUL",
         fixtures::trwFile({heapFormatRecord(2), fixtures::heapCameraRecordBytes(unterminated)}), 0,
         KVL_FILE_HEAP_RAW, "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", "Tavex"},
        // Exif files: maker-note tag 1 of the maker's files.
        {"Exif JPEG, mode 1", modeJpeg(1), 0, KVL_FILE_EXIF_JPEG, "Tavex Q5", "Tavex"},
        {"Exif JPEG, mode 3", modeJpeg(3), 0, KVL_FILE_EXIF_MODE3, "Tavex Q5", "Tavex"},
        {"Exif JPEG, mode 4", modeJpeg(4), 0, KVL_FILE_EXIF_MODE4, "Tavex Q5", "Tavex"},
        {"Exif JPEG, mode 5", modeJpeg(5), 0, KVL_FILE_EXIF_JPEG, "Tavex Q5", "Tavex"},
        {"Exif JPEG, mode 7", modeJpeg(7), 0, KVL_FILE_EXIF_JPEG, "Tavex Q5", "Tavex"},
        {"Exif JPEG, first value 19", modeJpeg(3, "Tavex", 19), 0, KVL_FILE_EXIF_JPEG, "Tavex Q5",
         "Tavex"},
        {"Exif JPEG, lower-case make", modeJpeg(3, "tavex"), 0, KVL_FILE_EXIF_MODE3, "Tavex Q5",
         "tavex"},
        {"Exif JPEG, another maker", modeJpeg(3, "Other"), 0, KVL_FILE_EXIF_JPEG, "Tavex Q5",
         "Other"},
        {"Exif JPEG, no make", exifJpeg(camera("", "Q5", fixtures::shotValues(92, 3))), 0,
         KVL_FILE_EXIF_JPEG, "Q5", ""},
        {"Exif JPEG, long texts", exifJpeg(camera(std::string(40, 'k'), std::string(50, 'm'))), 0,
         KVL_FILE_EXIF_JPEG, "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"},
        {"Exif TIFF, mode 5", exifTiff(camera("Tavex", "T1", fixtures::shotValues(92, 5))), 0,
         KVL_FILE_EXIF_MODE4, "T1", "Tavex"},
        {"Exif TIFF, mode 3, big-endian",
         exifTiff(camera("TAVEX", "T1", fixtures::shotValues(92, 3)), true), 0, KVL_FILE_EXIF_MODE3,
         "T1", "TAVEX"},
        {"Exif TIFF, another maker", exifTiff(camera("Other", "T1", fixtures::shotValues(92, 3))),
         0, KVL_FILE_EXIF_TIFF, "T1", "Other"},
        {"Exif TIFF without maker note", exifTiff(tr2Camera, false), 0, KVL_FILE_EXIF_TIFF,
         "Tavex Z2", "Tavex"},
        {"TR2 file", tiffBytes(fixtures::cameraIfd(tr2Camera), true, fixtures::tr2HeaderTail()), 0,
         KVL_FILE_TR2, "Tavex Z2", "Tavex"},
        {"JPEG with TR2, mode 3",
         fixtures::jpegWithTr2(jpegTr2Camera, fixtures::cameraIfd(innerTr2)), 0, KVL_FILE_TR2,
         "Tavex Z3", "Tavex"},
        // Files without a container of their own.
        {"16-bit TIFF", tiff16(), kUnavailable, KVL_FILE_UNKNOWN, "", ""},
        {"plain JFIF JPEG", fixtures::makeJpeg({}), kUnavailable, KVL_FILE_UNKNOWN, "", ""},
        {"damaged TRW", damagedTrw, kUnavailable, KVL_FILE_UNKNOWN, "", ""},
        {"old TIFF raw M3300K", oldTiffRaw("ORV M3300K"), 0, KVL_FILE_OLD_TIFF_RAW, "ORV M3300K",
         "Tavex"},
        {"old TIFF raw M7700K", oldTiffRaw("ORV M7700K"), 0, KVL_FILE_OLD_TIFF_RAW, "ORV M7700K",
         "Tavex"},
        {"other plain TIFF", oldTiffRaw("ORV M7700"), 0, KVL_FILE_UNKNOWN, "ORV M7700", "Tavex"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = fileType(c.file);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.model, c.model);
        EXPECT_EQ(o.make, c.make);
    }
}

// Output pointers may be null one by one, and leaving one out can change the status as well as
// what is written.
TEST(FileType, WritesOnlyTheOutputsAskedFor) {
    const Bytes kivra = fixtures::heapJpeg({fixtures::heapCameraRecord("Kivra", "Kivra Zeta 80")});
    {
        // The model rule needs the model asked for.
        HostStream host(kivra);
        uint8_t code = 0xEE;
        EXPECT_EQ(kvParseGetFileType(host.stream(), &code, nullptr, nullptr), kUnavailable);
    }
    {
        // Without the code asked for, a missing format record is no failure.
        HostStream host(fixtures::trwFile({kCamera}));
        char make[32];
        EXPECT_EQ(kvParseGetFileType(host.stream(), nullptr, nullptr, make), 0u);
        EXPECT_STREQ(make, "Tavex");
    }
}

// A broken stream argument is refused before Open, a host error is passed on with its own number,
// and a failed Close counts only if the parse itself succeeded.
TEST(FileType, StreamArgumentsAndHostErrors) {
    const Bytes file = modeJpeg(3);
    uint8_t code = 0;
    EXPECT_EQ(kvParseGetFileType(nullptr, &code, nullptr, nullptr), kInvalid);
    {
        HostStream host(file);
        // At least one output has to be asked for; three null pointers are an invalid argument
        // even with a good stream.
        EXPECT_EQ(kvParseGetFileType(host.stream(), nullptr, nullptr, nullptr), kInvalid);
        // Tell is required, whereas Open and Close may be missing, as the next block shows.
        host.drop(Call::Tell);
        EXPECT_EQ(kvParseGetFileType(host.stream(), &code, nullptr, nullptr), kInvalid);
        EXPECT_EQ(host.calls(Call::Open), 0);
    }
    {
        // A host without Open and Close is read as it stands.
        HostStream host(file);
        host.drop(Call::Open);
        host.drop(Call::Close);
        EXPECT_EQ(kvParseGetFileType(host.stream(), &code, nullptr, nullptr), 0u);
        EXPECT_EQ(code, KVL_FILE_EXIF_MODE3);
    }
    {
        HostStream host(file);
        host.failCall(Call::Open, 1, 77);
        // The block before wrote a real code here, so the marker is set again to show that a
        // failed Open leaves the output alone.
        code = 0xEE;
        EXPECT_EQ(kvParseGetFileType(host.stream(), &code, nullptr, nullptr), 77u);
        EXPECT_EQ(code, 0xEE);
        EXPECT_EQ(host.calls(Call::Read), 0);
    }
    {
        // The host's own error number comes back, whatever step it broke.
        HostStream host(file);
        host.failCall(Call::Read, 1, 39);
        EXPECT_EQ(kvParseGetFileType(host.stream(), &code, nullptr, nullptr), 39u);
        EXPECT_FALSE(host.isOpen());
    }
    {
        // A Close error is reported when nothing else failed.
        HostStream host(file);
        host.failCall(Call::Close, 1, 36);
        EXPECT_EQ(kvParseGetFileType(host.stream(), &code, nullptr, nullptr), 36u);
        // This file gives kUnavailable by itself, so the failing Close must not replace that
        // earlier status with 36.
        HostStream other(tiff16());
        other.failCall(Call::Close, 1, 36);
        EXPECT_EQ(kvParseGetFileType(other.stream(), &code, nullptr, nullptr), kUnavailable);
    }
    {
        // A host error during the probe is not papered over by the fallback
        // that reads a plain TIFF's make and model.
        const Bytes plain = oldTiffRaw("ORV M3300K");
        HostStream host(plain);
        host.failCall(Call::Read, 1, 39);
        char model[32];
        EXPECT_EQ(kvParseGetFileType(host.stream(), nullptr, model, nullptr), 39u);
    }
}

// Result 0 does not promise a heap: a TR2 file and a 16-bit TIFF return 0 with kind 0 and no
// block, while Exif files and a plain JPEG return kUnrecognized. A caller has to look at the kind
// or the block too.
TEST(PropHeapObject, HandsOutTheHeapOfHeapFilesOnly) {
    struct Case {
        const char *name;
        Bytes file;
        kvlResult result;
        int kind;
        const char *type;
    };
    CameraIfd tr2Camera = camera("Tavex", "Tavex Z2");
    tr2Camera.makerNote = false;
    CameraIfd jpegTr2Camera = camera("Tavex", "Tavex Z3", fixtures::shotValues(92, 3));
    const Case cases[] = {
        {"TIFF heap", heapTiff({fixtures::heapFormatRecord(3), kCamera}), 0, 3, "TIFP"},
        {"JPEG heap", fixtures::heapJpeg({fixtures::heapFormatRecord(1), kCamera}), 0, 2, "JPGM"},
        {"TRW", fixtures::trwFile({fixtures::heapFormatRecord(2), kCamera}), 0, 1, "TVDR"},
        {"Exif JPEG", modeJpeg(3), kUnrecognized, 0, nullptr},
        {"JPEG with TR2", fixtures::jpegWithTr2(jpegTr2Camera, fixtures::cameraIfd(tr2Camera)),
         kUnrecognized, 0, nullptr},
        {"Exif TIFF", exifTiff(camera("Tavex", "T1")), kUnrecognized, 0, nullptr},
        {"TR2", tiffBytes(fixtures::cameraIfd(tr2Camera), false, fixtures::tr2HeaderTail()), 0, 0,
         nullptr},
        {"16-bit TIFF", tiff16(), 0, 0, nullptr},
        {"plain JFIF JPEG", fixtures::makeJpeg({}), kUnrecognized, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream host(c.file);
        uint8_t kind = 0xEE;
        // Starting from zero makes the null check on the block meaningful for the files that carry
        // no heap.
        kvlHeapObject heap{};
        kvlSofInfo sof{};
        kvlAppMarkerTable appMarkers{};
        kvlTiffInfo tiffInfo{};
        EXPECT_EQ(
            kvParseGetPropHeapObject(host.stream(), &kind, &heap, &sof, &appMarkers, &tiffInfo),
            c.result);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(host.calls(Call::Open), 0) << "the caller opens and closes";
        // Files without a heap end here, as there is nothing to walk or free.
        if (c.type == nullptr) {
            EXPECT_EQ(heap.block, nullptr);
            continue;
        }
        EXPECT_STREQ(heap.type, c.type);
        // The heap walks: its format record is there.
        uint32_t format[2] = {};
        // The request list ends with an all-zero entry. The buffer has room for the two words of
        // record 0x1803, and found counts the one match.
        kvlHeapRequest list[] = {{0x1803, 0, format, sizeof format}, {0, 0, nullptr, 0}};
        EXPECT_EQ(kvParseHeapObject(heap, list), 0u);
        EXPECT_EQ(list[0].found, 1);
        if (c.kind == 3) {
            // The unary plus passes a promoted copy of the field, because EXPECT_EQ takes its
            // arguments by reference.
            EXPECT_EQ(+tiffInfo.width, 640);
        }
        if (c.kind == 2) {
            EXPECT_EQ(+sof.found, 1u);
        }
        // The heap object belongs to the caller once it is handed out, so it has to be freed here.
        EXPECT_EQ(kvParseFreeHeapObject(heap), 0u);
    }
}

// The null-pointer calls come first and share kind with the failing read, so the marker checked at
// the end shows that none of these calls wrote it.
TEST(PropHeapObject, ArgumentsAndHostErrors) {
    const Bytes trw = fixtures::trwFile({fixtures::heapFormatRecord(2), kCamera});
    HostStream host(trw);
    uint8_t kind = 0xEE;
    kvlHeapObject heap{};
    kvlSofInfo sof{};
    kvlAppMarkerTable appMarkers{};
    kvlTiffInfo tiffInfo{};
    EXPECT_EQ(kvParseGetPropHeapObject(nullptr, &kind, &heap, &sof, &appMarkers, &tiffInfo),
              kInvalid);
    EXPECT_EQ(kvParseGetPropHeapObject(host.stream(), nullptr, &heap, &sof, &appMarkers, &tiffInfo),
              kInvalid);
    EXPECT_EQ(kvParseGetPropHeapObject(host.stream(), &kind, nullptr, &sof, &appMarkers, &tiffInfo),
              kInvalid);
    EXPECT_EQ(kvParseGetPropHeapObject(host.stream(), &kind, &heap, &sof, &appMarkers, nullptr),
              kInvalid);
    // The host's error comes back unchanged and kind is not written.
    host.failCall(Call::Read, 3, 39);
    EXPECT_EQ(kvParseGetPropHeapObject(host.stream(), &kind, &heap, &sof, &appMarkers, &tiffInfo),
              39u);
    EXPECT_EQ(kind, 0xEE);
    EXPECT_EQ(heap.block, nullptr);
}

} // namespace file_type_tests
