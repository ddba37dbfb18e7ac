// The DCF conversion core and its three exports.
#include "api/dcfConversion.h"

#include "adapters/adapters.h"
#include "adapters/engineAdapter.h"
#include "api/convertedProperties.h"
#include "base/exportGuard.h"
#include "base/paramSet.h"
#include "base/propertyTable.h"
#include "streams/filterStreams.h"
#include "streams/jpegSinks.h"
#include "streams/memoryBuffer.h"
#include "streams/scratchBuffer.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"
#include "tqDcd.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace kv::develop {
namespace {

constexpr uint32_t kThumbnailBlockSize = 115200;
constexpr uint32_t kRecordHead = kPropertyHeadSize;
// The bytes in front of copied JPEG data that stand where an encoder writes
// SOI and its JFIF APP0, so the DCF and memory sinks treat both alike.
constexpr uint32_t kEncoderHeadPad = 18;
constexpr uint32_t kCopyBufferSize = 0x80000;
// The first block of the buffer a JPEG is read into to drop its segments.
constexpr uint32_t kHeldJpegSize = 0x10000;
constexpr uint32_t kRotatedThumbnailSize = 115200;
constexpr uint32_t kRotatedImageSize = 0x80000;
constexpr int32_t kDevelopCode = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0);

bool isJpegKind(uint32_t kind) { return kind == 2 || kind == 5; }

bool canReadAndSeek(const kvlStream *s) {
    return s->Read != nullptr && s->Seek != nullptr && s->Tell != nullptr;
}

// The description of a DCF thumbnail: 160 x 120, or 120 x 160 for a
// portrait image, at compression factor 4.
PixmapInfo thumbnailInfo(uint32_t kind) {
    const bool portrait = (kind & kPortraitThumbnail) != 0;
    PixmapInfo info =
        rgbPixmap(static_cast<uint8_t>(kind & 0x7F), portrait ? 120 : 160, portrait ? 160 : 120);
    info.aspect = info.aspect2 = 1.0f;
    info.width2 = info.width;
    info.height2 = info.height;
    info.bitsPerPixelOfFile = 4.0f;
    info.kind = 1;
    info.xResolution2 = info.yResolution2 = 180;
    info.flags = 0;
    return info;
}

} // namespace

float dcfJpegFactor(kvlPropertyRecord *const *records, const PixmapInfo &info) {
    if (kvlPropertyRecord *r = findFirstPropertyRecord(records, PROP_MN1_3)) {
        if (recordPayloadLength(r) >= 2) {
            uint16_t quality = 0;
            std::memcpy(&quality, recordPayload(r), 2);
            switch (quality & 0x7FFF) {
            case 1: return 0.9f;
            case 2: return 1.9f;
            case 3: return 3.9f;
            case 4: return 2.9f;
            case 5: return 10.0f;
            case 6: return 5.9f;
            default: break;
            }
        }
    }
    return info.bitsPerPixelOfFile != 0.0f ? info.bitsPerPixelOfFile : 1.9f;
}

namespace {

// Reads the stream from where it stands to its end, at most limit bytes,
// handing each piece to keep (which answers false when it cannot hold it:
// NoMemory); InvalidLength when there is more.
template <class Keep> Status readAll(kvlStream *stream, uint32_t limit, Keep keep) {
    uint8_t chunk[8192];
    uint64_t total = 0;
    for (;;) {
        uint32_t length = sizeof chunk;
        int32_t err = 0;
        stream->Read(stream->context, chunk, &length, &err);
        if (err != 0) return Status::fromEngine(err);
        if (length > sizeof chunk) return Error::Internal;
        if (total + length > limit) return Error::InvalidLength;
        if (!keep(chunk, length)) return Error::NoMemory;
        total += length;
        if (length < sizeof chunk) return {};
    }
}

// The thumbnail record {u16 5, u32 length, JPEG} in a block of the kit: the
// thumbnail JPEG copied, or the RGB rows encoded.
class ThumbnailRecord {
public:
    ~ThumbnailRecord() { (void)kvlFree(block_); }
    kvlPropertyRecord *record() const { return reinterpret_cast<kvlPropertyRecord *>(block_); }

