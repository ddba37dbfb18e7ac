/*
 * Turns the records of a heap-container image file into descriptions of its thumbnail, image,
 * capture and exposure, and writes its properties to streams. kvParseTrwFile builds one HeapBranch
 * per file; its run method reads the heap into a shared request list, and the describing steps
 * then fill member records from that list, the frame header and the TIFF data. The model name and
 * the two flags taken from it steer several later steps, so they are settled first. Results reach
 * the caller's structures in one copy near the end, apart from an early size taken from the frame
 * header.
 */
#include "heapbranch/heapBranch.h"

#include "heap/heapObject.h"
#include "icc/iccProfile.h"
#include "iim/iimLocate.h"
#include "io/status.h"
#include "props/heapRequests.h"
#include "props/modelGroups.h"
#include "props/propertyWriters.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"
#include "tqParse.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace kv::parse {

namespace {

constexpr Code kUnrecognized = Code::NOT_THIS_FORMAT;
constexpr Code kUnavailable = Code::PROPERTIES_UNAVAILABLE;

constexpr uint16_t kDefaultResolution = 180;
constexpr uint16_t kPairResolution = 186;                 // horizontal dpi of non-square pixels
constexpr uint32_t kPairThumbnailAspectBits = 0x3F775270; // 57/59 as a float
constexpr uint32_t kSmallJpegSide = 96; // a heap JPEG this small is its own thumbnail
constexpr uint16_t kTallImage = 480;

constexpr uint8_t kFlagCleared = 0x01;
// Follows the second byte of the colour word in record 0x1810; for JPEG images it selects the
// fitted display geometry.
constexpr uint8_t kFlagColourWord = 0x02;

// ---- Values of fixed-capacity requests, host order, read within capacity ----

const uint8_t *valueOf(const kvlHeapRequest &r) { return static_cast<const uint8_t *>(r.dest); }

// Element k of a value made of T (u16, u32, i32 or f32 words).
template <class T> T wordAt(const kvlHeapRequest &r, uint32_t k) {
    T v;
    std::memcpy(&v, valueOf(r) + sizeof(T) * k, sizeof v);
    return v;
}
uint32_t u32At(const kvlHeapRequest &r, uint32_t k) { return wordAt<uint32_t>(r, k); }
int32_t i32At(const kvlHeapRequest &r, uint32_t k) { return wordAt<int32_t>(r, k); }
float f32At(const kvlHeapRequest &r, uint32_t k) { return wordAt<float>(r, k); }
uint16_t u16At(const kvlHeapRequest &r, uint32_t k) { return wordAt<uint16_t>(r, k); }

float floatFromBits(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Runs writers one after the other until the first failure, which is kept.
struct Steps {
    Status status;
    template <class Writer> void operator()(Writer write) {
        // Once a writer has failed, later ones are not run at all, so whatever they would build or
        // allocate is skipped too.
        if (status.ok()) status = write();
    }
};

// Copies the leading bytes of the image record, which relies on PixmapInfo starting with the same
// fields in the same layout as kvlPixmapHead.
void headOf(const PixmapInfo &image, kvlPixmapHead *head) {
    std::memcpy(head, &image, sizeof *head);
}

// mktime(gmtime(max(0, seconds - zone))): the capture time as the camera's
// clock showed it, read back as local time.
int32_t captureTimeOf(uint32_t seconds, int32_t zone) {
    // Signed 64-bit arithmetic keeps a zone larger than the time from wrapping: 100 seconds with a
    // zone of 3600 gives -3500, which becomes 0.
    int64_t utc = int64_t{seconds} - zone;
    if (utc < 0) utc = 0;
    const auto t = static_cast<time_t>(utc);
    struct tm broken {};
    if (gmtime_r(&t, &broken) == nullptr) return 0;
    // gmtime_r sets tm_isdst to 0, so mktime takes the fields as standard time of the process's
    // zone. In a zone two hours ahead of UTC, 7200 comes back as 0.
    const time_t local = mktime(&broken);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(local) & 0xFFFFFFFF));
}

// The display rule of ordinary images: the image's own size at 180 dpi;
// monochrome images keep their aspect at 186 dpi across.
void plainDisplay(PixmapInfo *image, float aspect) {
    image->width2 = image->width;
    image->height2 = image->height;
    image->xResolution = kDefaultResolution;
    image->yResolution = kDefaultResolution;
    image->yResolution2 = kDefaultResolution;
    if (image->colour != 0) {
        image->aspect2 = 1.0f;
        image->xResolution2 = kDefaultResolution;
    } else {
        image->aspect2 = aspect;
        image->xResolution2 = kPairResolution;
    }
}

