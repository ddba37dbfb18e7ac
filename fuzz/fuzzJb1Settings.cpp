// The JB1 engine's maker-note reading, develop settings and white balance
// on any maker note. The input is a prefix (byte 0: bit 0 big-endian, bit 1
// a scaled develop, bit 2 the host's record valid; bytes 1 to 4 the base of
// value offsets, little-endian; then the host's 186-byte record) followed
// by the maker-note bytes. Every answer is a status the code names, gains
// reported from working ones lie in 0..8190, and the set holds nothing
// after a refusal.
#include "JB1/developSettings.h"
#include "JB1/whiteBalance.h"
#include "fuzzHostStream.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"
#include "support/kvlMemStream.h"

#include <cstring>
#include <vector>

using namespace kv::img::jb1;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t kPrefix = 5 + sizeof(EngineDevParamsJB1);
    if (size < kPrefix || size - kPrefix > 0xFFFFFFFFu) return 0;
    const bool big = (data[0] & 1) != 0, scaled = (data[0] & 2) != 0;
    uint32_t base = 0;
    std::memcpy(&base, data + 1, 4);
    EngineDevParamsJB1 params;
    std::memcpy(&params, data + 5, sizeof params);
    params.valid = (data[0] & 4) != 0 ? 1 : 0;
    // A copy of exactly the maker note's bytes, so that reads past it are caught.
    const std::vector<uint8_t> note(data + kPrefix, data + size);

    JB1MakerNoteSet set;
    const MakerNoteBytes bytes{kv::viewOf(note.data(), uint32_t(note.size())), big, base};
    if (ReadJB1MakerNoteBlocks(bytes, set) != status::Ok) {
        for (const MakerBlockRule &rule : kMakerBlockRules)
            KV_FUZZ_CHECK(!set[rule.block].present());
        return 0;
    }
    KV_FUZZ_CHECK(set.model == kModelE01 || set.model == kModelE31);
    for (const MakerBlockRule &rule : kMakerBlockRules) {
        const MakerNoteBlock &block = set[rule.block];
        KV_FUZZ_CHECK(block.size() <= note.size());
        if (block.present()) fuzzing::touch(block.view().data(), block.size());
    }

    JB1DevelopSettings settings;
    CurvePointsBlock points{};
    const kv::img::core::Status selected =
        SelectJB1DevelopSettings(set, params, settings, points, scaled);
    KV_FUZZ_CHECK(selected == status::Ok || selected == status::InvalidParameter);
    if (selected != status::Ok) return 0;

    // A click measures a plane far smaller than the sensor: its reads fail.
    kvlStream *plane = kvlCreateMemStream(64, 0, nullptr);
    KV_FUZZ_CHECK(plane != nullptr);
    EngineDevParamsJB1 reported = params;
    const kv::img::core::Status balanced =
        SetUpJB1WhiteBalance({nullptr, &set, plane}, settings, &reported);
    kvlDisposeMemStream(plane, 1);
    if (balanced == status::Ok && settings.storedGains == 0) {
        // Converted gains (stored ones are reported back as they came).
        for (size_t i = 0; i < 3; ++i) {
            const uint16_t g = reported.gains[i];
            KV_FUZZ_CHECK(g <= 8190);
        }
        KV_FUZZ_CHECK(reported.gains[1] == 512);
    }
    Jb1ColourPart colour = settings.colour;
    const kv::img::core::Status adjusted = AdjustJB1ColourGains(colour, set);
    KV_FUZZ_CHECK(adjusted == status::Ok || adjusted == status::BadValue);
    return 0;
}
