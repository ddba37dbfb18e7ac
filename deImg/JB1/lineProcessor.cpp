/*
 * Owns the row memory and lookup tables of a line pass and moves rows through its rings. Rows stay
 * in fixed blocks held by storage_, while the rings hold bare pointers that rotate, so advancing a
 * line copies no samples. A width above 0 marks the buffers as usable and gates the row functions.
 * Exposure and channel tables live apart from the rows and survive freeing or clearing them. The
 * white point links the tables: a negative exposure lowers it, and channel tables read it as they
 * are built, so exposure has to come first.
 */
#include "JB1/lineProcessor.h"

#include "records/engineStatus.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv::img::jb1 {

namespace {

constexpr int32_t kTable8 = 4096, kTable16 = 65536;

// 2^(e / 10), computed in double and kept in single precision.
float exposureFactor(int32_t e) { return float(std::pow(2.0, double(e) / 10.0)); }

} // namespace

void CLineProcessor::Release::operator()(void *p) const { (void)kvlFree(p); }

CLineProcessor::~CLineProcessor() = default;

Status CLineProcessor::AllocateLineBuffers(int32_t width, int32_t height, int32_t tableSize,
                                           KvLaneSet lanes) {
    // Runs before the arguments are checked, so a refused call also leaves the object without
    // buffers.
    FreeLineBuffers();
    if (width < 1 || height < 0 || (tableSize != kTable8 && tableSize != kTable16))
        return status::BadValue;
    const uint64_t rowBytes = uint64_t(width) * sizeof(uint16_t);
    // With 69 rows of 2-byte samples the widest row accepted is 31122951. The test also keeps the
    // narrowing of rowBytes below lossless.
    if (rowBytes * kRowCount > 0xFFFFFFFFu) return status::NoMemory;
    // One block a row, so that a row's end is the end of its block.
    for (Rows &rowBlock : storage_) {
        // No memset follows, so the cleared rows promised by the header depend on kvlAlloc;
        // kvlAllocUninit would not do here.
        rowBlock.reset(static_cast<uint16_t *>(kvlAlloc(uint32_t(rowBytes))));
        if (!rowBlock) {
            FreeLineBuffers();
            return status::NoMemory;
        }
    }
    scratch_.reset(static_cast<uint16_t *>(kvlAlloc(uint32_t(tableSize) * sizeof(uint16_t))));
    if (!scratch_) {
        FreeLineBuffers();
        return status::NoMemory;
    }
    assignRows();
    // Set once every allocation has succeeded, because ready() looks at the width alone.
    width_ = width;
    height_ = height;
    tableSize_ = tableSize;
    lanes_ = lanes;
    return status::Ok;
}

// Hands out the blocks in a fixed order: 0 to 4 Bayer, 5 to 40 the four colour rings, 41 to 46 the
// medians, 47 to 60 the detail rings, 61 to 68 the single rows. The total must equal kRowCount, so
// a new ring or row has to be added in both places.
void CLineProcessor::assignRows() {
    size_t next = 0;
    auto take = [&]() { return storage_[next++].get(); };
    for (auto &r : bayer_.rows) r = take();
    for (auto *ring : {&r_, &g_, &b_, &g2_})
        for (auto &r : ring->rows) r = take();
    for (auto *ring : {&medianCb_, &medianCr_})
        for (auto &r : ring->rows) r = take();
    for (auto *ring : {&smoothed_, &falseColour_})
        for (auto &r : ring->rows) r = take();
    for (auto &r : single_) r = take();
}

void CLineProcessor::ClearLines() {
    if (!ready()) return;
    for (Rows &rowBlock : storage_) std::memset(rowBlock.get(), 0, size_t(width_) * 2);
    std::memset(scratch_.get(), 0, size_t(tableSize_) * 2);
    assignRows();
}