// Display at the given size with square pixels at 180 dpi everywhere.
void squareDisplay(PixmapInfo *image, uint16_t width, uint16_t height) {
    image->width2 = width;
    image->height2 = height;
    image->aspect2 = 1.0f;
    image->xResolution = kDefaultResolution;
    image->yResolution = kDefaultResolution;
    image->xResolution2 = kDefaultResolution;
    image->yResolution2 = kDefaultResolution;
    // describeImage may have just set this flag from the record; images shown this way are
    // reported without it.
    image->flags = static_cast<uint8_t>(image->flags & ~kFlagColourWord);
}

bool jfifDensities(const kvlAppMarkerTable &appMarkers) {
    // Unit 1 means dots per inch in JFIF. Unit 0 gives only a pixel ratio and unit 2 counts per
    // centimetre, so neither can serve as a resolution here.
    return appMarkers.jfifFound != 0 && appMarkers.jfifUnits == 1;
}

// The state of one parse. It holds references into the probed file, which must outlive it, and
// works on its own copies of the output records. The file type behind fileType_ is both read and
// updated.
class HeapBranch {
public:
    HeapBranch(ProbedFile &file, uint32_t fileSize, uint8_t *fileType)
        : file_(file), fileSize_(fileSize), sof_(file.sof), appMarkers_(file.appMarkers),
          tiffInfo_(file.tiffInfo), fileType_(fileType) {
        // Zero would pass for a measured value, so the exposure record starts from its unset
        // markers instead.
        kvParseClearExposure(&exposure_);
    }
    // A copy would free afList_ twice, and its model_ would still point into the names_ of the
    // first object.
    HeapBranch(const HeapBranch &) = delete;
    HeapBranch &operator=(const HeapBranch &) = delete;
    ~HeapBranch() { kvlFree(afList_); }

    Status run(const ParseOutputs &out);

private:
    bool found(kvParseHeapReq r) const { return req_[r].found != 0; }
    // Among the calls of direct and allocated in this class, no request is read through both.
    ValueView direct(kvParseHeapReq r) const {
        return kvParseHeapValue(&req_[r], Delivery::Direct);
    }
    ValueView allocated(kvParseHeapReq r) const {
        return kvParseHeapValue(&req_[r], Delivery::Allocated);
    }

    void useFrameHeader(kvlPixmapHead *thumbnail, PixmapInfo *image);
    bool takeModelName();
    void dropUnverifiedCameraRecords();
    void describeThumbnail();
    Status describeImage(kvlExposureInfo *exposure);
    void describeDisplay(uint8_t code);
    void describeCapture();
    void describeExposure();
    void copyOut(kvlPixmapHead *thumbnail, PixmapInfo *image, kvlCaptureInfo *capture,
                 kvlExposureInfo *exposure) const;
    Status writeProperties(kvlStream *out);
    Status writeEmbedded(kvlStream *out, uint16_t id);
    Status writeComment(kvlStream *out);

    ProbedFile &file_;
    uint32_t fileSize_;
    const kvlSofInfo &sof_;
    const kvlAppMarkerTable &appMarkers_;
    const kvlTiffInfo &tiffInfo_;
    uint8_t *fileType_;

    // Filled once by readHeapObject. Later steps test an entry's found mark before they read its
    // words, and clearing that mark makes a record count as absent.
    kvParseHeapRequests req_;
    PixmapInfo image_{};
    kvlPixmapHead thumbnail_{};
    kvlCaptureInfo capture_{};
    kvlExposureInfo exposure_{};
    char names_[64] = {};        // record 0x080A: make, NUL, model, NUL
    const char *model_ = names_; // the model name within names_
    bool zeta_ = false;
    // Set when the model is one of two group 15 names; changes the source of the TIFF thumbnail
    // data and the display geometry of TIFF and RAW images.
    bool pair_ = false;
    kvlAfList *afList_ = nullptr;
};

// Runs before the heap is read, so the caller has file type and size even when a later step fails.
// Without a frame header nothing is written.
void HeapBranch::useFrameHeader(kvlPixmapHead *thumbnail, PixmapInfo *image) {
    if (sof_.found == 0) return;
    image_.fileType = KVL_FILE_HEAP_JPEG;
    image_.width = sof_.width;
    image_.height = sof_.height;
    if (thumbnail != nullptr) headOf(image_, thumbnail);
    // Only the head part of the caller's image record is written here; the rest stays untouched
    // until copyOut.
    if (image != nullptr) headOf(image_, reinterpret_cast<kvlPixmapHead *>(image));
}

