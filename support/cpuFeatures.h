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
#else
inline bool kvCpuHasSsse3() { return false; }
inline bool kvCpuHasAvx2() { return false; }
#endif

// Which form of a row kernel that has vector lanes runs: the plain loop, or
// the lanes (SSE2, where the build has x86-64 vectors; elsewhere the plain
// loop). The two give the same values, which the tests compare.
enum class KvRowKernelForm { Plain, Lanes };

#endif
