// Sound memos: DCF file names, the duration of the camera's fixed recording
// format, and the format chunk of a RIFF/WAVE file.
#ifndef KV_PARSE_SOUND_INFO_H
#define KV_PARSE_SOUND_INFO_H

#include "io/source.h"

namespace kv::parse {

// What a DCF file name names.
enum class DcfKind : uint8_t {
    None,
    Thumbnail, // "THM" name with a TIF or JPG extension
    Image,     // TRW, JPG or TIF extension
    Sound,     // WAV extension
};

// The DCF file number of a 12-character name "XXXNNNNN.EXT" (four digits
// when the fourth character is '_' or a lower-case letter), or -1 when the
// name carries none.
int32_t kvParseDcfFileNumber(const char *name);

// Kind of a file name by its extension (three characters, any case). For a
// kind other than DcfKind::None, *number receives the file number (0 when
// the name carries none); otherwise it is not written.
DcfKind kvParseClassifyDcfName(const char *name, uint32_t *number);

// Length in seconds of byteCount bytes of the camera's recording format:
// byteCount times the single-precision reciprocal of KVL_SOUND_RATE.
float kvParseSoundDuration(uint32_t byteCount);

// Reads the format chunk that directly follows "RIFF" ... "WAVE". info may be
// null; it is cleared first and filled only when the whole chunk head was read.
Status kvParseReadWaveFormat(Source &source, kvlWaveInfo *info);

} // namespace kv::parse

#endif
