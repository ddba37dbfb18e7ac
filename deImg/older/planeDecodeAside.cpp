#include "older/planeDecodeAside.h"

#include "older/planeGeometry.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace kv::img::older {

namespace {

// Readers of the plane wake in steps of a few rows, not per row.
constexpr uint32_t kPublishedRows = 16;

} // namespace

// The file's bytes from the coded data's position to its end, read from the
// host's stream on the calling thread in the calls the stream decoder makes
// (a chunk at a time, none at or past the file's end), and read back by the
// decode on its own thread through a stream of its own: each read waits
// for the bytes it asks for, and meets the file's end, or the host's error
// (or a read that answered more than it was asked), where the calling
// thread met it. The decode's reads may join what the host's calls gave
// apart; the bytes, and where they end, are the same.
class PlaneDecodeAside::ByteRelay {
public:
    explicit ByteRelay(uint64_t position) : position_(position) {
        stream_.context = this;
        stream_.version = 2;
        stream_.Read = &Read;
        stream_.Seek = &Seek;
        stream_.Tell = &Tell;
    }
    bool Make(uint64_t bytes) {
        if (bytes > UINT32_MAX) return false;
        bytes_.reset(
            static_cast<uint8_t *>(kvlAllocUninit(uint32_t(std::max<uint64_t>(bytes, 1)))));
        return bytes_ != nullptr;
    }
    kvlStream *Stream() { return &stream_; }

    // On the calling thread: the host's stream sought to the position and
    // read to the file's end.
    void Fill(kvlStream *host, uint64_t fileSize) {
        int32_t err = 0;
        // (A position beyond the stream's seek the decode refuses itself.)
        if (position_ <= INT32_MAX) kvlStreamSeek(host, KVL_SEEK_SET, int32_t(position_), &err);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sought_ = true;
            seekError_ = err;
            ended_ = err != 0;
        }
        changed_.notify_all();
        uint64_t got = 0;
        uint64_t left = fileSize > position_ ? fileSize - position_ : 0;
        bool overread = false, ended = false; // ended: the end, before the file's size
        while (err == 0 && !ended && left != 0) {
            // One chunk, as the stream decoder reads it.
            for (uint32_t length = 0; err == 0 && length < kChunkSize && left != 0;) {
                const auto asked = uint32_t(std::min<uint64_t>(kChunkSize - length, left));
                uint32_t n = asked;
                host->Read(host->context, bytes_.get() + got, &n, &err);
                if (err != 0 || n == 0 || n > asked) {
                    overread = err == 0 && n > asked;
                    ended = true;
                    break;
                }
                length += n;
                left -= n;
                got += n;
                Publish(got, false, 0, false);
            }
        }
        Publish(got, true, err, overread);
    }

private:
    void Publish(uint64_t got, bool ended, int32_t error, bool overread) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            got_ = got;
            ended_ = ended;
            error_ = error;
            overread_ = overread;
        }
        changed_.notify_all();
    }
    static ByteRelay &of(void *context) { return *static_cast<ByteRelay *>(context); }
    static void KVL_STDCALL Read(void *context, void *buffer, uint32_t *length, int32_t *err) {
        ByteRelay &r = of(context);
        *err = 0;
        const uint32_t asked = *length;
        std::unique_lock<std::mutex> lock(r.mutex_);
        const uint64_t at = r.at_;
        r.changed_.wait(lock, [&] { return r.ended_ || r.got_ >= at + asked; });
        const uint64_t held = r.got_ > at ? r.got_ - at : 0;
        if (held == 0 && r.ended_) {
            // Where the calling thread met the end: its answer.
            *err = r.error_;
            *length = r.overread_ ? asked + 1 : 0;
            return;
        }
        const auto n = uint32_t(std::min<uint64_t>(asked, held));
        lock.unlock();
        std::memcpy(buffer, r.bytes_.get() + at, n);
        r.at_ = at + n;
        *length = n;
    }
    static int32_t KVL_STDCALL Seek(void *context, uint16_t, int32_t offset, int32_t *err) {
        ByteRelay &r = of(context);
        std::unique_lock<std::mutex> lock(r.mutex_);
        r.changed_.wait(lock, [&] { return r.sought_; });
        *err = r.seekError_;
        if (*err != 0) return -1;
        // The decode seeks to where the data starts, as the host was.
        r.at_ = uint64_t(offset) > r.position_ ? uint64_t(offset) - r.position_ : 0;
        return offset;
    }
    static uint32_t KVL_STDCALL Tell(void *context, int32_t *err) {
        *err = 0;
        return uint32_t(of(context).position_ + of(context).at_);
    }

    const uint64_t position_;
    std::unique_ptr<uint8_t, kvlBlockFree> bytes_;
    kvlStream stream_{};
    uint64_t at_ = 0; // the decode's next byte; its thread's alone
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t got_ = 0;
    bool sought_ = false, ended_ = false, overread_ = false;
    int32_t seekError_ = 0, error_ = 0;
};

PlaneDecodeAside::PlaneDecodeAside() = default;

PlaneDecodeAside::~PlaneDecodeAside() {
    thread_.join();
    if (!published_) finalLines_.Fail();
    if (plane_ != nullptr) kvlDisposeMemStream(plane_, 1);
}

