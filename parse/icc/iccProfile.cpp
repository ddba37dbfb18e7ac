/*
 * Locates the ICC profile embedded in a JPEG or TIFF-based file, and decides a file's colour space
 * from its metadata. The decision has two stages: the container picks which walk gathers facts
 * (heap records, or Exif tags with the maker note and, for some raw files, the trailer), then
 * kvParseColorSpaceFromFacts weighs them without touching the file. Blocks allocated during the
 * Exif walk must stay alive until that second stage is over. Unreadable metadata leaves the space
 * undecided, while lack of memory and host stream failures are returned as errors.
 */
#include "icc/iccProfile.h"

#include "exif/exifEntryPoints.h"
#include "exif/tiffTags.h"
#include "heap/heapObject.h"
#include "iim/iimLocate.h"
#include "jpeg/jpegMarkers.h"
#include "probe/probedFile.h"
#include "probe/tiffProbes.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"
#include "trailer/optionalData.h"

#include <cstring>

namespace kv::parse {

namespace {

// KVParseGetICCProfileData compares against this same code to fall back to a profile file, so a
// different code here would end the export instead.
constexpr Code kNoProfile = Code::PROPERTIES_UNAVAILABLE;

// Heap files: the maker from record 0x080A and tag 0xB4's value from record 0x10B4.
Status gatherHeap(const kvlHeapObject &heap, kvParseColorSpaceFacts *facts) {
    uint32_t format[2] = {};
    uint32_t image[7] = {};
    char names[64] = {};
    uint16_t b4 = 0;
    kvlHeapRequest list[] = {{0x1803, 1, format, sizeof format},
                             {0x1810, 1, image, sizeof image},
                             {0x2807, 1, nullptr, 0},
                             {0x080A, 1, names, sizeof names},
                             {0, 0, nullptr, 0},
                             {0x300B, 1, nullptr, 0},
                             {0x10B4, 1, &b4, sizeof b4},
                             {0, 0, nullptr, 0},
                             {0, 0, nullptr, 0}};
    kvlHeapRequest *cursor = list;
    const Status status = kvParseHeapWalk(heap, &cursor);
    if (!status.ok()) return status;
    // The indices are positions in the list above; a row added or removed before them must be
    // matched here.
    const kvlHeapRequest &namesRecord = list[3], &b4Record = list[6];
    // Only the first five characters count, so a longer text that starts with TAVEX passes too.
    // gatherExif is stricter and wants exactly five.
    facts->maker = namesRecord.found != 0 &&
                   (std::strncmp(names, "TAVEX", 5) == 0 || std::strncmp(names, "Tavex", 5) == 0);
    // A record shorter than two bytes leaves mnB4 unset, so a partly filled value is not taken for
    // a setting.
    if (b4Record.found != 0 && b4Record.size >= sizeof b4) facts->mnB4 = b4;
    return Code::OK;
}

// The embedded profile of a JPEG: the first APP2 segment before the frame
// header, when it is chunk 1 of 1 of an ICC profile.
Status locateJpegIcc(Source &source, uint32_t *position, uint32_t *length) {
    static const uint8_t kIccChunk[14] = {'I', 'C', 'C', '_', 'P', 'R', 'O',
                                          'F', 'I', 'L', 'E', 0,   1,   1};
    Window window(source);
    // Failing to open the window is reported as such. Later read failures become kNoProfile, and
    // the caller puts a host failure in its place.
    if (!window.openStatus().ok()) return window.openStatus();
    if (!window.seekTo(0).ok()) return kNoProfile;
    for (;;) {
        uint8_t marker;
        if (!kvParseNextMarker(window, &marker).ok()) return kNoProfile;
        if (marker == jpeg::Eoi || kvParseIsSofMarker(marker)) return kNoProfile;
        // Standalone markers have no length field; reading one would take the following marker's
        // bytes for a length.
        if (kvParseIsStandaloneMarker(marker)) continue;
        const uint32_t segment = window.tell();
        uint16_t segmentLength;
        // The length includes its own two bytes. With 0 the next position would be this segment's
        // start again.
        if (!window.readU16BE(&segmentLength).ok() || segmentLength < 2) return kNoProfile;
        // The first APP2 segment settles the search: one with other content, or chunk 1 of 2,
        // gives kNoProfile without looking at later segments.
        if (marker == jpeg::App0 + 2) {
            // Length field, signature and chunk numbers come before the profile.
            uint8_t head[sizeof kIccChunk];
            // At least 16 bytes are needed, 2 for the length and 14 for the head. A segment length
            // of 3160 leaves a profile of 3144 bytes; exactly 16 leaves 0, which is still OK here,
            // and copyEmbedded then rejects it.
            if (segmentLength < 2 + sizeof head || !window.read(head, sizeof head).ok() ||
                std::memcmp(head, kIccChunk, sizeof head) != 0)
                return kNoProfile;
            *position = window.tell();
            *length = segmentLength - 2u - static_cast<uint32_t>(sizeof head);
            return Code::OK;
        }
        // Added in 64 bits, because near the 4 GiB end a 32-bit sum could wrap to a small offset
        // and pass the size check.
        const uint64_t next = uint64_t{segment} + segmentLength;
        if (next > window.size() || !window.seekTo(static_cast<uint32_t>(next)).ok())
            return kNoProfile;
    }
}

// Value requests whose blocks the walker allocates, freed with the record.
struct AllocatedValues {
    // One slot for each maker-note array requested in gatherExif. Slots start as null, so the
    // destructor also works after a walk that stopped early.
    void *blocks[5] = {};
    ~AllocatedValues() {
        for (void *b : blocks) kvlFree(b);
    }
};

// The delivered value (u32 words in host order) is exactly these words.
bool equalsWords(ByteView value, std::initializer_list<uint32_t> words) {
    // Requires the exact size, which keeps the reads below inside the value and refuses one with
    // extra words.
    if (value.size() != words.size() * 4) return false;
    uint64_t at = 0;
    for (uint32_t w : words) {
        if (value.u32(at) != w) return false;
        at += 4;
    }
    return true;
}

// Exif-family files: Make, WhitePoint, PrimaryChromaticities, ExifVersion,
// ColorSpace and Gamma, and the maker note's arrays that tell the camera's
// and the development settings' colour spaces. JPEGs are read from the
// probe's Exif block, TIFF-based files through the stream.
Status gatherExif(Source &source, kvlExifBuffer *exif, bool inMemory, kvParseColorSpaceFacts *facts,
                  AllocatedValues *values) {
    char make[64] = {};
    uint32_t whitePoint[4] = {}, primaries[12] = {}, gamma[2] = {};
    uint8_t version[4] = {};
    uint16_t colorSpace = 0;
    // The code below picks results by index: 0 Make, 1 and 2 the chromaticities, 4 to 6 the
    // version, ColorSpace and Gamma inside the Exif IFD, and 7 the maker note. Keep the order when
    // changing the list.
    kvlExifRequest main[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, kvlTagMake, tiff::Ascii, make, sizeof make),
        kvParseExifRequest(EXIF_REQ_VALUE, 318, tiff::Rational, whitePoint, sizeof whitePoint),
        kvParseExifRequest(EXIF_REQ_VALUE, 319, tiff::Rational, primaries, sizeof primaries),
        kvParseExifRequest(EXIF_REQ_ENTER, kvlTagExifIfd),
        kvParseExifRequest(EXIF_REQ_VALUE, 36864, tiff::Undefined, version, sizeof version),
        kvParseExifRequest(EXIF_REQ_VALUE, 40961, tiff::Short, &colorSpace, sizeof colorSpace),
        kvParseExifRequest(EXIF_REQ_VALUE, 42240, tiff::Rational, gamma, sizeof gamma),
        kvParseExifRequest(EXIF_REQ_LOCATE, kvlTagMakerNote),
        kvParseExifRequest(EXIF_REQ_LEAVE),
        kvParseExifRequest(EXIF_REQ_END)};
    const kvlExifRequest &note = main[7];
    Status result = inMemory
                        ? walkExif(exif, main)
                        : kvParseStreamProperty(source, exif->ifd0Offset, exif->bigEndian, main);
    // Facts are filled in only after both walks, so a failure in either one leaves the file
    // undecided, even if ColorSpace was already read.
    if (!result.ok()) return result;

