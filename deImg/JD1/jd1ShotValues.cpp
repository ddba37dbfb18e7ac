/*
 * Clears the shot values, then reads one maker-note tag over them, so whatever the read leaves
 * unwritten stays zero.
 */
#include "JD1/jd1ShotValues.h"

#include "JD1/jd1Records.h"
#include "tqParse.h"

#include <algorithm>
#include <iterator>

namespace kv::img::jd1 {

namespace {

constexpr uint16_t kShotTag = 4;
constexpr uint16_t kMakerNote = 1;

} // namespace

core::Status readShotValues(kvlStream *file, core::RawInfoBlock &info) {
    std::fill(std::begin(info.shot), std::end(info.shot), uint16_t{0});
    uint16_t type = 0;
    uint32_t count = 0;
    // The size limit is in bytes: 2 * 42 = 84.
    const kvlResult read = kvParseGetTagDataSized(file, kShotTag, kMakerNote, &type, &count,
                                                  info.shot, 2 * kShotValues);
    // A nonzero result with a nonzero component part still returns success.
    if (read != 0 && KVL_RESULT_COMPONENT(read) == 0) return core::Status::passOn(int32_t(read));
    return {};
}

} // namespace kv::img::jd1
