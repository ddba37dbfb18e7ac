// A develop request that serves the embedded JPEG as a DCF file: the JPEG
// as the camera wrote it, the file's property records, and a thumbnail
// reduced from the same JPEG.
#include "adapters/engineAdapter.h"
#include "api/dcfConversion.h"
#include "base/propertyTable.h"
#include "streams/embeddedDevelop.h"
#include "streams/embeddedSources.h"
#include "streams/filterStreams.h"
#include "streams/memoryBuffer.h"
#include "streams/scratchBuffer.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <array>
#include <cstring>
#include <optional>

namespace kv::develop {
namespace {

constexpr uint32_t kPropertyStreamSize = 2048;
constexpr uint32_t kBufferSize = 524288;
constexpr uint16_t kDefaultQuality = 3;

// Progress streams made for one request, disposed of innermost first.
struct ProgressPair {
    kvlStream *outer = nullptr;
    kvlStream *inner = nullptr;
    // The inner stream writes through the outer one, so it has to go first. Null members are
    // skipped, which lets the function return after only one of the two was made.
    ~ProgressPair() {
        if (inner != nullptr) (void)disposeProgressStream(inner);
        if (outer != nullptr) (void)disposeProgressStream(outer);
    }
};

} // namespace

// Gathers what convertToDcf needs in order: the file's property records, the embedded JPEG copied
// to memory, a small RGB thumbnail decoded from the same JPEG, and a quality record. Output is
// first written once all of these are ready, so an earlier failure leaves no partial file.
Status embeddedJpegAsDcf(DevRawObject &raw, kvlStream *output) {
    int32_t err = 0;
    // Reports step 0 before any parsing, so an error answered by the host's callback ends the
    // request before any work is done.
    if (output->Progress != nullptr && output->progressMode == KVL_PROGRESS_STEPS) {
        output->Progress(output->context, 0, &err);
        if (err != 0) return Status::fromEngine(err);
    }
    const EngineAdapter *adapter = adapterFor(raw.engineType);
    const EmbeddedJpeg embedded = adapter != nullptr ? adapter->embeddedJpeg() : EmbeddedJpeg::None;
    if (embedded == EmbeddedJpeg::None) return Error::NotSupported;

    std::array<std::optional<MemoryBuffer>, 3> properties;
    for (auto &p : properties) {
        p.emplace(kPropertyStreamSize, "RttPropStrm", kNoProgress);
        if (!*p) return Status::fromEngine(STREAM_IO_ERROR);
    }
    kvlPixmapHead thumbnailInfo{};
    PixmapInfo image{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    const Status parsed = Status::fromResult(KVParseThumbnailFileStreamEx2(
        raw.file, 0, &thumbnailInfo, &image, nullptr, &capture, &exposure,
        properties[0]->fillStream(), properties[1]->fillStream(), properties[2]->fillStream(),
        nullptr));
    // Checked before the parse result, so a property buffer that ran out is answered as a lack of
    // memory whatever the parser returned.
    for (auto &p : properties)
        if (p->ranOut()) return Error::NoMemory;
    if (!parsed.ok()) return parsed;

    // Every record is at least its head: the list holds them all, the
    // quality record that may be appended and the terminator.
    uint64_t held = 0;
    for (auto &p : properties) held += p->size();
    // If the buffers hold the bytes of 10 bare heads, capacity is 12: at most 10 split records,
    // one slot for the quality record and one for the null.
    const uint64_t capacity = held / kPropertyHeadSize + 2;
    ScratchBuffer recordList;
    if (!recordList.allocate(capacity * sizeof(kvlPropertyRecord *), true)) return Error::NoMemory;
    auto *records = reinterpret_cast<kvlPropertyRecord **>(recordList.get());
    uint32_t count = 0;
    for (auto &p : properties) {
        const ByteView bytes(static_cast<const uint8_t *>(kvlMemStreamData(p->stream())),
                             static_cast<uint32_t>(p->size()));
        // Each buffer's records go after those already listed, and the limit keeps the last two
        // slots free however the records are spread over the three buffers.
        count += splitPropertyRecords(bytes, records + count,
                                      static_cast<uint32_t>(capacity - 2 - count));
    }

    uint32_t jpegBufferSize = 0;
    if (Status s = previewBufferSize(raw.file, kBufferSize, &jpegBufferSize); !s.ok()) return s;
    MemoryBuffer jpeg(jpegBufferSize, "JPEG extract Buffer Strm");
    MemoryBuffer thumbnail(kBufferSize, "pixmap Buffer Strm", KVL_PROGRESS_STEPS);
    if (!jpeg || !thumbnail) return Error::NoMemory;
    Status status =
        jpeg.answer(embedded == EmbeddedJpeg::TiffPreview
                        ? tiffPreviewSource(raw.file, KVL_FILE_HEAP_JPEG, jpeg.fillStream())
                        : embeddedJpegOutput(raw.file, KVL_FILE_HEAP_JPEG, jpeg.fillStream()));
    if (!status.ok()) return status;
    PixmapInfo head{};
    if (Status s = readJpegHead(jpeg.stream(), &head); !s.ok()) return s;
    if (head.width == 0 || head.height == 0) return Error::FileDataCorrupt;

    // The thumbnail stands the way the image does.
    const bool portrait = head.width < head.height;
    // Declared after the thumbnail buffer, so it is destroyed before the buffer its inner stream
    // writes to.
    ProgressPair progress;
    if ((progress.outer = createProgressStream(nullptr, output, 7, &status)) == nullptr ||
        (progress.inner =
             createProgressStream(progress.outer, thumbnail.fillStream(), 7, &status)) == nullptr)
        return status;
    status = thumbnail.answer(developFromEmbedded(raw.file, progress.inner, pixmapKind::RgbRows,
                                                  portrait ? 120 : 160, portrait ? 160 : 120));
    if (!status.ok()) return status;

    // The parse filled this description from the raw file; type and sides are replaced by those of
    // the JPEG actually written.
    image.fileType = KVL_FILE_HEAP_JPEG;
    image.width = image.width2 = head.width;
    image.height = image.height2 = head.height;

    // The quality the camera recorded decides the compression record.
    uint16_t quality = kDefaultQuality;
    // The quality is the second 16-bit word of the payload, hence the minimum of 4 bytes; a
    // missing or shorter record leaves the default of 3.
    if (kvlPropertyRecord *jpegRecord = findFirstPropertyRecord(records, PROP_MN00B5);
        jpegRecord != nullptr && recordPayloadLength(jpegRecord) >= 4)
        std::memcpy(&quality, recordPayload(jpegRecord) + 2, 2);
    // The record list may point at this array, so it must live until convertToDcf returns and
    // cannot move into the else branch.
    uint8_t qualityRecord[kPropertyHeadSize + 2];
    if (kvlPropertyRecord *r = findFirstPropertyRecord(records, PROP_MN1_3)) {
        // An existing record is overwritten in place, first two bytes only; one with a shorter
        // payload stays as it is.
        if (recordPayloadLength(r) >= 2) std::memcpy(recordPayload(r), &quality, 2);
    } else {
        const uint16_t id = PROP_MN1_3;
        const uint32_t length = 2;
        std::memcpy(qualityRecord, &id, 2);
        std::memcpy(qualityRecord + 2, &length, 4);
        std::memcpy(qualityRecord + kPropertyHeadSize, &quality, 2);
        records[count++] = reinterpret_cast<kvlPropertyRecord *>(qualityRecord);
    }
    records[count] = nullptr;

    // A portrait thumbnail of RGB rows (kind 4) is passed as 0x84.
    return convertToDcf({jpeg.stream(), thumbnail.stream(),
                         pixmapKind::RgbRows | (portrait ? kPortraitThumbnail : 0u), &image,
                         &capture, &exposure, records, progress.outer, 0, nullptr});
}

} // namespace kv::develop
