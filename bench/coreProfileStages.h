// Develop stages of the engine core over a profile with every hook at its
// default, for benchmarks whose engine object only owns the stages timed.
#ifndef KV_BENCH_CORE_PROFILE_STAGES_H
#define KV_BENCH_CORE_PROFILE_STAGES_H

#include "core/coreStages.h"
#include "core/engineProfile.h"

inline kv::img::core::DevelopStages &coreProfileStages() {
    static const kv::img::core::EngineProfile profile{};
    static kv::img::core::CoreStages stages(profile);
    return stages;
}

#endif
