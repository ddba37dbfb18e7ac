// Shared by the Exif-family branch tests: camera files parsed through the
// dispatcher into every record, both property streams and the thumbnail
// stream, and small edits of a camera's description.
#ifndef KV_TEST_EXIF_BRANCH_TEST_SUPPORT_H
#define KV_TEST_EXIF_BRANCH_TEST_SUPPORT_H

#include "exifFileFixtures.h"
#include "heapBranchTestSupport.h"
#include "jpegFixtures.h"

#include <algorithm>

namespace exif_branch_test {

using fixtures::Bytes;
using fixtures::ExifCameraSpec;
using fixtures::TiffEntry;
using heap_branch_test::text;

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kSRational = 10;

struct ExifParsed : heap_branch_test::Parsed {
    Bytes thumbnailBytes;
    bool thumbnailWritten = false;
};

// Parses a file with every record, both property streams and a thumbnail stream.
inline ExifParsed parseExif(const Bytes &file, uint32_t size = 0, bool properties = true) {
    ExifParsed p;
    testing_support::HostStream thumbnail;
    heap_branch_test::dispatchInto(p, file, size, properties, &thumbnail);
    p.thumbnailBytes = thumbnail.data();
    p.thumbnailWritten = thumbnail.calls(testing_support::Call::Write) != 0;
    return p;
}

inline Bytes jpegOf(const ExifCameraSpec &spec) { return fixtures::exifCameraJpeg(spec).bytes; }

// Puts an entry into a list, in place of one with its tag.
inline void setEntry(std::vector<TiffEntry> &entries, TiffEntry entry) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const TiffEntry &e) { return e.tag == entry.tag; }),
                  entries.end());
    entries.push_back(std::move(entry));
}
inline void dropEntry(std::vector<TiffEntry> &entries, uint16_t tag) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const TiffEntry &e) { return e.tag == tag; }),
                  entries.end());
}

inline TiffEntry shorts(uint16_t tag, std::vector<uint32_t> values) {
    return fixtures::wordsEntry(tag, kShort, std::move(values));
}
// A maker-note u16 array whose element 0 holds its byte size.
inline TiffEntry sizedShorts(uint16_t tag, uint32_t elements,
                             const std::map<uint32_t, uint16_t> &values) {
    std::vector<uint32_t> words(elements, 0);
    words[0] = elements * 2;
    for (const auto &[k, v] : values) words.at(k) = v;
    return shorts(tag, words);
}

// A JPEG of marker segments only: the Exif APP1 around the TIFF data and a
// frame header of the given size (no image data is needed by the parser).
inline Bytes markerJpeg(const Bytes &tiff, uint16_t width, uint16_t height,
                        uint8_t components = 3) {
    return fixtures::JpegBuilder()
        .soi()
        .app(1, fixtures::app1Payload(tiff))
        .frame(0xC0, width, height, components)
        .eoi()
        .bytes();
}

} // namespace exif_branch_test

#endif
