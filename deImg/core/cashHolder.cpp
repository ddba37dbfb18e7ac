#include "core/cashHolder.h"

#include "core/losslessJpegDecoder.h"
#include "platform/kvProcessors.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlStreamCalls.h"

#include <cstdint>
#include <new>

namespace kv::img::core {

namespace {

// The file's bytes, freed when the load ends.
struct FileBytes {
    ~FileBytes() { (void)kvlFree(data); }
    uint8_t *data = nullptr;
    uint32_t size = 0;
};

// Reads the whole file into memory: Open (mode 1), its size from a Seek to
// the end and Tell, a Seek back to the start, one exact Read, Close. Each
// step runs only when the ones before it left no error; Close runs whenever
// Open succeeded, and its error counts when nothing failed before it.
Status readWholeFile(kvlStream *source, FileBytes &file) {
    int32_t err = 0;
    kvlStreamOpen(source, KVL_OPEN_READ, &err);
    if (err != 0) return Status::passOn(err);
    Status status;
    kvlStreamSeek(source, KVL_SEEK_END, 0, &err);
    if (err == 0) file.size = source->Tell(source->context, &err);
    if (err == 0) kvlStreamSeek(source, KVL_SEEK_SET, 0, &err);
    if (err == 0) {
        file.data = static_cast<uint8_t *>(kvlAllocUninit(file.size));
        if (file.data == nullptr)
            status = Error::NoMemory;
        else
            kvlStreamReadAll(source, file.data, file.size, 0, &err);
    }
    if (err != 0) status = Status::passOn(err);
    int32_t closeErr = 0;
    kvlStreamClose(source, &closeErr);
    if (status.ok() && closeErr != 0) status = Status::passOn(closeErr);
    return status;
}

} // namespace

void CCashHolder::Release() {
    scratchPlanes.reset();
    reducedPlanes.reset();
    rawPlane_.reset();
}

Status CCashHolder::LoadRawIntoCash(kvlStream *source, const RawInfoBlock &rawInfo,
                                    kvlStream **plane, const RawLoadRule &rule) {
    *plane = nullptr;
    if (rawPlane_) {
        *plane = rawPlane_->Materialize();
        return {};
    }
    if (source == nullptr || source->Read == nullptr || source->Seek == nullptr ||
        source->Tell == nullptr)
        return Error::StateError;
    const uint32_t width = rawInfo.savedSensor[sensor::Width];
    const uint32_t height = rawInfo.savedSensor[sensor::Height];
    if (width == 0 || height == 0) return Error::BadArgument;

    FileBytes file;
    Status status = readWholeFile(source, file);
    if (!status.ok()) return status;
    // Every sample takes at least one bit of the strip's coded data: a
    // sensor larger than the bytes from the strip on can code is refused
    // before its plane is made.
    const uint32_t stripOffset = rawInfo.mainImage.stripOffset;
    if (stripOffset >= file.size ||
        uint64_t{width} * height > uint64_t{file.size - stripOffset} * 8)
        return Error::BadArgument;

    // The image's bytes (u16 samples), formed on 64 bits: the decoder's
    // capacity is a u32, and a plane it cannot describe is refused here,
    // whatever bound the buffer itself keeps.
    const uint64_t imageBytes = uint64_t{width} * height * 2;
    if (imageBytes > UINT32_MAX) return Error::BadArgument;

    // The decoder writes the image from the block's first byte; the margin
    // lines at the end are slack.
    std::unique_ptr<CCashBuffer> decoded =
        CCashBuffer::Create(PlaneExtent{0, int32_t(width) - 1, 0, int32_t(height) - 1}, 2, &status);
    if (!decoded) return status;

    std::unique_ptr<CDeferredRawDecode> pending(new (std::nothrow) CDeferredRawDecode);
    if (!pending) return Error::NoMemory;
    const bool fixedBlack = rule.black == BlackSource::Fixed;
    const std::array<uint16_t, 4> black =
        fixedBlack ? std::array<uint16_t, 4>{rule.fixedBlack, rule.fixedBlack, rule.fixedBlack,
                                             rule.fixedBlack}
                   : decoderBlackLevels(rawInfo);
    pending->capacity_ = static_cast<uint32_t>(imageBytes);
    LosslessDecodeRequest &request = pending->request_;
    request.data = file.data;
    request.dataLength = file.size;
    request.imageOffset = rawInfo.mainImage.stripOffset;
    request.plane = reinterpret_cast<uint16_t *>(decoded->Block());
    request.capacity = &pending->capacity_;
    request.sliceCount = rawInfo.mainImage.sliceCount;
    request.sliceWidth = rawInfo.mainImage.sliceWidth;
    request.lastSliceWidth = rawInfo.mainImage.lastSliceWidth;
    for (int k = 0; k < 4; ++k)
        request.black[k] = static_cast<int16_t>(kvParseSigned16(black[size_t(k)]));
    request.cfaPattern = fixedBlack ? 0 : static_cast<int32_t>(rawInfo.mainImage.cfaPattern);
    request.slicedMove = rule.slicedMove;
    request.planeWidth = width;
    request.planeHeight = height;
    // The lines in parts on the develop's threads.
    request.threads = kvPlatform::developThreads();
    // An engine's own decode may change the plane after the core's decoder
    // is done with it: its lines are final only once it returns.
    request.finalLines = rule.decode == nullptr ? &pending->finalLines_ : nullptr;
    pending->decode_ = rule.decode;
    pending->holder_ = this;
    pending->file_ = file.data;
    file.data = nullptr;
    pending->plane_ = std::move(decoded);

    *plane = pending->plane_->Materialize();
    if (deferDecodes_) {
        deferred_ = std::move(pending);
        return {};
    }
    if (Status s = pending->Run(); !s.ok()) {
        *plane = nullptr;
        return s;
    }
    return {};
}

CDeferredRawDecode::~CDeferredRawDecode() {
    thread_.join();
    if (!begun_) finalLines_.Fail();
    (void)kvlFree(file_);
}

Status CDeferredRawDecode::Begin() {
    if (begun_) return Error::StateError;
    begun_ = true;
    if (decode_ != nullptr) {
        answer_ = decode_(decoder_, request_);
        whole_ = true;
    } else {
        answer_ = decoder_.Begin(request_);
    }
    accepted_ = answer_ == kLosslessDecoded;
    // A refused plane is dropped with whatever was written into it.
    if (!accepted_) {
        finalLines_.Fail();
        return Refusal();
    }
    if (whole_) finalLines_.Publish(int64_t{request_.planeHeight});
    return {};
}

void CDeferredRawDecode::LinesEntry(void *self) {
    static_cast<CDeferredRawDecode *>(self)->DecodeLines();
}

void CDeferredRawDecode::DecodeLines() {
    if (!whole_) decoder_.DecodeLines(request_);
    finalLines_.Publish(int64_t{request_.planeHeight});
}

void CDeferredRawDecode::DecodeLinesAside(uint32_t handOverAfter, int32_t idleReaders) {
    if (!accepted_ || whole_ || thread_.running()) return;
    request_.handOverAfter = handOverAfter;
    request_.idleReaders = idleReaders;
    if (!thread_.start(&LinesEntry, this)) DecodeLines();
}

Status CDeferredRawDecode::Finish() {
    thread_.join();
    if (!accepted_) return Refusal();
    if (!kept_) {
        kept_ = true;
        (void)kvlFree(file_);
        file_ = nullptr;
        holder_->rawPlane_ = std::move(plane_);
    }
    return {};
}

Status CDeferredRawDecode::Refusal() const {
    return answer_ == kLosslessNoMemory ? Error::NoMemory : Error::BadArgument;
}

Status CDeferredRawDecode::Run() {
    if (Status s = Begin(); !s.ok()) return s;
    if (!whole_) DecodeLines();
    return Finish();
}

} // namespace kv::img::core
