#ifndef KV_SUPPORT_LANE_KERNELS_H
#define KV_SUPPORT_LANE_KERNELS_H

// The one way a line kernel with vector lanes is written and run.
//
// A kernel is a struct with two static members:
//
//   struct ScaleLine {
//       // Columns from x on while N of them remain; answers the first
//       // column left. Written once over the lane count on the helpers of
//       // support/laneVectors.h, and inlined into each width's form.
//       template <int N>
//       KV_LANES_INLINE static int32_t lanes(int32_t x, const int32_t *in,
//                                            int32_t *out, int32_t end, int32_t gain);
//       // The columns from x to the end, one at a time: the whole kernel
//       // where no lanes run, their tail where they do.
//       static void plain(int32_t x, const int32_t *in, int32_t *out,
//                         int32_t end, int32_t gain);
//   };
//
//   kv::lanes::run<ScaleLine>(set, 0, in, out, end, gain);
//
// run() takes the widest form within `set` that the processor runs (SSE2,
// four lanes; AVX2, eight, in a function of its own compiled for AVX2),
// then the plain tail from where the lanes stopped. Nothing else compares
// lane sets: a caller holds the set its develop chose (kvDevelopLaneSet(),
// read once as the develop starts) or, where a per-develop fact rules the
// lanes out, KvLaneSet::Plain, and hands it down.
//
// What a kernel may add:
//   static constexpr KvLaneSet kNarrowestLanes = KvLaneSet::Avx2;
//       narrower sets run the plain loop (lanes that measured slower there);
//   static int32_t sse2Lanes(int32_t x, ...);
//   KV_AVX2_TARGET static int32_t avx2Lanes(int32_t x, ...);
//       a width's own form, in place of lanes<N> for that width, where the
//       two widths need instructions of their own (an AVX2 permutation,
//       16-bit lanes); a kernel with both needs no lanes<N>;
//   a value answered by plain, which run() answers.
//
// The arguments reach each form as the caller's lvalues: a kernel takes
// pointers, numbers and const records, never a vector by value. Include
// from a kernel's .cpp file only (the forms are instantiated where run() is
// called).
//
// The BMI2 forms of the bit decoders are no lane set: they are chosen once
// per process (runsBmi2Form()) from the processor alone, their results the
// plain forms' bit for bit.

#include "support/cpuFeatures.h"
#include "support/laneVectors.h"

#include <cstdint>
#include <type_traits>

namespace kv::lanes {

namespace run_detail {

template <class K, class = void> struct NarrowestOf {
    static constexpr KvLaneSet value = KvLaneSet::Sse2;
};
template <class K> struct NarrowestOf<K, std::void_t<decltype(K::kNarrowestLanes)>> {
    static constexpr KvLaneSet value = K::kNarrowestLanes;
};

template <class K, class = void> struct HasSse2Lanes : std::false_type {};
template <class K>
struct HasSse2Lanes<K, std::void_t<decltype(&K::sse2Lanes)>> : std::true_type {};
template <class K, class = void> struct HasAvx2Lanes : std::false_type {};
template <class K>
struct HasAvx2Lanes<K, std::void_t<decltype(&K::avx2Lanes)>> : std::true_type {};

#ifdef KV_X86_SIMD
// Each width's form, a function of its own (the AVX2 one compiled for
// AVX2), with the kernel's lanes inlined into it.
template <class K, class... A> int32_t sse2Form(int32_t x, A &...a) {
    if constexpr (HasSse2Lanes<K>::value)
        return K::sse2Lanes(x, a...);
    else
        return K::template lanes<4>(x, a...);
}

template <class K, class... A> KV_AVX2_TARGET int32_t avx2Form(int32_t x, A &...a) {
    if constexpr (HasAvx2Lanes<K>::value)
        return K::avx2Lanes(x, a...);
    else
        return K::template lanes<8>(x, a...);
}
#endif

} // namespace run_detail

// The lane set a kernel runs when asked for `set`: no wider than the
// processor runs, and the plain loop below the kernel's narrowest lanes.
template <class Kernel> inline KvLaneSet formFor(KvLaneSet set) {
    const KvLaneSet processor = kvProcessorLaneSet();
    if (set > processor) set = processor;
    return set < run_detail::NarrowestOf<Kernel>::value ? KvLaneSet::Plain : set;
}

// Runs the kernel from column x: its widest lanes within `set`, then its
// plain tail; answers what the plain tail answers.
template <class Kernel, class... A> inline auto run(KvLaneSet set, int32_t x, A &&...a) {
#ifdef KV_X86_SIMD
    constexpr KvLaneSet narrowest = run_detail::NarrowestOf<Kernel>::value;
    const KvLaneSet form = formFor<Kernel>(set);
    if constexpr (narrowest <= KvLaneSet::Avx2)
        if (form == KvLaneSet::Avx2) x = run_detail::avx2Form<Kernel, A...>(x, a...);
    if constexpr (narrowest <= KvLaneSet::Sse2)
        if (form == KvLaneSet::Sse2) x = run_detail::sse2Form<Kernel, A...>(x, a...);
#else
    (void)set;
#endif
    return Kernel::plain(x, a...);
}

// Whether the bit decoders take their BMI2 forms: the processor has BMI2,
// asked once per process.
inline bool runsBmi2Form() { return kvProcessorHasBmi2(); }

} // namespace kv::lanes

#endif
