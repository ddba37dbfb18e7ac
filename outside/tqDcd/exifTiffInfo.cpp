// Information objects of Exif-TIFF files: made from a file's property
// records, or from a source file the parsing library reads, and freed.
//
// The Exif part is the TIFF structure of the parsing library's Exif APP1
// builder, kept whole: its Exif IFD, the maker note (whose own offsets count
// from the same TIFF header) and the interoperability IFD stay valid as long
// as the structure starts the file, which is where the writer puts it.
#include "exifTiffInfo.h"

#include "coder.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/streamWatch.h"
#include "tqParse.h"

#include <cstring>
#include <optional>

namespace kv::dcd {

namespace {

constexpr uint16_t kDefaultResolution = 180;
// The parsing library's answer when its memory ran out.
constexpr kvlResult kParserNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, MEM_ALLOC_FAILED);

// An Exif buffer of the parsing library, freed at the end of its scope.
struct OwnedExifBuffer {
    kvlExifBuffer buffer{};
    OwnedExifBuffer() = default;
    ~OwnedExifBuffer() { kvParseFreeExifBuffer(&buffer); }
    OwnedExifBuffer(const OwnedExifBuffer &) = delete;
    OwnedExifBuffer &operator=(const OwnedExifBuffer &) = delete;
};

uint16_t firstNonZero(uint16_t a, uint16_t b, uint16_t fallback) {
    return a != 0 ? a : b != 0 ? b : fallback;
}

// The image as the Exif builder sees it: the output size and resolution
// (0x35/0x37 and 0x3D/0x3F, or the source fields when those are 0), the
// model of the description (or of the source file's own description when it
// names none), and a file type the builder takes as "described".
PixmapInfo describedImage(const PixmapInfo &info, const PixmapInfo *source, uint8_t kind) {
    PixmapInfo image = info;
    image.width = firstNonZero(info.width2, info.width, 0);
    image.height = firstNonZero(info.height2, info.height, 0);
    image.xResolution = firstNonZero(info.xResolution2, info.xResolution, kDefaultResolution);
    image.yResolution = firstNonZero(info.yResolution2, info.yResolution, kDefaultResolution);
    if (image.model[0] == '\0' && source != nullptr)
        std::memcpy(image.model, source->model, sizeof image.model);
    image.model[sizeof image.model - 1] = '\0';
    if (image.fileType == 0) image.fileType = kind;
    return image;
}

// The head the object starts with.
ExifTiffInfoHead headOf(uint8_t kind, const PixmapInfo &image,
                        const KVCodeThumbnailDescription *thumbnail) {
    ExifTiffInfoHead head;
    std::memset(&head, 0, sizeof head);
    head.version = kExifTiffInfoVersion;
    head.width = image.width;
    head.height = image.height;
    head.bitsPerSample = kind == 9 ? 16 : 8;
    head.xResolution = image.xResolution;
    head.yResolution = image.yResolution;
    head.kind = kind;
    if (thumbnail != nullptr) {
        head.hasThumbnail = 1;
        std::memcpy(&head.thumbnail, thumbnail, sizeof head.thumbnail);
    }
    return head;
}

// A thumbnail description the writer can serve: version 1, kind 4 (8-bit
// RGB rows), 8 bits per sample, 24 per pixel, a size.
bool usableThumbnail(const KVCodeThumbnailDescription &t) {
    return t.version == 1 && t.kind == 4 && t.bitsPerSample == 8 && t.bitsPerPixel == 24 &&
           t.width != 0 && t.height != 0;
}

// The records the builder receives: the list without the JPEG thumbnail,
// which would make the builder add an IFD1 of its own (the file's IFD1 holds
// the uncompressed thumbnail the writer is given). A null-terminated array
// in an SDK block; null list gives null.
kvlResult recordsForExif(kvlPropertyRecord *const *list, SdkBlock *out) {
    if (list == nullptr) return 0;
    size_t n = 0;
    while (list[n] != nullptr) ++n;
    const uint64_t bytes = (uint64_t{n} + 1) * sizeof(kvlPropertyRecord *);
    if (bytes > 0xFFFFFFFFu) return resultOf(MEM_ALLOC_FAILED);
    SdkBlock block(kvlAlloc(static_cast<uint32_t>(bytes)));
    if (block.get() == nullptr) return resultOf(MEM_ALLOC_FAILED);
    auto *kept = static_cast<kvlPropertyRecord **>(block.get());
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        uint16_t id;
        std::memcpy(&id, list[i], sizeof id);
        if (id != PROP_THUMBNAIL_JPEG) kept[k++] = list[i];
    }
    kept[k] = nullptr;
    out->reset(block.release());
    return 0;
}

