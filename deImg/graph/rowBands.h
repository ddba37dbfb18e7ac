// The output rows of a develop computed in bands by worker threads, each
// worker with a graph of its own, and handed to the calling thread in row
// order; written once for both engine families over the family's output
// stage and status. Only the calling thread touches the host's streams: it
// writes the rows and reports the progress, as a one-thread develop does. A
// band restarts its graph at its first row, so its rows are those a
// one-thread develop computes; the overlap a band's kernels need above its
// first row is computed again by it. The output stage formats a band's rows
// straight into the band's buffer, from which the calling thread writes
// them. When no worker can be started, the calling thread runs the first
// worker's graph itself, row after row, as a one-thread develop does. A
// worker's graph makes its line rings on the worker's thread, from a ring
// arena the graph holds (graph/ringArena.h).
//
// Output is the family's output stage: StartLine(y) and RequestLine(y) step
// its graph to row y, FormatRow(row) formats the current row into RowBytes()
// bytes and WriteRow(stream) writes it, each answering a Status (the
// family's, with ok() and passOn(number)).
#ifndef KV_IMG_GRAPH_ROW_BANDS_H
#define KV_IMG_GRAPH_ROW_BANDS_H

#include "kvlTypes.h"
#include "platform/kvProcessors.h"
#include "platform/kvThread.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

namespace kv::img::graph {

// The threads of a develop (platform/kvProcessors.h): the variable's value,
// else the processors this process may use.
using kvPlatform::developThreads;
using kvPlatform::kDevelopThreadsVariable;
using kvPlatform::kMaxDevelopThreads;

// One source of output rows: Row writes row y (asked for in order, from the
// first row on) into the stream.
template <class Status> class RowSourceOf {
public:
    virtual ~RowSourceOf() = default;
    virtual Status Row(int32_t y, kvlStream *output) = 0;
};

// The rows of one graph on the calling thread: the output stage started at
// the first row and stepped on one row at a time.
template <class Output, class Status> class GraphRowsOf : public RowSourceOf<Status> {
public:
    GraphRowsOf(Output &last, int32_t top) : last_(last), top_(top) {}
    Status Row(int32_t y, kvlStream *output) override {
        if (Status s = y == top_ ? last_.StartLine(y) : last_.RequestLine(y); !s.ok()) return s;
        return last_.WriteRow(output);
    }

private:
    Output &last_;
    int32_t top_;
};

// A worker's graph: its output stage, kept alive by the band driver until the
// workers end.
template <class Output> class BandGraphOf {
public:
    virtual ~BandGraphOf() = default;
    virtual Output &Last() = 0;
};
// Builds the workers' graphs on the calling thread.
template <class Output, class Status> class BandGraphFactoryOf {
public:
    // One worker's graph: 0 or its failure.
    virtual Status Make(std::unique_ptr<BandGraphOf<Output>> *graph) = 0;

protected:
    ~BandGraphFactoryOf() = default;
};

// The band split of rows top..bottom over a number of workers, taken in
// order by whichever worker is free: two rounds of bands of the main height
// a worker, then a round of bands half as tall, so that the workers' last
// bands end close together (a worker that ends its last band early waits at
// most for half a band of another) while the bands stay as many as three a
// worker; where a quarter band still holds kMinTailRows rows (few workers on
// many rows), a round of quarter bands follows the half ones. A band's first
// rows repeat the reach of the graph's kernels above it, which the tail's
// minimum height keeps a small part of the band. At least kMinBandRows rows
// a band; rows too few for a tail are cut into bands of one height, three a
// worker.
struct BandPlan {
    static constexpr int32_t kMinBandRows = 4;
    static constexpr int32_t kMinTailRows = 48;
    int32_t top = 0, bottom = -1;
    int32_t bandRows = 1; // the main height, the tallest band's
    int32_t bands = 0;
    // From the top: `mainBands` bands of bandRows rows (the last of them
    // shorter when the rows fall so), then halfBands of halfRows, then
    // quarterBands of quarterRows (the very last band ending at `bottom`).
    int32_t mainBands = 0, halfBands = 0, quarterBands = 0, halfRows = 1, quarterRows = 1;