// Make and model from record 0x080A; the make must leave room for a model.
bool HeapBranch::takeModelName() {
    if (!found(HR_080A)) return false;
    std::memcpy(names_, valueOf(req_[HR_080A]), sizeof names_);
    // The forced terminator bounds both strlen calls below, even when the record fills all 64
    // bytes.
    names_[sizeof names_ - 1] = '\0';
    const size_t makeLength = std::strlen(names_);
    // A make of 62 characters puts the model on the final terminator, giving an empty name. With
    // 63 the model would start behind the array.
    if (makeLength >= 63) return false;
    model_ = names_ + makeLength + 1;

    const size_t modelLength = std::strlen(model_);
    char shown[32] = {};
    // Up to 31 characters fit with their terminator. A longer name keeps its first 28, followed by
    // three dots and the NUL that the 4-byte copy brings along. Only the output fields are
    // shortened; model_ keeps the full name for comparisons.
    if (modelLength >= sizeof shown) {
        std::memcpy(shown, model_, 28);
        std::memcpy(shown + 28, "...", 4);
    } else {
        std::memcpy(shown, model_, modelLength);
    }
    std::memcpy(image_.model, shown, sizeof shown);
    std::memcpy(thumbnail_.model, shown, sizeof shown);

    // Compares 13 characters, so longer names with this beginning match as well, whereas the pair
    // test below needs the whole name.
    zeta_ = std::strncmp(model_, "Kivra Zeta 80", 13) == 0;
    pair_ = std::strcmp(model_, kvParseModelGroupName(15, 0)) == 0 ||
            std::strcmp(model_, kvParseModelGroupName(15, 1)) == 0;
    return true;
}

// A camera sub-heap is trusted only when the firmware text is a firmware's.
void HeapBranch::dropUnverifiedCameraRecords() {
    if (!found(HR_080B)) return;
    if (strncasecmp(reinterpret_cast<const char *>(valueOf(req_[HR_080B])), "Firmware", 8) == 0)
        return;
    // Clearing the marks hides these records from all later steps, so this has to come before any
    // of them is used. The two boundary entries themselves are not touched.
    for (uint16_t i = HR_S300B + 1; i < HR_E300B; ++i) req_.list[i].found = 0;
}

// Chooses between the frame header, the TIFF data and no thumbnail, the last shown by file type 0.
// It has to run before describeImage, which may change *fileType_ to the 16-bit TIFF code and
// would so miss the TIFF branch.
void HeapBranch::describeThumbnail() {
    const uint8_t code = *fileType_;
    if (code == KVL_FILE_HEAP_JPEG && sof_.found != 0 && sof_.width <= kSmallJpegSide &&
        sof_.height < kSmallJpegSide) {
        // The JPEG itself is small enough to be its own thumbnail.
        const bool colour = sof_.components == 3;
        thumbnail_.fileType = 2;
        thumbnail_.bitsPerSample = 8;
        thumbnail_.colour = colour ? 1 : 0;
        thumbnail_.bitsPerPixel = colour ? 24 : 8;
        thumbnail_.width = sof_.width;
        thumbnail_.height = sof_.height;
        if (jfifDensities(appMarkers_)) {
            thumbnail_.xResolution = appMarkers_.jfifXDensity;
            thumbnail_.yResolution = appMarkers_.jfifYDensity;
            // The ratio is vertical over horizontal density: 72 across and 144 down give 2.0. A
            // zero horizontal density takes 1.0 instead of dividing by zero.
            thumbnail_.aspect = appMarkers_.jfifXDensity != 0
                                    ? static_cast<float>(appMarkers_.jfifYDensity) /
                                          static_cast<float>(appMarkers_.jfifXDensity)
                                    : 1.0f;
        } else {
            thumbnail_.xResolution = kDefaultResolution;
            thumbnail_.yResolution = kDefaultResolution;
            thumbnail_.aspect = 1.0f;
        }
    } else if (code == KVL_FILE_HEAP_TIFF && tiffInfo_.image != 0) {
        if (!pair_) {
            // Stays 0 when record 0x183D is absent, so the thumbnail is then reported as missing.
            thumbnail_.fileType = 0;
            if (found(HR_183D)) {
                // Ten u32 values, stored into the head's narrower fields.
                const kvlHeapRequest &d = req_[HR_183D];
                thumbnail_.fileType = static_cast<uint8_t>(u32At(d, 1));
                thumbnail_.bitsPerSample = static_cast<uint8_t>(u32At(d, 2));
                thumbnail_.bitsPerPixel = static_cast<uint8_t>(u32At(d, 3));
                thumbnail_.colour = static_cast<uint8_t>(u32At(d, 4));
                thumbnail_.width = kvParseLow16(u32At(d, 5));
                thumbnail_.height = kvParseLow16(u32At(d, 6));
                // This word holds an integer and is converted by value, so 1 becomes 1.0; the
                // aspect in record 0x1810 is read as float bits instead.
                thumbnail_.aspect = static_cast<float>(u32At(d, 7));
                thumbnail_.xResolution = kvParseLow16(u32At(d, 8));
                thumbnail_.yResolution = kvParseLow16(u32At(d, 9));
            }
        } else {
            const uint8_t colour = static_cast<uint8_t>(tiffInfo_.rgb);
            thumbnail_.fileType = 3;
            thumbnail_.bitsPerSample = 8;
            thumbnail_.colour = colour;
            thumbnail_.bitsPerPixel = colour != 0 ? 24 : 8;
            thumbnail_.width = tiffInfo_.width;
            thumbnail_.height = tiffInfo_.height;
            thumbnail_.aspect = floatFromBits(kPairThumbnailAspectBits);
            thumbnail_.xResolution = kPairResolution;
            thumbnail_.yResolution = kDefaultResolution;
        }
    } else {
        thumbnail_.fileType = 0;
    }
}

