#include "core/cashBuffer.h"

#include "support/kvlMemStream.h"

#include <new>

namespace kv::img::core {

CCashBuffer::CCashBuffer(const PlaneExtent &extent, int32_t bytesPerColumn, int64_t pitch)
    : pitch_(pitch), extent_(extent), bytesPerColumn_(bytesPerColumn) {}

CCashBuffer::~CCashBuffer() { kvlDisposeMemStream(stream_, 1); }

std::unique_ptr<CCashBuffer> CCashBuffer::Create(const PlaneExtent &extent, int32_t bytesPerColumn,
                                                 Status *status) {
    *status = {};
    if (extent.lastColumn < extent.firstColumn || extent.lastLine < extent.firstLine ||
        bytesPerColumn < 1 || bytesPerColumn > 8) {
        *status = Error::BadArgument;
        return nullptr;
    }
    // Extents are i32, so every product below stays far inside 64 bits.
    const int64_t columns = int64_t{extent.lastColumn} - extent.firstColumn + 1;
    const int64_t lines = int64_t{extent.lastLine} - extent.firstLine + 1 + 2 * kMarginLines;
    const int64_t pitch = columns * bytesPerColumn;
    const uint64_t size = uint64_t(lines) * uint64_t(pitch);
    if (size > kvlGrowStreamLimit) {
        *status = Error::NoMemory;
        return nullptr;
    }
    std::unique_ptr<CCashBuffer> plane(new (std::nothrow)
                                           CCashBuffer(extent, bytesPerColumn, pitch));
    if (plane) plane->stream_ = kvlCreateGrowStream(uint32_t(size), 1, nullptr, "Cash");
    if (!plane || plane->stream_ == nullptr) {
        *status = Error::NoMemory;
        return nullptr;
    }
    // The whole block is the stream's content: readers may seek and read
    // anywhere in it.
    (void)kvlMemStreamSetSize(plane->stream_, 0);
    plane->data_ = static_cast<uint8_t *>(kvlMemStreamData(plane->stream_));
    plane->blockSize_ = size;
    plane->currentLine_ = plane->FirstLinePointer();
    return plane;
}

std::unique_ptr<CCashPlaneSet> CCashPlaneSet::Create(const PlaneExtent &extent,
                                                     int32_t bytesPerColumn, Status *status) {
    std::unique_ptr<CCashPlaneSet> set(new (std::nothrow) CCashPlaneSet());
    if (!set) {
        *status = Error::NoMemory;
        return nullptr;
    }
    // A set with a plane missing would be read through a null plane later:
    // one plane that cannot be had fails the set.
    for (std::unique_ptr<CCashBuffer> &plane : set->planes_) {
        plane = CCashBuffer::Create(extent, bytesPerColumn, status);
        if (!plane) return nullptr;
    }
    return set;
}

} // namespace kv::img::core
