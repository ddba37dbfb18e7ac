// ICC profiles handed out or built: the profile files beside the host
// program, and the APP2 segment and TIFF tag value built from a profile.
#ifndef KV_PARSE_ICC_DATA_H
#define KV_PARSE_ICC_DATA_H

#include "io/status.h"

namespace kv::parse {

// The profile file of a colour space, looked for in the folder of the host
// program's executable: "sRGB Color Space Profile.icm" for 1,
// "AdobeRGB1998.icc" for 2; other colour spaces name no file.
const char *kvParseProfileFileName(uint16_t colourSpace);

// Reads the profile file of the colour space. Its bytes go to output when
// one is given and into a new block handed out in *block when block is
// given (the caller frees it). The profile's length; 0 for an empty file
// (nothing handed out); -1 when the file is missing or cannot be read, a
// block cannot be allocated or the output fails to take the bytes.
int64_t kvParseLoadProfileFile(uint16_t colourSpace, kvlStream *output, void **block);

// The most profile bytes one APP2 segment holds: its size, n + 18, must fit
// the record's u16.
constexpr uint32_t kvlIccApp2MaxProfile = 65517;

// An APP2 segment of n + 18 bytes around the profile of the list's first
// record 262: FF E2, length n + 16, "ICC_PROFILE", NUL, chunk 1 of 1, the
// profile. INTERNAL_ERROR without the record or with an empty one,
// BAD_REQUEST for a profile above kvlIccApp2MaxProfile bytes; out is then
// left as it is.
Status kvParseBuildIccApp2(kvlPropertyRecord *const *list, kvlAppMarkerData *out);
// The profile of the list's first record 262 as the value of TIFF tag 34675.
Status kvParseBuildIccTiffTag(kvlPropertyRecord *const *list, kvlTiffTagData *out);

} // namespace kv::parse

#endif