    uint16_t shot[46] = {};
    uint32_t modelId = 0;
    kvlExifRequest notes[] = {
        kvParseExifRequest(EXIF_REQ_VALUE, 0x0001, tiff::Short, shot, sizeof shot),
        kvParseExifRequest(EXIF_REQ_VALUE, 0x00A0, tiff::Short, &values->blocks[0]),
        kvParseExifRequest(EXIF_REQ_VALUE, 0x00B0, tiff::Short, &values->blocks[1]),
        kvParseExifRequest(EXIF_REQ_VALUE, 0x00B1, tiff::Short, &values->blocks[2]),
        kvParseExifRequest(EXIF_REQ_VALUE, 0x00B4, tiff::Short, &values->blocks[3]),
        kvParseExifRequest(EXIF_REQ_VALUE, 0x4003, tiff::Short, &values->blocks[4]),
        kvParseExifRequest(EXIF_REQ_VALUE, 0x0010, tiff::Long, &modelId, sizeof modelId),
        kvParseExifRequest(EXIF_REQ_END)};
    // For a locate request dest holds the offset of the value found, not a buffer. Offset 0 is
    // treated as no maker note, and the second walk is then skipped.
    const auto noteOffset = static_cast<uint32_t>(note.dest);
    if (note.found != 0 && noteOffset != 0) {
        result = inMemory ? kvParseReadMakerNoteList(exif, noteOffset, note.size, notes)
                          : kvParseStreamProperty(source, noteOffset, exif->bigEndian, notes);
        if (!result.ok()) return result;
    }

