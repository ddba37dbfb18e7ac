/*
 * Turns the directory entries of an Exif JPEG, Exif TIFF, 16-bit TIFF or TR2 file into the
 * caller's image, thumbnail, capture, exposure and movie records, then writes the thumbnail bytes
 * and property lists. One state object carries the work: read() fills two request lists, one from
 * the main directories and one from the maker note, and describe() derives the records from
 * whatever those lists found. The order inside describe() matters, because the thumbnail and movie
 * heads are copied from the finished image record, which the thumbnail step may then rewrite or
 * clear. Records go out once describe() has succeeded, before the thumbnail bytes and the
 * properties, so a failure in those last steps leaves the records already delivered.
 */
#include "exifbranch/exifBranch.h"

#include "exif/exifEntryPoints.h"
#include "exifbranch/exifFile.h"
#include "extract/cropStream.h"
#include "io/hostCalls.h"
#include "io/viewStream.h"
#include "jpeg/jpegScan.h"
#include "probe/containerProbe.h"
#include "props/modelGroups.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlByteOrder.h"
#include "tqParse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <strings.h>

namespace kv::parse {

namespace {

constexpr uint16_t kDefaultResolution = 180;
constexpr uint16_t kDefaultThumbnailWidth = 160;
constexpr uint16_t kDefaultThumbnailHeight = 120;
constexpr uint8_t kThumbnailFile = 6; // fileType of a thumbnail that is a file of its own
constexpr uint8_t kMovieFile = 10;    // fileType of a movie's description
constexpr uint8_t kFlagRawData = 0x02;
// One less than the 32-byte text fields, so that a text cut to this length still has room for its
// NUL.
constexpr uint32_t kMaxModelLength = 31;

// These codes are the non-JPEG ones the branch accepts; for them bits per pixel come from the
// samples tags instead of a frame header.
bool isTiffCode(uint8_t code) {
    return code == KVL_FILE_EXIF_TIFF || code == KVL_FILE_HEAP_TIFF16 || code == KVL_FILE_TR2;
}

// Text of a fixed-capacity ASCII value, up to its NUL within n bytes.
bool textContains(const uint8_t *text, size_t n, const char *part) {
    // Text that fills all n bytes may have no NUL, so the search length is bounded here and the
    // comparisons below stay inside it.
    const size_t length = strnlen(reinterpret_cast<const char *>(text), n);
    const size_t partLength = std::strlen(part);
    if (partLength > length) return false;
    for (size_t i = 0; i + partLength <= length; ++i)
        if (std::memcmp(text + i, part, partLength) == 0) return true;
    return false;
}

// u32 word k of a value, 0 beyond what was delivered.
uint32_t sourceU32(const ValueView &s, uint32_t k) {
    // The 64-bit sum keeps a large k from wrapping past the test. Word 1 needs 8 delivered bytes,
    // so a rational cut after its numerator reads as denominator 0, which callers treat as no
    // value.
    if (s.data() == nullptr || uint64_t{4} * k + 4 > s.size()) return 0;
    uint32_t v;
    std::memcpy(&v, s.data() + 4 * k, sizeof v);
    return v;
}

// The first min(delivered, 31) bytes of a text value, NUL-terminated.
void copyText(char (&field)[32], const uint8_t *text, uint32_t delivered) {
    // Clearing the field first supplies the terminator: with 40 bytes delivered 31 are copied and
    // field[31] stays 0.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text, std::min(delivered, kMaxModelLength));
}

// "YYYY:MM:DD HH:MM:SS" cut at its separators, read as local time.
int32_t captureTimeOf(const uint8_t *text, size_t n) {
    // Widths of year, month, day, hour, minute and second. "2004:05:17 10:20:30" becomes 2004, 5,
    // 17, 10, 20, 30.
    static constexpr int kDigits[6] = {4, 2, 2, 2, 2, 2};
    int fields[6] = {};
    size_t i = 0;
    for (int f = 0; f < 6; ++f) {
        int digits = 0;
        while (i < n && std::isdigit(text[i]) && digits < kDigits[f]) {
            fields[f] = fields[f] * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        while (i < n && std::isdigit(text[i])) ++i; // digits beyond the field's width
        // One character of any kind counts as the separator, but a NUL is not stepped over, so the
        // fields after it stay 0. "2004:05" thus ends with day 0 of May, which mktime normalises
        // to 30 April.
        if (i < n && text[i] != 0) ++i;             // the separator
    }
    struct tm broken {};
    broken.tm_year = fields[0] - 1900;
    broken.tm_mon = fields[1] - 1;
    broken.tm_mday = fields[2];
    broken.tm_hour = fields[3];
    broken.tm_min = fields[4];
    broken.tm_sec = fields[5];
    // A negative value has mktime work out whether daylight saving time applied on that date.
    broken.tm_isdst = -1;
    const time_t t = mktime(&broken);
    // Keeps the low 32 bits of the time. A failed mktime gives -1 and stays -1; a time beyond the
    // signed 32-bit range wraps.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(t) & 0xFFFFFFFF));
}

} // namespace

// ---------------------------------------------------------------------------

kvParseExifFileState::kvParseExifFileState(ProbedFile &file, uint32_t fileLength, uint8_t code)
    : file_(file), fileLength_(fileLength), exif_(file.exif), appMarkers_(file.appMarkers),
      code_(code), container_(file.container) {
    // The frame header describes a JPEG's image only.
    if (code == KVL_FILE_EXIF_JPEG) sof_ = file.sof;
    // Stands for a file number that is not known, until describeCapture() finds one in the maker
    // note.
    capture_.fileNumber = 0xFFFFFFFFu;
}

// The object owns afList_, so no pointer into it may be kept past the object's life.
kvParseExifFileState::~kvParseExifFileState() { kvlFree(afList_); }

uint16_t kvParseExifFileState::u16(kvParseExifMainReq r, uint32_t k) const {
    return u16Element(direct(r), k);
}

// A result of 0 may be a stored zero or a word that was not delivered; callers that must tell them
// apart test found() as well.
uint32_t kvParseExifFileState::u32(kvParseExifMainReq r, uint32_t k) const {
    return sourceU32(direct(r), k);
}

uint32_t kvParseExifFileState::u32(kvParseMakerNoteReq r, uint32_t k) const {
    return sourceU32(direct(r), k);
}

// ---- Reading ----

Status kvParseExifFileState::read() {
    Status status;
    // A JPEG's Exif data is walked as a block in memory, while the TIFF forms are walked through
    // the file's stream, starting from the IFD0 offset and byte order already held in exif_.
    if (isJpeg()) {
        // A JPEG without a usable start directory answers the bare number.
        status = walkExif(&exif_, main_.list);
        if (status == Code::NOT_THIS_FORMAT) return Status::unmapped(status.code());
    } else {
        status = kvParseStreamProperty(source(), exif_.ifd0Offset, exif_.bigEndian, main_.list);
        // A host error recorded by the source takes precedence over the walker's own status, which
        // may merely be a consequence of it.
        if (source().hostError() != 0) return Status::host(source().hostError());
    }
    if (!status.ok()) return status;
    // Uses the Make and maker note entries that the walk above filled in, so it cannot run
    // earlier.
    status = readMakerNote();
    if (!status.ok()) return status;

    // A maker note whose firmware text is not a firmware's counts as absent.
    if (found(MN_0007) &&
        strncasecmp(reinterpret_cast<const char *>(value(MN_0007)), "Firmware", 8) != 0)
        for (kvlExifRequest &r : notes_.list) r.found = 0;
    return Code::OK;
}

// The maker note is read only in files whose Make is the maker's; one at
// offset 0 (the TIFF header) is no directory and counts as absent.
Status kvParseExifFileState::readMakerNote() {
    // A missing or foreign maker note is a success: notes_ then has nothing found, and the
    // describe steps fall back to the Exif tags.
    if (!found(EM_MAKE) || !found(EM_MAKER_NOTE)) return Code::OK;
    if (!kvParseIsTavexMake(reinterpret_cast<const char *>(value(EM_MAKE)), 64)) return Code::OK;
    // For this request dest holds the note's offset, not an address to read from, and size holds
    // its length.
    const auto noteOffset = static_cast<uint32_t>(main_[EM_MAKER_NOTE].dest);
    const uint32_t noteLength = main_[EM_MAKER_NOTE].size;
    if (noteOffset == 0) return Code::OK;
    // In a JPEG the note is walked through exif_, whose ifd0Offset is moved to the note and not
    // put back. Code that runs after this must not take it for the offset of IFD0.
    if (isJpeg()) {
        // A maker note that is not a directory answers the bare number.
        exif_.ifd0Offset = noteOffset;
        const Status status = kvParseMakerNoteProperty(&exif_, notes_.list, noteOffset, noteLength);
        return status == Code::NOT_THIS_FORMAT ? Status::unmapped(status.code()) : status;
    }
    const Status status = kvParseStreamProperty(source(), noteOffset, exif_.bigEndian, notes_.list);
    return source().hostFailureOr(status);
}

// ---- Information records ----

kvlPixmapHead kvParseExifFileState::headWithSize(uint8_t fileType, uint16_t width,
                                                 uint16_t height) const {
    // Copies the leading bytes of the image record, so PixmapInfo must begin with the layout of
    // kvlPixmapHead. Resolution, aspect and sample depth carry over from image_, which is why
    // describeImage() has to run first and image_ must not be cleared before this call.
    kvlPixmapHead head;
    std::memcpy(&head, &image_, sizeof head);
    head.fileType = fileType;
    head.width = width;
    head.height = height;
    return head;
}

// The first source that gives both sides: the maker's image size (JPEGs
// without an Interop directory), the Interop size, a JPEG's frame header,
// the Exif pixel dimensions and IFD0's image size.
bool kvParseExifFileState::findImageSize(uint16_t *width, uint16_t *height) const {
    if (isJpeg() && !found(EM_ENTER_INTEROP) && found(MN_0012)) {
        // Elements 2 and 3 are the width and height. If they say 3072 by 2048 and the frame header
        // says 2048 by 3072, the result is 2048 by 3072; a size that is not the exact mirror of
        // the frame's is kept as it is.
        const ValueView size = allocated(MN_0012);
        *width = u16Element(size, 2);
        *height = u16Element(size, 3);
        // The frame header tells the orientation the image is stored in.
        if (sof_.width == *height && sof_.height == *width) {
            *width = sof_.width;
            *height = sof_.height;
        }
        return true;
    }
    // Stores both sides even when it answers false, so a later source overwrites what a failed one
    // left. The zero test comes after the cut to 16 bits: a side of 65536 becomes 0 and is turned
    // down.
    auto pair = [&](bool have, uint32_t w, uint32_t h) {
        *width = kvParseLow16(w);
        *height = kvParseLow16(h);
        return have && *width != 0 && *height != 0;
    };
    if (pair(found(EM_RELATED_WIDTH) && found(EM_RELATED_HEIGHT), u16(EM_RELATED_WIDTH),
             u16(EM_RELATED_HEIGHT)))
        return true;
    // The search ends here for a JPEG, even when the frame header gave zero sides; the sources
    // below serve the TIFF forms alone.
    if (isJpeg()) {
        *width = sof_.width;
        *height = sof_.height;
        return true;
    }
    // Each pair takes both sides in the same form, 16-bit or 32-bit; a width found in one form is
    // not combined with a length found in the other.
    return pair(found(EM_PIXEL_X_S) && found(EM_PIXEL_Y_S), u16(EM_PIXEL_X_S), u16(EM_PIXEL_Y_S)) ||
           pair(found(EM_PIXEL_X_L) && found(EM_PIXEL_Y_L), u32(EM_PIXEL_X_L), u32(EM_PIXEL_Y_L)) ||
           pair(found(EM_IMAGE_WIDTH_S) && found(EM_IMAGE_LENGTH_S), u16(EM_IMAGE_WIDTH_S),
                u16(EM_IMAGE_LENGTH_S)) ||
           pair(found(EM_IMAGE_WIDTH_L) && found(EM_IMAGE_LENGTH_L), u32(EM_IMAGE_WIDTH_L),
                u32(EM_IMAGE_LENGTH_L));
}

// Pixel aspect and dots per inch from a directory's resolutions: 1.0 and
// 180 dpi unless all three tags are there with non-zero rationals and the
// unit is inch (2) or centimetre (3).
void kvParseExifFileState::describeResolution(kvParseExifMainReq xr, kvParseExifMainReq yr,
                                              kvParseExifMainReq unitr, kvlPixmapHead *head) const {
    // Set before any test, so that each early return below leaves a complete, usable set of
    // values.
    head->aspect = 1.0f;
    head->xResolution = kDefaultResolution;
    head->yResolution = kDefaultResolution;
    if (!found(xr) || !found(yr) || !found(unitr)) return;
    const uint32_t xn = u32(xr, 0), xd = u32(xr, 1), yn = u32(yr, 0), yd = u32(yr, 1);
    const uint16_t unit = u16(unitr);
    if (xn == 0 || xd == 0 || yn == 0 || yd == 0 || (unit != 2 && unit != 3)) return;
    // The division drops the fraction, so 72/1 gives 72 and 1/2 gives 0. A zero is still stored as
    // a resolution, but it is kept out of the aspect below, where it would divide by zero.
    const uint16_t x = kvParseLow16(xn / xd);
    const uint16_t y = kvParseLow16(yn / yd);
    if (x != 0 && y != 0) head->aspect = static_cast<float>(y) / static_cast<float>(x);
    if (unit == 2) {
        head->xResolution = x;
        head->yResolution = y;
    } else {
        // Dots per centimetre become dots per inch with the fraction cut: 71 gives 180.34 and is
        // stored as 180. The aspect is a ratio and needs no conversion.
        head->xResolution = kvParseLow16(kvParseTruncU32(x * 2.54));
        head->yResolution = kvParseLow16(kvParseTruncU32(y * 2.54));
    }
}

// Relies on model_ and fileType_, which describe() sets beforehand. The record is wiped first, so
// a field not assigned below is zero.
void kvParseExifFileState::describeImage(uint16_t width, uint16_t height) {
    std::memset(&image_, 0, sizeof image_);
    std::memcpy(image_.model, model_, sizeof model_);
    image_.fileType = fileType_;

    uint8_t bitsPerSample = 8;
    // Without the tag the depth stays 8. A MODE4 file takes the larger of the depths in IFD0 and
    // IFD1, or 16 when IFD1 states none. In the last case a depth other than 16 is reported as 8,
    // so 12 gives 8.
    if (found(EM_BITS_PER_SAMPLE)) {
        const auto ifd0 = static_cast<uint8_t>(u16(EM_BITS_PER_SAMPLE) & 0xFF);
        if (code_ == KVL_FILE_EXIF_TIFF && fileType_ == KVL_FILE_EXIF_MODE4)
            bitsPerSample =
                found(EM1_BITS_PER_SAMPLE)
                    ? std::max(ifd0, static_cast<uint8_t>(u16(EM1_BITS_PER_SAMPLE) & 0xFF))
                    : 16;
        else if (code_ == KVL_FILE_HEAP_TIFF16)
            bitsPerSample = 16;
        else
            bitsPerSample = ifd0 == 16 ? 16 : 8;
    }
    image_.bitsPerSample = bitsPerSample;
    // Three samples are assumed when the tag is missing, so 16 bits per sample make 48 bits per
    // pixel. One sample per pixel, stated by the tag, is what makes the image grey.
    if (isTiffCode(code_)) {
        const bool samples = found(EM_SAMPLES_PER_PIXEL);
        const uint16_t perPixel = samples ? u16(EM_SAMPLES_PER_PIXEL) : 3;
        image_.bitsPerPixel = static_cast<uint8_t>(bitsPerSample * perPixel);
        image_.colour = !samples || perPixel != 1 ? 1 : 0;
    } else {
        // Grey needs a frame header that was found and has a single component; a JPEG without a
        // frame header counts as 24-bit colour.
        const bool grey = sof_.found != 0 && sof_.components == 1;
        image_.bitsPerPixel = grey ? 8 : 24;
        image_.colour = grey ? 0 : 1;
    }
    image_.width = width;
    image_.height = height;
    describeResolution(EM_X_RESOLUTION, EM_Y_RESOLUTION, EM_RESOLUTION_UNIT,
                       reinterpret_cast<kvlPixmapHead *>(&image_));
    // File bits per pixel; the pixel count is formed in 64 bits.
    const uint64_t pixels = uint64_t{width} * height;
    // A file of 3,000,000 bytes holding 3000 by 2000 pixels gives 24,000,000 / 6,000,000 = 4.0.
    // Zero sides can reach this point from a JPEG, hence the fallback of 1.0.
    image_.bitsPerPixelOfFile = pixels != 0 ? static_cast<float>(static_cast<double>(fileLength_) *
                                                                 8.0 / static_cast<double>(pixels))
                                            : 1.0f;
    switch (code_) {
    case KVL_FILE_EXIF_JPEG: image_.kind = 1; break;
    case KVL_FILE_TR2: image_.kind = 3; break;
    default: image_.kind = fileType_ == KVL_FILE_EXIF_MODE4 ? 3 : 2; break;
    }
    // The second set repeats the first, so it has to follow describeResolution(). Code that
    // changes one set later must change the other too, as copyOut() does for the crop.
    image_.width2 = image_.width;
    image_.height2 = image_.height;
    image_.aspect2 = image_.aspect;
    image_.xResolution2 = image_.xResolution;
    image_.yResolution2 = image_.yResolution;
    image_.reserved1 = -1;
    image_.reserved2 = -1;
    image_.reserved3 = -1;
    image_.flags = fileType_ == KVL_FILE_EXIF_MODE4 ? kFlagRawData : 0;
}

Status kvParseExifFileState::describeThumbnail() {
    if (code_ == KVL_FILE_TR2) {
        // The embedded JPEG's own frame header is not read for a TR2, so the record carries the
        // default size. Offset and length are kept as a range of the file and first used in
        // deliverThumbnail().
        if (found(EM1_JPEG_OFFSET) && found(EM1_JPEG_LENGTH)) {
            thumbnail_ =
                headWithSize(image_.fileType, kDefaultThumbnailWidth, kDefaultThumbnailHeight);
            thumbnailBytes_ = ThumbnailBytes::FileRange;
            thumbnailOffset_ = u32(EM1_JPEG_OFFSET);
            thumbnailLength_ = u32(EM1_JPEG_LENGTH);
        }
    } else if (isJpeg()) {
        return describeJpegThumbnail();
    } else {
        describeTiffThumbnail();
    }
    return Code::OK;
}

// The thumbnail of a JPEG: IFD1's JPEG, sized by its own frame header (the
// default size only where it has none), or the JPEG itself when it is a
// thumbnail file. NO_MEMORY when the frame header could not be looked for.
Status kvParseExifFileState::describeJpegThumbnail() {
    const uint32_t offset = u32(EM1_JPEG_OFFSET);
    const uint32_t length = u32(EM1_JPEG_LENGTH);
    if (found(EM1_JPEG_OFFSET) && found(EM1_JPEG_LENGTH) && offset < exif_.tiffSize &&
        length < exif_.tiffSize) {
        thumbnailOffset_ = offset;
        // The test above ensures offset is below tiffSize, so the subtraction cannot wrap. With a
        // block of 10000 bytes, offset 9000 and length 4000, the thumbnail is cut to the 1000
        // bytes that exist.
        thumbnailLength_ = std::min(length, exif_.tiffSize - offset);
        thumbnailBytes_ = ThumbnailBytes::ExifBlock;
        // The thumbnail's size from its own frame header, read through a view
        // of the Exif block.
        kvlStream view;
        kvlMemViewState state;
        kvParseInitViewStream(&view, &state, exif_.tiffHeader + offset, thumbnailLength_);
        Source viewSource(&view);
        kvlSofInfo frame{};
        // A thumbnail whose markers cannot be walked has no frame header;
        // memory to walk them that cannot be had leaves its size unknown.
        const Status searched = kvParseFindSof(viewSource, &frame);
        // Other failures fall through with frame.found still deciding, so a damaged thumbnail gets
        // the default size and does not fail the whole parse.
        if (searched.isNoMemory()) return searched;
        thumbnail_ = frame.found != 0 ? headWithSize(image_.fileType, frame.width, frame.height)
                                      : headWithSize(image_.fileType, kDefaultThumbnailWidth,
                                                     kDefaultThumbnailHeight);
        // Leaving here keeps image_ as the description of the main picture; the cases below may
        // alter or clear it.
        return Code::OK;
    }

    // A JPEG that is itself the thumbnail of a raw file or a movie, or a DCF
    // thumbnail file: its image is the thumbnail.
    bool thumbnailOnly;
    // The maker's image type text decides first, and the Interop index is consulted only without
    // it. A text that matches neither raw nor movie below leaves thumbnailOnly true, so the image
    // and movie records end up cleared.
    if (found(MN_0006)) {
        const MakerArray mn1(direct(MN_0001));
        thumbnailOnly = true;
        // Taken before the branches below touch image_, since the head is a copy of it.
        thumbnail_ = headWithSize(kThumbnailFile, sof_.width, sof_.height);
        // For the thumbnail of a raw file the image record is kept but rewritten to describe a raw
        // image, and the return skips the clearing at the end.
        if (textContains(value(MN_0006), 32, "TRW")) {
            image_.fileType = KVL_FILE_HEAP_RAW;
            image_.kind = 2;
            image_.flags = kFlagRawData;
            // A usable rational replaces the figure that describeImage() computed from this file's
            // own length.
            const uint32_t d = u32(EM_COMPRESSED_BPP, 1);
            if (found(EM_COMPRESSED_BPP) && d != 0)
                image_.bitsPerPixelOfFile = static_cast<float>(u32(EM_COMPRESSED_BPP, 0) / d);
            return Code::OK;
        }
        // Either the text or the value 3 in element 9 of MN_0001 marks a movie.
        if (textContains(value(MN_0006), 32, "MVI") || (mn1.present() && mn1.at(9) == 3)) {
            // The movie head is copied from image_, so this must stay ahead of the memset that
            // clears it.
            std::memcpy(&movie_.head, &image_, sizeof movie_.head);
            movie_.head.fileType = kMovieFile;
            const MakerArray values(direct(MN_0011));
            // Elements 1 to 3 land in slots 0 to 2; an element the array lacks leaves its slot
            // unchanged.
            for (uint32_t k = 1; k <= 3; ++k)
                if (values.has(k)) movie_.movieValues[k - 1] = values.at(k);
            std::memset(&image_, 0, sizeof image_);
            imageCleared_ = true;
            return Code::OK;
        }
    } else {
        // The index text is read only after found() and a delivered size of at least 3 have been
        // checked, which keeps the three character tests in bounds. Letter case is ignored.
        const uint8_t *index = value(EM_INTEROP_INDEX);
        thumbnailOnly = found(EM_INTEROP_INDEX) && main_[EM_INTEROP_INDEX].size >= 3 &&
                        std::toupper(index[0]) == 'T' && std::toupper(index[1]) == 'H' &&
                        std::toupper(index[2]) == 'M';
        if (thumbnailOnly) thumbnail_ = headWithSize(kThumbnailFile, sof_.width, sof_.height);
    }
    if (thumbnailOnly) {
        // Runs after thumbnail_ was built from image_; clearing earlier would hand the thumbnail a
        // head of zeros.
        std::memset(&image_, 0, sizeof image_);
        std::memset(&movie_, 0, sizeof movie_);
        imageCleared_ = true;
    }
    return Code::OK;
}

// Exif and 16-bit TIFFs: the strip image of IFD1.
void kvParseExifFileState::describeTiffThumbnail() {
    // Starts as a copy of the main image's head, so a depth or sample count that IFD1 does not
    // state keeps the main image's value.
    thumbnail_ = headWithSize(image_.fileType, image_.width, image_.height);
    // Offset and byte count must both be found in the same width, 16-bit or 32-bit, for the strip
    // to count.
    const bool shortStrip = found(EM1_STRIP_OFFSETS_S) && found(EM1_STRIP_COUNTS_S);
    const bool longStrip = found(EM1_STRIP_OFFSETS_L) && found(EM1_STRIP_COUNTS_L);
    if (!found(EM_NEXT_IFD1) || (!shortStrip && !longStrip)) {
        // File type 0 marks a record without a thumbnail; its other fields still hold the main
        // image's values and mean nothing.
        thumbnail_.fileType = 0;
        return;
    }
    if (found(EM1_IMAGE_WIDTH_S) && found(EM1_IMAGE_LENGTH_S)) {
        thumbnail_.width = u16(EM1_IMAGE_WIDTH_S);
        thumbnail_.height = u16(EM1_IMAGE_LENGTH_S);
    } else if (found(EM1_IMAGE_WIDTH_L) && found(EM1_IMAGE_LENGTH_L)) {
        thumbnail_.width = kvParseLow16(u32(EM1_IMAGE_WIDTH_L));
        thumbnail_.height = kvParseLow16(u32(EM1_IMAGE_LENGTH_L));
    } else {
        // Everything else of the thumbnail is known: the default size stands
        // in and the parse goes on as a success.
        thumbnail_.width = kDefaultThumbnailWidth;
        thumbnail_.height = kDefaultThumbnailHeight;
    }
    if (found(EM1_BITS_PER_SAMPLE))
        thumbnail_.bitsPerSample = static_cast<uint8_t>(u16(EM1_BITS_PER_SAMPLE) & 0xFF);
    if (found(EM1_SAMPLES_PER_PIXEL)) {
        const uint16_t perPixel = u16(EM1_SAMPLES_PER_PIXEL);
        // Follows the depth update above, because the product uses it: 8 bits by 3 samples give
        // 24.
        thumbnail_.bitsPerPixel = static_cast<uint8_t>(thumbnail_.bitsPerSample * perPixel);
        thumbnail_.colour = perPixel != 1 ? 1 : 0;
    }
    // Overwrites the resolution copied from the main image, so an IFD1 without usable resolution
    // tags ends at 180 dpi and aspect 1.0, not at the main image's values.
    describeResolution(EM1_X_RESOLUTION, EM1_Y_RESOLUTION, EM1_RESOLUTION_UNIT, &thumbnail_);
    // Among the files handled here, a MODE4 file alone gets a byte range to deliver; the others
    // get just the record.
    if (fileType_ == KVL_FILE_EXIF_MODE4) {
        thumbnailBytes_ = ThumbnailBytes::FileRange;
        thumbnailOffset_ = shortStrip ? u16(EM1_STRIP_OFFSETS_S) : u32(EM1_STRIP_OFFSETS_L);
        thumbnailLength_ = shortStrip ? u16(EM1_STRIP_COUNTS_S) : u32(EM1_STRIP_COUNTS_L);
    }
}

void kvParseExifFileState::describeCapture() {
    if (found(EM_DATE_ORIGINAL))
        capture_.captureTime = captureTimeOf(value(EM_DATE_ORIGINAL), main_[EM_DATE_ORIGINAL].size);
    if (found(MN_0008)) capture_.fileNumber = u32(MN_0008);
    // The maker note's owner wins over the Artist tag.
    if (found(MN_0009)) {
        // Copies the full field whatever length was delivered, so the buffer behind MN_0009 must
        // be at least as large as ownerName. The last byte is then overwritten because the text
        // may fill the field without a NUL.
        std::memcpy(capture_.ownerName, value(MN_0009), sizeof capture_.ownerName);
        capture_.ownerName[sizeof capture_.ownerName - 1] = '\0';
    } else if (found(EM_ARTIST)) {
        copyText(capture_.ownerName, value(EM_ARTIST), main_[EM_ARTIST].size);
    }
    if (found(MN_0006)) copyText(capture_.imageType, value(MN_0006), notes_[MN_0006].size);
}

void kvParseExifFileState::describeExposure() {
    const MakerArray mn4(direct(MN_0004));
    const MakerArray mn1(direct(MN_0001));
    // Answers false for a missing tag or a zero denominator and leaves *v unset, so v may be used
    // only after a true result.
    auto rational = [&](kvParseExifMainReq r, double *v) {
        const uint32_t d = u32(r, 1);
        if (!found(r) || d == 0) return false;
        *v = static_cast<double>(u32(r, 0)) / d;
        return true;
    };
    // Reads both words as signed, since shutter and bias values can be negative.
    auto signedRational = [&](kvParseExifMainReq r, double *v) {
        const auto d = static_cast<int32_t>(u32(r, 1));
        if (!found(r) || d == 0) return false;
        *v = static_cast<double>(static_cast<int32_t>(u32(r, 0))) / d;
        return true;
    };
    // A shot value of MN4 in 1/32 steps, unless it is 0 or the unset 0x8000.
    auto mn4Step = [&](uint32_t k, double *v) {
        const uint16_t raw = mn4.at(k);
        if (!mn4.has(k) || raw == 0 || raw == 0x8000) return false;
        *v = kvParseSigned16(raw) / 32.0;
        return true;
    };

    double v;
    // Values reported when no source answers: -1 for aperture and flash, 100 for shutter and bias.
    // Aperture and shutter are on a base-2 logarithmic scale: f/4 gives 2 * log2(4) = 4, and an
    // exposure of 2 seconds gives -log2(2) = -1.
    double aperture = -1.0, shutter = 100.0, bias = 100.0, flash = -1.0;
    if (code_ == KVL_FILE_TR2) {
        if (rational(EM_FNUMBER, &v)) aperture = 2.0 * std::log2(v);
        if (rational(EM_EXPOSURE_TIME, &v)) shutter = -std::log2(v);
    } else {
        // An aperture tag with a non-zero denominator ends the search even when it holds the
        // marker 0x80000000/1, which yields -1; neither the f-number nor the maker's value is
        // tried then.
        if (found(EM_APERTURE) && u32(EM_APERTURE, 1) != 0)
            aperture = u32(EM_APERTURE, 0) == 0x80000000u && u32(EM_APERTURE, 1) == 1
                           ? -1.0
                           : static_cast<double>(u32(EM_APERTURE, 0)) / u32(EM_APERTURE, 1);
        else if (rational(EM_FNUMBER, &v))
            aperture = 2.0 * std::log2(v);
        else if (mn4Step(4, &v))
            aperture = v;
        // The Exif shutter value comes first, then the exposure time, then element 5 of the
        // maker's array.
        if (signedRational(EM_SHUTTER_SPEED, &v))
            shutter = v;
        else if (rational(EM_EXPOSURE_TIME, &v))
            shutter = -std::log2(v);
        else if (mn4Step(5, &v))
            shutter = v;
    }
    // Here the maker's value outranks the Exif tag, unlike aperture and shutter. It is signed in
    // steps of 1/32, so 0xFFE0 is -32 and gives -1.0.
    if (mn4.has(6))
        bias = kvParseSigned16(mn4.at(6)) / 32.0;
    else if (signedRational(EM_EXPOSURE_BIAS, &v))
        bias = v;
    // Flash energy is converted with the ISO speed as a factor, so without the speed the level
    // stays -1.
    if (mn4.has(13))
        flash = mn4.at(13) / 32.0;
    else if (rational(EM_FLASH_ENERGY, &v) && found(EM_ISO_SPEED))
        flash = std::sqrt(v * u16(EM_ISO_SPEED) * 1158.0162048) / 32.0;
    exposure_.aperture = static_cast<float>(aperture);
    exposure_.shutter = static_cast<float>(shutter);
    exposure_.exposureBias = static_cast<float>(bias);
    exposure_.flashLevel = static_cast<float>(flash);
    // The product is formed in 32 bits and cut to 16: element 2 at 10 gives 1000, while 656 gives
    // 65600 and is stored as 64. 0xFFFF stands for a missing array.
    exposure_.timerValue = mn1.present() ? kvParseLow16(uint32_t{mn1.at(2)} * 100) : 0xFFFF;
    // 0xFF means undetermined. Element 1 equal to 1 gives flag 1; equal to 2 it gives 0, except on
    // models with the Macro role, which stay at 0xFF. The role lookup needs model_, set at the
    // start of describe().
    exposure_.modeFlag = 0xFF;
    if (mn1.present() && mn1.at(1) == 1) exposure_.modeFlag = 1;
    if (mn1.present() && mn1.at(1) == 2)
        exposure_.modeFlag = kvParseModelHasRole(model_, ModelRole::Macro) != 0 ? 0xFF : 0;
}

Status kvParseExifFileState::describe() {
    // Done first because the image record copies the model and the exposure step looks up its
    // role.
    if (found(EM_MODEL)) copyText(model_, value(EM_MODEL), main_[EM_MODEL].size);
    const MakerArray mn1(direct(MN_0001));
    switch (code_) {
    case KVL_FILE_EXIF_TIFF:
        // An Exif TIFF becomes MODE4 when element 9 of MN_0001 is 4 or 5 and the array's size() is
        // at least 20. The result steers sample depth, kind, flags and the thumbnail's byte range,
        // so it is settled before those steps.
        fileType_ = mn1.has(9) && (mn1.at(9) == 4 || mn1.at(9) == 5) && mn1.size() >= 20
                        ? KVL_FILE_EXIF_MODE4
                        : KVL_FILE_EXIF_TIFF;
        break;
    default: fileType_ = code_; break;
    }
    uint16_t width = 0, height = 0;
    // Without an image size the branch answers the bare number.
    if (!findImageSize(&width, &height)) return Status::unmapped(Code::NOT_THIS_FORMAT);
    // Must precede describeThumbnail(), which copies image_ into the thumbnail and may afterwards
    // rewrite or clear it.
    describeImage(width, height);
    const Status thumbnail = describeThumbnail();
    if (!thumbnail.ok()) return thumbnail;
    describeCapture();
    describeExposure();
    return Code::OK;
}

void kvParseExifFileState::copyOut(kvlPixmapHead *thumbnail, PixmapInfo *image,
                                   kvlCaptureInfo *capture, kvlExposureInfo *exposure,
                                   kvlAuxImageInfo *movie) const {
    // A null pointer means the caller does not want that record.
    if (thumbnail != nullptr) *thumbnail = thumbnail_;
    if (image != nullptr) *image = image_;
    if (movie != nullptr) *movie = movie_;
    if (capture != nullptr) *capture = capture_;
    if (exposure != nullptr) *exposure = exposure_;
    // A JPEG carrying a TR2 structure reports the raw image's crop.
    if (container_ == Container::JpegTr2 && image != nullptr) {
        const ValueView crop = allocated(MN_00E0);
        // The crop uses elements up to index 8, which takes 18 bytes; a shorter value leaves the
        // size already copied.
        if (uint64_t{2} * 8 + 2 > crop.size()) return;
        // Both edges belong to the picture, hence the 1: first 100 and last 4099 give 4000. The
        // crop goes into the caller's copy alone, and image_ keeps the uncropped size for later
        // steps.
        auto side = [&](uint32_t last, uint32_t first) {
            return kvParseLow16(uint32_t{u16Element(crop, last)} - u16Element(crop, first) + 1);
        };
        image->width = image->width2 = side(7, 5);
        image->height = image->height2 = side(8, 6);
    }
}

// The thumbnail's bytes to the caller's stream (created or truncated), when
// the stream can take them. Every failure is the branch's, its close's too.
Status kvParseExifFileState::deliverThumbnail(kvlStream *thumbnailStream) {
    // A missing stream, or one that cannot write, counts as success with nothing delivered.
    if (thumbnailStream == nullptr || thumbnailStream->Write == nullptr) return Code::OK;
    // The two kinds of offset have different origins: ExifBlock counts from the TIFF header in
    // memory, FileRange from the position the source itself uses.
    switch (thumbnailBytes_) {
    case ThumbnailBytes::ExifBlock:
        return kvParseWriteWhole(thumbnailStream, exif_.tiffHeader + thumbnailOffset_,
                                 thumbnailLength_);
    case ThumbnailBytes::FileRange:
        return kvParseCropStream(source(), thumbnailOffset_, thumbnailLength_, thumbnailStream);
    case ThumbnailBytes::None: break;
    }
    return Code::OK;
}

// ---------------------------------------------------------------------------

Status kvParseExifFile(ProbedFile &file, const ParseOutputs &out, uint8_t fileType) {
    // Another file-type code answers the bare number.
    if (fileType != KVL_FILE_EXIF_JPEG && !isTiffCode(fileType))
        return Status::unmapped(Code::LENGTH_MISMATCH);
    // Lives for this one call and must be used in the order below, since each step reads what the
    // one before it stored.
    kvParseExifFileState state(file, out.fileSize, fileType);
    Status status = state.read();
    if (!status.ok()) return status;
    status = state.describe();
    if (!status.ok()) return status;
    // Reached only after read() and describe() succeeded, so an earlier failure leaves the
    // caller's records untouched here.
    state.copyOut(out.thumbnail, out.image, out.capture, out.exposure, out.aux);
    status = state.deliverThumbnail(out.imageOutput);
    if (!status.ok()) return status;
    // With neither property list requested, the work of collecting properties is skipped.
    if (out.properties2 == nullptr && out.properties3 == nullptr) return Code::OK;
    return state.writeProperties(out.properties2, out.properties3);
}

// Answers 1 when the value's first 32-bit word is all ones and its second equals the number
// expected for the model, otherwise 0. For model 0x80000E54 the big-endian bytes FF FF FF FF 00 00
// 00 02 give 1, while the same bytes give 0 for 0x80000E31, which expects 1.
uint16_t kvParseProp256Value(uint32_t modelId, uint16_t bigEndian, const uint8_t *bytes,
                             uint32_t count) {
    const ByteView value = viewOf(bytes, count, byteOrderOf(bigEndian != 0));
    // A value shorter than 8 bytes fails one of these tests, so the second word can be
    // dereferenced below.
    if (value.u32(0) != 0xFFFFFFFFu || !value.u32(4)) return 0;
    const uint32_t second = *value.u32(4);
    switch (modelId) {
    case 0x80000E31u: return second == 1 ? 1 : 0;
    case 0x80000E54u:
    case 0x80000E66u:
    case 0x80000E55u:
    case 0x80000E78u:
    case 0x80000E79u: return second == 2 ? 1 : 0;
    default: return 0;
    }
}

} // namespace kv::parse
