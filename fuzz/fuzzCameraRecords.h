// What the engine targets that damage a raw file's camera records share:
// the sensor geometry (record 66), the camera record (67) and the packed
// colour data (68) of a file's options patched with the input's bytes and
// cut short, and the file written from them.
#ifndef KV_FUZZ_CAMERA_RECORDS_H
#define KV_FUZZ_CAMERA_RECORDS_H

#include "rawObjectFixtures.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace fuzzing {

// Writes the bytes over the three records taken as one run, from `offset`
// on; bit k of `cuts` cuts record 66 + k after its patched bytes (a record
// stays at least two bytes and of even length). The TR2 file of the
// options, none when a record cannot be carried.
inline std::optional<fixtures::Bytes> patchedTr2File(fixtures::RawFileOptions options, uint8_t cuts,
                                                     size_t offset, const uint8_t *patch,
                                                     size_t size) {
    const uint16_t records[3] = {66, 67, 68};
    for (int k = 0; k < 3; ++k) {
        fixtures::Bytes &payload = options.recordBytes[records[k]];
        if (offset < payload.size()) {
            const size_t n = std::min(size, payload.size() - offset);
            std::memcpy(payload.data() + offset, patch, n);
            patch += n;
            size -= n;
            if ((cuts >> k & 1) != 0) payload.resize(std::max<size_t>(2, (offset + n) & ~1u));
            offset = 0;
        } else {
            offset -= payload.size();
        }
    }
    try {
        return fixtures::rawTr2File(options);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace fuzzing

#endif