    // Bounded by the buffer, since a Make that fills all 64 bytes may have no terminating NUL.
    const size_t makeLength = strnlen(make, sizeof make);
    facts->maker = main[0].found != 0 && makeLength == 5 &&
                   (std::memcmp(make, "TAVEX", 5) == 0 || std::memcmp(make, "Tavex", 5) == 0);
    if (main[5].found != 0) facts->colorSpaceTag = colorSpace;
    // Presence alone, whatever the values are; together with an mnB4 of 2 this is the weaker proof
    // of Adobe RGB.
    facts->signatureTags = main[1].found != 0 && main[2].found != 0 && main[6].found != 0;
    // The exact Adobe RGB values: white point 0.313, 0.329, primaries 0.64, 0.33, 0.21, 0.71,
    // 0.15, 0.06 and gamma 2.2. The fractions are compared as stored, so 626/2000 does not match
    // 313/1000.
    facts->adobeSignature =
        facts->signatureTags && main[4].found != 0 && main[4].size == 4 &&
        std::memcmp(version, "0221", 4) == 0 &&
        equalsWords(kvParseExifValue(&main[1], Delivery::Direct), {313, 1000, 329, 1000}) &&
        equalsWords(kvParseExifValue(&main[2], Delivery::Direct),
                    {64, 100, 33, 100, 21, 100, 71, 100, 15, 100, 6, 100}) &&
        equalsWords(kvParseExifValue(&main[6], Delivery::Direct), {22, 10});
    const MakerArray mn1(kvParseExifValue(&notes[0], Delivery::Direct));
    // An Exif TIFF carries no sign of being raw in its container type, so element 9 of maker-note
    // tag 1 tells it, and isRawFile relies on this.
    facts->rawExifTiff =
        facts->container == Container::ExifTiff && (mn1.at(9) == 4 || mn1.at(9) == 5);
    facts->mnA0 = MakerArray(kvParseExifValue(&notes[1], Delivery::Allocated));
    facts->mnB0 = MakerArray(kvParseExifValue(&notes[2], Delivery::Allocated));
    facts->mnB1 = MakerArray(kvParseExifValue(&notes[3], Delivery::Allocated));
    const ValueView b4 = kvParseExifValue(&notes[4], Delivery::Allocated);
    if (b4.size() >= 2) facts->mnB4 = u16Element(b4, 0);
    facts->mn4003 = kvParseExifValue(&notes[5], Delivery::Allocated);
    if (notes[6].found != 0) facts->modelId = modelId;
    return Code::OK;
}

// The colour space of the development parameters that block 0xF1 of the
// optional-data trailer holds (a big-endian i32 at byte 60 of its record 1);
// 0 when there is none or it is negative. Memory the search could not have
// is the answer: the trailer may hold the record.
Status developSpaceOf(ProbedFile &file, int32_t *developSpace) {
    constexpr uint32_t kSpaceAt = 60;
    *developSpace = 0;
    uint32_t position = 0, length = 0;
    TrailerStage stage;
    const Status found = kvParseTrailerFindRecord(
        file, kvlTrailerRecordBlockId, kvlTrailerDevelopRecord, &position, &length, &stage);
    // The four bytes at 60 need a record of at least 64 bytes. A shorter or missing one is no
    // error and leaves 0.
    if (!found.ok() || length < kSpaceAt + 4) return kvParseNoMemoryOnly(found);
    uint8_t bytes[4];
    // A failed read counts as no setting here; if the host stream caused it,
    // kvParseDecideColorSpace still reports that from hostError.
    if (!file.source.readAt(uint64_t{position} + kSpaceAt, bytes, sizeof bytes).ok())
        return Code::OK;
    const auto space = static_cast<int32_t>(kvlGetU32BE(bytes));
    *developSpace = space > 0 ? space : 0;
    return Code::OK;
}

// A file that cannot be probed or read for its facts is undecided, unless
// memory to read it could not be had: that is the answer.
Status gatheredOrUndecided(Status gathered, bool *undecided) {
    // Callers must test both results: after an ordinary failure the status is OK and only the flag
    // tells that the facts are unusable.
    if (!gathered.ok()) *undecided = true;
    return kvParseNoMemoryOnly(gathered);
}

// 0 means that the value says nothing, which lets the next source of evidence decide.
uint16_t spaceOf(uint16_t v) {
    return v == 1 ? KVL_COLOR_SPACE_SRGB : v == 2 ? KVL_COLOR_SPACE_ADOBE_RGB : 0;
}

// The colour space the camera was set to; 0 when the file does not say.
uint16_t cameraSpace(const kvParseColorSpaceFacts &f) {
    // With no table in mn4003, element 10 of mnA0 answers by itself: 4 is Adobe RGB and all else
    // sRGB.
    if (f.mnA0.present() && !f.mn4003.present())
        return f.mnA0.at(10) == 4 ? KVL_COLOR_SPACE_ADOBE_RGB : KVL_COLOR_SPACE_SRGB;
    if (f.mnA0.present()) {
        // Element 10 selects a group of three u16 values in mn4003, whose first is the colour
        // space: 4 reads element 12. Outside 1 to 7 the answer is 0, and mnB4 is not asked, since
        // mnA0 is present.
        const uint32_t k = f.mnA0.at(10);
        return k >= 1 && k <= 7 ? spaceOf(u16Element(f.mn4003, 3 * k)) : 0;
    }
    if (f.mnB4) return spaceOf(*f.mnB4);
    return 0;
}

// The colour space of the development settings; 0 when the file does not say.
uint16_t developSpace(const kvParseColorSpaceFacts &f) {
    // The trailer's setting comes before the maker note's. The note's mnB1 counts only when
    // element 1 of mnB0 is not zero.
    if (f.developSpace > 0) return static_cast<uint16_t>(f.developSpace);
    if (f.mnB1.present() && f.mnB0.present() && f.mnB0.at(1) != 0)
        return f.mnB1.at(10) == 4 ? KVL_COLOR_SPACE_ADOBE_RGB : KVL_COLOR_SPACE_SRGB;
    return 0;
}

bool isRawFile(const kvParseColorSpaceFacts &f) {
    return f.container == Container::Trw || f.container == Container::Tr2 ||
           f.container == Container::JpegTr2 ||
           (f.container == Container::ExifTiff && f.rawExifTiff);
}

} // namespace

