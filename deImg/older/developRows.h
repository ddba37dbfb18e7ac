// The rows of a develop through a component graph, written once for the
// engines that develop through one (JC1, JC2): the engine hands in its last
// stage's class and a maker of its graph, and developRows makes one graph
// over the plane, or with more than one develop thread and the plane whole
// in a memory stream the band workers' graphs, opens the target, pulls the
// crop's rows through one row source in order with the row progress
// reports, and closes the target.
//
// Rows: the crop of the last stage's current line, samples 3 x crop left
// on, 3 x crop width of them, as their low 8 bits (sample size 1) or low 16
// bits in host order (2), one write-all a row; one formatter serves the one
// graph and the bands.
//
// Bands: each worker develops over a graph of its own, built by the engine
// from the same tables over a stream of its own on the plane's memory, and
// the calling thread writes the rows in order and makes the progress
// reports, as a one-thread develop does. A band restarts its graph at its
// first row: every stage fills its whole ring around that row from its
// inputs' rings, down to the source reader, which reads the plane lines the
// rings need above and below. Every line a stage keeps is a function of its
// inputs' lines alone, so a band's rows are those a graph stepped down from
// the crop's first row computes.
#ifndef KV_IMG_OLDER_DEVELOP_ROWS_H
#define KV_IMG_OLDER_DEVELOP_ROWS_H

#include "graph/ringArena.h"
#include "graph/rowBands.h"
#include "graph/rowDriver.h"
#include "older/developOutput.h"
#include "older/graphPlane.h"
#include "older/planeGeometry.h"
#include "older/rgbOutputStage.h"
#include "records/engineStatus.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <memory>
#include <new>

