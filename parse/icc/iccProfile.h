// ICC profiles of files: where an embedded profile lies, and which colour
// space (sRGB or Adobe RGB) a file was taken in.
#ifndef KV_PARSE_ICC_PROFILE_H
#define KV_PARSE_ICC_PROFILE_H

#include "probe/probedFile.h"
#include "props/propertyRecord.h"

#include <optional>

namespace kv::parse {

constexpr uint16_t KVL_COLOR_SPACE_SRGB = 1;
constexpr uint16_t KVL_COLOR_SPACE_ADOBE_RGB = 2;
constexpr uint16_t KVL_COLOR_SPACE_UNDECIDED = 0xFFFF;
// A colour space argument that asks for a decision from the file (0 asks too).
constexpr uint32_t kvlColorSpaceFromFile = 0x7FFFFFFF;

// Position and length of the embedded profile: the value of tag 34675 of
// TIFF files (heap in TIFF, Exif TIFF, 16-bit TIFF); in an Exif JPEG the
// profile in its first APP2 segment before the frame header when that is
// "ICC_PROFILE" chunk 1 of 1 (length field - 16 bytes, right after the
// chunk numbers). type receives the container. PROPERTIES_UNAVAILABLE when there is
// none (other containers have none); a file the probe does not recognise
// gives the probe's status. A host callback's failure wins.
Status kvParseLocateIcc(ProbedFile &file, uint32_t *position, uint32_t *length, Container *type);

// What the colour-space decision knows of a file. Absent sources are absent
// members.
struct kvParseColorSpaceFacts {
    Container container = Container::None; // what the probe found
    bool maker = false;                    // Make (heap files: record 0x080A) is "TAVEX" or "Tavex"
    bool rawExifTiff = false;              // an Exif TIFF whose maker-note tag 1 entry 9 is 4 or 5
    MakerArray mnA0;                       // maker-note tag 0xA0
    ValueView mn4003;                      // maker-note tag 0x4003 (u16 values)
    MakerArray mnB0;                       // maker-note tag 0xB0
    MakerArray mnB1;                       // maker-note tag 0xB1
    std::optional<uint16_t> mnB4;          // maker-note tag 0xB4, heap record 0x10B4
    int32_t developSpace = 0;              // colour space of the development parameters, 0 for none
    std::optional<uint16_t> colorSpaceTag; // Exif ColorSpace (40961)
    bool signatureTags = false;            // WhitePoint, PrimaryChromaticities and Gamma found
    bool adobeSignature = false;           // the tags and values of an Adobe RGB file
    std::optional<uint32_t> modelId;       // camera model identifier
};

// The decision from what is known of a file. rawFirst 0 lets the
// development parameters' colour space decide raw files first;
// strictUncalibrated 1 answers an uncalibrated ColorSpace with Adobe RGB only
// when the file proves it.
uint16_t kvParseColorSpaceFromFacts(const kvParseColorSpaceFacts &facts, uint16_t rawFirst,
                                    uint16_t strictUncalibrated);

// The colour space of a file into *space: a colourSpace other than 0 and
// 0x7FFFFFFF is taken as it is; otherwise the file is probed and decided
// (KVL_COLOR_SPACE_UNDECIDED when it cannot be: a file the probe does not
// know or whose facts cannot be read). Heap files give their maker and
// record 0x10B4; Exif JPEGs (also with a TR2 structure), Exif TIFFs and TR2
// files their Exif tags and maker-note arrays, and with rawFirst 0 a TR2 its
// development parameters' colour space from the optional-data trailer. A
// 16-bit TIFF gives nothing. A host callback's failure (also one before the
// call) is the answer, and so is memory to read the file that cannot be
// had; *space is then KVL_COLOR_SPACE_UNDECIDED.
Status kvParseDecideColorSpace(ProbedFile &file, uint32_t colourSpace, uint16_t rawFirst,
                               uint16_t strictUncalibrated, uint16_t *space);

// Record 261 with the parse branches' decision (file, 0x7FFFFFFF, rawFirst 1,
// strictUncalibrated 1). A failed decision (a host stream's error, memory
// that cannot be had) is returned and nothing is written.
Status kvParseWriteColorSpaceRecord(ProbedFile &file, kvlStream *out);

} // namespace kv::parse

#endif
