// The output stream of the develop benchmarks: it takes every row, keeps
// nothing and asks for no progress reports.
#ifndef KV_BENCH_DISCARDING_STREAM_H
#define KV_BENCH_DISCARDING_STREAM_H

#include "kvlTypes.h"

namespace bench_streams {

inline void KVL_STDCALL discardWrite(void *, const void *, uint32_t *, int32_t *err) { *err = 0; }

inline kvlStream discardingStream() {
    kvlStream s{};
    s.version = 2;
    s.progressMode = 1;
    s.Write = discardWrite;
    return s;
}

} // namespace bench_streams

#endif