    Status make(kvlStream *thumbnail, uint32_t kind) {
        block_ = static_cast<uint8_t *>(kvlAlloc(kThumbnailBlockSize));
        if (block_ == nullptr) return Error::NoMemory;
        MemoryJpegSink sink;
        initMemoryJpegSink(sink, block_ + kRecordHead, kThumbnailBlockSize - kRecordHead);
        int32_t err = 0;
        kvlStreamOpen(thumbnail, KVL_OPEN_READ, &err);
        if (err != 0) return Status::fromEngine(err);
        Status status = isJpegKind(kind & 0x7F) || (kind & 0x7F) == 6
                            ? copyJpeg(thumbnail, sink)
                            : encodeRows(thumbnail, kind, sink);
        kvlStreamClose(thumbnail, &err);
        if (status.ok()) status = Status::fromEngine(err);
        if (!status.ok()) return status;
        const uint16_t id = PROP_THUMBNAIL_JPEG;
        const uint32_t length = sink.context.position;
        std::memcpy(block_, &id, 2);
        std::memcpy(block_ + 2, &length, 4);
        return {};
    }

private:
    // The JPEG is read into a buffer of its own, bounded by what the record
    // holds, and handed to the sink behind the pad that stands for the
    // encoder's header.
    static Status copyJpeg(kvlStream *thumbnail, MemoryJpegSink &sink) {
        ScratchBuffer padded;
        if (!padded.allocate(kEncoderHeadPad + kThumbnailBlockSize, false)) return Error::NoMemory;
        std::memset(padded.get(), 0, kEncoderHeadPad);
        uint32_t length = kEncoderHeadPad;
        if (Status s = readAll(thumbnail, kThumbnailBlockSize,
                               [&](const uint8_t *piece, uint32_t n) {
                                   std::memcpy(padded.get() + length, piece, n);
                                   length += n;
                                   return true;
                               });
            !s.ok())
            return s;
        int32_t err = 0;
        sink.stream.Write(sink.stream.context, padded.get(), &length, &err);
        return Status::fromEngine(err);
    }

    static Status encodeRows(kvlStream *thumbnail, uint32_t kind, MemoryJpegSink &sink) {
        PixmapInfo info = thumbnailInfo(kind);
        info.fileType = KVL_FILE_HEAP_JPEG;
        KVCodeCoder *coder = nullptr;
        Status status = Status::fromResult(
            KVCode_Open(&sink.stream, KVCODE_OPEN_ENCODE, &info, 0, 0, 0, &coder));
        if (!status.ok()) return status;
        const uint32_t rowSize = uint32_t{info.width2} * 3;
        ScratchBuffer row;
        if (!row.allocate(rowSize, false)) status = Error::NoMemory;
        for (uint32_t y = 0; y < info.height2 && status.ok(); ++y) {
            int32_t err = 0;
            kvlStreamReadAll(thumbnail, row.get(), rowSize, kDevelopCode, &err);
            status = err != 0 ? Status::fromEngine(err)
                              : Status::fromResult(KVCode_TransferData(coder, row.get(), 1));
        }
        const Status closed = Status::fromResult(KVCode_Close(coder));
        return status.ok() ? closed : status;
    }