// The image record from records 0x1803 and 0x1810; kUnavailable when the
// frame header had to stand in, kUnrecognized when nothing can describe the
// image.
Status HeapBranch::describeImage(kvlExposureInfo *exposure) {
    // Overwrites the thumbnail as well as the image when a frame header exists. The exposure
    // record is handed over only if the caller asked for one.
    auto fallBack = [&]() -> Status {
        kvParseDefaultImageInfo(fileSize_, &sof_, &thumbnail_, &image_,
                                exposure != nullptr ? &exposure_ : nullptr, zeta_ ? 1 : 0);
        return kUnavailable;
    };
    // Both records are needed for a description; only a zeta_ model may go on without them.
    if (!found(HR_1803) || !found(HR_1810)) return zeta_ ? fallBack() : kUnrecognized;

    const kvlHeapRequest &format = req_[HR_1803];
    const kvlHeapRequest &info = req_[HR_1810];
    const uint32_t formatWord = u32At(format, 0);
    const uint32_t componentDepth = u32At(info, 4);
    const uint32_t colourWord = u32At(info, 6);
    uint8_t code;
    switch (formatWord >> 16) {
    case 1: code = KVL_FILE_HEAP_JPEG; break;
    case 2: code = KVL_FILE_HEAP_RAW; break;
    case 3:
        code = KVL_FILE_HEAP_TIFF;
        if ((componentDepth & 0xFFu) == 16) {
            // The new code is stored for the caller too, and writeProperties reads it back from
            // there.
            code = KVL_FILE_HEAP_TIFF16;
            *fileType_ = KVL_FILE_HEAP_TIFF16;
        }
        break;
    default: return fallBack();
    }

    image_.fileType = code;
    image_.flags = static_cast<uint8_t>(image_.flags & ~kFlagCleared);
    image_.reserved1 = -1;
    image_.reserved2 = -1;
    image_.reserved3 = -1;

    const uint32_t width = u32At(info, 0);
    const uint32_t height = u32At(info, 1);
    const float aspect = f32At(info, 2);
    const uint8_t colour = static_cast<uint8_t>(colourWord & 0xFFu);
    image_.colour = colour;
    // Monochrome images are reported with 8 bits whatever the record says; otherwise the low byte
    // of the depth word is used.
    image_.bitsPerSample = colour == 0 ? 8 : static_cast<uint8_t>(componentDepth);
    image_.bitsPerPixel = static_cast<uint8_t>(u32At(info, 5));
    image_.width = kvParseLow16(width);
    image_.height = kvParseLow16(height);
    image_.aspect = aspect;

    // File bits per pixel; the product of two file values is formed in 64 bits.
    const uint64_t pixels = uint64_t{width} * height;
    // A RAW file, an unknown file size or an empty image takes the figure stored in the record.
    // Otherwise it is computed: 3,000,000 bytes for 3000 by 2000 pixels give 24,000,000 /
    // 6,000,000 = 4.0.
    if (code == KVL_FILE_HEAP_RAW || fileSize_ == 0 || pixels == 0)
        image_.bitsPerPixelOfFile = f32At(format, 1);
    else
        image_.bitsPerPixelOfFile =
            static_cast<float>(static_cast<double>(fileSize_) * 8.0 / static_cast<double>(pixels));

    switch (formatWord & 0xFFFFu) {
    case 0: image_.kind = 1; break;
    case 1: image_.kind = 2; break;
    case 2: image_.kind = 3; break;
    // This value alone depends on the colour byte, which is why the colour is extracted before the
    // switch.
    case 3: image_.kind = colour != 0 ? 1 : 3; break;
    default: image_.kind = 2; break;
    }
    // With a colour word of 0x0101 the low byte makes the image a colour one and the second byte
    // sets the flag.
    if (((colourWord >> 8) & 0xFFu) != 0)
        image_.flags |= kFlagColourWord;
    else
        image_.flags = static_cast<uint8_t>(image_.flags & ~kFlagColourWord);

    // Comes last because it reads the size, colour, aspect and flags set above.
    describeDisplay(code);
    return Code::OK;
}