// The ring pointers own nothing and are cleared along with their blocks so that none dangles.
// Tables, white point and lane set are kept.
void CLineProcessor::FreeLineBuffers() {
    for (Rows &rowBlock : storage_) rowBlock.reset();
    scratch_.reset();
    bayer_ = {};
    r_ = g_ = b_ = g2_ = {};
    medianCb_ = medianCr_ = {};
    smoothed_ = falseColour_ = {};
    single_ = {};
    width_ = height_ = tableSize_ = 0;
}

uint16_t *CLineProcessor::row(Ring ring, int32_t k) const {
    if (!ready()) return nullptr;
    switch (ring) {
    case Ring::Bayer:
        return k >= kBayerFirstRow && k < kBayerFirstRow + kBayerRows
                   ? bayer_.rows[size_t(k - kBayerFirstRow)]
                   : nullptr;
    case Ring::R: return k >= 0 && k < kColourRows ? r_.rows[size_t(k)] : nullptr;
    case Ring::G: return k >= 0 && k < kColourRows ? g_.rows[size_t(k)] : nullptr;
    case Ring::B: return k >= 0 && k < kColourRows ? b_.rows[size_t(k)] : nullptr;
    case Ring::G2: return k >= 0 && k < kColourRows ? g2_.rows[size_t(k)] : nullptr;
    case Ring::MedianCb: return k >= 0 && k < kMedianRows ? medianCb_.rows[size_t(k)] : nullptr;
    case Ring::MedianCr: return k >= 0 && k < kMedianRows ? medianCr_.rows[size_t(k)] : nullptr;
    case Ring::Smoothed: return k >= 0 && k < kDetailRows ? smoothed_.rows[size_t(k)] : nullptr;
    case Ring::FalseColour:
        return k >= 0 && k < kDetailRows ? falseColour_.rows[size_t(k)] : nullptr;
    }
    return nullptr;
}

uint16_t *CLineProcessor::row(Row which) const {
    return ready() ? single_[size_t(which)] : nullptr;
}

// The white point changes after the table exists, so a failure leaves it alone. Each successful
// call with a negative e scales the current value again: two calls at -10 take 3300 to 1650, then
// 825.
Status CLineProcessor::buildExposure(int32_t e, int32_t n, Rows &table) {
    if (e < -20 || e > 20 || n < 1 || n > kTable16) return status::BadValue;
    table.reset(static_cast<uint16_t *>(kvlAllocUninit(uint32_t(n) * sizeof(uint16_t))));
    if (!table) return status::NoMemory;
    // The single-precision factor times i, taken exactly (a double holds
    // every such product), then truncated.
    const double f = exposureFactor(e);
    const double last = double(n - 1);
    for (int32_t i = 0; i < n; ++i) {
        const double scaled = f * double(i);
        // Comparing before the cast keeps the value within range. For e = 10 and n = 4096 the
        // factor is 2, so entry 2047 is 4094 and entry 2048 onwards is 4095.
        table.get()[i] = uint16_t(scaled < last ? int32_t(scaled) : n - 1);
    }
    if (e < 0) whitePoint_ = kvParseTruncI32(double(float(whitePoint_) * f));
    return status::Ok;
}

// Builds into a local table, so a failed call keeps the previous one.
Status CLineProcessor::ExposureTable(int32_t e, int32_t n) {
    Rows table;
    const Status result = buildExposure(e, n, table);
    if (result != status::Ok) return result;
    exposure_ = std::move(table);
    exposureSize_ = n;
    return status::Ok;
}

Status CLineProcessor::SetWholeImage(uint16_t *data, int32_t width, int32_t height) {
    if (data == nullptr) return status::NoData;
    if (width < 1 || height < 1) return status::BadValue;
    wholeImage_ = data;
    wholeWidth_ = width;
    wholeHeight_ = height;
    return status::Ok;
}

Status CLineProcessor::ExposeWholeImage(int32_t e, int32_t n, int32_t channels) {
    if (channels != 1 && channels != 3) return status::BadValue;
    if (wholeImage_ == nullptr) return status::NoData;
    Rows table;
    const Status result = buildExposure(e, n, table);
    if (result != status::Ok) return result;
    const uint16_t *t = table.get();
    const size_t samples = size_t(wholeWidth_) * size_t(wholeHeight_) * size_t(channels);
    // Samples beyond the table use its last entry, which keeps a short table from being read past
    // its end.
    for (size_t i = 0; i < samples; ++i)
        wholeImage_[i] = t[std::min<int32_t>(wholeImage_[i], n - 1)];
    return status::Ok;
}