    uint8_t *block_ = nullptr;
};

// A JPEG copied into the sink: the first pass behind the pad for the
// encoder's header (so the sink drops only the JPEG's SOI), with progress.
Status copyJpegToSink(kvlStream *jpeg, kvlStream *sink) {
    int32_t err = 0;
    kvlStreamOpen(jpeg, KVL_OPEN_READ, &err);
    if (err != 0) return Status::fromEngine(err);
    const uint32_t size = kvlStreamSize(jpeg, &err);
    if (err == 0) kvlStreamOpen(sink, KVL_OPEN_CREATE, &err);
    ScratchBuffer buffer;
    Status status;
    if (err == 0 && !buffer.allocate(kCopyBufferSize, true)) status = Error::NoMemory;
    uint64_t copied = 0;
    uint32_t at = kEncoderHeadPad;
    while (err == 0 && status.ok()) {
        uint32_t length = kCopyBufferSize - at;
        const uint32_t asked = length;
        jpeg->Read(jpeg->context, buffer.get() + at, &length, &err);
        if (err != 0 || length > asked) break;
        kvlStreamWriteAll(sink, buffer.get(), at + length, kDevelopCode, &err);
        copied += length;
        if (err == 0 && sink->progressMode == KVL_PROGRESS_STEPS && size != 0)
            kvlStreamProgress(
                sink, static_cast<uint16_t>(std::min<uint64_t>(copied * 100 / size, 100)), &err);
        if (length < asked) break;
        at = 0;
    }
    if (err == 0 && status.ok() && sink->progressMode == KVL_PROGRESS_END)
        kvlStreamProgress(sink, 100, &err);
    int32_t closeJpeg = 0, closeSink = 0;
    kvlStreamClose(jpeg, &closeJpeg);
    kvlStreamClose(sink, &closeSink);
    if (!status.ok()) return status;
    return Status::fromEngine(err != 0 ? err : closeJpeg != 0 ? closeJpeg : closeSink);
}

// Everything one conversion makes, released on every path.
struct Conversion {
    kvlStream *progress = nullptr;
    kvlAppMarkerData icc{0xFF, 0xE2, 0, nullptr};
    kvlAppMarkerData iim{0xFF, 0xED, 0, nullptr};
    kvlExifBuffer exif{};
    bool exifMade = false;

    ~Conversion() {
        if (exifMade) (void)kvParseFreeExifBuffer(&exif);
        if (icc.segment != nullptr) (void)KVParseFreeAppMarkerData(&icc);
        if (iim.segment != nullptr) (void)KVParseFreeAppMarkerData(&iim);
        if (progress != nullptr) (void)disposeProgressStream(progress);
    }
};

// The maker's own record of the image size (id 135: width and height at
// payload offsets 4 and 6) in a copy of its own that holds the given size;
// the caller's record stays as it is. False when no memory is left for the
// copy.
class SizeRecordCopy {
public:
    bool replaceIn(kvlPropertyRecord **records, uint16_t width, uint16_t height) {
        for (; *records != nullptr; ++records) {
            kvlPropertyRecord *r = *records;
            uint16_t id;
            std::memcpy(&id, r, sizeof id);
            if (id != PROP_MN0012) continue;
            const uint32_t length = recordPayloadLength(r);
            if (length < kSizeEnd) return true;
            if (!copy_.allocate(uint64_t{kRecordHead} + length, false)) return false;
            std::memcpy(copy_.get(), r, kRecordHead + length);
            std::memcpy(copy_.get() + kRecordHead + 4, &width, 2);
            std::memcpy(copy_.get() + kRecordHead + 6, &height, 2);
            *records = reinterpret_cast<kvlPropertyRecord *>(copy_.get());
            return true;
        }
        return true;
    }

private:
    static constexpr uint32_t kSizeEnd = 8;
    ScratchBuffer copy_;
};

size_t recordCount(kvlPropertyRecord *const *records) {
    size_t n = 0;
    while (records != nullptr && records[n] != nullptr) ++n;
    return n;
}

} // namespace

