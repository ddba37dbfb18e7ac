#include "core/rowBands.h"

#include "platform/kvThread.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace kv::img::core {

int32_t developThreads() {
    if (const char *value = std::getenv(kDevelopThreadsVariable); value != nullptr) {
        char *end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && n >= 1 && n <= kMaxDevelopThreads) return int32_t(n);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return int32_t(std::clamp<unsigned>(hardware, 1, kMaxDevelopThreads));
}

Status GraphRows::Row(int32_t y, kvlStream *output) {
    if (Status s = y == top_ ? last_.StartLine(y) : last_.RequestLine(y); !s.ok()) return s;
    return last_.WriteRow(output);
}

BandPlan BandPlan::For(int32_t top, int32_t bottom, int32_t workers) {
    BandPlan plan;
    plan.top = top;
    plan.bottom = bottom;
    const int64_t rows = int64_t{bottom} - top + 1;
    if (rows <= 0) return plan;
    // Three bands a worker evens out bands that take longer than others.
    const int64_t share =
        (rows + 3 * int64_t{std::max(workers, 1)} - 1) / (3 * int64_t{std::max(workers, 1)});
    plan.bandRows = int32_t(std::max<int64_t>(share, kMinBandRows));
    plan.bands = int32_t((rows + plan.bandRows - 1) / plan.bandRows);
    return plan;
}

int32_t BandPlan::Last(int32_t band) const {
    return int32_t(std::min<int64_t>(int64_t{First(band)} + bandRows - 1, bottom));
}

namespace {

struct BandState {
    int32_t done = 0; // rows in the band's buffer
    Status status;    // the band's failure
};

} // namespace

struct BandRows::Shared {
    struct Worker {
        Shared *shared = nullptr;
        std::unique_ptr<BandGraph> graph;
        kvPlatform::Thread thread;
    };

    Shared(const BandPlan &plan, int32_t workerCount, uint32_t rowBytes, int32_t ahead)
        : plan(plan), workerCount(workerCount), rowBytes(rowBytes), ahead(ahead) {}
    ~Shared() { (void)kvlFree(buffers); }

    const BandPlan plan;
    const int32_t workerCount;
    const uint32_t rowBytes;
    const int32_t ahead;               // bands a worker may be on beyond the one being written
    uint64_t bufferBytes = 0;          // one band's rows
    uint8_t *buffers = nullptr;        // band b's rows at (b % ahead) x bufferBytes
    std::unique_ptr<Worker[]> workers; // workerCount of them once built
    int32_t built = 0;                 // workers with a graph
    std::unique_ptr<BandState[]> bands;

    std::mutex mutex;
    std::condition_variable changed;
    int32_t next = 0;    // the next band a worker takes
    int32_t writing = 0; // the band the calling thread writes
    bool stop = false;
    bool started = false;
    bool running = false; // a worker started

    static void Run(void *argument) {
        auto *worker = static_cast<Worker *>(argument);
        worker->shared->Work(worker->graph->Last());
    }

    uint8_t *BandBuffer(int32_t band) const {
        return buffers + uint64_t(band % ahead) * bufferBytes;
    }

    void Work(CLastStageNode &last) {
        for (;;) {
            int32_t band = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock,
                             [&] { return stop || next >= plan.bands || next < writing + ahead; });
                if (stop || next >= plan.bands) return;
                band = next++;
            }
            if (!ComputeBand(last, band)) return;
        }
    }

    // The rows of one band, formatted by the output stage straight into the
    // band's buffer; false when the band failed or the workers are to stop.
    bool ComputeBand(CLastStageNode &last, int32_t band) {
        const int32_t first = plan.First(band), lastRow = plan.Last(band);
        uint8_t *row = BandBuffer(band);
        bool halt = false;
        for (int32_t y = first; y <= lastRow && !halt; ++y, row += rowBytes) {
            Status status = y == first ? last.StartLine(y) : last.RequestLine(y);
            if (status.ok()) status = last.FormatRow(row);
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (status.ok())
                    ++bands[size_t(band)].done;
                else
                    bands[size_t(band)].status = status;
                halt = stop || !status.ok();
            }
            changed.notify_all();
        }
        return !halt;
    }

    void Start() {
        started = true;
        for (int32_t i = 0; i < built; ++i) (void)workers[i].thread.start(&Run, &workers[i]);
        for (int32_t i = 0; i < built; ++i) running = running || workers[i].thread.running();
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (int32_t i = 0; i < built; ++i) workers[i].thread.join();
    }

    // Row y on the calling thread, from the first worker's graph: the one
    // thread's develop when no worker could be started.
    Status RowHere(int32_t y, kvlStream *output) {
        CLastStageNode &last = workers[0].graph->Last();
        if (Status s = y == plan.top ? last.StartLine(y) : last.RequestLine(y); !s.ok()) return s;
        return last.WriteRow(output);
    }
};

