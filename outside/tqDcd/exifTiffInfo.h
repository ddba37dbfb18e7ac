// The information object of an Exif-TIFF file to write: one SDK block of a
// fixed 438-byte head describing the image, followed by the Exif part, the
// Exif data the file embeds.
//
//   offset  size  field
//        0     2  version, 1
//        2     2  image width          (the develop library may rewrite it)
//        4     2  image height         (the develop library may rewrite it)
//        6     2  bits per sample, 8 or 16 (the develop library may write 16)
//        8     2  x resolution, dots per inch
//       10     2  y resolution, dots per inch
//       12     1  output kind asked for (3, 8 or 9)
//       13     1  1 when a thumbnail is described
//       14    20  the thumbnail description (KVCodeThumbnailDescription)
//       34   404  zero
//      438     4  Exif part: byte count L of the TIFF data that follows (0: none)
//      442     L  a little-endian TIFF structure ("II", 42, IFD0 offset) holding
//                 IFD0 (Make, Model, Orientation, DateTime, ...), the Exif IFD
//                 with the maker note and the interoperability IFD; offsets
//                 count from its first byte
//
// Every field is in host order and reached by copy.
#ifndef KV_OUTSIDE_TQDCD_EXIF_TIFF_INFO_H
#define KV_OUTSIDE_TQDCD_EXIF_TIFF_INFO_H

#include "support/byteView.h"
#include "support/kvlAlloc.h"
#include "tqDcd.h"

#include <cstddef>

namespace kv::dcd {

constexpr uint16_t kExifTiffInfoVersion = 1;
// Where the Exif part begins; the writer receives the object's address plus
// this as its fourth argument.
constexpr uint32_t kExifPartAt = 438;
// The Exif part's own head: the byte count of its TIFF data.
constexpr uint32_t kExifPartHead = 4;

#pragma pack(push, 1)
struct ExifTiffInfoHead {
    uint16_t version;
    uint16_t width;
    uint16_t height;
    uint16_t bitsPerSample;
    uint16_t xResolution;
    uint16_t yResolution;
    uint8_t kind;
    uint8_t hasThumbnail;
    KVCodeThumbnailDescription thumbnail;
    uint8_t reserved[404];
};
#pragma pack(pop)

static_assert(sizeof(ExifTiffInfoHead) == kExifPartAt,
              "the head fills the object's first 438 bytes");
static_assert(offsetof(ExifTiffInfoHead, width) == 2 && offsetof(ExifTiffInfoHead, height) == 4 &&
                  offsetof(ExifTiffInfoHead, bitsPerSample) == 6,
              "width, height and bits per sample where the develop library writes them");
static_assert(offsetof(ExifTiffInfoHead, thumbnail) == 14, "thumbnail description at 14");

// An SDK block freed at the end of its scope unless released.
class SdkBlock {
public:
    explicit SdkBlock(void *p = nullptr) : p_(p) {}
    ~SdkBlock() { kvlFree(p_); }
    SdkBlock(const SdkBlock &) = delete;
    SdkBlock &operator=(const SdkBlock &) = delete;
    void *get() const { return p_; }
    uint8_t *bytes() const { return static_cast<uint8_t *>(p_); }
    void reset(void *p) {
        kvlFree(p_);
        p_ = p;
    }
    void *release() {
        void *p = p_;
        p_ = nullptr;
        return p;
    }

private:
    void *p_;
};

// The object as the writer reads it: a copy of its head and a view of the
// Exif part's TIFF data (empty when the object carries none).
struct ExifTiffInfo {
    ExifTiffInfoHead head;
    ByteView exifTiff;
};

// Checks that object is an information object of this library (an SDK block
// of its version whose Exif part lies inside it) and reads it. 0,
// INVALID_POINTER for null or another pointer, INVALID_PARAMETER for a
// damaged object.
kvlResult readExifTiffInfo(const KVCodeExifTiffInfo *object, ExifTiffInfo *out);

} // namespace kv::dcd

#endif
