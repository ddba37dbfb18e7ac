// The parts of one pass over a plane held in memory run side by side: part
// i of count on a worker thread each, the first on the calling thread, which
// also runs any part whose thread cannot start. The call returns when every
// part has ended. Parts read what no part writes and write only what is
// their own; none touches a host's stream or progress, which stay with the
// calling thread.
//
// A pass of several steps, each of which needs the whole of the step before
// (and, between them, a little work on one thread), runs its parts in steps
// on threads started once: the parts meet at every step, one of them runs
// the work between, and all go on together.
#ifndef KV_IMG_GRAPH_WORKER_PARTS_H
#define KV_IMG_GRAPH_WORKER_PARTS_H

#include "platform/kvThread.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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

// Where the parts of a pass in steps meet.
class PartSteps {
public:
    explicit PartSteps(int32_t count) : count_(count) {}
    PartSteps(const PartSteps &) = delete;
    PartSteps &operator=(const PartSteps &) = delete;

    // Returns once every part has called it, `between` having run once, on
    // the last part to arrive, before any part goes on: what every part
    // wrote before its call is seen by all after theirs. Every part makes
    // the same calls.
    template <class Between> void Together(const Between &between) {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t step = step_;
        if (++arrived_ == count_) {
            between();
            arrived_ = 0;
            ++step_;
            lock.unlock();
            met_.notify_all();
            return;
        }
        met_.wait(lock, [&] { return step_ != step; });
    }
    void Together() {
        Together([] {});
    }

private:
    std::mutex mutex_;
    std::condition_variable met_;
    const int32_t count_;
    int32_t arrived_ = 0;
    uint64_t step_ = 0;
};

// part(i, count, steps) for every i of 0 .. count - 1, on as many threads as
// can be started, at most `most` (the first part on the calling thread):
// count is the number of parts that run, at least 1, and steps is where
// they meet.
template <class Part> void runPartsInSteps(int32_t most, const Part &part) {
    if (most <= 0) return;
    struct Shared {
        const Part *part = nullptr;
        std::mutex mutex;
        std::condition_variable started;
        int32_t count = 0; // set once every thread was asked for
        PartSteps *steps = nullptr;
    };
    struct Worker {
        Shared *shared = nullptr;
        int32_t index = 0;
        kvPlatform::Thread thread;
        static void Run(void *argument) {
            const auto *w = static_cast<const Worker *>(argument);
            Shared &s = *w->shared;
            {
                std::unique_lock<std::mutex> lock(s.mutex);
                s.started.wait(lock, [&] { return s.count != 0; });
            }
            (*s.part)(w->index, s.count, *s.steps);
        }
    };
    Shared shared;
    shared.part = &part;
    const std::unique_ptr<Worker[]> workers(most > 1 ? new (std::nothrow) Worker[size_t(most - 1)]
                                                     : nullptr);
    int32_t count = 1;
    for (int32_t i = 1; workers && i < most; ++i) {
        Worker &w = workers[size_t(count - 1)];
        w.shared = &shared;
        w.index = count;
        if (w.thread.start(&Worker::Run, &w)) ++count;
    }
    PartSteps steps(count);
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.steps = &steps;
        shared.count = count;
    }
    shared.started.notify_all();
    part(0, count, steps);
    for (int32_t i = 1; i < count; ++i) workers[size_t(i - 1)].thread.join();
}

} // namespace kv::img::graph

#endif