// The order of the tests matters: TIFF and RAW images are settled first, so the frame header and
// flag tests below apply to JPEG images only.
void HeapBranch::describeDisplay(uint8_t code) {
    const float aspect = image_.aspect;
    if (code == KVL_FILE_HEAP_TIFF || code == KVL_FILE_HEAP_RAW) {
        if (pair_)
            kvParseFitDisplayGeometry(&image_);
        else
            plainDisplay(&image_, aspect);
    } else if (code == KVL_FILE_HEAP_TIFF16) {
        plainDisplay(&image_, aspect);
    } else if (sof_.found == 0) {
        squareDisplay(&image_, image_.width, image_.height);
    } else if ((image_.colour != 0 && sof_.components != 3) ||
               (image_.colour == 0 && sof_.components != 1)) {
        // The record and the frame header disagree about colour, for example a colour image with
        // one component, so the size is taken from the frame header rather than the record.
        squareDisplay(&image_, sof_.width, sof_.height);
    } else if ((image_.flags & kFlagColourWord) != 0) {
        kvParseFitDisplayGeometry(&image_);
    } else {
        image_.width2 = image_.width;
        image_.height2 = image_.height;
        image_.aspect2 = aspect;
        // Densities are used for both the stored and the display resolution, and only when given
        // per inch; otherwise all four values are 180.
        const bool densities = jfifDensities(appMarkers_);
        const uint16_t x = densities ? appMarkers_.jfifXDensity : kDefaultResolution;
        const uint16_t y = densities ? appMarkers_.jfifYDensity : kDefaultResolution;
        image_.xResolution = x;
        image_.yResolution = y;
        image_.xResolution2 = x;
        image_.yResolution2 = y;
    }
}

void HeapBranch::describeCapture() {
    if (found(HR_1817)) capture_.fileNumber = u32At(req_[HR_1817], 0);
    if (found(HR_0810)) {
        // The whole output field is copied, so the request's buffer must hold at least that many
        // bytes. The last byte is then made NUL, which cuts a text that fills the field.
        std::memcpy(capture_.ownerName, valueOf(req_[HR_0810]), sizeof capture_.ownerName);
        capture_.ownerName[sizeof capture_.ownerName - 1] = '\0';
    }
    if (found(HR_0815)) {
        std::memcpy(capture_.imageType, valueOf(req_[HR_0815]), sizeof capture_.imageType);
        capture_.imageType[sizeof capture_.imageType - 1] = '\0';
    }
}

// Exposure values from their own records, else from the maker's arrays.
void HeapBranch::describeExposure() {
    const MakerArray mn4(direct(HR_102A));
    const MakerArray mn1(direct(HR_102D));
    if (found(HR_1818)) {
        const kvlHeapRequest &r = req_[HR_1818];
        exposure_.aperture = f32At(r, 2);
        exposure_.shutter = f32At(r, 1);
        exposure_.exposureBias = f32At(r, 0);
    } else if (mn4.size() >= 14) {
        // Array values are signed 32nds: 160 gives 5.0 and 0xFFE0 gives -1.0. The aperture word
        // 0x8000 is a marker and maps to the unset value, not to -1024.
        exposure_.aperture =
            mn4.at(4) == 0x8000 ? -1.0f : static_cast<float>(kvParseSigned16(mn4.at(4))) / 32.0f;
        exposure_.shutter = static_cast<float>(kvParseSigned16(mn4.at(5))) / 32.0f;
        exposure_.exposureBias = static_cast<float>(kvParseSigned16(mn4.at(6))) / 32.0f;
    }
    if (found(HR_1813))
        exposure_.flashLevel = f32At(req_[HR_1813], 0);
    else if (mn4.size() >= 28)
        exposure_.flashLevel = static_cast<float>(mn4.at(13)) / 32.0f;
    if (found(HR_1805))
        exposure_.timerValue = u16At(req_[HR_1805], 0);
    else if (mn1.size() >= 6)
        exposure_.timerValue = mn1.at(2);

    if (found(HR_1026)) {
        // The record's second word decides alone when it is there; the maker array is consulted
        // only without it.
        exposure_.modeFlag = u16At(req_[HR_1026], 1) == 1 ? 1 : 0;
    } else if (mn1.size() >= 4) {
        switch (mn1.at(1)) {
        case 1: exposure_.modeFlag = 1; break;
        case 2: {
            // For models whose names begin like one of these three, the value 2 does not settle
            // the flag, so it is reported as 0xFF, the unset value.
            const bool undecided = std::strncmp(model_, kvParseModelGroupName(14, 4), 24) == 0 ||
                                   std::strncmp(model_, kvParseModelGroupName(29, 0), 12) == 0 ||
                                   std::strncmp(model_, kvParseModelGroupName(29, 1), 13) == 0;
            exposure_.modeFlag = undecided ? 0xFF : 0;
            break;
        }
        default: exposure_.modeFlag = 0xFF; break;
        }
    }
}

