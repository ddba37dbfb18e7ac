// A TRW plane decoded beside the bands that develop it: JC1's and JC2's
// full-size develops on more than one thread start their bands on the rows
// already decoded while the decode goes on, as the core engines' do.
//
// Begin runs on the develop's calling thread and makes every call into the
// host's file, as the whole decode makes them: the checks, the plane made,
// the low bits read, then the coded data read to the file's end in the
// calls the stream decoder makes. The blocks are decoded on a thread of
// their own by the stream decoder itself, from those bytes as they come
// (TrwByteRelay): it meets the file's end, or a read that failed, where
// the calling thread met it, so the plane and the answer are the
// one-thread decode's, read failures included. Each row, once decoded, has
// its black level subtracted and its borders mirrored as DecodeRawPlane
// does it for the whole plane, and the rows that are final are published
// (graph/rowWatermark.h), so that the workers read no row before it is
// final. The blocks are not split into parts here: beside the bands, a
// split (whose rows come only once every part is done, and whose memory,
// fresh, is faulted in beside the workers') made JC1's and JC2's develops
// no faster on eight threads, where the parts pay for a decode on its own
// (graph/partsThatPay.h).
//
// Damaged blocks, or a read of the file the decode needs that failed, fail
// the decode once the rows before are published: the mark fails, so that
// no worker waits on, and Finish gives the failure. A develop on one
// thread meets that failure before it does anything after the decode, so
// whatever the develop answered after Begin, the decode's failure wins
// (Settle): one thread and eight answer a file alike.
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
#include <memory>

namespace kv::img::older {

class PlaneDecodeAside final : private TrwBlocksDone {
public:
    PlaneDecodeAside();
    // Joins the decode's thread, closes the decode's streams and then
    // disposes of the plane, with or without Finish; the mark of a decode
    // that never ran is failed first, so that no reader waits.
    ~PlaneDecodeAside();
    PlaneDecodeAside(const PlaneDecodeAside &) = delete;
    PlaneDecodeAside &operator=(const PlaneDecodeAside &) = delete;

    // On the calling thread, once: 0 with the plane made and the file read,
    // its rows decoded on a thread of their own as the bytes came (or, with
    // no thread or memory to be had, or a file that runs on far beyond what
    // the blocks can use, decoded whole here), or DecodeRawPlane's
    // answer for what it met up to the coded blocks, the plane then gone and
    // the mark failed.
    Status Begin(kvlStream *source, ConstPropertyBlockRef block, const PlaneRules &rules);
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
    std::unique_ptr<TrwByteRelay> relay_;
    graph::RowWatermark finalLines_;
    kvPlatform::Thread thread_;
    Status answer_;
    bool begun_ = false, published_ = false;
};

} // namespace kv::img::older

#endif