Status kvParseLocateIcc(ProbedFile &file, uint32_t *position, uint32_t *length, Container *type) {
    const Status probed = file.probe();
    // Set even when probing failed, so the caller receives the container in every case.
    if (type != nullptr) *type = file.container;
    if (file.source.hostError() != 0) return Status::host(file.source.hostError());
    if (!probed.ok()) return probed;
    const Container container = file.container;
    // Only these TIFF kinds and plain Exif JPEGs are searched. The remaining containers, raw files
    // and JPEGs with a heap among them, give kNoProfile.
    if (container == Container::TiffHeap || container == Container::ExifTiff ||
        container == Container::Tiff16)
        return kvParseLocateTiffTag(file.source, kvlTagIccProfile, tiff::Undefined, position,
                                    length);
    if (container == Container::ExifJpeg)
        return file.source.hostFailureOr(locateJpegIcc(file.source, position, length));
    return kNoProfile;
}

// Raw files trust the settings before the ColorSpace tag; other files trust the tag first and use
// the settings only without one. rawFirst matters only for raw files and strictUncalibrated only
// for the others.
uint16_t kvParseColorSpaceFromFacts(const kvParseColorSpaceFacts &f, uint16_t rawFirst,
                                    uint16_t strictUncalibrated) {
    const uint16_t c = cameraSpace(f);
    const uint16_t v = developSpace(f);
    if (isRawFile(f)) {
        // With rawFirst 0, development settings of sRGB beat a camera set to Adobe RGB; with
        // rawFirst 1 the same file gives Adobe RGB.
        if (rawFirst == 0 && v != 0) return v;
        if (c != 0) return c;
        if (f.colorSpaceTag) {
            if (*f.colorSpaceTag == 1) return KVL_COLOR_SPACE_SRGB;
            if (*f.colorSpaceTag == 0xFFFF) return KVL_COLOR_SPACE_ADOBE_RGB;
            return KVL_COLOR_SPACE_UNDECIDED;
        }
        return f.maker ? KVL_COLOR_SPACE_SRGB : KVL_COLOR_SPACE_UNDECIDED;
    }
    uint16_t decided;
    if (!f.colorSpaceTag) {
        decided = v != 0 ? v : c != 0 ? c : KVL_COLOR_SPACE_UNDECIDED;
    } else if (*f.colorSpaceTag == 1) {
        decided = KVL_COLOR_SPACE_SRGB;
    } else if (*f.colorSpaceTag == 0xFFFF) {
        // A tag of 0xFFFF says only uncalibrated. In strict mode it needs the full signature, or
        // an mnB4 of 2 with all three signature tags; an mnB4 of 2 alone stays undecided.
        const bool proven = f.adobeSignature || (f.mnB4 && *f.mnB4 == 2 && f.signatureTags);
        decided = strictUncalibrated == 0 || proven ? KVL_COLOR_SPACE_ADOBE_RGB
                                                    : KVL_COLOR_SPACE_UNDECIDED;
    } else {
        decided = KVL_COLOR_SPACE_UNDECIDED;
    }
    // For these two model ids the camera's setting overrules the tag and the development settings,
    // and is returned as it is, even when 0. Raw files have returned before this point.
    if (f.modelId && (*f.modelId == 0x80000E01u || *f.modelId == 0x71473247u)) return c;
    return decided;
}