BandRows::BandRows(const BandPlan &plan, int32_t workers, uint32_t rowBytes)
    : plan_(plan), workers_(std::clamp(workers, 1, std::max(plan.bands, 1))), rowBytes_(rowBytes) {}

BandRows::~BandRows() {
    if (shared_ == nullptr) return;
    shared_->Stop();
    delete shared_;
}

Status BandRows::Build(BandGraphFactory &factory) {
    if (shared_ != nullptr) return Error::StateError;
    if (plan_.bands <= 0 || rowBytes_ == 0) return Error::BadArgument;
    // One band ahead of the workers: each finds a free buffer when it ends a
    // band while the calling thread still writes the band before.
    const int32_t ahead = std::min(workers_ + 1, plan_.bands);
    shared_ = new (std::nothrow) Shared(plan_, workers_, rowBytes_, ahead);
    if (shared_ == nullptr) return Error::NoMemory;
    Shared &s = *shared_;
    s.bands.reset(new (std::nothrow) BandState[size_t(plan_.bands)]);
    s.workers.reset(new (std::nothrow) Shared::Worker[size_t(workers_)]);
    if (!s.bands || !s.workers) return Error::NoMemory;
    s.bufferBytes = uint64_t{rowBytes_} * uint64_t(plan_.bandRows);
    const uint64_t bytes = s.bufferBytes * uint64_t(ahead);
    if (bytes > UINT32_MAX) return Error::NoMemory;
    s.buffers = static_cast<uint8_t *>(kvlAlloc(uint32_t(bytes)));
    if (s.buffers == nullptr) return Error::NoMemory;
    for (int32_t i = 0; i < workers_; ++i) {
        Shared::Worker &worker = s.workers[i];
        worker.shared = &s;
        if (Status status = factory.Make(&worker.graph); !status.ok()) return status;
        if (worker.graph == nullptr || worker.graph->Last().RowBytes() != rowBytes_)
            return Error::StateError;
        s.built = i + 1;
    }
    return {};
}

void BandRows::Start() {
    if (shared_ != nullptr && !shared_->started && shared_->built > 0) shared_->Start();
}

Status BandRows::Row(int32_t y, kvlStream *output) {
    if (shared_ == nullptr) return Error::StateError;
    Shared &s = *shared_;
    if (output == nullptr || output->Write == nullptr) return Error::StateError;
    if (s.built == 0 || y < s.plan.top || y > s.plan.bottom) return Error::StateError;
    if (!s.started) s.Start();
    if (!s.running) return s.RowHere(y, output);
    const int32_t band = (y - s.plan.top) / s.plan.bandRows;
    const int32_t row = y - s.plan.First(band);
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (band > s.writing) {
            // The buffers of the bands before this one are free again.
            s.writing = band;
            s.changed.notify_all();
        }
        const BandState &state = s.bands[size_t(band)];
        s.changed.wait(lock, [&] { return state.done > row || !state.status.ok(); });
        if (state.done <= row) return state.status;
    }
    uint8_t *data = s.BandBuffer(band) + size_t(row) * s.rowBytes;
    uint32_t length = s.rowBytes;
    int32_t err = 0;
    output->Write(output->context, data, &length, &err);
    // A row the stream did not take whole is lost: not a success.
    if (err == 0 && length != s.rowBytes) err = STREAM_WRITE_ERROR;
    return Status::passOn(err);
}

} // namespace kv::img::core
