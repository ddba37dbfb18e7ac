// The directory walkers on any TIFF data: kvParseExifProperty over the data
// as an Exif block, the maker-note walk where the data names a maker note,
// and the stream walk over the same bytes as a TIFF file.
#include "exif/exifEntryPoints.h"
#include "fuzzHostStream.h"
#include "tqParse.h"

#include <cstring>

using namespace kv::parse;

namespace {

constexpr uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7;

struct Values {
    char make[64];
    void *model; // a block the walker allocates (size 0 request)
    uint16_t orientation[4];
    uint32_t exposure[2];
    char interop[8];
    uint32_t thumbnail;
};

// One list that uses every kind: values of each size rule, an allocated
// value, sub-directories two deep, a located value and the next directory.
void buildList(Values *v, kvlExifRequest *list) {
    const kvlExifRequest requests[] = {
        {EXIF_REQ_VALUE, 271, kAscii, 0, uintptr_t(v->make), sizeof v->make, 0},
        {EXIF_REQ_VALUE, 272, kAscii, 0, uintptr_t(&v->model), 0, 0},
        {EXIF_REQ_VALUE, 274, kShort, 0, uintptr_t(v->orientation), sizeof v->orientation, 0},
        {EXIF_REQ_ENTER, 34665, kLong, 0, 0, 0, 0},
        {EXIF_REQ_VALUE, 33434, kRational, 0, uintptr_t(v->exposure), sizeof v->exposure, 0},
        {EXIF_REQ_LOCATE, 37500, kUndefined, 0, 0, 0, 0},
        {EXIF_REQ_ENTER, 40965, kLong, 0, 0, 0, 0},
        {EXIF_REQ_VALUE, 1, kAscii, 0, uintptr_t(v->interop), sizeof v->interop, 0},
        {EXIF_REQ_LEAVE, 0, 0, 0, 0, 0, 0},
        {EXIF_REQ_LEAVE, 0, 0, 0, 0, 0, 0},
        {EXIF_REQ_NEXT_IFD, 0, 0, 0, 0, 0, 0},
        {EXIF_REQ_VALUE, 513, kLong, 0, uintptr_t(&v->thumbnail), sizeof v->thumbnail, 0},
        {EXIF_REQ_END, 0, 0, 0, 0, 0, 0},
    };
    std::memcpy(list, requests, sizeof requests);
}
constexpr size_t kListLength = 13;
constexpr size_t kMakerNote = 5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The data as the TIFF part of an Exif APP1 payload.
    auto *block = static_cast<uint8_t *>(kvlAlloc(static_cast<uint32_t>(size + 6)));
    std::memcpy(block, "Exif\0\0", 6);
    if (size != 0) std::memcpy(block + 6, data, size);
    kvlExifBuffer buffer{};
    buffer.block = block;
    buffer.tiffHeader = block + 6;
    buffer.tiffSize = static_cast<uint32_t>(size);

    Values values{};
    kvlExifRequest list[kListLength];
    buildList(&values, list);
    if (kvParseExifProperty(&buffer, list) == 0 && list[kMakerNote].found) {
        // The maker note as a directory of its own.
        uint32_t noteOffset = static_cast<uint32_t>(list[kMakerNote].dest);
        uint32_t noteLength = list[kMakerNote].size;
        kvlExifBuffer note = buffer;
        note.ifd0Offset = noteOffset;
        uint16_t tag1[46];
        kvlExifRequest noteList[] = {
            {EXIF_REQ_VALUE, 1, kShort, 0, uintptr_t(tag1), sizeof tag1, 0},
            {EXIF_REQ_END, 0, 0, 0, 0, 0, 0},
        };
        (void)kvParseMakerNoteProperty(&note, noteList, noteOffset,
                                       noteLength); // any status will do
    }
    if (values.model != nullptr) {
        KV_FUZZ_CHECK(list[1].found);
        fuzzing::touch(values.model, list[1].size);
        fuzzing::freeBlock(values.model);
    }
    kvlFree(block);

    // The same bytes as a TIFF file, walked through the stream.
    if (size >= 8 && ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) {
        bool bigEndian = data[0] == 'M';
        uint32_t ifd0 = bigEndian ? (uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 |
                                     uint32_t(data[6]) << 8 | data[7])
                                  : (uint32_t(data[7]) << 24 | uint32_t(data[6]) << 16 |
                                     uint32_t(data[5]) << 8 | data[4]);
        fuzzing::InternalInput input(data, size);
        Values streamValues{};
        buildList(&streamValues, list);
        (void)kvParseStreamProperty(input.get(), ifd0, bigEndian ? 1 : 0,
                                    list); // any status will do
        if (streamValues.model != nullptr) fuzzing::freeBlock(streamValues.model);
    }
    return 0;
}