// A JPEG without the source's application and comment segments: the DCF
// file puts its own Exif, ICC and IIM segments in front of the image, and
// the source's (an Exif block with its own thumbnail and sizes, a JFIF
// header) would stand beside them stale. An Adobe APP14 stays: it decides
// how the colours decode. The rest is copied as it is.
Status copyWithoutApplicationSegments(kvlStream *source, kvlStream *copy) {
    int32_t err = 0;
    kvlStreamOpen(source, KVL_OPEN_READ, &err);
    if (err != 0) return Status::fromEngine(err);
    MemoryBuffer held(kHeldJpegSize, "JPEG copy", kNoProgress);
    Status status =
        !held ? Status(Error::NoMemory)
              : readAll(source, kvlGrowStreamLimit,
                        [&](const uint8_t *piece, uint32_t n) { return held.write(piece, n); });
    kvlStreamClose(source, &err);
    if (status.ok()) status = Status::fromEngine(err);
    if (!status.ok()) return status;
    uint8_t *jpeg = held.data();
    const size_t size = held.size();
    if (size < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return Error::FileDataCorrupt;

    // The segments kept move down over those left out, in place: what is
    // kept never lies behind where it is read from.
    size_t kept = 2, at = 2;
    for (;;) {
        // Fill bytes (0xFF) may stand before any marker.
        while (at + 2 < size && jpeg[at] == 0xFF && jpeg[at + 1] == 0xFF) ++at;
        if (at + 4 > size || jpeg[at] != 0xFF) return Error::FileDataCorrupt;
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA) break; // the scan and what follows are copied whole
        const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > size) return Error::FileDataCorrupt;
        const bool application =
            (marker >= 0xE0 && marker <= 0xEF && marker != 0xEE) || marker == 0xFE;
        if (!application) {
            std::memmove(jpeg + kept, jpeg + at, 2 + length);
            kept += 2 + length;
        }
        at += 2 + length;
    }
    std::memmove(jpeg + kept, jpeg + at, size - at);
    kept += size - at;
    kvlStreamWriteAll(copy, jpeg, static_cast<uint32_t>(kept), kDevelopCode, &err);
    return Status::fromEngine(err);
}

