// kvParseGetTagData and kvParseGetTagDataSized: one tag of the kit's fixed
// table, read from IFD0, the Exif IFD or the maker note of an Exif-family
// file through the container probe and the directory walkers. The walkers
// take an entry only when the file stores it with exactly the row's type,
// convert it to host order and store at most the row's capacity (or the
// caller's, for the sized read).
#include "exif/exifEntryPoints.h"
#include "exif/tiffTags.h"
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "probe/probedFile.h"
#include "tqParse.h"

#include <cstring>
#include <optional>

namespace kv::parse {

namespace {

constexpr kvlResult kInvalid = kvParseResult(INVALID_PARAMETER);
constexpr uint16_t kFirstExifIfdTag = 33434; // where = 0: lower tags are read from IFD0

// How a row's value reaches the caller.
enum class Delivery : uint8_t {
    Fixed,  // the whole capacity; what the file does not hold stays 0
    Text,   // the text and its NUL
    Caller, // straight into dest, whose capacity the caller gives
};

struct TagRow {
    uint16_t tag;
    uint16_t type;
    uint16_t capacity;
    Delivery delivery;
};

constexpr Delivery F = Delivery::Fixed, T = Delivery::Text;

// IFD0 and Exif tags (where = 0).
constexpr TagRow kExifRows[] = {
    {270, tiff::Ascii, 64, T},        // ImageDescription
    {271, tiff::Ascii, 64, T},        // Make
    {272, tiff::Ascii, 64, T},        // Model
    {274, tiff::Short, 2, F},         // Orientation
    {282, tiff::Rational, 8, F},      // XResolution
    {283, tiff::Rational, 8, F},      // YResolution
    {296, tiff::Short, 2, F},         // ResolutionUnit
    {305, tiff::Ascii, 64, T},        // Software
    {306, tiff::Ascii, 20, T},        // DateTime
    {315, tiff::Ascii, 64, T},        // Artist
    {33432, tiff::Ascii, 64, T},      // Copyright
    {33434, tiff::Rational, 8, F},    // ExposureTime
    {33437, tiff::Rational, 8, F},    // FNumber
    {34850, tiff::Short, 2, F},       // ExposureProgram
    {34852, tiff::Ascii, 32, T},      // SpectralSensitivity
    {34855, tiff::Short, 2, F},       // ISOSpeedRatings
    {34856, tiff::Undefined, 128, F}, // OECF
    {36864, tiff::Undefined, 4, F},   // ExifVersion
    {36867, tiff::Ascii, 20, T},      // DateTimeOriginal
    {36868, tiff::Ascii, 20, T},      // DateTimeDigitized
    {37121, tiff::Undefined, 4, F},   // ComponentsConfiguration
    {37122, tiff::Rational, 8, F},    // CompressedBitsPerPixel
    {37377, tiff::SRational, 8, F},   // ShutterSpeedValue
    {37378, tiff::Rational, 8, F},    // ApertureValue
    {37379, tiff::SRational, 8, F},   // BrightnessValue
    {37380, tiff::SRational, 8, F},   // ExposureBiasValue
    {37381, tiff::Rational, 8, F},    // MaxApertureValue
    {37382, tiff::Rational, 8, F},    // SubjectDistance
    {37383, tiff::Short, 2, F},       // MeteringMode
    {37384, tiff::Short, 2, F},       // LightSource
    {37385, tiff::Short, 2, F},       // Flash
    {37386, tiff::Rational, 8, F},    // FocalLength
    {37510, tiff::Undefined, 392, F}, // UserComment
    {37520, tiff::Ascii, 16, T},      // SubSecTime
    {37521, tiff::Ascii, 16, T},      // SubSecTimeOriginal
    {37522, tiff::Ascii, 16, T},      // SubSecTimeDigitized
    {40960, tiff::Undefined, 4, F},   // FlashpixVersion
    {40961, tiff::Short, 2, F},       // ColorSpace
    {40962, tiff::Short, 2, F},       // PixelXDimension
    {40963, tiff::Short, 2, F},       // PixelYDimension
    {40964, tiff::Ascii, 13, T},      // RelatedSoundFile
    {41483, tiff::Rational, 8, F},    // FlashEnergy
    {41484, tiff::Undefined, 128, F}, // SpatialFrequencyResponse
    {41486, tiff::Rational, 8, F},    // FocalPlaneXResolution
    {41487, tiff::Rational, 8, F},    // FocalPlaneYResolution
    {41488, tiff::Short, 2, F},       // FocalPlaneResolutionUnit
    {41492, tiff::Short, 2, F},       // SubjectLocation (its first value)
    {41493, tiff::Rational, 8, F},    // ExposureIndex
    {41495, tiff::Short, 2, F},       // SensingMethod
    {41728, tiff::Undefined, 4, F},   // FileSource
    {41729, tiff::Undefined, 4, F},   // SceneType
    {41730, tiff::Undefined, 128, F}, // CFAPattern
    {41731, tiff::Rational, 8, F},    {41732, tiff::Rational, 8, F},
    {41733, tiff::Rational, 8, F},    {41985, tiff::Short, 2, F}, // CustomRendered
    {41986, tiff::Short, 2, F},                                   // ExposureMode
    {41987, tiff::Short, 2, F},                                   // WhiteBalance
    {41988, tiff::Rational, 8, F},                                // DigitalZoomRatio
    {41990, tiff::Short, 2, F},                                   // SceneCaptureType
};
static_assert(sizeof kExifRows / sizeof kExifRows[0] == 60, "60 IFD0 and Exif rows");

// Maker-note tags (where != 0).
constexpr TagRow kMakerNoteRows[] = {
    {1, tiff::Short, 92, F}, {2, tiff::Short, 8, F},
    {3, tiff::Short, 8, F},  {4, tiff::Short, 68, F},
    {7, tiff::Ascii, 32, T}, {9, tiff::Ascii, 32, T},
    {12, tiff::Long, 4, F},  {16, tiff::Long, 4, F},
    {131, tiff::Long, 4, F}, {0x4005, tiff::Undefined, 0, Delivery::Caller},
};

// The largest fixed capacity: the buffer every fixed row is read into.
constexpr uint32_t kValueCapacity = 392;

template <size_t N> const TagRow *findRow(const TagRow (&rows)[N], uint16_t tag) {
    for (const TagRow &row : rows)
        if (row.tag == tag) return &row;
    return nullptr;
}

enum class Area { Ifd0, Exif, MakerNote };

// Runs the area's lists over the file the probe found; valueRequest is the
// read-value entry, filled in place. The status of the last reader call.
Status readArea(Source &source, Container container, kvlExifBuffer *exif, Area area,
                kvlExifRequest *valueRequest) {
    const bool inBlock = container == Container::ExifJpeg || container == Container::JpegTr2;
    auto run = [&](kvlExifRequest *list) {
        return inBlock ? walkExif(exif, list)
                       : kvParseStreamProperty(source, exif->ifd0Offset, exif->bigEndian, list);
    };
    const kvlExifRequest end = kvParseExifRequest(EXIF_REQ_END);
    if (area == Area::Ifd0) {
        kvlExifRequest list[] = {*valueRequest, end};
        const Status status = run(list);
        *valueRequest = list[0];
        return status;
    }
    const kvlExifRequest enter = kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd);
    const kvlExifRequest locate = kvParseExifRequest(EXIF_REQ_LOCATE, kvlTagMakerNote);
    const kvlExifRequest leave = kvParseExifRequest(EXIF_REQ_LEAVE);
    if (area == Area::Exif) {
        kvlExifRequest list[] = {enter, *valueRequest, locate, leave, end};
        const Status status = run(list);
        *valueRequest = list[1];
        return status;
    }