Status kvParseDecideColorSpace(ProbedFile &file, uint32_t colourSpace, uint16_t rawFirst,
                               uint16_t strictUncalibrated, uint16_t *space) {
    Source &source = file.source;
    *space = KVL_COLOR_SPACE_UNDECIDED;
    // A space given by the caller is taken without probing the file. The cast keeps 16 bits, so
    // copyProfileFile refuses larger values beforehand.
    if (colourSpace != 0 && colourSpace != kvlColorSpaceFromFile) {
        *space = static_cast<uint16_t>(colourSpace);
        return source.hostFailureOr(Code::OK);
    }
    bool undecided = false;
    Status status = gatheredOrUndecided(file.probe(), &undecided);
    kvParseColorSpaceFacts facts;
    facts.container = file.container;
    // Has to live as long as the facts are used: the maker-note arrays in them are read from these
    // blocks in kvParseColorSpaceFromFacts.
    AllocatedValues values;
    if (status.ok() && !undecided) {
        switch (file.container) {
        case Container::TiffHeap:
        case Container::JpegHeap:
        case Container::Trw:
            status = gatheredOrUndecided(gatherHeap(file.heap, &facts), &undecided);
            break;
        case Container::ExifJpeg:
        case Container::JpegTr2:
        case Container::ExifTiff:
        case Container::Tr2: {
            const bool inMemory =
                file.container == Container::ExifJpeg || file.container == Container::JpegTr2;
            // The walks leave the probe's buffer as it was.
            kvlExifBuffer exif = file.exif;
            status = gatheredOrUndecided(gatherExif(source, &exif, inMemory, &facts, &values),
                                         &undecided);
            // With rawFirst set the raw branch ignores development settings, so the trailer search
            // is skipped. developSpaceOf already reduces its failures to lack of memory and needs
            // no gatheredOrUndecided.
            if (status.ok() && !undecided && rawFirst == 0 &&
                (file.container == Container::Tr2 || file.container == Container::JpegTr2))
                status = developSpaceOf(file, &facts.developSpace);
            break;
        }
        default: break;
        }
    }
    // A host's failure wins: the facts it left out may have decided otherwise.
    if (source.hostError() != 0) return Status::host(source.hostError());
    // An undecided file returns OK with KVL_COLOR_SPACE_UNDECIDED, so callers must look at the
    // space as well as the status.
    if (status.ok() && !undecided)
        *space = kvParseColorSpaceFromFacts(facts, rawFirst, strictUncalibrated);
    return status;
}

Status kvParseWriteColorSpaceRecord(ProbedFile &file, kvlStream *out) {
    uint16_t space = KVL_COLOR_SPACE_UNDECIDED;
    // Both flags are 1, unlike in the profile export: raw files report the camera's setting, and
    // an uncalibrated tag needs proof. An undecided space is still written as a record; only an
    // error writes none.
    const Status decided = kvParseDecideColorSpace(file, kvlColorSpaceFromFile, 1, 1, &space);
    if (!decided.ok()) return decided;
    return kvParseWriteU16Record(out, PROP_COLOR_SPACE_CHOICE, space);
}

} // namespace kv::parse