Status PlaneDecodeAside::Begin(kvlStream *source, ConstPropertyBlockRef block,
                               const PlaneRules &rules) {
    if (begun_) return status::MissingInput;
    begun_ = true;
    // A plane refused has no rows: nobody waits for them.
    const auto fail = [&](Status failure) {
        decode_.Close();
        if (plane_ != nullptr) kvlDisposeMemStream(plane_, 1);
        plane_ = nullptr;
        published_ = true;
        finalLines_.Fail();
        return failure;
    };
    sensor_ = sensorInfoFrom(propertySlot(block, kSensorInfoTag));
    if (const Status made = NewSensorPlane(&plane_, source, block, rules.geometryChecksMask);
        !made.ok())
        return fail(made);
    if (const Status opened = decode_.Open(source, block, plane_); !opened.ok())
        return fail(opened);
    width_ = sensor_[sensor::Width];
    height_ = sensor_[sensor::Height];
    samples_ = planeSamples(plane_).data;
    black_ = blackLevelsOf(block, rules.black);
    blackSource_ = rules.black.source;
    // Rows above the image that mirror rows below the image would take
    // what the rows below hold before their own mirror: those planes are
    // mirrored whole at the end.
    rowByRow_ = sensorCropUsable(sensor_) &&
                2u * sensor_[sensor::CropTop] < uint32_t{sensor_[sensor::CropBottom]} + 1u;
    const TrwCodedBlocks &coded = decode_.Coded();
    // The rest of the file is held while the decode reads it: beyond what
    // the blocks can use, or with no memory for it, the whole plane is
    // decoded here, as one thread decodes it.
    if (TrwCodedBytesFitTheBlocks(coded)) relay_.reset(new (std::nothrow) ByteRelay(coded.position));
    if (!relay_ || !relay_->Make(coded.bytes)) {
        relay_.reset();
        Status whole = decode_.DecodeStream();
        decode_.Close();
        if (whole.ok()) whole = SubtractBlackLevel(block, plane_, black_, blackSource_);
        if (whole.ok()) whole = MirrorPlaneBorders(sensor_, plane_);
        if (!whole.ok()) return fail(whole);
        published_ = true;
        finalLines_.Publish(int64_t{height_});
        return status::Ok;
    }
    // The decode starts on the first bytes the file gives; with no thread
    // to be had, it runs here once they are all read.
    const bool aside = thread_.start(&Entry, this);
    relay_->Fill(source, coded.position + coded.bytes);
    decode_.CloseSource();
    if (!aside) DecodeRows();
    return status::Ok;
}

void PlaneDecodeAside::Entry(void *self) { static_cast<PlaneDecodeAside *>(self)->DecodeRows(); }

void PlaneDecodeAside::Done(uint64_t blocks) { FinishRows(uint32_t(blocks * 64 / width_)); }

void PlaneDecodeAside::DecodeRows() {
    // A step of blocks that fills about kPublishedRows rows.
    const uint64_t step = std::max<uint64_t>(uint64_t{width_} * kPublishedRows / 64, 1);
    answer_ = decode_.DecodeStream(relay_->Stream(), this, step);
    if (answer_.ok() && !rowByRow_) {
        // Corrected and mirrored whole, in the order DecodeRawPlane takes.
        for (uint32_t y = 0; y < height_ && blackSource_ != BlackSource::NotAtDecode; ++y)
            SubtractRowBlack(samples_ + uint64_t{y} * width_, width_, y, black_, blackSource_);
        answer_ = MirrorPlaneBorders(sensor_, plane_);
    }
    if (answer_.ok()) FinishRows(height_);
    published_ = true;
    if (answer_.ok())
        finalLines_.Publish(int64_t{height_});
    else
        finalLines_.Fail();
}

void PlaneDecodeAside::FinishRows(uint32_t rows) {
    if (!rowByRow_) return;
    rows = std::min(rows, height_);
    const uint32_t top = sensor_[sensor::CropTop], bottom = sensor_[sensor::CropBottom] + 1u;
    const auto row = [&](uint32_t y) { return samples_ + uint64_t{y} * width_; };
    const auto copy = [&](uint32_t from, uint32_t to) {
        std::memcpy(row(to), row(from), size_t{width_} * 2);
    };
    for (; finished_ < rows; ++finished_) {
        const uint32_t y = finished_;
        if (blackSource_ != BlackSource::NotAtDecode)
            SubtractRowBlack(row(y), width_, y, black_, blackSource_);
        // MirrorPlaneBorders copies whole rows, then mirrors the columns of
        // every row; a row's columns are mirrored from the row alone, so a
        // copy of a row already mirrored is the same.
        if (y > bottom && y <= 2 * bottom)
            copy(2 * bottom - y, y); // a final row: of the image, or above it
        else if (y >= top)
            MirrorRowColumns(row(y), sensor_);
        // The rows above the image mirror rows top + 1 .. 2 x top, all of
        // the image: once the last of them is final, so are they.
        if (top != 0 && y == 2 * top)
            for (uint32_t above = 0; above < top; ++above) copy(2 * top - above, above);
    }
    // The rows above the image are final once their sources are.
    if (top == 0 || finished_ > 2 * top) finalLines_.Publish(int64_t{finished_});
}

Status PlaneDecodeAside::Finish() {
    thread_.join();
    decode_.Close();
    relay_.reset();
    return answer_;
}

Status PlaneDecodeAside::Settle(Status after) {
    const Status decoded = Finish();
    return decoded.ok() ? after : decoded;
}

} // namespace kv::img::older
