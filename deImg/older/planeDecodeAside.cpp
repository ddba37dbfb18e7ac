#include "older/planeDecodeAside.h"

#include "older/planeGeometry.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kv::img::older {

namespace {

// Readers of the plane wake in steps of a few rows, not per row.
constexpr uint32_t kPublishedRows = 16;

} // namespace

PlaneDecodeAside::PlaneDecodeAside() = default;

PlaneDecodeAside::~PlaneDecodeAside() {
    // The decode closes its streams, the plane's among them, before the
    // plane goes.
    (void)Finish();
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
    if (TrwCodedBytesFitTheBlocks(coded))
        relay_.reset(new (std::nothrow) TrwByteRelay(coded.position));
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
