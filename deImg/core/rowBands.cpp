#include "core/rowBands.h"

#include "platform/kvThread.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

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

// An SDK block freed when it goes.
struct RowBuffer {
    explicit RowBuffer(uint64_t size)
        : data(size <= UINT32_MAX ? static_cast<uint8_t *>(kvlAlloc(uint32_t(size))) : nullptr) {}
    ~RowBuffer() { (void)kvlFree(data); }
    RowBuffer(const RowBuffer &) = delete;
    RowBuffer &operator=(const RowBuffer &) = delete;
    uint8_t *data;
};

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

    BandPlan plan;
    int32_t workerCount;
    uint32_t rowBytes;
    int32_t ahead; // bands a worker may be on beyond the one being written
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::unique_ptr<RowBuffer>> buffers; // band b's rows in buffers[b % ahead]
    std::vector<BandState> bands;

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

    // The rows of one band into its buffer; false when the band failed or
    // the workers are to stop.
    bool ComputeBand(CLastStageNode &last, int32_t band) {
        const int32_t first = plan.First(band), lastRow = plan.Last(band);
        const uint32_t bytes = uint32_t(lastRow - first + 1) * rowBytes;
        kvlStream *rows =
            kvlCreateBorrowedMemStream(bytes, buffers[size_t(band % ahead)]->data, 1, nullptr);
        Status status = rows != nullptr ? Status{} : Status{Error::NoMemory};
        bool halt = false;
        for (int32_t y = first; y <= lastRow && !halt; ++y) {
            if (status.ok()) status = y == first ? last.StartLine(y) : last.RequestLine(y);
            if (status.ok()) status = last.WriteRow(rows);
            if (status.ok()) {
                int32_t err = 0;
                if (kvlMemStreamTell(rows->context, &err) != uint32_t(y - first + 1) * rowBytes)
                    status = Error::StateError;
            }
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
        kvlDisposeMemStream(rows, 0);
        return !halt;
    }

    void Start() {
        started = true;
        for (const auto &worker : workers) (void)worker->thread.start(&Run, worker.get());
        for (const auto &worker : workers) running = running || worker->thread.running();
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (const auto &worker : workers) worker->thread.join();
    }
};

BandRows::BandRows(const BandPlan &plan, int32_t workers, uint32_t rowBytes) : shared_(new Shared) {
    shared_->plan = plan;
    shared_->workerCount = std::clamp(workers, 1, std::max(plan.bands, 1));
    shared_->rowBytes = rowBytes;
    // One band ahead of the workers: each finds a free buffer when it ends a band
    // while the calling thread still writes the band before.
    shared_->ahead = std::min(shared_->workerCount + 1, std::max(plan.bands, 1));
}

BandRows::~BandRows() {
    shared_->Stop();
    delete shared_;
}

Status BandRows::Build(const BandGraphFactory &factory) {
    Shared &s = *shared_;
    if (s.plan.bands <= 0) return Error::BadArgument;
    s.bands.resize(size_t(s.plan.bands));
    for (int32_t i = 0; i < s.ahead; ++i) {
        auto buffer = std::make_unique<RowBuffer>(uint64_t{s.rowBytes} * uint64_t(s.plan.bandRows));
        if (buffer->data == nullptr) return Error::NoMemory;
        s.buffers.push_back(std::move(buffer));
    }
    for (int32_t i = 0; i < s.workerCount; ++i) {
        auto worker = std::make_unique<Shared::Worker>();
        worker->shared = &s;
        if (Status status = factory(&worker->graph); !status.ok()) return status;
        if (worker->graph == nullptr) return Error::StateError;
        s.workers.push_back(std::move(worker));
    }
    return {};
}

void BandRows::Start() {
    if (!shared_->started && !shared_->workers.empty()) shared_->Start();
}

Status BandRows::Row(int32_t y, kvlStream *output) {
    Shared &s = *shared_;
    if (output == nullptr || output->Write == nullptr) return Error::StateError;
    if (s.workers.empty() || y < s.plan.top || y > s.plan.bottom) return Error::StateError;
    if (!s.started) s.Start();
    if (!s.running) return Error::NoMemory;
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
    uint8_t *data = s.buffers[size_t(band % s.ahead)]->data + size_t(row) * s.rowBytes;
    uint32_t length = s.rowBytes;
    int32_t err = 0;
    output->Write(output->context, data, &length, &err);
    // A row the stream did not take whole is lost: not a success.
    if (err == 0 && length != s.rowBytes) err = STREAM_WRITE_ERROR;
    return Status::passOn(err);
}

} // namespace kv::img::core
