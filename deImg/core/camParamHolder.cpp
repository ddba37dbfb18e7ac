#include "core/camParamHolder.h"

#include "core/devInfoRecord.h"
#include "core/packedFields.h"
#include "support/kvlStreamCalls.h"
#include "tqParse.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv::img::core {

namespace {

constexpr uint16_t kShotTag = 4;
constexpr uint16_t kMakerNote = 1;
constexpr kvlResult kParserNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, MEM_ALLOC_FAILED);

template <class T> std::unique_ptr<T[]> zeroed(size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// Copies the payload the record's slot keeps, at most n bytes, to `to`.
void copyPayload(const DevInfoView &record, uint16_t id, void *to, uint32_t n) {
    const ByteView payload = record.payload(id);
    (void)payload.copyTo(0, to, std::min(n, payload.size()));
}

uint32_t payloadU32(const DevInfoView &record, uint16_t id) {
    return record.payload(id).u32(0).value_or(0);
}

} // namespace

std::unique_ptr<CCamParamHolder>
CCamParamHolder::Create(RawInfoBlock *info, const EngineRecordSizes &sizes, PackedLayout layout) {
    if (!recordSizesFit(sizes)) return nullptr;
    std::unique_ptr<CCamParamHolder> holder(new (std::nothrow)
                                                CCamParamHolder(info, sizes, layout));
    if (!holder) return nullptr;
    holder->unpacked_ = zeroed<int16_t>(sizes.unpackedParams);
    holder->cameraRecord_ = zeroed<uint8_t>(sizes.cameraRecord);
    holder->packedColorData_ = zeroed<uint8_t>(sizes.packedColorData);
    holder->inverseTone_ = zeroed<uint16_t>(kInverseToneEntries);
    if (!holder->unpacked_ || !holder->cameraRecord_ || !holder->packedColorData_ ||
        !holder->inverseTone_)
        return nullptr;
    info->cameraRecord = holder->cameraRecord_.get();
    info->packedColorData = holder->packedColorData_.get();
    return holder;
}

CCamParamHolder::~CCamParamHolder() {
    if (info_->cameraRecord == cameraRecord_.get()) info_->cameraRecord = nullptr;
    if (info_->packedColorData == packedColorData_.get()) info_->packedColorData = nullptr;
}

const uint16_t *CCamParamHolder::GetInverseToneTable() const {
    if (info_->packedColorData == nullptr) return nullptr;
    const uint8_t *table =
        info_->packedColorData + sizes_.packedColorData - 2 * kInverseToneEntries;
    // The record is in host order; copied so that no u16 is read misaligned.
    std::memcpy(inverseTone_.get(), table, 2 * kInverseToneEntries);
    return inverseTone_.get();
}