    static BandPlan For(int32_t top, int32_t bottom, int32_t workers) {
        BandPlan plan;
        plan.top = top;
        plan.bottom = bottom;
        const int64_t rows = int64_t{bottom} - top + 1;
        if (rows <= 0) return plan;
        const int64_t w = std::max(workers, 1);
        const auto up = [](int64_t a, int64_t b) { return (a + b - 1) / b; };
        // Rows a worker: 2 + 1/2 + 1/4 bands of the main height, or 2 + 1/2.
        int64_t main = up(4 * rows, 11 * w);
        const bool quarters = up(main, 4) >= kMinTailRows;
        if (!quarters) main = up(2 * rows, 5 * w);
        main = std::max<int64_t>(main, kMinBandRows);
        const int64_t half = up(main, 2), quarter = quarters ? up(main, 4) : 0;
        const int64_t mainRows = rows - w * (half + quarter);
        if (w == 1 || half < kMinBandRows || mainRows < main) {
            // Three bands a worker, of one height.
            plan.bandRows = int32_t(std::max<int64_t>(up(rows, 3 * w), kMinBandRows));
            plan.mainBands = plan.bands = int32_t(up(rows, plan.bandRows));
            return plan;
        }
        plan.bandRows = int32_t(main);
        plan.halfRows = int32_t(half);
        plan.quarterRows = int32_t(std::max<int64_t>(quarter, 1));
        plan.mainBands = int32_t(up(mainRows, main));
        plan.halfBands = int32_t(w);
        plan.quarterBands = quarters ? int32_t(w) : 0;
        plan.bands = plan.mainBands + plan.halfBands + plan.quarterBands;
        return plan;
    }
    int32_t First(int32_t band) const {
        const int64_t mainRows = MainRows();
        int64_t first = 0;
        if (band <= mainBands)
            first = std::min<int64_t>(int64_t{band} * bandRows, mainRows);
        else if (band <= mainBands + halfBands)
            first = mainRows + int64_t{band - mainBands} * halfRows;
        else
            first = mainRows + int64_t{halfBands} * halfRows +
                    int64_t{band - mainBands - halfBands} * quarterRows;
        return int32_t(top + first);
    }
    int32_t Last(int32_t band) const { return band + 1 >= bands ? bottom : First(band + 1) - 1; }
    // The band that holds row y (top <= y <= bottom).
    int32_t BandOf(int32_t y) const {
        const int64_t offset = int64_t{y} - top, mainRows = MainRows();
        if (offset < mainRows) return int32_t(offset / bandRows);
        const int64_t inTail = offset - mainRows;
        if (inTail < int64_t{halfBands} * halfRows)
            return std::min(mainBands + int32_t(inTail / halfRows), bands - 1);
        const int64_t inQuarters = inTail - int64_t{halfBands} * halfRows;
        return std::min(mainBands + halfBands + int32_t(inQuarters / quarterRows), bands - 1);
    }

private:
    // The rows of the main bands.
    int64_t MainRows() const {
        const int64_t rows = int64_t{bottom} - top + 1;
        return rows - int64_t{halfBands} * halfRows - int64_t{quarterBands} * quarterRows;
    }
};

// What held band workers wait for before they take a band.
class WorkerGate {
public:
    virtual void Wait() const = 0;

protected:
    ~WorkerGate() = default;
};

// The rows of a develop from worker threads. The workers start with the
// first Row and stop, all of them joined, when the driver goes (after the
// last row, an error or a cancel), discarding the rows they computed ahead.
template <class Output, class Status> class BandRowsOf : public RowSourceOf<Status> {
public:
    using Graph = BandGraphOf<Output>;
    using Factory = BandGraphFactoryOf<Output, Status>;

    // rowBytes: the bytes the output stage writes a row.
    BandRowsOf(const BandPlan &plan, int32_t workers, uint32_t rowBytes)
        : plan_(plan), workers_(std::clamp(workers, 1, std::max(plan.bands, 1))),
          rowBytes_(rowBytes) {}
    ~BandRowsOf() override {
        if (shared_ == nullptr) return;
        shared_->Stop();
        delete shared_;
    }
    BandRowsOf(const BandRowsOf &) = delete;
    BandRowsOf &operator=(const BandRowsOf &) = delete;

    // Builds the workers' graphs (one a worker, fewer when there are fewer
    // bands) and the band buffers, made once and reused band after band: 0,
    // 3 when memory cannot be had, 98 for a graph whose rows are not
    // rowBytes long, or the factory's failure.
    Status Build(Factory &factory);
    // Starts the workers ahead of the first Row (which starts them when this
    // did not), so that they compute while the calling thread does other
    // work; after Build only. The last `held` of them first wait for the
    // gate: a thread of the develop that works beside the bands (a decode)
    // hands its core to them when it ends.
    void Start(int32_t held = 0, const WorkerGate *gate = nullptr) {
        if (shared_ == nullptr || shared_->started || shared_->built == 0) return;
        shared_->held = gate != nullptr ? std::clamp(held, 0, shared_->built) : 0;
        shared_->gate = gate;
        shared_->Start();
    }
    Status Row(int32_t y, kvlStream *output) override;

private:
    struct Shared;
    BandPlan plan_;
    int32_t workers_;
    uint32_t rowBytes_;
    Shared *shared_ = nullptr; // made by Build
};

template <class Output, class Status> struct BandRowsOf<Output, Status>::Shared {
    struct BandState {
        int32_t done = 0; // rows in the band's buffer
        Status status;    // the band's failure
    };
    struct Worker {
        Shared *shared = nullptr;
        std::unique_ptr<Graph> graph;
        kvPlatform::Thread thread;
        bool held = false; // waits for the gate first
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
    // The calling thread waits for rows of the band it writes, the workers
    // for a free buffer: each is woken only by what it waits for.
    std::condition_variable rowReady;
    std::condition_variable bandFree;
    int32_t next = 0;    // the next band a worker takes
    int32_t writing = 0; // the band the calling thread writes
    bool stop = false;
    bool started = false;
    bool running = false; // a worker started
    int32_t held = 0;     // workers that wait for the gate first
    const WorkerGate *gate = nullptr;

    static void Run(void *argument) {
        auto *worker = static_cast<Worker *>(argument);
        if (worker->held) worker->shared->gate->Wait();
        worker->shared->Work(worker->graph->Last());
    }

    uint8_t *BandBuffer(int32_t band) const {
        return buffers + uint64_t(band % ahead) * bufferBytes;
    }

    void Work(Output &last) {
        for (;;) {
            int32_t band = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                bandFree.wait(lock,
                              [&] { return stop || next >= plan.bands || next < writing + ahead; });
                if (stop || next >= plan.bands) return;
                band = next++;
            }
            if (!ComputeBand(last, band)) return;
        }
    }

    // The rows of one band, formatted by the output stage straight into the
    // band's buffer; false when the band failed or the workers are to stop.
    bool ComputeBand(Output &last, int32_t band) {
        const int32_t first = plan.First(band), lastRow = plan.Last(band);
        uint8_t *row = BandBuffer(band);
        bool halt = false;
        for (int32_t y = first; y <= lastRow && !halt; ++y, row += rowBytes) {
            Status status = y == first ? last.StartLine(y) : last.RequestLine(y);
            if (status.ok()) status = last.FormatRow(row);
            bool awaited = false; // the calling thread may wait for this row
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (status.ok())
                    ++bands[size_t(band)].done;
                else
                    bands[size_t(band)].status = status;
                halt = stop || !status.ok();
                awaited = band == writing;
            }
            if (awaited) rowReady.notify_one();
        }
        return !halt;
    }