// The records of a property stream, {u16 id, u32 length, payload} one after
// the other, as a null-terminated array pointing into its bytes; a trailing
// piece that is not a whole record is left out.
kvlResult splitRecords(ByteView bytes, SdkBlock *out) {
    uint32_t n = 0;
    for (ByteCursor c(bytes); c.skip(2);) {
        const std::optional<uint32_t> length = c.u32();
        if (!length || !c.skip(*length)) break;
        ++n;
    }
    SdkBlock block(kvlAlloc((n + 1) * static_cast<uint32_t>(sizeof(kvlPropertyRecord *))));
    if (block.get() == nullptr) return resultOf(MEM_ALLOC_FAILED);
    auto *records = static_cast<kvlPropertyRecord **>(block.get());
    ByteCursor c(bytes);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = c.position();
        (void)c.skip(2);
        (void)c.skip(c.u32().value_or(0));
        records[i] =
            reinterpret_cast<kvlPropertyRecord *>(const_cast<uint8_t *>(bytes.data()) + at);
    }
    records[n] = nullptr;
    out->reset(block.release());
    return 0;
}

// Makes the object: the head, then the Exif part built from the property
// arguments (withExif), or an empty one.
kvlResult makeObject(uint8_t kind, const PixmapInfo &info, const kvlCaptureInfo *capture,
                     kvlPropertyRecord *const *records, const kvlExposureInfo *exposure,
                     const PixmapInfo *source, const KVCodeThumbnailDescription *thumbnail,
                     bool withExif, KVCodeExifTiffInfo **object) {
    const PixmapInfo image = describedImage(info, source, kind);
    OwnedExifBuffer exif;
    if (withExif) {
        SdkBlock list;
        if (const kvlResult r = recordsForExif(records, &list); r != 0) return r;
        const kvlResult built = kvParseCreateExifPropBufferEx(
            &image, capture, exposure, static_cast<kvlPropertyRecord *const *>(list.get()),
            &exif.buffer);
        // The builder's number, under this library's component.
        if (built != 0) return resultOf(KVL_RESULT_NUMBER(built));
    }
    const uint32_t tiffSize = exif.buffer.tiffHeader != nullptr ? exif.buffer.tiffSize : 0;
    const uint64_t total = uint64_t{kExifPartAt} + kExifPartHead + tiffSize;
    if (total > 0xFFFFFFFFu) return resultOf(MEM_ALLOC_FAILED);
    SdkBlock block(kvlAlloc(static_cast<uint32_t>(total)));
    if (block.get() == nullptr) return resultOf(MEM_ALLOC_FAILED);

    const ExifTiffInfoHead head = headOf(kind, image, thumbnail);
    auto *bytes = static_cast<uint8_t *>(block.get());
    std::memcpy(bytes, &head, sizeof head);
    std::memcpy(bytes + kExifPartAt, &tiffSize, kExifPartHead);
    if (tiffSize != 0)
        std::memcpy(bytes + kExifPartAt + kExifPartHead, exif.buffer.tiffHeader, tiffSize);
    *object = static_cast<KVCodeExifTiffInfo *>(block.release());
    return 0;
}

kvlResult fromProps(uint32_t kind, const PixmapInfo *info, const kvlCaptureInfo *capture,
                    kvlPropertyRecord *const *records, const kvlExposureInfo *exposure,
                    const PixmapInfo *source, KVCodeExifTiffInfo **object,
                    const KVCodeThumbnailDescription *thumbnail) {
    if (object == nullptr) return resultOf(INVALID_POINTER);
    *object = nullptr;
    if (info == nullptr) return resultOf(INVALID_POINTER);
    if (kind != 3 && kind != 8 && kind != 9) return resultOf(INVALID_PARAMETER);
    if (thumbnail != nullptr && !usableThumbnail(*thumbnail)) return resultOf(INVALID_PARAMETER);
    return makeObject(static_cast<uint8_t>(kind), *info, capture, records, exposure, source,
                      thumbnail, true, object);
}

// The growable stream the parser writes a source's property records into,
// watched: the parser answers the block's failure to grow as the stream's
// bare number, which a failing host's stream may answer as well, so the
// watch keeps what the stream itself answered. Disposed of at the end of
// its scope.
class PropertyStream {
public:
    PropertyStream() : grow_(kvlCreateGrowStream(4096, 0, nullptr, "exif-tiff properties")) {
        if (grow_ != nullptr) watch_.emplace(grow_);
    }
    ~PropertyStream() { kvlDisposeMemStream(grow_, 1); }
    PropertyStream(const PropertyStream &) = delete;
    PropertyStream &operator=(const PropertyStream &) = delete;

