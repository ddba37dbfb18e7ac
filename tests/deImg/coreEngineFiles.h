// The five engines of the core as the tests that develop through each of
// them see them: their entry points, a pattern file of each one's
// generation and a complete develop record.
#ifndef KV_TESTS_CORE_ENGINE_FILES_H
#define KV_TESTS_CORE_ENGINE_FILES_H

#include "deImg.h"
#include "je2TestSupport.h"
#include "rawObjectFixtures.h"

#include <cstring>
#include <memory>
#include <vector>

namespace core_engine_files {

using fixtures::Bytes;

struct Entries {
    DEImgCreateRawObjectFn create;
    DEImgDevelopFn develop;
    DEImgDisposeRawObjectFn dispose;
};
constexpr Entries kJe2{DEImg_CreateJE2RawObject, DEImg_DevelopJE2, DEImg_DisposeJE2RawObject};
constexpr Entries kJe1{DEImg_CreateJE1RawObject, DEImg_DevelopJE1, DEImg_DisposeJE1RawObject};
constexpr Entries kJf1{DEImg_CreateJF1RawObject, DEImg_DevelopJF1, DEImg_DisposeJF1RawObject};
constexpr Entries kJd2{DEImg_CreateJD2RawObject, DEImg_DevelopJD2, DEImg_DisposeJD2RawObject};
constexpr Entries kJd1{DEImg_CreateJD1RawObject, DEImg_DevelopJD1, DEImg_DisposeJD1RawObject};

// Sensor samples of a pattern varying by row and column, from `base` on.
inline std::vector<uint16_t> newerPattern(uint16_t base) {
    std::vector<uint16_t> s;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) s.push_back(uint16_t(base + (y * 53 + x * 29) % 2400));
    return s;
}

// JF1: the first model's file; JD2: its file with its whole record 68;
// JD1: its file without one (the built-in default).
inline Bytes jf1PatternFile() {
    return fixtures::rawTr2File(
        fixtures::jf1DevelopOptions(fixtures::model::kJF1[0], newerPattern(800)));
}
inline Bytes jd2PatternFile() {
    return fixtures::rawTr2File(
        fixtures::jd2DevelopOptions(fixtures::Jd2Record68::Whole, newerPattern(300)));
}
inline Bytes jd1PatternFile() {
    return fixtures::rawTr2File(fixtures::jd1DevelopOptions(newerPattern(300)));
}

// A complete record: preset white balance 0 at 5200 K, colour space 1, the
// first preset; JF1's first preset style, no 3D table.
inline std::unique_ptr<EngineDevParams> newerParams() {
    auto p = std::make_unique<EngineDevParams>();
    std::memset(p.get(), 0, sizeof *p);
    p->valid = 1;
    EngineDevParamBlock &b = p->block;
    b.colorTemperature = 5200;
    b.preset = 1;
    b.colorSpace = 1;
    b.levelB = 3;
    b.lookSet = 129;
    b.selectedLookSet = 129;
    return p;
}

} // namespace core_engine_files

#endif