namespace kv::img::older {

// The output rows of a last stage (Start, RequestLine, LinePointer,
// pixelWidth and laneSet, as both engines' last stages have them): the crop
// of its current line as output bytes, packed at the stage's lane set.
template <class Last> class LastStageRowsOf {
public:
    LastStageRowsOf(Last &last, const PlaneGeometry &geometry, int32_t sampleSize)
        : last_(last), left_(geometry.cropLeft), pixels_(geometry.cropWidth),
          sampleSize_(sampleSize) {}
    ~LastStageRowsOf() { (void)kvlFree(row_); }
    LastStageRowsOf(const LastStageRowsOf &) = delete;
    LastStageRowsOf &operator=(const LastStageRowsOf &) = delete;

    Status StartLine(int32_t y) { return last_.Start(y); }
    Status RequestLine(int32_t y) { return last_.RequestLine(y); }
    uint32_t RowBytes() const { return 3 * pixels_ * uint32_t(sampleSize_); }

    // The current line's crop into RowBytes() bytes: BadArgument for a crop
    // beyond the line (summed in 64 bits) or a sample size other than 1 or
    // 2, MissingInput without a line.
    Status FormatRow(uint8_t *row) {
        if (sampleSize_ != 1 && sampleSize_ != 2) return status::BadArgument;
        if (uint64_t{left_} + pixels_ > uint64_t(last_.pixelWidth())) return status::BadArgument;
        const int32_t *line = last_.LinePointer(0, 0);
        if (line == nullptr) return status::MissingInput;
        PackOutputSamples(line + 3 * uint64_t{left_}, 3 * pixels_, sampleSize_, row,
                          last_.laneSet());
        return {};
    }
    // The buffer WriteRow formats into, made once: NoMemory when it cannot
    // be had.
    Status AllocateRow() {
        const uint32_t bytes = RowBytes();
        if (row_ == nullptr) row_ = static_cast<uint8_t *>(kvlAllocUninit(bytes > 0 ? bytes : 1));
        return row_ != nullptr ? status::Ok : status::NoMemory;
    }
    // The current line's crop through the stream in one write-all.
    Status WriteRow(kvlStream *stream) {
        if (stream == nullptr || stream->Write == nullptr) return status::MissingCallback;
        if (Status s = AllocateRow(); !s.ok()) return s;
        return writeFormattedRow(*this, row_, stream);
    }

private:
    Last &last_;
    uint32_t left_, pixels_;
    int32_t sampleSize_;
    uint8_t *row_ = nullptr;
};

// The plane's samples when it lies whole in a memory stream (plane width x
// plane height 16-bit samples), else null: only such a plane is read by
// worker graphs, each through a stream of its own.
inline void *planeInMemory(kvlStream *plane, const PlaneGeometry &geometry) {
    if (plane == nullptr || !kvlIsMemStream(plane) || plane->context == nullptr) return nullptr;
    const auto *state = static_cast<const kvlMemStreamState *>(plane->context);
    const uint64_t bytes = uint64_t{geometry.planeWidth} * geometry.planeHeight * 2;
    return state->data != nullptr && bytes <= state->capacity ? state->data : nullptr;
}

// The target the rows are written to: every byte of a row in one
// write-all, whichever source made it.
class WholeRowTarget {
public:
    explicit WholeRowTarget(kvlStream *target) : target_(target) {
        stream_.context = this;
        stream_.Write = &Write;
    }
    kvlStream *stream() { return &stream_; }

private:
    static void KVL_STDCALL Write(void *context, const void *buffer, uint32_t *length,
                                  int32_t *err) {
        auto *self = static_cast<WholeRowTarget *>(context);
        if (self->target_ == nullptr || self->target_->Write == nullptr) {
            *err = Status(status::MissingCallback).number();
            return;
        }
        kvlStreamWriteAll(self->target_, buffer, *length, 0, err);
    }
    kvlStream *target_;
    kvlStream stream_{};
};

// The graphs of a develop: Graph is the engine's graph (its last() the last
// stage, of class LastStage), made by make(plane, &graph) over a plane
// stream (Status).
template <class LastStage, class Graph> struct RowGraphsOf {
    using Output = LastStageRowsOf<LastStage>;
    using Bands = graph::BandRowsOf<Output, Status>;

    // One graph over the plane on the calling thread.
    struct One final : graph::RowSourceOf<Status> {
        One(std::unique_ptr<Graph> made, const PlaneGeometry &geometry, int32_t sampleSize)
            : graph(std::move(made)), output(graph->last(), geometry, sampleSize),
              rows(output, geometry.cropTop) {}
        Status Row(int32_t y, kvlStream *target) override { return rows.Row(y, target); }
        std::unique_ptr<Graph> graph;
        Output output;
        graph::GraphRowsOf<Output, Status> rows;
    };

    // A band worker's graph over a stream of its own on the plane's memory.
    struct Worker final : graph::BandGraphOf<Output> {
        ~Worker() override {
            output.reset();
            graph.reset(); // the source reader closes its stream before it goes
            if (plane != nullptr) kvlDisposeMemStream(plane, 0);
        }
        Output &Last() override { return *output; }
        // The memory of the graph's rings, which outlives the graph.
        graph::RingArena rings;
        kvlStream *plane = nullptr;
        std::unique_ptr<Graph> graph;
        std::unique_ptr<Output> output;
    };

    template <class Maker> struct Factory final : graph::BandGraphFactoryOf<Output, Status> {
        Factory(Maker &make, void *data, const PlaneGeometry &geometry, int32_t sampleSize,
                const graph::RowWatermark *finalLines)
            : make_(make), data_(data), geometry_(geometry), sampleSize_(sampleSize),
              finalLines_(finalLines) {}
        Status Make(std::unique_ptr<graph::BandGraphOf<Output>> *out) override {
            std::unique_ptr<Worker> worker(new (std::nothrow) Worker);
            if (!worker) return status::NoMemory;
            const uint32_t bytes = uint32_t{geometry_.planeWidth} * geometry_.planeHeight * 2;
            worker->plane = kvlCreateBorrowedMemStream(bytes, data_, 1, nullptr);
            if (worker->plane == nullptr) return status::NoMemory;
            if (Status s = make_(GraphPlane(worker->plane, finalLines_), &worker->graph); !s.ok())
                return s;
            worker->graph->last().useRings(&worker->rings);
            worker->output.reset(new (std::nothrow)
                                     Output(worker->graph->last(), geometry_, sampleSize_));
            if (!worker->output) return status::NoMemory;
            *out = std::move(worker);
            return {};
        }

    private:
        Maker &make_;
        void *data_;
        const PlaneGeometry &geometry_;
        int32_t sampleSize_;
        const graph::RowWatermark *finalLines_;
    };

    // The bands of a develop over the plane's memory (planeInMemory), built
    // before the target is opened: null in *out, with NoMemory or a graph's
    // failure, when they cannot be had.
    template <class Maker>
    static Status buildBands(void *data, const PlaneGeometry &geometry, int32_t sampleSize,
                             int32_t threads, const graph::RowWatermark *finalLines, Maker &make,
                             std::unique_ptr<Bands> *out) {
        const int32_t top = geometry.cropTop;
        const int32_t bottom = int32_t(int64_t{top} + geometry.cropHeight - 1);
        const uint32_t rowBytes = 3 * uint32_t{geometry.cropWidth} * uint32_t(sampleSize);
        std::unique_ptr<Bands> bands(new (std::nothrow) Bands(
            graph::BandPlan::For(top, bottom, threads), threads, rowBytes));
        if (!bands) return status::NoMemory;
        Factory<Maker> factory(make, data, geometry, sampleSize, finalLines);
        if (Status s = bands->Build(factory); !s.ok()) return s;
        *out = std::move(bands);
        return {};
    }

    // The one graph over the plane with its row buffer, made before the
    // target is opened.
    template <class Maker>
    static Status buildOne(GraphPlane plane, const PlaneGeometry &geometry, int32_t sampleSize,
                           Maker &make, std::unique_ptr<One> *out) {
        std::unique_ptr<Graph> graph;
        if (Status s = make(plane, &graph); !s.ok()) return s;
        std::unique_ptr<One> one(new (std::nothrow) One(std::move(graph), geometry, sampleSize));
        if (!one) return status::NoMemory;
        if (Status s = one->output.AllocateRow(); !s.ok()) return s;
        *out = std::move(one);
        return {};
    }
};

// How an engine reports the progress of its rows. Before every row after
// the first, the row percent on `host` once it is at least `step` above
// the last report (graph::driveRows; only on a host that asks for step
// reports); `afterGraphs` (0: none) as a step report once the graphs are
// made, before the target is opened; and with `doneOnTarget`, 100 on the
// target after the last row (reportDone). Each report's error ends the
// develop.
struct RowReports {
    kvlStream *host = nullptr;
    int32_t step = 0;
    int16_t afterGraphs = 0;
    bool doneOnTarget = false;
};

// The crop's rows of a develop into the target: make(plane, &graph) makes
// the engine's graph (Graph, whose last() is the LastStage) over a plane
// (GraphPlane), as many times as there are band workers. The target is
// opened (mode 3) once the graphs are made and closed on every path on
// which it was opened, after the workers end. Statuses, the first failure
// winning: a graph's failure or NoMemory before the target is opened (the
// target untouched), the target's open error, a row's or a report's
// failure, the target's close error.
//
// A plane whose rows a decode still writes (`decoding`) is read by every
// graph no further than its final rows. The decode is one of the develop's
// threads: the bands run on as many workers as the develop has threads,
// one of them held until every row is final, whose core it then takes.
template <class LastStage, class Graph, class Make>
Status developRows(kvlStream *plane, const PlaneGeometry &geometry, int32_t sampleSize,
                   const RowReports &reports, kvlStream *target, Make make,
                   DecodingRows decoding = {}) {
    using Rows = RowGraphsOf<LastStage, Graph>;
    // What the held worker waits for: made before the bands, so that it
    // outlives the workers on every path.
    struct DecodeEnd final : graph::WorkerGate {
        DecodingRows decoding;
        void Wait() const override { (void)decoding.finalLines->WaitFor(int64_t(decoding.rows)); }
    } decodeEnd;
    decodeEnd.decoding = decoding;
    std::unique_ptr<typename Rows::One> one;
    std::unique_ptr<typename Rows::Bands> bands;
    const int32_t threads = graph::developThreads();
    const graph::RowWatermark *finalLines = decoding.finalLines;
    void *data = threads > 1 ? planeInMemory(plane, geometry) : nullptr;
    Status result =
        data != nullptr
            ? Rows::buildBands(data, geometry, sampleSize, threads, finalLines, make, &bands)
            : Rows::buildOne(GraphPlane(plane, finalLines), geometry, sampleSize, make, &one);
    if (result.ok()) result = reportStep(reports.host, reports.afterGraphs);
    if (!result.ok()) return result;
    // The workers develop the first rows while the calling thread opens the
    // target.
    if (bands && finalLines != nullptr) bands->Start(1, &decodeEnd);

    int32_t err = 0;
    kvlStreamOpen(target, 3, &err);
    if (err != 0) return Status::passOn(err);
    graph::RowSourceOf<Status> &rows =
        bands ? static_cast<graph::RowSourceOf<Status> &>(*bands) : *one;
    WholeRowTarget whole(target);
    result = graph::driveRows(
        geometry.cropTop, geometry.cropHeight, reports.step, reportsSteps(reports.host),
        [&](int32_t y) { return rows.Row(y, whole.stream()); },
        [&](uint16_t percent) { return reportStep(reports.host, int16_t(percent)); });
    bands.reset(); // the workers end before the target closes
    if (result.ok() && reports.doneOnTarget) result = reportDone(target);
    int32_t closed = 0;
    kvlStreamClose(target, &closed);
    if (result.ok()) result = Status::passOn(closed);
    return result;
}

} // namespace kv::img::older

#endif