    void Start() {
        started = true;
        for (int32_t i = 0; i < built; ++i) workers[i].held = i >= built - held;
        for (int32_t i = 0; i < built; ++i) (void)workers[i].thread.start(&Run, &workers[i]);
        for (int32_t i = 0; i < built; ++i) running = running || workers[i].thread.running();
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        bandFree.notify_all();
        for (int32_t i = 0; i < built; ++i) workers[i].thread.join();
    }

    // Row y on the calling thread, from the first worker's graph: the one
    // thread's develop when no worker could be started.
    Status RowHere(int32_t y, kvlStream *output) {
        Output &last = workers[0].graph->Last();
        if (Status s = y == plan.top ? last.StartLine(y) : last.RequestLine(y); !s.ok()) return s;
        return last.WriteRow(output);
    }
};

template <class Output, class Status> Status BandRowsOf<Output, Status>::Build(Factory &factory) {
    if (shared_ != nullptr) return Status::passOn(INVALID_POINTER);
    if (plan_.bands <= 0 || rowBytes_ == 0) return Status::passOn(INVALID_PARAMETER);
    // One band ahead of the workers: each finds a free buffer when it ends a
    // band while the calling thread still writes the band before.
    const int32_t ahead = std::min(workers_ + 1, plan_.bands);
    shared_ = new (std::nothrow) Shared(plan_, workers_, rowBytes_, ahead);
    if (shared_ == nullptr) return Status::passOn(MEM_ALLOC_FAILED);
    Shared &s = *shared_;
    s.bands.reset(new (std::nothrow) typename Shared::BandState[size_t(plan_.bands)]);
    s.workers.reset(new (std::nothrow) typename Shared::Worker[size_t(workers_)]);
    if (!s.bands || !s.workers) return Status::passOn(MEM_ALLOC_FAILED);
    s.bufferBytes = uint64_t{rowBytes_} * uint64_t(plan_.bandRows);
    const uint64_t bytes = s.bufferBytes * uint64_t(ahead);
    if (bytes > UINT32_MAX) return Status::passOn(MEM_ALLOC_FAILED);
    s.buffers = static_cast<uint8_t *>(kvlAlloc(uint32_t(bytes)));
    if (s.buffers == nullptr) return Status::passOn(MEM_ALLOC_FAILED);
    for (int32_t i = 0; i < workers_; ++i) {
        typename Shared::Worker &worker = s.workers[i];
        worker.shared = &s;
        if (Status status = factory.Make(&worker.graph); !status.ok()) return status;
        if (worker.graph == nullptr || worker.graph->Last().RowBytes() != rowBytes_)
            return Status::passOn(INVALID_POINTER);
        s.built = i + 1;
    }
    return {};
}

template <class Output, class Status>
Status BandRowsOf<Output, Status>::Row(int32_t y, kvlStream *output) {
    if (shared_ == nullptr) return Status::passOn(INVALID_POINTER);
    Shared &s = *shared_;
    if (output == nullptr || output->Write == nullptr) return Status::passOn(INVALID_POINTER);
    if (s.built == 0 || y < s.plan.top || y > s.plan.bottom) return Status::passOn(INVALID_POINTER);
    if (!s.started) s.Start();
    if (!s.running) return s.RowHere(y, output);
    const int32_t band = s.plan.BandOf(y);
    const int32_t row = y - s.plan.First(band);
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (band > s.writing) {
            // The buffers of the bands before this one are free again.
            s.writing = band;
            s.bandFree.notify_all();
        }
        const typename Shared::BandState &state = s.bands[size_t(band)];
        s.rowReady.wait(lock, [&] { return state.done > row || !state.status.ok(); });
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

} // namespace kv::img::graph

#endif
