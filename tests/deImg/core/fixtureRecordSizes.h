// The records of the raw files the fixtures write, as the sizes an engine of
// the core gives: the core's develop-information record, camera records and
// unpacked parameters, the head and the first 400 bytes of the develop
// record's block, and the black levels at u16 elements 166 to 169 of the
// camera record; and develop stages of the core over a profile with those
// records and every other value at its default. The core's tests and
// benchmarks make their engine objects with them.
#ifndef KV_TESTS_DEIMG_CORE_FIXTURE_RECORD_SIZES_H
#define KV_TESTS_DEIMG_CORE_FIXTURE_RECORD_SIZES_H

#include "core/camParamHolder.h"
#include "core/coreStages.h"
#include "core/devInfoRecord.h"
#include "core/engineProfile.h"
#include "core/rawInfo.h"

namespace fixtureRecords {

inline constexpr kv::img::core::EngineRecordSizes kSizes{kv::img::core::kDevInfoLayout,
                                                         kv::img::core::kUnpackedParams,
                                                         kv::img::core::kCameraRecordSize,
                                                         kv::img::core::kPackedColorDataSize,
                                                         6 + 400,
                                                         2 * 166};

// The stages for engine objects that own only the stages under test or
// timed.
inline kv::img::core::DevelopStages &coreStages() {
    static const kv::img::core::EngineProfile profile = [] {
        kv::img::core::EngineProfile p;
        p.recordSizes = &kSizes;
        return p;
    }();
    static kv::img::core::CoreStages stages(profile);
    return stages;
}

} // namespace fixtureRecords

#endif
