#include "core/pipelineBuilder.h"

#include "core/engineProfile.h"
#include "core/engineRawObject.h"
#include "core/nodeBands.h"
#include "core/paramRecord.h"
#include "graph/ringArena.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv::img::core {

namespace {

constexpr int32_t kFullScale = 4096;
constexpr int32_t kReducedPlaneScale = 512;
constexpr int32_t kMaxExposure = 20;

// The thumbnail frame: 160 x 120 pixels of 3 bytes, the developed rows from
// frame row 7 on.
constexpr uint32_t kFrameWidth = 160, kFrameHeight = 120, kFrameTop = 7;
constexpr uint32_t kFrameRowBytes = kFrameWidth * 3;

// An SDK block freed when it goes.
struct Block {
    explicit Block(uint32_t size) : data(static_cast<uint8_t *>(kvlAlloc(size))) {}
    ~Block() { (void)kvlFree(data); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    uint8_t *data;
};

// A growable memory stream disposed of with its data when it goes.
struct MemStream {
    explicit MemStream(uint32_t capacity)
        : stream(kvlCreateGrowStream(capacity, 1, nullptr, nullptr)) {}
    ~MemStream() {
        if (stream != nullptr) kvlDisposeMemStream(stream, 1);
    }
    MemStream(const MemStream &) = delete;
    MemStream &operator=(const MemStream &) = delete;
    kvlStream *stream;
};

bool fitsU16(int64_t v) { return v >= 0 && v <= 0xFFFF; }

// Closes the stream; the first error wins.
Status closeStream(kvlStream *stream, Status status) {
    int32_t err = 0;
    kvlStreamClose(stream, &err);
    return status.ok() ? Status::passOn(err) : status;
}

// Writes rows top..bottom of the source into the stream, with progress
// reports to the progress stream in steps of a tenth of the end, each before
// the row it precedes.
Status writeRows(RowSource &source, kvlStream *output, kvlStream *progress, int32_t progressEnd,
                 int32_t top, int32_t bottom) {
    if (output == nullptr) return Error::StateError;
    int32_t err = 0;
    kvlStreamOpen(output, 3, &err);
    if (err != 0) return Status::passOn(err);
    if (Status s = source.Row(top, output); !s.ok()) return closeStream(output, s);
    const int64_t step = kvParseTruncI32(100.0 / double(progressEnd) * 10.0);
    int64_t reported = 0;
    const bool steps = progress != nullptr && progress->progressMode == KVL_PROGRESS_STEPS &&
                       progress->Progress != nullptr;
    for (int32_t y = top + 1; y <= bottom; ++y) {
        const int64_t p = (int64_t{y} - top) * 100 / (int64_t{bottom} - top);
        if (steps && p > 0 && p < 100 && reported + step <= p) {
            progress->Progress(progress->context, uint16_t(p), &err);
            if (err != 0) return closeStream(output, Status::passOn(err));
            reported = p;
        }
        if (Status s = source.Row(y, output); !s.ok()) return closeStream(output, s);
    }
    return closeStream(output, {});
}

// A worker's view of a raw plane that is still being decoded: the
// plane's memory stream, whose every Read first waits until the lines it
// covers are final. A decode that fails refuses the read (96), and the
// stage that reads fails the band.
struct DecodingPlaneView {
    kvlStream stream{};
    kvlStream *plane = nullptr; // the worker's memory stream over the plane
    const RowWatermark *lines = nullptr;
    uint64_t lineBytes = 1;
    uint64_t planeLines = 0;

    static DecodingPlaneView &of(void *context) {
        return *static_cast<DecodingPlaneView *>(context);
    }
    static void KVL_STDCALL Open(void *c, uint16_t mode, int32_t *err) {
        kvlStreamOpen(of(c).plane, mode, err);
    }
    static void KVL_STDCALL Close(void *c, int32_t *err) { kvlStreamClose(of(c).plane, err); }
    static int32_t KVL_STDCALL Seek(void *c, uint16_t origin, int32_t offset, int32_t *err) {
        kvlStream *plane = of(c).plane;
        return plane->Seek(plane->context, origin, offset, err);
    }
    static uint32_t KVL_STDCALL Tell(void *c, int32_t *err) {
        kvlStream *plane = of(c).plane;
        return plane->Tell(plane->context, err);
    }
    static void KVL_STDCALL Write(void *, const void *, uint32_t *length, int32_t *err) {
        *length = 0;
        *err = int32_t(Error::StateError); // the plane is read-only
    }
    static void KVL_STDCALL Read(void *c, void *buffer, uint32_t *length, int32_t *err) {
        DecodingPlaneView &view = of(c);
        const uint64_t at = view.plane->Tell(view.plane->context, err);
        if (*err != 0) return;
        const uint64_t end = at + *length;
        const uint64_t needed =
            std::min((end + view.lineBytes - 1) / view.lineBytes, view.planeLines);
        if (!view.lines->WaitFor(int64_t(needed))) {
            *length = 0;
            *err = int32_t(Error::BadArgument);
            return;
        }
        view.plane->Read(view.plane->context, buffer, length, err);
    }
};

// A worker's graph. Its source stage reads the plane in place when the
// graph was built with the plane in memory; a stage that reads the plane
// through its stream reads a stream of the worker's own over the same
// memory, whose reads wait for the lines they cover while the plane is
// decoded.
class PlaneBandGraph : public BandGraph {
public:
    ~PlaneBandGraph() override {
        nodes.reset(); // the stages close their source before it goes
        if (plane != nullptr) kvlDisposeMemStream(plane, 0);
    }
    CLastStageNode &Last() override { return *last; }

