// A TRW plane decoded beside the bands that develop it: JC1's and JC2's
// full-size develops on more than one thread start their bands on the rows
// already decoded while the decode goes on, as the core engines' do.
//
// Begin runs on the develop's calling thread and does everything
// DecodeRawPlane does before the coded blocks, every call into the host's
// file among it: the checks, the plane made, the low bits read, and the
// coded bytes read whole into memory (older/trwCodedBytes.h). The blocks
// are then decoded on a thread of their own, one after the other; each
// row, once decoded, has its black level subtracted and its borders
// mirrored as DecodeRawPlane does it for the whole plane, and the rows that
// are final are published (graph/rowWatermark.h), so that the workers read
// no row before it is final. The blocks are not split into parts here:
// beside the bands, a split (whose rows come only once every part is done,
// and whose memory, fresh, is faulted in beside the workers') made JC1's
// and JC2's develops no faster on eight threads, where the parts pay for a
// decode on its own (graph/partsThatPay.h). Where the bytes cannot be had in memory (a
// read of the file that fails), Begin decodes the whole plane itself with
// the stream decoder, as a develop on one thread does, and answers as it.
//
// Damaged blocks fail the decode once the rows before them are published:
// the mark fails, so that no worker waits on, and Finish gives the failure.
// A develop on one thread meets that failure before it does anything after
// the decode, so whatever the develop answered after Begin, the decode's
// failure wins (Settle): one thread and eight answer a file alike.
#ifndef KV_IMG_OLDER_PLANE_DECODE_ASIDE_H
#define KV_IMG_OLDER_PLANE_DECODE_ASIDE_H

#include "graph/rowWatermark.h"
#include "older/graphPlane.h"
#include "older/planeRules.h"
#include "older/sensorInfo.h"
#include "older/trwCodedBytes.h"
#include "older/trwSensorDecoder.h"
#include "platform/kvThread.h"

#include <array>
#include <cstdint>

namespace kv::img::older {

class PlaneDecodeAside final : private TrwBlocksDone {
public:
    PlaneDecodeAside() = default;
    // Joins the decode's thread and disposes of the plane; the mark of a
    // decode that never ran is failed first, so that no reader waits.
    ~PlaneDecodeAside();
    PlaneDecodeAside(const PlaneDecodeAside &) = delete;
    PlaneDecodeAside &operator=(const PlaneDecodeAside &) = delete;

    // On the calling thread, once: 0 with the plane made (its rows to be
    // decoded by DecodeAside, or decoded whole already), or DecodeRawPlane's
    // answer for what it met up to the coded blocks (or, decoding whole,
    // for the whole plane), the plane then gone.
    Status Begin(kvlStream *source, ConstPropertyBlockRef block, const PlaneRules &rules);
    // Decodes the rows on a thread of its own (on the calling thread when
    // none can be had); nothing when Begin failed or decoded them.
    void DecodeAside();
    // Waits for the rows: 0, or the decode's failure (CorruptData for
    // damaged blocks, the mirror's answer), as DecodeRawPlane answers it.
    Status Finish();
    // The answer of a develop that began this decode and went on to
    // `after`: the decode's failure, else `after`.
    Status Settle(Status after);

    // After a Begin that answered 0: the plane (owned here), its rows
    // published as they become final, and their number.
    kvlStream *Plane() const { return plane_; }
    DecodingRows Rows() const { return {&finalLines_, height_}; }

private:
    static void Entry(void *self);
    void DecodeRows();
    // The decode has stored this many blocks.
    void Done(uint64_t blocks) override;
    // Rows done .. rows - 1 are decoded: their black subtracted, their
    // borders mirrored and every row that is final then published.
    void FinishRows(uint32_t rows);

    kvlStream *plane_ = nullptr;
    uint16_t *samples_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    SensorInfoRecord sensor_{};
    std::array<uint16_t, 4> black_{};
    BlackSource blackSource_ = BlackSource::NotAtDecode;
    // Rows whose borders are mirrored row by row, as their sources are
    // decoded before them: the rows above the image mirror rows of the
    // image; else the whole plane is corrected and mirrored at the end.
    bool rowByRow_ = false;
    uint32_t finished_ = 0; // rows corrected
    TrwSensorDecode decode_;
    TrwCodedBytes bytes_;
    graph::RowWatermark finalLines_;
    kvPlatform::Thread thread_;
    Status answer_;
    bool begun_ = false, pending_ = false, published_ = false;
};

} // namespace kv::img::older

#endif
