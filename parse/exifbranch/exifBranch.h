// The image-file parser's branch for files whose properties sit in TIFF
// directories: JPEGs with an Exif or "RuZa" APP1 segment (also those that
// carry a TR2 structure), Exif TIFFs, 16-bit TIFFs and TR2 raw files. It
// reads IFD0 with its Exif and Interop directories, IFD1 to IFD3 and the
// maker note through two request lists, fills the information records,
// delivers the thumbnail and writes the file's property records.
#ifndef KV_PARSE_EXIF_BRANCH_H
#define KV_PARSE_EXIF_BRANCH_H

#include "probe/probedFile.h"
#include "props/parseOutputs.h"

namespace kv::parse {

// Reads an Exif-family file of file-type code 5 (JPEG), 8 (Exif TIFF), 9
// (16-bit TIFF) or 15 (TR2) from what its probe found (for a JPEG its Exif
// block and frame header, for TIFF files the byte order and the IFD0
// offset). properties1 receives nothing; properties2 receives record 11 (the
// user comment), properties3 every other record; imageOutput the
// thumbnail's bytes. Answers NOT_THIS_FORMAT unmapped when there is no image
// size or the maker note is not a directory, and LENGTH_MISMATCH unmapped
// for another file-type code.
Status kvParseExifFile(ProbedFile &file, const ParseOutputs &out, uint8_t fileType);

// The value of record 256 from the camera model identifier and the 8 bytes
// at the offset maker-note tag 0x83 holds (two u32 in the file's byte
// order): 1 when the first is 0xFFFFFFFF and the second is 1 for model
// 0x80000E31, or 2 for models 0x80000E54, 0x80000E66, 0x80000E55,
// 0x80000E78 and 0x80000E79; else 0 (also for fewer than 8 bytes).
uint16_t kvParseProp256Value(uint32_t modelId, uint16_t bigEndian, const uint8_t *bytes,
                             uint32_t count);

} // namespace kv::parse

#endif
