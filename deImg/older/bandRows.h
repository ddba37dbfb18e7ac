// The crop's rows of an older engine's graph in bands on worker threads:
// each worker develops over a graph of its own, built by the engine from
// the same tables over a stream of its own on the plane's memory, and the
// calling thread writes the rows in order and makes the progress reports,
// as a one-thread develop does.
//
// A band restarts its graph at its first row: every stage fills its whole
// ring around that row from its inputs' rings, down to the source reader,
// which reads the plane lines the rings need above and below. Every line a
// stage keeps is a function of its inputs' lines alone, so a band's rows are
// those a graph stepped down from the crop's first row computes.
#ifndef KV_IMG_OLDER_BAND_ROWS_H
#define KV_IMG_OLDER_BAND_ROWS_H

#include "graph/rowBands.h"
#include "graph/rowDriver.h"
#include "older/planeGeometry.h"
#include "records/engineStatus.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <cstring>
#include <memory>
#include <new>

namespace kv::img::older {

// A band output's current row, formatted into `buffer` (its RowBytes()
// bytes) and written through the stream in one write-all, as a one-thread
// develop writes it.
template <class Rows> Status writeFormattedRow(Rows &rows, uint8_t *buffer, kvlStream *target) {
    if (Status s = rows.FormatRow(buffer); !s.ok()) return s;
    int32_t err = 0;
    kvlStreamWriteAll(target, buffer, rows.RowBytes(), 0, &err);
    return Status::passOn(err);
}

// The output rows of a last stage (Start, RequestLine, LinePointer and
// pixelWidth, as both engines' last stages have them): the crop of its
// current line, samples 3 x crop left on, 3 x crop width of them, as their
// low 8 bits (sample size 1) or low 16 bits in host order (2).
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
    // beyond the line or a sample size other than 1 or 2, MissingInput
    // without a line.
    Status FormatRow(uint8_t *row) {
        if (sampleSize_ != 1 && sampleSize_ != 2) return status::BadArgument;
        if (uint64_t{left_} + pixels_ > uint64_t(last_.pixelWidth())) return status::BadArgument;
        const int32_t *line = last_.LinePointer(0, 0);
        if (line == nullptr) return status::MissingInput;
        const int32_t *source = line + 3 * uint64_t{left_};
        const uint64_t samples = 3 * uint64_t{pixels_};
        if (sampleSize_ == 1) {
            for (uint64_t i = 0; i < samples; ++i) row[i] = uint8_t(uint32_t(source[i]) & 0xFF);
        } else {
            for (uint64_t i = 0; i < samples; ++i) {
                const auto v = uint16_t(uint32_t(source[i]) & 0xFFFF);
                std::memcpy(row + 2 * i, &v, 2);
            }
        }
        return {};
    }
    // The current line's crop through the stream in one write-all.
    Status WriteRow(kvlStream *stream) {
        if (stream == nullptr || stream->Write == nullptr) return status::MissingCallback;
        const uint32_t bytes = RowBytes();
        if (row_ == nullptr) row_ = static_cast<uint8_t *>(kvlAllocUninit(bytes > 0 ? bytes : 1));
        if (row_ == nullptr) return status::NoMemory;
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

// The target a band's row is written to: every byte of it in one write-all,
// as a one-thread develop writes a row.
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

// The crop's rows of a develop in bands: Graph is the engine's graph (its
// last() the last stage, of class LastStage), made by make(plane, &graph) over a
// plane stream (Status), as many times as there are workers. The opened
// target receives the rows; progress(percent) and the row driver's rule
// (step, reports) make the reports, all on the calling thread. Statuses:
// a graph's failure before any row (the target untouched), NoMemory, or the
// first failure of a row or a report.
template <class LastStage, class Graph> struct BandGraphsOf {
    using Output = LastStageRowsOf<LastStage>;
    using Rows = graph::BandRowsOf<Output, Status>;

    struct Worker final : graph::BandGraphOf<Output> {
        ~Worker() override {
            output.reset();
            graph.reset(); // the source reader closes its stream before it goes
            if (plane != nullptr) kvlDisposeMemStream(plane, 0);
        }
        Output &Last() override { return *output; }
        kvlStream *plane = nullptr;
        std::unique_ptr<Graph> graph;
        std::unique_ptr<Output> output;
    };

    template <class Maker> struct Factory final : graph::BandGraphFactoryOf<Output, Status> {
        Factory(Maker &make, void *data, const PlaneGeometry &geometry, int32_t sampleSize)
            : make_(make), data_(data), geometry_(geometry), sampleSize_(sampleSize) {}
        Status Make(std::unique_ptr<graph::BandGraphOf<Output>> *out) override {
            std::unique_ptr<Worker> worker(new (std::nothrow) Worker);
            if (!worker) return status::NoMemory;
            const uint32_t bytes = uint32_t{geometry_.planeWidth} * geometry_.planeHeight * 2;
            worker->plane = kvlCreateBorrowedMemStream(bytes, data_, 1, nullptr);
            if (worker->plane == nullptr) return status::NoMemory;
            if (Status s = make_(worker->plane, &worker->graph); !s.ok()) return s;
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
    };
};

// The bands of a develop over the plane's memory (planeInMemory), built
// before the target is opened: null in *out, with NoMemory or a graph's
// failure, when they cannot be had.
template <class LastStage, class Graph, class Make>
Status buildBands(void *data, const PlaneGeometry &geometry, int32_t sampleSize, int32_t threads,
                  Make make, std::unique_ptr<typename BandGraphsOf<LastStage, Graph>::Rows> *out) {
    using Graphs = BandGraphsOf<LastStage, Graph>;
    const int32_t top = geometry.cropTop;
    const int32_t bottom = int32_t(int64_t{top} + geometry.cropHeight - 1);
    const uint32_t rowBytes = 3 * uint32_t{geometry.cropWidth} * uint32_t(sampleSize);
    std::unique_ptr<typename Graphs::Rows> bands(new (std::nothrow) typename Graphs::Rows(
        graph::BandPlan::For(top, bottom, threads), threads, rowBytes));
    if (!bands) return status::NoMemory;
    typename Graphs::template Factory<Make> factory(make, data, geometry, sampleSize);
    if (Status s = bands->Build(factory); !s.ok()) return s;
    *out = std::move(bands);
    return {};
}

// The crop's rows from the bands into the opened target, with the row
// progress reports of the one-thread develop (graph::driveRows).
template <class Rows, class Progress>
Status driveBandRows(Rows &bands, const PlaneGeometry &geometry, int32_t step, bool reports,
                     kvlStream *target, Progress progress) {
    WholeRowTarget whole(target);
    return graph::driveRows(
        geometry.cropTop, geometry.cropHeight, step, reports,
        [&](int32_t y) { return bands.Row(y, whole.stream()); }, progress);
}

} // namespace kv::img::older

#endif