void HeapBranch::copyOut(kvlPixmapHead *thumbnail, PixmapInfo *image, kvlCaptureInfo *capture,
                         kvlExposureInfo *exposure) const {
    // Each output is optional. The image and thumbnail assignments replace what useFrameHeader
    // stored there earlier.
    if (thumbnail != nullptr) *thumbnail = thumbnail_;
    if (image != nullptr) *image = image_;
    if (capture != nullptr) *capture = capture_;
    if (exposure != nullptr) *exposure = exposure_;
}

// Record 262 (ICC profile) or 263 (IIM) from the block the file holds. A
// block that is not there or does not lie inside the file is left out; a
// failing host stream, or memory to look for the block that cannot be had,
// ends the writing.
Status HeapBranch::writeEmbedded(kvlStream *out, uint16_t id) {
    uint32_t position = 0;
    uint32_t length = 0;
    const Status located = id == PROP_ICC_PROFILE
                               ? kvParseLocateIcc(file_, &position, &length, nullptr)
                               : kvParseLocateIim(file_, &position, &length, nullptr);
    // Asked before the other results, since a failed host read would otherwise pass for a missing
    // block and be reported as success two lines below.
    if (file_.source.hostError() != 0) return Status::host(file_.source.hostError());
    if (located.isNoMemory()) return located;
    if (!located.ok()) return Code::OK;
    return kvParseWriteFileRangeRecord(file_.source, out, id, position, length);
}

// Expects an open stream, which run opens and closes. All sources are gathered first; the records
// are then written in a fixed order until one step fails.
Status HeapBranch::writeProperties(kvlStream *out) {
    MakerArray mn1(direct(HR_102D));
    const MakerArray mn4(direct(HR_102A));
    const MakerArray mnA0(allocated(HR_1086));
    const bool hasModelId = found(HR_1834);
    const uint32_t modelId = hasModelId ? u32At(req_[HR_1834], 0) : 0;
    const uint16_t special = kvParseSpecialModelFlag(hasModelId, modelId);
    // Read after describeImage has run, so a 16-bit TIFF already shows its own code here.
    const uint8_t code = *fileType_;

    kvParseMakerNoteSources sources;
    sources.idTwo = kvParseHeapIdTwoPair(direct(HR_1010), mn4, mn1);
    sources.mn5 = direct(HR_1027);
    const char *scaledModel = kvParseModelGroupName(15, 3);
    sources.focal =
        kvParsePrepareFocal(direct(HR_1029), mn1, true, std::strcmp(model_, scaledModel) == 0);
    sources.mn4 = mn4;
    sources.mn93 = MakerArray(allocated(HR_1084));
    sources.modelId = modelId;
    if (found(HR_1810)) sources.orientation = kvParseOrientation{i32At(req_[HR_1810], 3), 0};
    sources.id9 = kvParseHeapId9(direct(HR_1026), mn1, code);
    sources.mn1 = mn1;
    sources.mn0F = allocated(HR_1033);
    sources.mn0C = direct(HR_180B);
    sources.iso = kvParseHeapIsoValue(mn4, mn1);
    sources.id15 = kvParseHeapId15(mn1, direct(HR_1026));

    // Records written whole from the record the catalogue places them in,
    // cut to maxLength bytes.
    struct Whole {
        uint16_t id;
        // The value ~0u stands for no cut; a limit of 4 writes at most the first four bytes.
        uint32_t maxLength;
    };
    static constexpr Whole kMakerNoteRecords[] = {
        {PROP_MN0080, 4},   {PROP_MN0081, 4},   {PROP_MN0090_GROUP, ~0u}, {PROP_MN0091, ~0u},
        {PROP_MN0092, ~0u}, {PROP_MN0093, ~0u}, {PROP_MN0094, ~0u},       {PROP_MN00A0, ~0u},
        {PROP_MN00A1, ~0u}, {PROP_MN00A2, ~0u}, {PROP_MN00A3, ~0u},       {PROP_MN00A4, ~0u},
        {PROP_MN00B0, ~0u}, {PROP_MN00B1, ~0u}, {PROP_MN00B2, ~0u},       {PROP_MN00B3, ~0u}};
    static constexpr Whole kLastRecords[] = {{PROP_MN00AA, ~0u},
                                             {PROP_MN00E0, ~0u},
                                             {PROP_MN4001, ~0u},
                                             {PROP_MN4002, ~0u},
                                             {PROP_MN4004, ~0u}};
    // The request count is no valid index, so it serves as the answer for an id without a request.
    // The assertion below stops the build when a table names such an id.
    constexpr uint16_t kNotRead = kvParseHeapRequestCount;
    static_assert(answersAll(kvParseHeapRequestOfId, kMakerNoteRecords, kNotRead) &&
                      answersAll(kvParseHeapRequestOfId, kLastRecords, kNotRead),
                  "the request list reads every record written whole");
    auto whole = [&](const Whole &w) {
        return kvParseWritePropertyPrefix(out, w.id, req_.entry(heapRequestOf(w.id)), nullptr,
                                          Delivery::Allocated, w.maxLength);
    };
    auto directRecord = [&](uint16_t id) {
        return kvParseWritePropertyRecord(out, id, req_.entry(heapRequestOf(id)), nullptr,
                                          Delivery::Direct);
    };
    const bool group29 = kvParseIsModelInGroup(model_, 29) != 0;

    Steps step;
    bool derived = false;
    step([&] {
        return kvParseWriteMn4003Records(out, &req_[HR_5003], nullptr, mnA0, mn1, &derived);
    });
    step([&] {
        return kvParseWriteMakerNoteRecords(out, StreamUse::AlreadyOpen, model_, special, sources);
    });
    for (const Whole &w : kMakerNoteRecords)
        if (w.id != PROP_MN0090_GROUP || group29) step([&] { return whole(w); });
    step([&] { return directRecord(PROP_MN0010); });
    step([&] { return directRecord(PROP_MN0013); });
    step([&] { return directRecord(PROP_MN0015); });
    if (found(HR_080A)) step([&] { return kvParseWriteMakeRecord(out, names_, sizeof names_); });
    if (kvParseIsModelInGroup(model_, 13) == 0) step([&] { return whole({PROP_MN000F, ~0u}); });
    if (!group29) step([&] { return whole({PROP_MN0090, ~0u}); });
    step([&] { return directRecord(PROP_ROTATION); });
    step([&] { return whole({PROP_MN00AE, 2}); });
    step([&] { return whole({PROP_MN00B4, 2}); });
    step([&] { return whole({PROP_MN00B5, ~0u}); });
    // Needs a model id with its top bit set: 0x80000001 writes the record, 0x00000001 does not.
    if (hasModelId && (modelId & 0x80000000u) != 0) step([&] { return whole({PROP_MN0012, ~0u}); });
    step([&] { return kvParseWriteMn3Record(out, allocated(HR_1028)); });
    step([&] {
        // Building and writing form one step, so a failed build ends the writing with its own
        // status. The list goes into a member, which lets the destructor release it on every path.
        const Status built = kvParseBuildAfList(allocated(HR_0085), hasModelId, modelId,
                                                allocated(HR_1038), &afList_);
        return built.ok() ? kvParseWriteAfListRecord(out, afList_) : built;
    });
    step([&] { return kvParseWriteColorSpaceRecord(file_, out); });
    if (code == KVL_FILE_HEAP_TIFF || code == KVL_FILE_HEAP_TIFF16) {
        step([&] { return writeEmbedded(out, PROP_ICC_PROFILE); });
        step([&] { return writeEmbedded(out, PROP_IIM); });
    }
    step([&] { return kvParseWriteU16Record(out, PROP_265, 0); });
    for (const Whole &w : kLastRecords) step([&] { return whole(w); });
    step([&] { return kvParseWriteMnA0Records(out, mnA0); });
    step([&] { return kvParseWriteExtraRecords(file_.source, out); });
    return step.status;
}