    explicit operator bool() const { return grow_ != nullptr; }
    kvlStream *stream() { return watch_->stream(); }
    ByteView bytes() const { return viewOf(kvlMemStreamData(grow_), kvlMemStreamSize(grow_)); }
    bool ranOut() const { return watch_ && watch_->failure() == kvlGrowStreamNoMemory; }

private:
    kvlStream *grow_;
    std::optional<kv::StreamWatch> watch_;
};

} // namespace

kvlResult readExifTiffInfo(const KVCodeExifTiffInfo *object, ExifTiffInfo *out) {
    if (object == nullptr || kvlCheckBlock(object) != 0) return resultOf(INVALID_POINTER);
    const ByteView block = viewOf(object, kvlBlockSize(object));
    if (!block.copyTo(0, &out->head, sizeof out->head)) return resultOf(INVALID_PARAMETER);
    const std::optional<uint32_t> tiffSize = block.u32(kExifPartAt);
    if (out->head.version != kExifTiffInfoVersion || !tiffSize) return resultOf(INVALID_PARAMETER);
    out->exifTiff = block.sub(kExifPartAt + kExifPartHead, *tiffSize);
    return out->exifTiff.present() ? 0 : resultOf(INVALID_PARAMETER);
}

} // namespace kv::dcd

using namespace kv::dcd;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVCode_CreateExifTiffInfoObject(const PixmapInfo *info,
                                                                 kvlStream *sourceFile,
                                                                 KVCodeExifTiffInfo **object) {
    if (object == nullptr) return resultOf(INVALID_POINTER);
    *object = nullptr;
    if (info == nullptr) return resultOf(INVALID_POINTER);
    // The develop library stores 16 at offset 6 for 16-bit output after this.
    const uint8_t kind = info->bitsPerSample == 16 ? 9 : 3;
    if (sourceFile == nullptr)
        return makeObject(kind, *info, nullptr, nullptr, nullptr, nullptr, nullptr, false, object);

    // The source's properties as the parser reports them; a source it cannot
    // read (or a failing host) gives an object without Exif data. A lack of
    // memory, the parser's or the property stream's, is this library's: the
    // object would describe a file without the Exif data its source holds.
    PropertyStream properties;
    if (!properties) return resultOf(MEM_ALLOC_FAILED);
    kvlPixmapHead thumbnail{};
    PixmapInfo parsed{};
    kvlAuxImageInfo aux{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    const kvlResult read =
        KVParseThumbnailFileStreamEx2(sourceFile, 0, &thumbnail, &parsed, &aux, &capture, &exposure,
                                      nullptr, nullptr, properties.stream(), nullptr);
    if (properties.ranOut() || read == kParserNoMemory) return resultOf(MEM_ALLOC_FAILED);
    if (read != 0)
        return makeObject(kind, *info, nullptr, nullptr, nullptr, nullptr, nullptr, false, object);

    SdkBlock records;
    if (const kvlResult r = splitRecords(properties.bytes(), &records); r != 0) return r;
    return makeObject(kind, *info, &capture, static_cast<kvlPropertyRecord *const *>(records.get()),
                      &exposure, &parsed, nullptr, true, object);
}

KVL_EXPORT kvlResult KVL_STDCALL KVCode_CreateExifTiffInfoObjectFromKivProps(
    uint32_t kind, const PixmapInfo *info, const kvlCaptureInfo *capture,
    kvlPropertyRecord *const *records, const kvlExposureInfo *exposure, const PixmapInfo *source,
    KVCodeExifTiffInfo **object) {
    return fromProps(kind, info, capture, records, exposure, source, object, nullptr);
}

KVL_EXPORT kvlResult KVL_STDCALL KVCode_CreateExifTiffInfoObjectFromKivPropsEx(
    uint32_t kind, const PixmapInfo *info, const kvlCaptureInfo *capture,
    kvlPropertyRecord *const *records, const kvlExposureInfo *exposure, const PixmapInfo *source,
    KVCodeExifTiffInfo **object, const KVCodeThumbnailDescription *thumbnail) {
    return fromProps(kind, info, capture, records, exposure, source, object, thumbnail);
}

KVL_EXPORT kvlResult KVL_STDCALL KVCode_FreeExifTiffInfoObject(KVCodeExifTiffInfo *object) {
    if (object == nullptr || kvlCheckBlock(object) != 0) return resultOf(INVALID_POINTER);
    kvlFree(object);
    return 0;
}

} // extern "C"
