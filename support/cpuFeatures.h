#ifndef KV_SUPPORT_CPU_FEATURES_H
#define KV_SUPPORT_CPU_FEATURES_H

// The instruction sets a line kernel may choose at run time: what the
// processor runs, asked once per process, within the lane set a develop
// runs its kernels at. x86-64 always has SSE2.
//
// The environment variable KV_LANES (plain, sse2 or avx2) forces the lane
// set of every kernel of a develop: read as each develop starts
// (kvReadDevelopLanes), it holds for the kernels of this module from then
// on; a set the processor does not run falls back to the widest it does.
// A set narrower than the processor's widest stands for a processor with
// nothing beyond it: sse2 also keeps the kernels from SSSE3 and BMI2, and
// plain runs every kernel's plain loop.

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

// Which form of a row kernel that has vector lanes runs: the plain loop, or
// the lanes (SSE2, where the build has x86-64 vectors and the develop runs
// lanes; elsewhere the plain loop). The two give the same values, which the
// tests compare.
enum class KvRowKernelForm { Plain, Lanes };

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
// What the kernels of this module may run, as the last develop read it: the
// lane set in the low bits, and whether SSSE3 and BMI2 may be used beside
// it; none read yet: the processor's.
constexpr uint8_t kSetBits = 3, kSsse3 = 4, kBmi2 = 8, kNotRead = 0xFF;
inline std::atomic<uint8_t> developRuns{kNotRead};

// The extensions go with the processor's widest set only: a narrower one
// stands for a processor with nothing beyond it.
inline uint8_t runsFor(KvLaneSet set) {
    uint8_t runs = uint8_t(set);
    if (set == kvProcessorLaneSet()) {
        if (kvProcessorHasSsse3()) runs |= kSsse3;
        if (kvProcessorHasBmi2()) runs |= kBmi2;
    }
    return runs;
}

// The processor's, kept unless a develop read the variable meanwhile.
#ifdef __GNUC__
__attribute__((noinline, cold))
#endif
inline uint8_t
runsFirstAsked() {
    uint8_t expected = kNotRead;
    const uint8_t processor = runsFor(kvProcessorLaneSet());
    if (!developRuns.compare_exchange_strong(expected, processor, std::memory_order_relaxed))
        return expected;
    return processor;
}

// One load, once a develop read the variable or a kernel asked before.
inline uint8_t runs() {
    const uint8_t now = developRuns.load(std::memory_order_relaxed);
    return now != kNotRead ? now : runsFirstAsked();
}
} // namespace kv_lanes_detail

// Reads the variable and sets the lane set of every kernel of this module
// from now on; a develop calls it as it starts, so that it runs one set
// from its first kernel to its last (its worker threads included).
inline KvLaneSet kvReadDevelopLanes() {
    const KvLaneSet set = kvLaneSetFor(std::getenv(kvLanesVariable), kvProcessorLaneSet());
    kv_lanes_detail::developRuns.store(kv_lanes_detail::runsFor(set), std::memory_order_relaxed);
    return set;
}

// The lane set of the develop that runs: the one the last develop read as
// it started, or the processor's widest before any did. A develop reads it
// once and hands it to its stages; kv::lanes::run (support/laneKernels.h)
// runs each kernel at it.
inline KvLaneSet kvDevelopLaneSet() {
    return KvLaneSet(kv_lanes_detail::runs() & kv_lanes_detail::kSetBits);
}

// The widest lane set the kernels run: the develop's.
inline KvLaneSet kvBestLaneSet() { return kvDevelopLaneSet(); }

// Whether a kernel may run the set: the processor runs it and the develop's
// set is no narrower.
inline bool kvRunsLaneSet(KvLaneSet set) { return set <= kvBestLaneSet(); }

// Whether the processor runs the set, whatever a develop asked for.
inline bool kvProcessorRunsLaneSet(KvLaneSet set) { return set <= kvProcessorLaneSet(); }

// The extensions a kernel may use: AVX2 where the develop runs its lanes,
// the others as the processor has them unless the develop runs a set
// narrower than the processor's widest.
inline bool kvCpuHasAvx2() { return kvBestLaneSet() == KvLaneSet::Avx2; }
inline bool kvCpuHasSsse3() { return (kv_lanes_detail::runs() & kv_lanes_detail::kSsse3) != 0; }
inline bool kvCpuHasBmi2() { return (kv_lanes_detail::runs() & kv_lanes_detail::kBmi2) != 0; }

// The lane set a row kernel's form stands for: its plain loop, or the
// widest lanes the develop runs.
inline KvLaneSet kvLaneSetOf(KvRowKernelForm form) {
    return form == KvRowKernelForm::Plain ? KvLaneSet::Plain : kvBestLaneSet();
}

// Whether a row kernel's form runs its lanes.
inline bool kvLanesRun(KvRowKernelForm form) { return kvLaneSetOf(form) != KvLaneSet::Plain; }

#endif