// Record 11 with the comment text on its own stream. A failure of its
// close, too, is reported, since the host may not have kept the record.
Status HeapBranch::writeComment(kvlStream *out) {
    const ValueView text = allocated(HR_0805);
    // A file without a comment succeeds without the stream being used.
    if (!text.present()) return Code::OK;
    return kvParseWriteOwnStream(
        out,
        [](kvlStream *s, const void *context) {
            // The lambda captures nothing and gets the text through the context pointer; the view
            // it points to is a local that lives until the call returns.
            const auto *t = static_cast<const ValueView *>(context);
            return kvParseWriteCommentRecord(s, nullptr, t->data(), t->size());
        },
        &text);
}

Status HeapBranch::run(const ParseOutputs &out) {
    useFrameHeader(out.thumbnail, out.image);
    Status status = readHeapObject(file_.heap, req_.list);
    if (!status.ok()) return status;
    // The name, pair_ and zeta_ are needed by the thumbnail, image and exposure steps, so this
    // precedes them. A heap without a usable name ends the parse.
    if (!takeModelName()) return kUnrecognized;
    dropUnverifiedCameraRecords();
    describeThumbnail();
    // The capture time record is required, even though all other capture fields may be absent.
    if (!found(HR_180E)) return kUnrecognized;
    capture_.captureTime = captureTimeOf(u32At(req_[HR_180E], 0), i32At(req_[HR_180E], 1));

    status = describeImage(out.exposure);
    if (status == kUnrecognized) return status;
    if (status.ok()) {
        describeCapture();
        describeExposure();
    }
    copyOut(out.thumbnail, out.image, out.capture, out.exposure);
    if (out.exposure == nullptr && status == kUnavailable) status = Code::OK;

    if (out.properties3 != nullptr) {
        int32_t err = 0;
        kvlStreamOpen(out.properties3, KVL_OPEN_CREATE, &err);
        if (err != 0) return Status::fromSlot(err);
        status = writeProperties(out.properties3);
        // The stream is closed even after a failed write. If both fail, the write error is
        // returned, as it came first.
        kvlStreamClose(out.properties3, &err);
        if (err != 0) return !status.ok() ? status : Status::fromSlot(err);
    }
    // Also attempted when writing the properties failed but their stream closed properly; the
    // earlier failure still takes precedence in the result.
    const Status comment = writeComment(out.properties2);
    return !status.ok() ? status : comment;
}

} // namespace

