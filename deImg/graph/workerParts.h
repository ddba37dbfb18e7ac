// The parts of one pass over a plane held in memory run side by side: part
// i of count on a worker thread each, the first on the calling thread, which
// also runs any part whose thread cannot start. The call returns when every
// part has ended. Parts read what no part writes and write only what is
// their own; none touches a host's stream or progress, which stay with the
// calling thread.
#ifndef KV_IMG_GRAPH_WORKER_PARTS_H
#define KV_IMG_GRAPH_WORKER_PARTS_H

#include "platform/kvThread.h"

#include <cstdint>
#include <memory>
#include <new>

namespace kv::img::graph {

// part(i) for every i of 0 .. count - 1.
template <class Part> void runParts(int32_t count, const Part &part) {
    if (count <= 0) return;
    struct Worker {
        const Part *part = nullptr;
        int32_t index = 0;
        kvPlatform::Thread thread;
        static void Run(void *argument) {
            const auto *w = static_cast<const Worker *>(argument);
            (*w->part)(w->index);
        }
    };
    const std::unique_ptr<Worker[]> workers(count > 1 ? new (std::nothrow) Worker[size_t(count - 1)]
                                                      : nullptr);
    for (int32_t i = 1; i < count; ++i) {
        Worker *w = workers ? &workers[size_t(i - 1)] : nullptr;
        if (w != nullptr) {
            w->part = &part;
            w->index = i;
            if (w->thread.start(&Worker::Run, w)) continue;
        }
        part(i);
    }
    part(0);
    if (workers)
        for (int32_t i = 1; i < count; ++i) workers[size_t(i - 1)].thread.join();
}

} // namespace kv::img::graph

#endif
