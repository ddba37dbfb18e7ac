#ifndef KV_SUPPORT_CPU_FEATURES_H
#define KV_SUPPORT_CPU_FEATURES_H

// The instruction sets a line kernel may choose at run time. x86-64 always
// has SSE2; the wider sets are asked of the processor once per process.

#if defined(__x86_64__) && defined(__GNUC__)
#define KV_X86_SIMD 1
#endif

#ifdef KV_X86_SIMD
inline bool kvCpuHasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

inline bool kvCpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

inline bool kvCpuHasBmi2() {
    static const bool has = __builtin_cpu_supports("bmi2");
    return has;
}
#else
inline bool kvCpuHasSsse3() { return false; }
inline bool kvCpuHasAvx2() { return false; }
inline bool kvCpuHasBmi2() { return false; }
#endif

// Which form of a row kernel that has vector lanes runs: the plain loop, or
// the lanes (SSE2, where the build has x86-64 vectors; elsewhere the plain
// loop). The two give the same values, which the tests compare.
enum class KvRowKernelForm { Plain, Lanes };

// The lane sets of a line kernel written for more than one vector width
// (support/laneVectors.h): none, four 32-bit lanes (SSE2, every x86-64
// processor) or eight (AVX2, where the processor has it).
enum class KvLaneSet { Plain, Sse2, Avx2 };

// The widest lane set this processor runs.
inline KvLaneSet kvBestLaneSet() {
#ifdef KV_X86_SIMD
    return kvCpuHasAvx2() ? KvLaneSet::Avx2 : KvLaneSet::Sse2;
#else
    return KvLaneSet::Plain;
#endif
}

// Whether this processor runs the set.
inline bool kvRunsLaneSet(KvLaneSet set) {
    switch (set) {
    case KvLaneSet::Plain: return true;
#ifdef KV_X86_SIMD
    case KvLaneSet::Sse2: return true;
    case KvLaneSet::Avx2: return kvCpuHasAvx2();
#else
    default: return false;
#endif
    }
    return false;
}

// The lane set a row kernel's form stands for: its plain loop, or the
// widest lanes the processor runs.
inline KvLaneSet kvLaneSetOf(KvRowKernelForm form) {
    return form == KvRowKernelForm::Plain ? KvLaneSet::Plain : kvBestLaneSet();
}

#endif
