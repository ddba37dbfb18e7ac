// The ICC export (a file's embedded profile, or the profile file of its
// colour space) and the exports that build APP segments and TIFF tag values
// for converted images from property records.
#include "exif/tiffTags.h"
#include "extract/cropStream.h"
#include "icc/iccData.h"
#include "icc/iccProfile.h"
#include "iim/iimRecords.h"
#include "io/exportGuard.h"
#include "io/hostCalls.h"
#include "support/kvlAlloc.h"
#include "tqParse.h"

namespace kv::parse {

namespace {

constexpr Code kNoProfile = Code::PROPERTIES_UNAVAILABLE;
constexpr Code kNoFile = Code::INTERNAL_ERROR;

constexpr uint8_t kIccMarker = 0xE2;
constexpr uint8_t kIimMarker = 0xED;

bool decidesFromFile(uint32_t colourSpace) {
    return colourSpace == 0 || colourSpace == kvlColorSpaceFromFile;
}

Status writeAll(kvlStream *output, const void *data, uint32_t n) {
    int32_t err = 0;
    kvlStreamWriteAll(output, data, n, kvParseComponentBase, &err);
    return Status::fromSlot(err);
}

// Copies the embedded profile to output; kNoProfile when the file has none.
// A profile that is empty or does not lie wholly inside the file is corrupt.
Status copyEmbedded(ProbedFile &file, kvlStream *output) {
    uint32_t position = 0, length = 0;
    const Status located = kvParseLocateIcc(file, &position, &length, nullptr);
    if (!located.ok()) return located;
    uint32_t size = 0;
    Status status = file.source.size(&size);
    if (!status.ok()) return kvParseIimStatus(file.source, status);
    // Checked before the block is allocated.
    if (length == 0 || uint64_t{position} + length > size || position > kMaxSeekPosition)
        return Code::CORRUPT;

    void *block = kvlAllocUninit(length);
    if (block == nullptr) return Code::NO_MEMORY;
    status = file.source.readAt(position, block, length, Code::STREAM_READ_ERROR);
    if (status.ok()) status = writeAll(output, block, length);
    kvlFree(block);
    return status;
}

// The profile file of the colour space given or decided from the file;
// kNoProfile once it was written.
Status copyProfileFile(ProbedFile *file, uint32_t colourSpace, kvlStream *output) {
    // A colour space given that does not fit 16 bits names no file.
    if (!decidesFromFile(colourSpace) && colourSpace > 0xFFFFu) return kNoFile;
    auto space = static_cast<uint16_t>(colourSpace);
    if (file != nullptr) {
        const Status decided = kvParseDecideColorSpace(*file, colourSpace, 0, 0, &space);
        if (!decided.ok()) return decided;
    }
    if (space == KVL_COLOR_SPACE_UNDECIDED) return Code::CORRUPT;
    void *block = nullptr;
    const int64_t length = kvParseLoadProfileFile(space, nullptr, &block);
    if (length <= 0) return kNoFile;
    const Status status = writeAll(output, block, static_cast<uint32_t>(length));
    kvlFree(block);
    return !status.ok() ? status : Status(kNoProfile);
}

// Runs a builder between opening a source that is given (for reading) and
// closing it; a close error becomes the result when the build succeeded.
template <class Build> kvlResult aroundSource(kvlStream *source, Build build) {
    if (source != nullptr) {
        const kvlResult opened = kvParseOpenSource(source);
        if (opened != 0) return opened;
    }
    const kvlResult result = guardedExport(build);
    return source != nullptr ? kvParseCloseSource(source, result) : result;
}

// Frees a built block and clears its pointer and size; a block that is not
// the kit's (64) leaves the record as it is.
template <class Record, class Size>
kvlResult freeBuilt(Record *record, uint8_t *Record::*block, Size Record::*size) {
    if (record == nullptr) return kvParseResult(INVALID_PARAMETER);
    const auto result = static_cast<kvlResult>(kvlFree(record->*block));
    if (result == 0) {
        record->*block = nullptr;
        record->*size = 0;
    }
    return result;
}

} // namespace

} // namespace kv::parse

using namespace kv::parse;

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseGetICCProfileData(kvlStream *source,
                                                                     uint32_t colourSpace,
                                                                     kvlStream *output) {
    constexpr kvlResult kInvalid = kvParseResult(INVALID_PARAMETER);
    if ((source == nullptr && decidesFromFile(colourSpace)) || output == nullptr) return kInvalid;
    if ((source != nullptr && !kvParseCanRead(source)) || !output->Open || !output->Write ||
        !output->Close)
        return kInvalid;
    kvlResult result = source != nullptr ? kvParseOpenSource(source) : 0;
    if (result != 0) return result;
    result = kvParseOpenStream(output, KVL_OPEN_CREATE);
    if (result != 0) return source != nullptr ? kvParseCloseSource(source, result) : result;

    result = guardedExport([&] {
        // One probe of the file serves the embedded profile and the decision.
        ProbedFile file(source);
        ProbedFile *probed = source != nullptr ? &file : nullptr;
        Status status = probed != nullptr ? copyEmbedded(file, output) : Status(kNoProfile);
        if (status == kNoProfile) status = copyProfileFile(probed, colourSpace, output);
        return status;
    });

    // A failed close replaces the result.
    int32_t err;
    if (source != nullptr) {
        kvlStreamClose(source, &err);
        if (err != 0) result = static_cast<kvlResult>(err);
    }
    kvlStreamClose(output, &err);
    return err != 0 ? static_cast<kvlResult>(err) : result;
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseCreateAppMarkerData(
    kvlStream *source, const PixmapInfo *, const kvlCaptureInfo *, const kvlExposureInfo *,
    kvlPropertyRecord *const *list, kvlAppMarkerData *segment) {
    if (segment == nullptr) return kvParseResult(INVALID_PARAMETER);
    return aroundSource(source, [&]() -> Status {
        switch (segment->marker) {
        case kIccMarker: return kvParseBuildIccApp2(list, segment);
        case kIimMarker:
            return kvParseBuildIimApp13(nullptr, nullptr, list, segment, IimSource::Records);
        default: return kNoProfile;
        }
    });
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseFreeAppMarkerData(kvlAppMarkerData *segment) {
    return freeBuilt(segment, &kvlAppMarkerData::segment, &kvlAppMarkerData::size);
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseCreateTiffTagData(
    kvlStream *source, const PixmapInfo *, const kvlCaptureInfo *, const kvlExposureInfo *,
    kvlPropertyRecord *const *list, kvlTiffTagData *data) {
    if (data == nullptr) return kvParseResult(INVALID_PARAMETER);
    return aroundSource(source, [&]() -> Status {
        switch (data->tag) {
        case kvlTagIptc:
            return kvParseBuildIimTiffTag(nullptr, nullptr, list, data, IimSource::Records);
        case kvlTagIccProfile: return kvParseBuildIccTiffTag(list, data);
        default: return kNoProfile;
        }
    });
}

extern "C" KVL_EXPORT kvlResult KVL_STDCALL KVParseFreeTiffTagData(kvlTiffTagData *data) {
    return freeBuilt(data, &kvlTiffTagData::data, &kvlTiffTagData::length);
}
