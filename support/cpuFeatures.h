#ifndef KV_SUPPORT_CPU_FEATURES_H
#define KV_SUPPORT_CPU_FEATURES_H

// The instruction sets a line kernel may choose at run time: what the
// processor runs, asked once per process, and the lane set a develop runs
// its kernels at. x86-64 always has SSE2.
//
// The environment variable KV_LANES (plain, sse2 or avx2) forces the lane
// set of every kernel of a develop: read as each develop starts
// (kvReadDevelopLanes), it holds for the kernels of this module from then
// on; a set the processor does not run falls back to the widest it does.
// plain runs every kernel's plain loop. Kernels run at a set through
// kv::lanes::run (support/laneKernels.h), the one place a set is compared.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define KV_X86_SIMD 1
#endif

// What this processor has, asked once per process.
#ifdef KV_X86_SIMD
inline bool kvProcessorHasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

inline bool kvProcessorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

inline bool kvProcessorHasBmi2() {
    static const bool has = __builtin_cpu_supports("bmi2");
    return has;
}
#else
inline bool kvProcessorHasSsse3() { return false; }
inline bool kvProcessorHasAvx2() { return false; }
inline bool kvProcessorHasBmi2() { return false; }
#endif

// The lane sets of a line kernel written for more than one vector width
// (support/laneVectors.h), narrowest first: none, four 32-bit lanes (SSE2,
// every x86-64 processor) or eight (AVX2, where the processor has it).
enum class KvLaneSet : uint8_t { Plain, Sse2, Avx2 };

// The widest lane set this processor runs.
inline KvLaneSet kvProcessorLaneSet() {
#ifdef KV_X86_SIMD
    return kvProcessorHasAvx2() ? KvLaneSet::Avx2 : KvLaneSet::Sse2;
#else
    return KvLaneSet::Plain;
#endif
}

// The variable that forces a develop's lane set.
inline constexpr char kvLanesVariable[] = "KV_LANES";

// The lane set a value of the variable asks for on a processor whose widest
// set is `processor`: "plain", "sse2" or "avx2", none wider than the
// processor's; no value or any other value, the processor's widest.
inline KvLaneSet kvLaneSetFor(const char *value, KvLaneSet processor) {
    KvLaneSet asked = processor;
    if (value == nullptr) return processor;
    if (std::strcmp(value, "plain") == 0)
        asked = KvLaneSet::Plain;
    else if (std::strcmp(value, "sse2") == 0)
        asked = KvLaneSet::Sse2;
    else if (std::strcmp(value, "avx2") == 0)
        asked = KvLaneSet::Avx2;
    return asked < processor ? asked : processor;
}

namespace kv_lanes_detail {
// The lane set of this module's kernels, as the last develop read it; none
// read yet: the processor's widest.
constexpr uint8_t kNotRead = 0xFF;
inline std::atomic<uint8_t> developSet{kNotRead};
} // namespace kv_lanes_detail

// Reads the variable and sets the lane set of every kernel of this module
// from now on; a develop calls it as it starts and hands the answer to its
// stages, so that it runs one set from its first kernel to its last (its
// worker threads included).
inline KvLaneSet kvReadDevelopLanes() {
    const KvLaneSet set = kvLaneSetFor(std::getenv(kvLanesVariable), kvProcessorLaneSet());
    kv_lanes_detail::developSet.store(uint8_t(set), std::memory_order_relaxed);
    return set;
}

// The lane set of the develop that runs: the one the last develop read as
// it started, or the processor's widest before any did.
inline KvLaneSet kvDevelopLaneSet() {
    const uint8_t set = kv_lanes_detail::developSet.load(std::memory_order_relaxed);
    return set != kv_lanes_detail::kNotRead ? KvLaneSet(set) : kvProcessorLaneSet();
}

// Whether the processor runs the set, whatever a develop asked for.
inline bool kvProcessorRunsLaneSet(KvLaneSet set) { return set <= kvProcessorLaneSet(); }

#endif
