// An 8-bit RGB image held in a memory stream, written as a BMP file through
// the BMP writer, with progress in steps of 7.
#include "streams/filterStreams.h"
#include "streams/jpegSinks.h"
#include "support/kvlMemStream.h"

namespace kv::develop {
namespace {

constexpr uint32_t kProgressStep = 7;

// Bytes the memory stream holds: what a growable stream was given, all of
// a fixed one.
uint64_t heldBytes(kvlStream *memory) {
    if (kvlIsGrowStream(memory)) return kvlMemStreamSize(memory);
    if (kvlIsMemStream(memory)) return static_cast<kvlMemStreamState *>(memory->context)->capacity;
    return 0;
}

void report(kvlStream *progress, uint32_t percent, int32_t *err) {
    kvlStreamProgress(progress, static_cast<uint16_t>(percent), err);
}

} // namespace

Status writeBmpFromMemory(kvlStream *memory, const PixmapInfo *info, kvlStream *output) {
    if (memory == nullptr || info == nullptr || output == nullptr) return Error::InvalidPointer;
    if (info->fileType != pixmapKind::BmpBottomUp && info->fileType != pixmapKind::BmpTopDown)
        return Error::NotSupported;
    const uint32_t height = info->height;
    const uint32_t rowSize = uint32_t{info->bitsPerPixel} / 8 * info->width;
    const auto *rows = static_cast<const uint8_t *>(kvlMemStreamData(memory));
    if (rows == nullptr || heldBytes(memory) < uint64_t{rowSize} * height)
        return Error::InvalidLength;

    Status status;
    kvlStream *writer =
        createBmpWriterStream(output, info, info->fileType == pixmapKind::BmpTopDown, &status);
    if (writer == nullptr) return status;
    kvlStream *progress = createProgressStream(nullptr, writer, kProgressStep, &status);
    if (progress == nullptr) {
        (void)disposeBmpWriterStream(writer);
        return status;
    }

    int32_t err = 0;
    kvlStreamOpen(progress, KVL_OPEN_CREATE, &err);
    const uint16_t mode = progress->progressMode;
    const bool steps = mode == KVL_PROGRESS_STEPS;
    if (err == 0 && steps) report(progress, 0, &err);
    uint32_t threshold = kProgressStep;
    for (uint32_t row = 0; err == 0 && row < height; ++row) {
        kvlStreamWriteAll(progress, rows + uint64_t{row} * rowSize, rowSize,
                          KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 0), &err);
        const uint32_t percent = static_cast<uint32_t>(uint64_t{row} * 100 / height);
        if (err == 0 && steps && percent > threshold) {
            report(progress, percent, &err);
            threshold = percent - percent % kProgressStep + kProgressStep;
        }
    }
    if (err == 0 && (mode == KVL_PROGRESS_END || mode == KVL_PROGRESS_STEPS))
        report(progress, 100, &err);
    int32_t closeErr = 0;
    kvlStreamClose(progress, &closeErr);
    (void)disposeProgressStream(progress);
    (void)disposeBmpWriterStream(writer);
    return Status::fromEngine(err != 0 ? err : closeErr);
}

} // namespace kv::develop
