// How many lines of a plane, from its first line on, are final while one
// thread still writes the plane and others already read it: the writer
// publishes the count as it grows, a reader waits until the lines it reads
// are final. A writer that gives up fails the mark, which wakes every reader
// with a refusal.
#ifndef KV_IMG_GRAPH_ROW_WATERMARK_H
#define KV_IMG_GRAPH_ROW_WATERMARK_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kv::img::graph {

class RowWatermark {
public:
    RowWatermark() = default;
    RowWatermark(const RowWatermark &) = delete;
    RowWatermark &operator=(const RowWatermark &) = delete;

    // Lines 0 .. lines - 1 are final; a smaller count than the one published
    // before changes nothing.
    void Publish(int64_t lines) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (lines <= final_.load(std::memory_order_relaxed)) return;
            final_.store(lines, std::memory_order_release);
            // Readers are woken only once the nearest line one of them waits
            // for is final; those still short of theirs wait on.
            wake = lines >= nearestWanted_;
            if (wake) nearestWanted_ = kNobody;
        }
        if (wake) changed_.notify_all();
    }
    // No further line becomes final: waiting readers are refused.
    void Fail() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
        }
        changed_.notify_all();
    }
    // Waits until lines 0 .. lines - 1 are final: true, the writes of those
    // lines then seen by the caller; false when the mark failed first.
    bool WaitFor(int64_t lines) const {
        if (final_.load(std::memory_order_acquire) >= lines) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        while (!failed_ && final_.load(std::memory_order_relaxed) < lines) {
            nearestWanted_ = std::min(nearestWanted_, lines);
            changed_.wait(lock);
        }
        --waiting_;
        return final_.load(std::memory_order_relaxed) >= lines;
    }
    int64_t Final() const { return final_.load(std::memory_order_acquire); }
    // The readers waiting now: threads the writer keeps idle.
    int32_t Waiting() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::atomic<int64_t> final_{0};
    bool failed_ = false;
    static constexpr int64_t kNobody = INT64_MAX;
    mutable int64_t nearestWanted_ = kNobody; // the fewest lines a reader waits for
    mutable int32_t waiting_ = 0;             // readers in WaitFor's wait
};

} // namespace kv::img::graph

#endif