Status convertToDcf(const DcfRequest &r) {
    if (r.image == nullptr || r.output == nullptr || r.info == nullptr)
        return Error::InvalidPointer;
    if ((r.thumbnail != nullptr && !canReadAndSeek(r.thumbnail)) || !canReadAndSeek(r.image) ||
        r.output->Write == nullptr || r.output->Seek == nullptr || r.output->Tell == nullptr)
        return Error::InvalidFnPointer;
    const uint8_t imageKind = r.info->fileType;
    if (!isJpegKind(imageKind) && imageKind != pixmapKind::RgbRows) return Error::NotSupported;

    int32_t err = 0;
    kvlStreamOpen(r.output, KVL_OPEN_READWRITE, &err);
    if (err != 0) return Status::fromEngine(err);
    kvlStreamClose(r.output, &err);
    if (err != 0) return Status::fromEngine(err);

    PixmapInfo info = *r.info;
    PixmapInfo jpegHead{};
    if (isJpegKind(imageKind)) {
        KVCodeCoder *coder = nullptr;
        const Status opened = Status::fromResult(
            KVCode_Open(r.image, KVCODE_OPEN_DECODE, &jpegHead, 0, 0, 0, &coder));
        if (coder != nullptr) (void)KVCode_Close(coder);
        if (!opened.ok()) return opened;
    }

    Conversion c;
    Status status;
    if ((c.progress = createProgressStream(nullptr, r.output, 7, &status)) == nullptr)
        return status;
    // Segments the records do not hold are simply left out; one that cannot
    // be built for lack of memory ends the conversion.
    for (kvlAppMarkerData *segment : {&c.icc, &c.iim}) {
        const Status built = Status::fromResult(
            KVParseCreateAppMarkerData(nullptr, &info, r.capture, r.exposure, r.records, segment));
        if (built.isNoMemory()) return built;
    }

    if ((info.flags & 0x02) == 0) {
        info.width2 = info.width;
        info.height2 = info.height;
        info.aspect2 = info.aspect;
        info.xResolution2 = info.xResolution;
        info.yResolution2 = info.yResolution;
    }
    // A JPEG is described by its own frame: the Exif sizes, the thumbnail's
    // orientation and the written file follow it, whatever the description
    // said (a camera that recorded its sensor's size, a turn that trimmed
    // partial edge blocks).
    if (isJpegKind(imageKind)) {
        info.width = info.width2 = jpegHead.width;
        info.height = info.height2 = jpegHead.height;
    }
    kvlStreamOpen(r.image, KVL_OPEN_READ, &err);
    if (err != 0) return Status::fromEngine(err);
    kvlStreamClose(r.image, &err);
    if (err != 0) return Status::fromEngine(err);

    uint32_t thumbnailKind = r.thumbnailKind;
    if (info.width2 < info.height2) thumbnailKind |= kPortraitThumbnail;

    // The thumbnail and image JPEGs go on without their own application
    // segments; in replace mode they come from a rotation, which left
    // those behind already.
    kvlStream *thumbnail = r.thumbnail;
    kvlStream *image = r.image;
    std::optional<MemoryBuffer> thumbnailCopy, imageCopy;
    if (r.replaceIn == nullptr) {
        if (thumbnail != nullptr && isJpegKind(thumbnailKind & 0x7F)) {
            thumbnailCopy.emplace(kRotatedThumbnailSize, "RotThumbStrm", KVL_PROGRESS_STEPS);
            if (!*thumbnailCopy) return Error::NoMemory;
            if (Status s = thumbnailCopy->answer(
                    copyWithoutApplicationSegments(thumbnail, thumbnailCopy->fillStream()));
                !s.ok())
                return s;
            thumbnail = thumbnailCopy->stream();
        }
        if (isJpegKind(imageKind)) {
            imageCopy.emplace(kRotatedImageSize, "RotFullStrm", KVL_PROGRESS_STEPS);
            if (!*imageCopy) return Error::NoMemory;
            if (Status s = imageCopy->answer(
                    copyWithoutApplicationSegments(image, imageCopy->fillStream()));
                !s.ok())
                return s;
            image = imageCopy->stream();
        }
    }

    // The records with the thumbnail's appended; a JPEG's size record holds
    // its frame.
    const size_t count = recordCount(r.records);
    ScratchBuffer recordList;
    if (!recordList.allocate((uint64_t{count} + 2) * sizeof(kvlPropertyRecord *), true))
        return Error::NoMemory;
    auto *records = reinterpret_cast<kvlPropertyRecord **>(recordList.get());
    std::copy(r.records, r.records + count, records);
    SizeRecordCopy sizeRecord;
    if (isJpegKind(imageKind) && !sizeRecord.replaceIn(records, info.width, info.height))
        return Error::NoMemory;
    ThumbnailRecord thumbnailRecord;
    if (thumbnail != nullptr) {
        if (Status s = thumbnailRecord.make(thumbnail, thumbnailKind); !s.ok()) return s;
        records[count] = thumbnailRecord.record();
    }

    if (r.replaceIn != nullptr) {
        status = Status::fromResult(kvParseGetExifPropBufferWithReplace(r.replaceIn, &info, nullptr,
                                                                        nullptr, records, &c.exif));
    } else if (r.exifMode != 0) {
        status = Status::fromResult(
            kvParseCreateExifPropBufferEx(&info, r.capture, r.exposure, records, &c.exif));
    } else {
        const kvlCaptureInfo noCapture{};
        const kvlExposureInfo noExposure{-1.0f, 100.0f, 100.0f, -1.0f, 0xFFFF, 0xFF};
        status = Status::fromResult(kvParseCreateExifPropBuffer(
            &info, r.capture != nullptr ? r.capture : &noCapture, &noExposure, records, &c.exif));
    }
    c.exifMade = true; // released also after a failure that follows its making
    if (!status.ok()) return status;

    DcfSink sink;
    status = initDcfSink(sink, c.progress, static_cast<const uint8_t *>(c.exif.block),
                         c.exif.tiffSize + 6, &c.icc, &c.iim);
    if (!status.ok()) return status;

    info.fileType = KVL_FILE_HEAP_JPEG;
    info.bitsPerPixelOfFile = dcfJpegFactor(records, info);
    if (isJpegKind(imageKind)) return copyJpegToSink(image, &sink.stream);
    return Status::fromResult(KVCode_EncodeView(image, &info, &sink.stream));
}

} // namespace kv::develop