    kvlExifRequest list[] = {enter, locate, leave, end};
    Status status = run(list);
    const kvlExifRequest &note = list[1];
    // No maker note, or one at the TIFF header: nothing to read.
    if (!note.found || note.dest == 0) return status;
    kvlExifRequest noteList[] = {*valueRequest, end};
    if (inBlock) {
        status =
            kvParseReadMakerNoteList(exif, static_cast<uint32_t>(note.dest), note.size, noteList);
    } else {
        // The stream walk located the maker note at its stream position.
        status = kvParseStreamProperty(source, static_cast<uint32_t>(note.dest), exif->bigEndian,
                                       noteList);
    }
    *valueRequest = noteList[0];
    return status;
}

// Both exports: the row's capacity into an internal buffer (sized empty), or
// the caller's capacity straight into dest.
kvlResult readTag(kvlStream *stream, uint16_t tag, uint16_t where, uint16_t *type, uint32_t *count,
                  void *dest, std::optional<uint32_t> sized) {
    if (!kvParseCanRead(stream) || type == nullptr || count == nullptr || dest == nullptr)
        return kInvalid;
    const TagRow *row = where == 0 ? findRow(kExifRows, tag) : findRow(kMakerNoteRows, tag);
    const Area area = where != 0               ? Area::MakerNote
                      : tag < kFirstExifIfdTag ? Area::Ifd0
                                               : Area::Exif;
    const bool intoDest = row != nullptr && row->delivery == Delivery::Caller;
    const uint32_t capacity = sized ? *sized : intoDest ? *count : 0;
    if ((sized || intoDest) && capacity == 0) {
        // no room: a capacity of 0 would ask the walker for a new block
        *type = 0;
        *count = 0;
        return kInvalid;
    }
    uint8_t value[kValueCapacity] = {};
    if (sized) std::memset(dest, 0, capacity);
    kvlExifRequest request{};
    if (row != nullptr)
        request = sized || intoDest
                      ? kvParseExifRequest(EXIF_REQ_VALUE, tag, row->type, dest, capacity)
                      : kvParseExifRequest(EXIF_REQ_VALUE, tag, row->type, value, row->capacity);

    ProbedFile probed(stream);
    const Status status = probed.probe();
    if (!status.ok()) return toResult(probed.source.hostFailureOr(status));
    const Container c = probed.container;
    const bool exifFamily = c == Container::ExifJpeg || c == Container::ExifTiff ||
                            c == Container::Tr2 || c == Container::JpegTr2;
    Status read;
    if (row != nullptr && exifFamily) {
        // The walks leave the probe's buffer as it was.
        kvlExifBuffer exif = probed.exif;
        read = readArea(probed.source, c, &exif, area, &request);
    }

    // Memory the walk could not have is the answer: the tag may be there.
    if (read.isNoMemory()) {
        *type = 0;
        *count = 0;
        if (sized) std::memset(dest, 0, capacity);
        return toResult(read);
    }
    // A failed host callback is the host's to know, whatever was found.
    const int32_t failed = probed.source.hostError();
    if (failed != 0 || !request.found) {
        *type = 0;
        *count = 0;
        if (sized) std::memset(dest, 0, capacity);
        return failed != 0 ? static_cast<kvlResult>(failed) : kInvalid;
    }
    *type = row->type;
    if (row->delivery == Delivery::Text) {
        // A text that fills its buffer has no NUL: it is cut and marked.
        uint8_t *text = sized ? static_cast<uint8_t *>(dest) : value;
        const uint32_t room = sized ? capacity : row->capacity;
        size_t length = strnlen(reinterpret_cast<const char *>(text), room);
        if (length == room) {
            if (room >= 4) std::memcpy(text + room - 4, "...", 4);
            length = room - 1;
            text[length] = 0;
        }
        if (!sized) std::memcpy(dest, value, length + 1);
        *count = static_cast<uint32_t>(length + 1);
    } else if (sized || intoDest) {
        *count = request.size;
    } else {
        std::memcpy(dest, value, row->capacity);
        *count = row->capacity;
    }
    return toLibraryResult(read);
}

} // namespace

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetTagData(kvlStream *stream, uint16_t tag,
                                                              uint16_t where, uint16_t *type,
                                                              uint32_t *count, void *dest) {
    return guardedExport(
        [&] { return readTag(stream, tag, where, type, count, dest, std::nullopt); });
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL kvParseGetTagDataSized(kvlStream *stream, uint16_t tag,
                                                                   uint16_t where, uint16_t *type,
                                                                   uint32_t *count, void *dest,
                                                                   uint32_t capacity) {
    return guardedExport([&] { return readTag(stream, tag, where, type, count, dest, capacity); });
}
