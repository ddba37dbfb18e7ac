// libtiff, an independent TIFF reader, over bytes in memory (tests only:
// a target that includes this links libtiff).
#ifndef KV_TEST_LIBTIFF_READER_H
#define KV_TEST_LIBTIFF_READER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tiffio.h>
#include <vector>

namespace testing_support {
namespace libtiff_memory {

struct MemoryFile {
    const std::vector<uint8_t> *bytes;
    uint64_t position = 0;
};

inline tsize_t readMemory(thandle_t h, tdata_t buffer, tsize_t n) {
    auto *f = static_cast<MemoryFile *>(h);
    const uint64_t left = f->position < f->bytes->size() ? f->bytes->size() - f->position : 0;
    const auto count = static_cast<tsize_t>(std::min<uint64_t>(left, uint64_t(n)));
    if (count > 0) std::memcpy(buffer, f->bytes->data() + f->position, size_t(count));
    f->position += uint64_t(count);
    return count;
}
inline tsize_t writeNothing(thandle_t, tdata_t, tsize_t) { return 0; }
inline toff_t seekMemory(thandle_t h, toff_t offset, int whence) {
    auto *f = static_cast<MemoryFile *>(h);
    if (whence == SEEK_CUR) offset += f->position;
    if (whence == SEEK_END) offset += f->bytes->size();
    f->position = offset;
    return offset;
}
inline int closeNothing(thandle_t) { return 0; }
inline toff_t sizeOfMemory(thandle_t h) { return static_cast<MemoryFile *>(h)->bytes->size(); }
inline int mapNothing(thandle_t, tdata_t *, toff_t *) { return 0; }
inline void unmapNothing(thandle_t, tdata_t, toff_t) {}

} // namespace libtiff_memory

// A TIFF opened with libtiff from bytes.
class LibTiff {
public:
    explicit LibTiff(const std::vector<uint8_t> &bytes) : file_{&bytes} {
        TIFFSetWarningHandler(nullptr);
        using namespace libtiff_memory;
        tif_ = TIFFClientOpen("memory", "rm", &file_, readMemory, writeNothing, seekMemory,
                              closeNothing, sizeOfMemory, mapNothing, unmapNothing);
    }
    ~LibTiff() {
        if (tif_ != nullptr) TIFFClose(tif_);
    }
    LibTiff(const LibTiff &) = delete;
    TIFF *operator*() const { return tif_; }

    uint32_t u32(ttag_t tag) const {
        uint32_t v = 0;
        return TIFFGetField(tif_, tag, &v) ? v : 0xFFFFFFFFu;
    }
    uint16_t u16(ttag_t tag) const {
        uint16_t v = 0;
        return TIFFGetField(tif_, tag, &v) ? v : 0xFFFF;
    }
    float f32(ttag_t tag) const {
        float v = 0;
        return TIFFGetField(tif_, tag, &v) ? v : -1.0f;
    }
    std::string text(ttag_t tag) const {
        char *v = nullptr;
        return TIFFGetField(tif_, tag, &v) && v != nullptr ? std::string(v) : std::string("<none>");
    }
    // The rows of the current directory, scanline by scanline.
    std::vector<uint8_t> rows() const {
        const tmsize_t line = TIFFScanlineSize(tif_);
        std::vector<uint8_t> out;
        std::vector<uint8_t> buffer(static_cast<size_t>(line));
        for (uint32_t y = 0; y < u32(TIFFTAG_IMAGELENGTH); ++y) {
            if (TIFFReadScanline(tif_, buffer.data(), y, 0) != 1) return {};
            out.insert(out.end(), buffer.begin(), buffer.end());
        }
        return out;
    }
    bool enterExif() const {
        toff_t offset = 0;
        return TIFFGetField(tif_, TIFFTAG_EXIFIFD, &offset) && TIFFReadEXIFDirectory(tif_, offset);
    }

private:
    libtiff_memory::MemoryFile file_;
    TIFF *tif_ = nullptr;
};

} // namespace testing_support

#endif