using namespace kv::develop;

namespace {

constexpr uint32_t kJb1FrameBytes = 160 * 120 * 3;

} // namespace

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToDCFeX(
    kvlStream *image, kvlStream *thumbnail, uint32_t thumbnailKind, uintptr_t, uintptr_t, uintptr_t,
    uintptr_t, PixmapInfo *info, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
    kvlPropertyRecord **records, kvlStream *output, uint16_t exifMode) {
    return guardedExport([&] {
        return convertToDcf({image, thumbnail, thumbnailKind, info, capture, exposure, records,
                             output, exifMode, nullptr});
    });
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToDCF(
    kvlStream *image, kvlStream *thumbnail, uint32_t thumbnailKind, uintptr_t a, uintptr_t b,
    uintptr_t c, uintptr_t d, PixmapInfo *info, kvlCaptureInfo *capture, kvlExposureInfo *exposure,
    kvlPropertyRecord **records, kvlStream *output) {
    return KVDevelopConvertToDCFeX(image, thumbnail, thumbnailKind, a, b, c, d, info, capture,
                                   exposure, records, output, 0);
}

KVL_EXPORT kvlResult KVL_STDCALL KVDevelopConvertToDCFeX2(
    DevRawObject *raw, kvlStream *image, kvlStream *thumbnail, uint32_t thumbnailKind, uintptr_t,
    uintptr_t, uintptr_t, uintptr_t, PixmapInfo *info, kvlCaptureInfo *capture,
    kvlExposureInfo *exposure, kvlPropertyRecord **records, kvlStream *output, uint16_t exifMode) {
    return guardedExport([&]() -> Status {
        if (raw == nullptr)
            return convertToDcf({image, thumbnail, thumbnailKind, info, capture, exposure, records,
                                 output, exifMode, nullptr});
        if (Status s = updateConvertedProperties(*raw, records); !s.ok()) return s;
        const EngineAdapter *adapter = adapterFor(raw->engineType);
        if (adapter == nullptr || !adapter->fitsConversionThumbnail())
            return convertToDcf({image, thumbnail, thumbnailKind, info, capture, exposure, records,
                                 output, exifMode, nullptr});

        // The engine's own thumbnail (JB1's 168 x 112 RGB rows) is fitted into a
        // 160 x 120 frame (120 x 160 for a portrait image) on black.
        if (info == nullptr || thumbnail == nullptr) return Error::InvalidPointer;
        const bool portrait = info->width2 < info->height2;
        kvlStream *frame = kvlCreateMemStream(kJb1FrameBytes, 0, nullptr);
        if (frame == nullptr) return Error::NoMemory;
        // The frame goes whatever the steps after it answer.
        const Status status = guarded([&]() -> Status {
            if (Status s = fitJb1Thumbnail(thumbnail, portrait,
                                           static_cast<uint8_t *>(kvlMemStreamData(frame)),
                                           kJb1FrameBytes);
                !s.ok())
                return s;
            return convertToDcf({image, frame,
                                 pixmapKind::RgbRows | (portrait ? kPortraitThumbnail : 0u), info,
                                 capture, exposure, records, output, exifMode, nullptr});
        });
        kvlDisposeMemStream(frame, 1);
        return status;
    });
}

} // extern "C"
