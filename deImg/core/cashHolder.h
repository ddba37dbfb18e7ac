// The engine object's store of decoded planes: the decoded raw plane, kept
// from its first use until the caches are released, the scratch planes of
// the reduced path's decimating stage, and the reduced planes of a develop
// at one eighth of full size, kept for the next develop at that scale.
#ifndef KV_IMG_CORE_CASH_HOLDER_H
#define KV_IMG_CORE_CASH_HOLDER_H

#include "core/cashBuffer.h"
#include "core/losslessJpegDecoder.h"
#include "core/rawInfo.h"
#include "platform/kvThread.h"
#include "records/engineStatus.h"

#include <memory>

namespace kv::img::core {

// Where the raw loader takes the black levels it hands the decoder from.
enum class BlackSource : uint8_t {
    ByCfaPattern, // the file's four, ordered by its CFA pattern code
    Fixed,        // one value for every position, and no pattern code
};

// An engine's decode of its sensor data into the plane: the core's decoder
// run over the request, with whatever the engine does around it. Answers as
// CLosslessJpegDecoder::Decode.
using LosslessDecode = int32_t (*)(CLosslessJpegDecoder &decoder,
                                   const LosslessDecodeRequest &request);

// How an engine loads its raw plane: the black levels, the decoder's move
// of a sliced image and the decode itself (the core's decoder alone when
// none is given).
struct RawLoadRule {
    BlackSource black = BlackSource::ByCfaPattern;
    uint16_t fixedBlack = 0; // with BlackSource::Fixed
    SlicedMove slicedMove = SlicedMove::PatternThree;
    LosslessDecode decode = nullptr;
};

class CCashHolder;

// A raw plane whose decode a develop runs itself: the file was read and
// checked and the plane made by the load, which handed back the plane's
// stream. Begin checks what can make the decode fail; the lines are then
// decoded on a thread of their own and become final one after the other,
// so that readers on other threads may start on the first lines before the
// last are decoded.
class CDeferredRawDecode {
public:
    // Joins the decode's thread; a decode never begun fails its lines, so
    // that no reader waits for them.
    ~CDeferredRawDecode();
    CDeferredRawDecode(const CDeferredRawDecode &) = delete;
    CDeferredRawDecode &operator=(const CDeferredRawDecode &) = delete;

    // On the calling thread, once: 0 when the lines can be decoded (their
    // decode cannot fail then); 96 for sensor data that cannot be decoded,
    // 3 when the decoder's memory cannot be had, every waiting reader then
    // refused. An engine's own decode runs whole
    // here, since it may refuse the plane after the core's decoder is done.
    Status Begin();
    // Decodes the lines Begin accepted on a thread of its own (on the
    // calling thread when none can be had); nothing after a refusal. With
    // handOverAfter not 0, a plain image's lines are decoded one after the
    // other for readers to start on, the rest handed to a decode in parts
    // once readers beyond `idleReaders` wait past that line
    // (LosslessDecodeRequest::handOverAfter).
    void DecodeLinesAside(uint32_t handOverAfter = 0, int32_t idleReaders = 0);
    // Waits for the lines: 0, the plane then kept by the holder as a load
    // keeps it, or Begin's failure. The plane's memory stays until this
    // object goes.
    Status Finish();
    // Begin, the lines on the calling thread and Finish.
    Status Run();

    // The lines of the plane decoded so far.
    const RowWatermark &FinalLines() const { return finalLines_; }
    // The plane's lines and the bytes of one in its stream.
    uint64_t Lines() const { return request_.planeHeight; }
    uint64_t LineBytes() const { return uint64_t{request_.planeWidth} * 2; }

private:
    friend class CCashHolder;
    CDeferredRawDecode() = default;
    static void LinesEntry(void *self);
    void DecodeLines();
    // Begin's failure.
    Status Refusal() const;

    CCashHolder *holder_ = nullptr;
    uint8_t *file_ = nullptr; // the file's bytes, freed when the decode ends
    std::unique_ptr<CCashBuffer> plane_;
    uint32_t capacity_ = 0;
    LosslessDecodeRequest request_;
    LosslessDecode decode_ = nullptr;
    CLosslessJpegDecoder decoder_;
    RowWatermark finalLines_;
    kvPlatform::Thread thread_;
    int32_t answer_ = kLosslessRefused; // the decoder's answer to Begin
    bool begun_ = false, accepted_ = false, whole_ = false, kept_ = false;
};

class CCashHolder {
public:
    CCashHolder() = default;
    virtual ~CCashHolder() = default;
    CCashHolder(const CCashHolder &) = delete;
    CCashHolder &operator=(const CCashHolder &) = delete;

    // Deletes every cached plane. The engine object runs it on UnFocus and
    // Dispose, never after a develop.
    void Release();

    // The decoded raw plane's stream in *plane: the kept plane when there is
    // one (nothing is read); else the whole file is read from `source` and
    // its compressed sensor data decoded into a new plane of the sensor's
    // size, black levels subtracted. Line y of the image is bytes
    // 2 x width x y .. 2 x width x (y + 1) - 1 of the stream.
    //
    // A plane is kept only when decoded: a failed Open, Seek, Tell, Read or
    // Close answers the host's error, a file whose sensor data cannot be
    // decoded 96, a file or plane that cannot be held in memory 3, a sensor
    // size of 0 96; *plane is then null and nothing is kept, so the next
    // develop tries again. The source is closed whenever it was opened; its
    // Open and Close may be missing. The rule gives the black levels and the
    // move of a sliced image.
    Status LoadRawIntoCash(kvlStream *source, const RawInfoBlock &rawInfo, kvlStream **plane,
                           const RawLoadRule &rule = {});

    // A load that has to decode reads and checks the file and makes the plane
    // as always, then, while deferring is on, leaves the decode itself to
    // the object TakeDeferredDecode hands over (the plane's stream is handed
    // back at once); its failures before the decode are those of a load.
    void DeferDecodes(bool on) { deferDecodes_ = on; }
    std::unique_ptr<CDeferredRawDecode> TakeDeferredDecode() { return std::move(deferred_); }

    // The decoded raw plane (null until loaded).
    CCashBuffer *RawPlane() const { return rawPlane_.get(); }

    RawInfoBlock *info = nullptr;                 // of the same engine object; not owned
    std::unique_ptr<CCashPlaneSet> scratchPlanes; // the decimating stage's, per develop
    std::unique_ptr<CCashPlaneSet> reducedPlanes; // a 1/8-scale develop's, kept

private:
    friend class CDeferredRawDecode;
    std::unique_ptr<CCashBuffer> rawPlane_;
    bool deferDecodes_ = false;
    std::unique_ptr<CDeferredRawDecode> deferred_;
};

} // namespace kv::img::core

#endif
