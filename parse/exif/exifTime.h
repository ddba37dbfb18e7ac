// Capture times of developed output: the offset of local time from UTC and
// the Exif date text, both from the C runtime's time functions.
#ifndef KV_PARSE_OUTPUT_TIME_H
#define KV_PARSE_OUTPUT_TIME_H

#include <cstdint>

namespace kv::parse {

// Local time minus UTC at the present moment, in seconds, daylight saving
// included.
int64_t kvParseLocalZoneOffset();

// Renders seconds since 1970 broken down as UTC with "%Y:%m:%d %H:%M:%S"
// into 20 bytes (19 characters and a NUL). False, with text untouched, for
// a negative time or one the runtime cannot break down.
bool kvParseExifDateText(int64_t seconds, char text[20]);

} // namespace kv::parse

#endif