// The new block's contents are undefined until the caller fills them. A failed allocation drops
// the old table and records size 0, which hasChannelTables takes as missing.
CLineProcessor::Rows *CLineProcessor::channelSlot(Channel channel, int32_t entries,
                                                  Status &result) {
    Rows &slot = channel_[size_t(channel)];
    slot.reset(static_cast<uint16_t *>(kvlAllocUninit(uint32_t(entries) * sizeof(uint16_t))));
    channelSize_[size_t(channel)] = slot ? entries : 0;
    result = slot ? status::Ok : status::NoMemory;
    return slot ? &slot : nullptr;
}

Status CLineProcessor::ChannelTable(Channel channel, const CurvePoints &points, int32_t n,
                                    int32_t m) {
    if (n < 1 || n >= kTable16 + 1) return status::BadValue;
    // The spline is built before the slot, so that refused points leave the
    // table as it was.
    Rows spline(static_cast<uint16_t *>(kvlAllocUninit(uint32_t(n + 1) * sizeof(uint16_t))));
    if (!spline) return status::NoMemory;
    const Status made = SplineTable(spline.get(), points, n + 1, m);
    if (made != status::Ok) return made;
    uint16_t *t = spline.get();
    // Flattens the curve above the white point: at 3300 with n = 4095, entries 3301 to 4095 all
    // take the value of entry 3300. Starting no lower than 1 keeps i - 1 inside the table for a
    // negative white point, and the 64-bit index keeps the + 1 from overflowing.
    for (int64_t i = std::max<int64_t>(int64_t{whitePoint_} + 1, 1); i <= n; ++i) t[i] = t[i - 1];
    channel_[size_t(channel)] = std::move(spline);
    channelSize_[size_t(channel)] = n + 1;
    return status::Ok;
}

Status CLineProcessor::ChannelGammaTable(Channel channel, int32_t count, int32_t maximum,
                                         double exponent) {
    if (count < 0 || count >= kTable16 + 1 || maximum < 0 || maximum > 65535)
        return status::BadValue;
    Status result = status::Ok;
    Rows *slot = channelSlot(channel, count + 1, result);
    if (slot == nullptr) return result;
    return GammaTable(slot->get(), count, whitePoint_, maximum, exponent);
}

bool CLineProcessor::hasChannelTables(int32_t entries) const {
    for (int32_t size : channelSize_)
        if (size < entries) return false;
    return true;
}

Status CLineProcessor::LoadLine(const uint16_t *planeRow) {
    if (!ready() || planeRow == nullptr) return status::NoData;
    const size_t bytes = size_t(width_) * sizeof(uint16_t);
    std::memcpy(bayer_.rows[4], planeRow, bytes);
    // Index 2 is Bayer row 8, the plane row loaded two lines earlier and already white-balanced in
    // place while it was row 10. On the first two lines after allocation or clearing it is still
    // zeros.
    const uint16_t *centre = bayer_.rows[2];
    for (auto *ring : {&r_, &g_, &b_, &g2_}) std::memcpy(ring->rows[8], centre, bytes);
    return status::Ok;
}

// All rings move together so that their row numbers keep matching: colour row 8, filled from Bayer
// row 8, becomes row 7 as that Bayer row becomes row 7. Recycled last rows keep their old samples
// until a stage overwrites them, and a pointer taken from row() earlier now belongs to another row
// number.
void CLineProcessor::AdvanceLines() {
    if (!ready()) return;
    bayer_.advance();
    r_.advance(), g_.advance(), b_.advance(), g2_.advance();
    smoothed_.advance(), falseColour_.advance();
    medianCb_.advance(), medianCr_.advance();
}

} // namespace kv::img::jb1