    // The memory of the stages' rings, made on the worker's thread; it
    // outlives the stages.
    graph::RingArena rings;
    kvlStream *plane = nullptr;
    DecodingPlaneView decoding;
    std::unique_ptr<NodeList> nodes{new (std::nothrow) NodeList};
    CLastStageNode *last = nullptr;
};

// Builds the workers' graphs.
class PlaneBandGraphs final : public BandGraphFactory {
public:
    PlaneBandGraphs(const GraphBuilder &graph, const GraphRequest &request,
                    const CDeferredRawDecode *decoding, CEngineRawObject &object)
        : graph_(graph), request_(request), decoding_(decoding), object_(object) {}

    Status Make(std::unique_ptr<BandGraph> *out) override {
        std::unique_ptr<PlaneBandGraph> band(new (std::nothrow) PlaneBandGraph);
        if (!band || !band->nodes) return Error::NoMemory;
        GraphRequest own = request_;
        if (request_.rawPlane != nullptr) {
            band->plane =
                kvlCreateBorrowedMemStream(kvlMemStreamSize(request_.rawPlane),
                                           kvlMemStreamData(request_.rawPlane), 1, nullptr);
            if (band->plane == nullptr) return Error::NoMemory;
            own.rawPlane = band->plane;
            if (decoding_ != nullptr) {
                DecodingPlaneView &view = band->decoding;
                view.plane = band->plane;
                view.lines = &decoding_->FinalLines();
                view.lineBytes = std::max<uint64_t>(decoding_->LineBytes(), 1);
                view.planeLines = decoding_->Lines();
                view.stream = *band->plane;
                view.stream.context = &view;
                view.stream.Open = &DecodingPlaneView::Open;
                view.stream.Close = &DecodingPlaneView::Close;
                view.stream.Read = &DecodingPlaneView::Read;
                view.stream.Write = &DecodingPlaneView::Write;
                view.stream.Seek = &DecodingPlaneView::Seek;
                view.stream.Tell = &DecodingPlaneView::Tell;
                view.stream.Progress = nullptr;
                own.rawPlane = &view.stream;
            }
        }
        if (Status s = graph_(own, *band->nodes, &band->last); !s.ok()) return s;
        if (band->last == nullptr) return Error::StateError;
        (void)band->last->SetOwner(&object_, &request_.context);
        band->last->UseRings(&band->rings);
        *out = std::move(band);
        return {};
    }

private:
    const GraphBuilder &graph_;
    const GraphRequest &request_;
    const CDeferredRawDecode *decoding_;
    CEngineRawObject &object_;
};

// The developed thumbnail rows in the memory stream as a 160 x 120 frame:
// 7 black rows above, 6 below, 120 rows of 480 bytes to the caller, each
// written whole.
Status writeThumbnailFrame(kvlStream *rows, const SensorInfoRecord &develop, kvlStream *output) {
    using namespace sensor;
    Block frame(kFrameRowBytes * kFrameHeight);
    if (frame.data == nullptr) return Error::NoMemory;
    const uint64_t rowBytes = (uint64_t{develop[CropRight]} - develop[CropLeft] + 1) * 3;
    const uint64_t rowCount = uint64_t{develop[CropBottom]} - develop[CropTop] + 1;
    const uint64_t held = kvlMemStreamSize(rows);
    const auto *data = static_cast<const uint8_t *>(kvlMemStreamData(rows));
    const uint64_t copyBytes = std::min<uint64_t>(rowBytes, kFrameRowBytes);
    for (uint64_t r = 0; r < rowCount && kFrameTop + r < kFrameHeight; ++r) {
        if (data == nullptr || (r + 1) * rowBytes > held) break;
        std::memcpy(frame.data + (kFrameTop + r) * kFrameRowBytes, data + r * rowBytes,
                    size_t(copyBytes));
    }
    int32_t err = 0;
    kvlStreamOpen(output, 3, &err);
    if (err != 0) return Status::passOn(err);
    // Each row written whole: a short write goes on with the rest, a write
    // that takes nothing fails.
    for (uint32_t r = 0; r < kFrameHeight; ++r) {
        kvlStreamWriteAll(output, frame.data + r * kFrameRowBytes, kFrameRowBytes, 0, &err);
        if (err != 0) return closeStream(output, Status::passOn(err));
    }
    return closeStream(output, {});
}

} // namespace

Status computeDevelopGeometry(const CEngineRawObject &object, bool thumbnail, int32_t scale,
                              const EngineRegion &region, DevelopGeometry *geometry,
                              const GeometryRule &rule) {
    using namespace sensor;
    const SensorInfoRecord &g0 = object.info.sensor;
    const int64_t s = std::clamp(scale, 1, kFullScale);
    const int64_t cw = int64_t{g0[CropRight]} - g0[CropLeft] + 1;
    const int64_t ch = int64_t{g0[CropBottom]} - g0[CropTop] + 1;
    const int64_t w1 = cw * s / kFullScale, h1 = ch * s / kFullScale;

    int64_t g[17];
    for (size_t i = 0; i < 17; ++i) g[i] = g0[i];
    if (!thumbnail) {
        if (s != kFullScale) {
            g[CropLeft] = g0[CropLeft] * s / kFullScale;
            g[CropRight] = g[CropLeft] + w1 - 1;
            g[CropTop] = g0[CropTop] * s / kFullScale;
            g[CropBottom] = g[CropTop] + h1 - 1;
            g[Width] = g0[Width] * s / kFullScale;
            g[Height] = g0[Height] * s / kFullScale;
            const bool oneRow = rule.shift == ReducedCropShift::OneRowOneColumn;
            if (oneRow || (rule.shiftedColumnsModel != 0 &&
                           object.info.modelId == rule.shiftedColumnsModel)) {
                ++g[CropLeft];
                ++g[CropRight];
            }
            g[CropTop] += oneRow ? 1 : 2;
            g[CropBottom] += oneRow ? 1 : 2;
        }
        // The region is relative to the crop origin of the (scaled) image;
        // a region without width or height leaves the whole crop.
        if (region.left < region.right && region.top < region.bottom) {
            const int64_t left = g[CropLeft], top = g[CropTop];
            g[CropLeft] = left + region.left;
            g[CropRight] = left + region.right;
            g[CropTop] = top + region.top;
            g[CropBottom] = top + region.bottom;
        }
    }
    // The entries are u16: a sum that would wrap is refused, as is an output
    // without columns or rows or with columns beyond the line.
    for (size_t i = 0; i < 17; ++i)
        if (!fitsU16(g[i])) return Error::BadArgument;
    if (g[CropRight] < g[CropLeft] || g[CropBottom] < g[CropTop] || g[CropRight] >= g[Width])
        return Error::BadArgument;

    DevelopGeometry out;
    for (size_t i = 0; i < 17; ++i) out.develop[i] = uint16_t(g[i]);
    out.outputWidth = w1;
    out.outputHeight = h1;

    // The processing column window, always held to the line.
    const int64_t e = g[CropLeft] & ~int64_t{1}, f = g[CropRight] & ~int64_t{1};
    int64_t first = g[CropLeft], last = g[CropRight];
    if (!thumbnail && s == kFullScale) {
        first = e - 2;
        last = f + 2;
        if (rule.window == FullScaleWindow::RoundedForWholeCrop &&
            object.info.savedImage.width == uint64_t(cw) &&
            object.info.savedImage.height == uint64_t(ch))
            last = std::min(g[Width] - 1, 2 * ((g[CropRight] + 3) / 2));
    }
    out.firstColumn = int32_t(std::max<int64_t>(first, 0));
    out.lastColumn = int32_t(std::min(last, g[Width] - 1));

    // The reduced path's leading output columns left of the full-size crop.
    const SensorInfoRecord &saved = object.info.savedSensor;
    int64_t n = 0;
    while (n <= int64_t{saved[CropRight]} + 1 &&
           (g[CropLeft] + n) * kFullScale / s < saved[CropLeft])
        ++n;
    out.reducedColumnSkip = uint16_t(std::min<int64_t>(n, 0xFFFF));
    *geometry = out;
    return {};
}

int32_t decimationFactor(int32_t scale) {
    if (scale >= 2049) return 1;
    if (scale >= 1025) return 3;
    if (scale >= 513) return 5;
    return 9;
}

void buildBrightnessTable(int32_t exposure, int32_t *table, float *factor) {
    std::fill(table, table + kBrightnessEntries, 0);
    *factor = 0.0f;
    if (exposure == 0 || exposure < -kMaxExposure || exposure > kMaxExposure) return;
    *factor = float(std::pow(2.0, double(exposure) * 0.1));
    // The product of an entry and the single-precision factor is exact in
    // double precision (12 bits times 24), so nothing rounds before the
    // truncation.
    const double exact = *factor;
    for (int32_t i = 0; i < kBrightnessUsed; ++i) table[i] = kvParseTruncI32(double(i) * exact);
}

void coreExposureTable(DevelopContext &develop, int32_t exposure) {
    buildBrightnessTable(exposure, develop.brightness, &develop.exposureFactor);
}

CLastStageNode *addLastStage(NodeList &nodes, const GraphRequest &request) {
    if (request.sixteenBit) return nodes.Add<CLastStageNode16>(request.lines, &request.develop);
    return nodes.Add<CLastStageNode8>(request.lines, &request.develop);
}

Status runPipeline(CEngineRawObject &object, DevelopContext &develop,
                   const PipelineRequest &request, const EngineProfile &profile,
                   const GraphBuilder &graph) {
    using namespace sensor;
    if (develop.region == nullptr || develop.resolvedBlock == nullptr) return Error::StateError;
    const EngineRegion region = *develop.region;
    const int32_t requestedScale = region.scale; // a copy: the record is packed
    const int32_t scale = std::clamp(requestedScale, 1, kFullScale);
    const bool thumbnail = develop.thumbnail;
    const bool sixteenBit = (request.outputKind & 0xFF) == DEIMG_OUTPUT_RGB16;
    // The 16-bit set has no reduced-path stages and no thumbnail forms, and
    // the frame is laid out for 3-byte pixels: refused before anything is
    // built or loaded.
    if (sixteenBit && (thumbnail || scale != kFullScale)) return Error::BadArgument;

    DevelopGeometry geometry;
    if (Status s =
            computeDevelopGeometry(object, thumbnail, scale, region, &geometry, profile.geometry);
        !s.ok())
        return s;
    develop.firstColumn = geometry.firstColumn;
    develop.lastColumn = geometry.lastColumn;
    develop.reducedColumnSkip = geometry.reducedColumnSkip;
    const SensorInfoRecord g0 = object.info.sensor;
    const SensorInfoRecord &g1 = geometry.develop;
    SensorInfoRecord g2 = g1;
    const int64_t lineSamples = int64_t{g1[Width]} * 3;
    if (!fitsU16(lineSamples)) return Error::BadArgument;
    g2[Width] = uint16_t(lineSamples);

    const Topology topology = thumbnail             ? Topology::Thumbnail
                              : scale != kFullScale ? Topology::Reduced
                                                    : Topology::Full;
    // Bands run on workers when there is more than one thread, each over a
    // view of its own of the raw plane (a plane held in memory), outside the
    // reduced path, whose decimating stage fills planes of the whole image.
    const int32_t threads = developThreads();
    const bool bandable = threads > 1 && topology != Topology::Reduced;

    // A banded develop that has to decode its raw plane decodes it itself,
    // its lines on a thread of their own while the workers develop the
    // first lines; the workers wait for the lines they read. Everything that
    // can make the decode fail is checked on the calling thread first, so a
    // plane that cannot be decoded fails the develop where a load would.
    kvlStream *rawPlane = nullptr;
    std::unique_ptr<CDeferredRawDecode> deferred;
    if (!thumbnail) {
        object.cash.DeferDecodes(bandable);
        const Status loaded = object.stages->LoadRawPlane(object, &rawPlane);
        object.cash.DeferDecodes(false);
        deferred = object.cash.TakeDeferredDecode();
        if (!loaded.ok()) return loaded;
    }
    // Bands read the plane in place: a plane in a memory stream of its own.
    const bool inMemory = rawPlane != nullptr && kvlIsGrowStream(rawPlane);
    const bool banded = bandable && (rawPlane == nullptr || inMemory);
    if (deferred && !banded) {
        if (Status s = deferred->Run(); !s.ok()) return s;
        deferred.reset();
    }
    const BandPlan plan = BandPlan::For(g1[CropTop], g1[CropBottom], threads);
    if (deferred) {
        // Checked before anything of the develop is built, as when the load
        // decodes; the lines are then decoded aside from here on, one after
        // the other while the workers keep up, the rest in parts on the
        // decoding thread and the cores of the workers that have had a band
        // and wait for lines (beside the one held for the decode's end,
        // which waits whatever), once the parts pay there.
        if (Status s = deferred->Begin(); !s.ok()) return s;
        const int32_t round = std::min(threads, plan.bands);
        deferred->DecodeLinesAside(uint32_t(std::max(plan.First(round), 1)), 1);
    }

    profile.exposureTable(develop, fieldOf(*develop.resolvedBlock, block::Exposure));
    // The context is complete: its tables are built once for every graph,
    // which read it only.
    if (Status s = develop.Freeze(); !s.ok()) {
        if (deferred) (void)deferred->Finish();
        return s;
    }

    GraphRequest graphRequest{
        profile, object, develop, topology, sixteenBit, scale, decimationFactor(scale),
        g0,      g1,     g2,      rawPlane};
    if (inMemory) {
        PlaneInMemory &plane = graphRequest.planeInMemory;
        plane.data = static_cast<const uint8_t *>(kvlMemStreamData(rawPlane));
        plane.bytes = kvlMemStreamSize(rawPlane);
        if (deferred) {
            // The workers wait for the lines they read.
            plane.finalLines = &deferred->FinalLines();
            plane.decodedLineBytes = std::max<uint64_t>(deferred->LineBytes(), 1);
            plane.decodedLines = deferred->Lines();
        }
    }
    // While the plane's lines are decoded aside, the decode is one of the
    // develop's threads: one worker waits for its end, whose core it then
    // takes (a decode in parts runs on every thread, the workers waiting
    // for its lines anyway).
    struct DecodeEnd final : graph::WorkerGate {
        const CDeferredRawDecode *decode = nullptr;
        void Wait() const override { (void)decode->FinalLines().WaitFor(int64_t(decode->Lines())); }
    } decodeEnd;
    decodeEnd.decode = deferred.get();
    NodeList nodes;
    std::unique_ptr<RowSource> source;
    if (banded) {
        const auto samples = uint32_t(3 * (int64_t{g1[CropRight]} - g1[CropLeft] + 1));
        std::unique_ptr<BandRows> bands(
            new (std::nothrow) BandRows(plan, threads, samples * (sixteenBit ? 2 : 1)));
        PlaneBandGraphs graphs(graph, graphRequest, deferred.get(), object);
        if (Status s = bands ? bands->Build(graphs) : Status{Error::NoMemory}; !s.ok()) {
            // The plane is kept, decoded, as when the load had decoded it.
            if (deferred) (void)deferred->Finish();
            return s;
        }
        if (deferred) bands->Start(1, &decodeEnd); // on the lines decoded so far
        source = std::move(bands);
    } else {
        CLastStageNode *last = nullptr;
        if (Status s = graph(graphRequest, nodes, &last); !s.ok()) return s;
        if (last == nullptr) return Error::StateError;
        (void)last->SetOwner(&object, &develop);
        source.reset(new (std::nothrow) GraphRows(*last, g1[CropTop]));
        if (!source) return Error::NoMemory;
    }

    Status status;
    if (thumbnail) {
        MemStream rows(uint32_t{develop.thumbnailWidth} * develop.thumbnailHeight * 3);
        if (rows.stream == nullptr) return Error::NoMemory;
        status = writeRows(*source, rows.stream, request.progress, request.progressEnd, g1[CropTop],
                           g1[CropBottom]);
        if (status.ok()) status = writeThumbnailFrame(rows.stream, g1, request.output);
    } else {
        status = writeRows(*source, request.output, request.progress, request.progressEnd,
                           g1[CropTop], g1[CropBottom]);
    }
    // The workers end here, whatever they computed ahead discarded; a
    // worker waiting for lines is woken as the decode goes on.
    source.reset();
    if (deferred)
        if (Status d = deferred->Finish(); status.ok()) status = d;
    if (!status.ok()) return status;

    kvlStream *progress = request.progress;
    if (progress != nullptr && progress->progressMode != 1 && progress->Progress != nullptr) {
        int32_t err = 0;
        progress->Progress(progress->context, 100, &err);
        if (err != 0) return Status::passOn(err);
    }
    // Only the reduced graph fills the kept eighth-scale planes; a thumbnail
    // develop at the same scale leaves them as they were.
    if (topology == Topology::Reduced && scale == kReducedPlaneScale && object.cash.reducedPlanes)
        object.cash.reducedPlanes->valid = 1;
    return {};
}

} // namespace kv::img::core
