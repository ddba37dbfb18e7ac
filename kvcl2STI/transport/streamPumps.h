// The pumps that move a command's bulk data between the device and a host
// stream, in chunks of the link's read or write size through one buffer, with
// progress reports. Each takes and leaves the device lock as its mode says
// (pumps unlock only for Unlock and LockAndUnlock), always closes a stream it
// opened, and answers the first error of the run, or 0.
#ifndef KV_CAMERA_STREAM_PUMPS_H
#define KV_CAMERA_STREAM_PUMPS_H

#include "transport/deviceTransport.h"

namespace kv::camera {

// Copies size bytes from the device into the stream (opened to create).
// With KVRAPI_STREAM_RESET in remoteApiFlags, a failed raw read or Write
// resets the device's stream and stops; without it the device cannot be
// stopped, so every announced byte is still read (and no more is written to
// the stream) and the first error comes at the end.
kvlResult pumpToStream(const DeviceLink &link, kvlStream *stream, UsdLockMode mode, uint32_t size,
                       uint32_t remoteApiFlags);

// Reads a directory listing of size bytes in one piece, turns its entries'
// camera-local timestamps into UTC seconds and writes it to the stream.
kvlResult pumpListingToStream(const DeviceLink &link, kvlStream *stream, UsdLockMode mode,
                              uint32_t size);

// Copies size bytes from the stream (opened to read) to the device.
kvlResult pumpFromStream(const DeviceLink &link, kvlStream *stream, UsdLockMode mode,
                         uint32_t size);

// The timestamp conversion of a listing entry: t, seconds since 1970 of the
// camera's local wall-clock time, as seconds since 1970 UTC of the same wall
// clock in the host's time zone. 0 stays 0; a time that cannot be converted,
// or would fall before 1970 or beyond the u32 range, gives 0 or the range's
// end respectively.
uint32_t cameraTimeToUtc(uint32_t t);

// Converts the timestamps of a listing in place. The walk stops at the first
// entry whose 10-byte header or NUL-terminated name runs past the end.
void convertListingTimes(uint8_t *listing, uint32_t size);

} // namespace kv::camera

#endif
