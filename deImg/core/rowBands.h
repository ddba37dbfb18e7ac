// The output rows of a develop computed in bands by worker threads, each
// worker with a graph of its own, and handed to the calling thread in row
// order. Only the calling thread touches the host's streams: it writes the
// rows and reports the progress, as a one-thread develop does. A band
// restarts its graph at its first row, so its rows are those a one-thread
// develop computes; the overlap a band's kernels need above its first row is
// computed again by it. The output stage formats a band's rows straight
// into the band's buffer, from which the calling thread writes them. When
// no worker can be started, the calling thread runs the first worker's
// graph itself, row after row, as a one-thread develop does.
#ifndef KV_IMG_CORE_ROW_BANDS_H
#define KV_IMG_CORE_ROW_BANDS_H

#include "core/lastStage.h"
#include "kvlTypes.h"
#include "records/engineStatus.h"

#include <cstdint>
#include <memory>

namespace kv::img::core {

// The variable that sets how many threads a develop uses; 1 develops on the
// calling thread alone.
inline constexpr char kDevelopThreadsVariable[] = "KV_DEVELOP_THREADS";
inline constexpr int32_t kMaxDevelopThreads = 64;

// The threads of a develop: the variable's value when it is a number from 1
// to 64, else the machine's hardware threads (at least 1, at most 64).
int32_t developThreads();

// One source of output rows: Row writes row y (asked for in order, from the
// first row on) into the stream.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual Status Row(int32_t y, kvlStream *output) = 0;
};

// The rows of one graph on the calling thread: the output stage started at
// the first row and stepped on one row at a time.
class GraphRows : public RowSource {
public:
    GraphRows(CLastStageNode &last, int32_t top) : last_(last), top_(top) {}
    Status Row(int32_t y, kvlStream *output) override;

private:
    CLastStageNode &last_;
    int32_t top_;
};

// A worker's graph: its output stage, kept alive by the band driver until the
// workers end.
class BandGraph {
public:
    virtual ~BandGraph() = default;
    virtual CLastStageNode &Last() = 0;
};
// Builds the workers' graphs on the calling thread.
class BandGraphFactory {
public:
    // One worker's graph: 0 or its failure.
    virtual Status Make(std::unique_ptr<BandGraph> *graph) = 0;

protected:
    ~BandGraphFactory() = default;
};

// The band split of rows top..bottom over a number of workers: bands of
// equal height (the last one shorter), at least kMinBandRows rows each.
struct BandPlan {
    static constexpr int32_t kMinBandRows = 4;
    int32_t top = 0, bottom = -1, bandRows = 1, bands = 0;
    static BandPlan For(int32_t top, int32_t bottom, int32_t workers);
    int32_t First(int32_t band) const { return top + band * bandRows; }
    int32_t Last(int32_t band) const;
};

// The rows of a develop from worker threads. The workers start with the
// first Row and stop, all of them joined, when the driver goes (after the
// last row, an error or a cancel), discarding the rows they computed ahead.
class BandRows : public RowSource {
public:
    // rowBytes: the bytes the output stage writes a row.
    BandRows(const BandPlan &plan, int32_t workers, uint32_t rowBytes);
    ~BandRows() override;
    BandRows(const BandRows &) = delete;
    BandRows &operator=(const BandRows &) = delete;

    // Builds the workers' graphs (one a worker, fewer when there are fewer
    // bands) and the band buffers, made once and reused band after band: 0,
    // 3 when memory cannot be had, 98 for a graph whose rows are not
    // rowBytes long, or the factory's failure.
    Status Build(BandGraphFactory &factory);
    // Starts the workers ahead of the first Row (which starts them when this
    // did not), so that they compute while the calling thread does other
    // work; after Build only.
    void Start();
    Status Row(int32_t y, kvlStream *output) override;

private:
    struct Shared;
    BandPlan plan_;
    int32_t workers_;
    uint32_t rowBytes_;
    Shared *shared_ = nullptr; // made by Build
};

} // namespace kv::img::core

#endif