Status CCamParamHolder::ReadRawInfo(kvlStream *file, const RawInfoRule &rule) {
    RawInfoBlock &info = *info_;
    int32_t err = 0;

    // The shot settings of maker-note tag 4, as many as the file holds.
    kvlStreamOpen(file, 1, &err);
    if (err != 0) return Status::passOn(err);
    uint16_t type = 0;
    uint32_t count = 0;
    const kvlResult shot = kvParseGetTagDataSized(file, kShotTag, kMakerNote, &type, &count,
                                                  info.shot, sizeof info.shot);
    kvlStreamClose(file, &err);
    // A file without the tag reads as zeros; a failing host stream, and the
    // parser's lack of memory (the tag may be there), end the read.
    if (shot != 0 && (KVL_RESULT_COMPONENT(shot) == 0 || shot == kParserNoMemory))
        return Status::passOn(int32_t(shot));
    if (err != 0) return Status::passOn(err);

    // Every property record of the file, through the sink, into the engine's record.
    const DevInfoLayout &layout = sizes_.devInfo;
    const std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[layout.recordSize]);
    if (!bytes) return Error::NoMemory;
    DevInfoFiled filed{};
    const DevInfoView record(layout, bytes.get(), &filed);
    PixmapInfo image{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    kvlStream *sink = makeDevInfoSink(layout, bytes.get(), &filed);
    if (sink == nullptr) return Error::NoMemory;
    const Status parsed = Status::passOn(static_cast<int32_t>(KVParseThumbnailFileStreamEx2(
        file, 0, nullptr, &image, nullptr, &capture, &exposure, sink, sink, sink, nullptr)));
    (void)disposeDevInfoSink(sink);

    // Whatever the parse gave: records it did not write leave zeros.
    copyPayload(record, PROP_MN0093, info.styleOptions, sizeof info.styleOptions);
    copyPayload(record, PROP_MN4003, info.record69, sizeof info.record69);
    copyPayload(record, PROP_MN4004, info.toneCurves, sizeof info.toneCurves);
    copyPayload(record, PROP_MN00A0, info.wbAtCapture, sizeof info.wbAtCapture);
    copyPayload(record, PROP_MN4001, info.cameraRecord, sizes_.cameraRecord);

    // Black levels that a camera record too small for them does not hold are 0.
    const uint32_t modelId = payloadU32(record, PROP_MN0010);
    const ByteView camera(info.cameraRecord, sizes_.cameraRecord);
    for (uint32_t k = 0; k < 4; ++k)
        info.blackLevels[k] = camera.u16(uint64_t{sizes_.blackLevelsAt} + 2 * k).value_or(0);
    if (modelId == kFixedBlackModel)
        for (uint16_t &level : info.blackLevels) level = kFixedBlackLevel;

    copyPayload(record, PROP_MN00E0, info.sensor.data(), sizeof(SensorInfoRecord));
    info.savedSensor = info.sensor;
    copyPayload(record, PROP_COLOR_SPACE, &info.colorSpace, sizeof info.colorSpace);
    copyPayload(record, PROP_ISO, &info.isoSpeed, sizeof info.isoSpeed);
    // Record 68 as far as the file really filed it: a short or cut-off
    // record is seen at its own length, never padded by its slot's zeros.
    const ByteView packed = record.filedPayload(PROP_MN4002);
    if (rule.storePackedRecord != nullptr)
        rule.storePackedRecord(packed,
                               MutableByteView(info.packedColorData, sizes_.packedColorData));
    else
        (void)packed.copyTo(0, info.packedColorData,
                            std::min(sizes_.packedColorData, packed.size()));

    info.imageKind = image.fileType;
    info.image = ImageDescription{};
    info.image.width = image.width2;
    info.image.height = image.height2;
    info.image.orientation = static_cast<int32_t>(payloadU32(record, PROP_ORIENTATION));
    info.image.bitsPerSample = image.bitsPerSample;
    info.image.bitsPerPixel = image.bitsPerPixel;
    info.savedImage = info.image;
    info.firmwareWord = payloadU32(record, PROP_MN000C);
    info.modelId = modelId;
    info.shot[42] = static_cast<uint16_t>(info.imageKind);

    kvlMainImageInfo mainImage{};
    const kvlResult located = kvParseGetMainImageFromTR2(file, &mainImage, nullptr);
    if (located != 0) return Status::passOn(static_cast<int32_t>(located));
    info.mainImage = mainImage;
    if (rule.requireMainImageStrip && (mainImage.stripOffset == 0 || mainImage.stripByteCount == 0))
        return Error::Internal;

    if (std::memcmp(image.model, kRefusedModelName, sizeof kRefusedModelName) == 0)
        return Error::BadArgument;

    UnpackCamParams();
    if (!parsed.ok()) return parsed;
    // A file without its sensor size cannot be developed.
    if (info.savedSensor[sensor::Width] == 0 || info.savedSensor[sensor::Height] == 0)
        return Error::BadArgument;
    return parsed;
}

void CCamParamHolder::UnpackCamParams() {
    if (info_->packedColorData == nullptr) return;
    // The holder's own sizes bound the walk: the inverse tone table at the
    // end of the record is read directly, never unpacked.
    unpackFields(ByteView(info_->packedColorData, sizes_.packedColorData - 2 * kInverseToneEntries),
                 layout_, unpacked_.get(), sizes_.unpackedParams);
}

} // namespace kv::img::core