// Shutter and bias use 100 as their unset marker because negative values are valid for them;
// aperture and flash level use -1, and the integer fields have all bits set.
void kvParseClearExposure(kvlExposureInfo *exposure) {
    exposure->aperture = -1.0f;
    exposure->shutter = 100.0f;
    exposure->exposureBias = 100.0f;
    exposure->flashLevel = -1.0f;
    exposure->timerValue = 0xFFFF;
    exposure->modeFlag = 0xFF;
}

void kvParseFitDisplayGeometry(PixmapInfo *image) {
    float aspect = image->aspect;
    // The negated comparison also catches NaN, so the division below gets a positive, finite
    // divisor.
    if (!(aspect > 0.0f) || !std::isfinite(aspect)) aspect = 1.0f;
    image->width2 = image->width;
    image->xResolution = kPairResolution;
    image->yResolution = kDefaultResolution;
    image->yResolution2 = kDefaultResolution;
    image->height2 = image->height;
    if (image->colour != 0) {
        if (image->height > kTallImage) {
            const uint32_t shown = kvParseTruncU32(static_cast<double>(image->height) / aspect);
            // Rounds down to a multiple of 8 and stays within 16 bits. A height of 1000 with
            // aspect 0.96 gives 1041, then 1040; heights up to 480 are kept as they are.
            image->height2 = kvParseLow16(shown & 0xFFF8u);
        }
        image->aspect2 = 1.0f;
        image->xResolution2 = kDefaultResolution;
    } else {
        image->aspect2 = image->aspect;
        image->xResolution2 = kPairResolution;
    }
}

int32_t kvParseDefaultImageInfo(uint32_t fileSize, const kvlSofInfo *sof, kvlPixmapHead *thumbnail,
                                PixmapInfo *image, kvlExposureInfo *exposure, uint8_t zeta) {
    // Without a frame header nothing is changed, and the result is 0 just as after a full run.
    if (sof == nullptr || sof->found == 0 || image == nullptr) return 0;
    const bool colour = sof->components == 3;
    image->fileType = KVL_FILE_HEAP_JPEG;
    image->width = zeta != 0 ? 640 : sof->width;
    image->height = zeta != 0 ? 480 : sof->height;
    image->aspect = 1.0f;
    image->xResolution = kDefaultResolution;
    image->yResolution = kDefaultResolution;
    image->colour = colour ? 1 : 0;
    image->bitsPerSample = 8;
    image->bitsPerPixel = colour ? 24 : 8;
    const uint64_t pixels = uint64_t{image->width} * image->height;
    // For 640 by 480 pixels, 153,600 bytes give 1,228,800 / 307,200 = 4.0. An unknown file size or
    // an empty image gets 2.0.
    image->bitsPerPixelOfFile =
        fileSize != 0 && pixels != 0
            ? static_cast<float>(static_cast<double>(fileSize) * 8.0 / static_cast<double>(pixels))
            : 2.0f;
    image->width2 = image->width;
    image->height2 = image->height;
    image->kind = 1;
    image->aspect2 = 1.0f;
    image->xResolution2 = kDefaultResolution;
    image->yResolution2 = kDefaultResolution;
    image->reserved1 = -1;
    image->reserved2 = -1;
    image->reserved3 = -1;
    image->flags = static_cast<uint8_t>(image->flags & ~(kFlagCleared | kFlagColourWord));
    if (thumbnail != nullptr) {
        // Has to follow the image fields, since it copies them, model name included. The fixed 80
        // by 60, an eighth of 640 by 480, then replaces the copied size.
        headOf(*image, thumbnail);
        if (zeta != 0) {
            thumbnail->width = 80;
            thumbnail->height = 60;
        }
    }
    if (zeta != 0 && exposure != nullptr) kvParseClearExposure(exposure);
    return 0;
}

// fileType must point to the detected code on entry, as it is read without a null test, and may
// hold the 16-bit TIFF code on return. The working state ends with this call.
Status kvParseTrwFile(ProbedFile &file, const ParseOutputs &out, uint8_t *fileType) {
    HeapBranch branch(file, out.fileSize, fileType);
    return branch.run(out);
}

} // namespace kv::parse
