// What the engine targets that damage a raw file's camera records share:
// the sensor geometry (record 66), the camera record (67) and the packed
// colour data (68) of a file's options patched with the input's bytes and
// cut short, the file written from them, and the whole develops of that file
// through an engine's entry points.
#ifndef KV_FUZZ_CAMERA_RECORDS_H
#define KV_FUZZ_CAMERA_RECORDS_H

#include "deImg.h"
#include "fuzzHostStream.h"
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

// Creates an engine object over the file and develops it at an eighth of
// full size as 8-bit rows with and without the margin crop, and as a
// thumbnail whose develop record is valid as `thumbnailValid` says (0: the
// file's own settings). Whatever the file holds, every develop ends with a
// status, the file stream and the output are closed, and the object is
// disposed of.
inline void developThreeWays(const fixtures::Bytes &file, DEImgCreateRawObjectFn create,
                             DEImgDevelopFn develop, DEImgDisposeRawObjectFn dispose,
                             int16_t thumbnailValid) {
    InputStream input(file.data(), file.size());
    DEImgRawObject *object = nullptr;
    (void)create(input.stream(), &object);
    checkClosed(input);
    if (object == nullptr) return;
    const struct {
        int32_t mode, scale, kind;
        int16_t valid;
    } develops[] = {{0, 512, DEIMG_OUTPUT_RGB8, 1},
                    {0, 512, DEIMG_OUTPUT_RGB8_WHOLE, 1},
                    {1, 4096, DEIMG_OUTPUT_RGB8, thumbnailValid}};
    for (const auto &d : develops) {
        EngineDevParams params{};
        params.valid = d.valid;
        EngineRegion region{};
        region.version = 2;
        region.scale = d.scale;
        HostStream output;
        (void)develop(object, d.mode, region, d.kind, &params, output.stream());
        checkClosed(input);
        KV_FUZZ_CHECK(!output.isOpen());
    }
    KV_FUZZ_CHECK(dispose(object) == 0);
}

} // namespace fuzzing

#endif
