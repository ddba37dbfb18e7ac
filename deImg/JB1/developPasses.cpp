/*
 * Develops a mosaic plane of 16-bit samples into 8- or 16-bit RGB rows, and a small three-sample
 * image into a thumbnail. The row develop builds a record holding the line processor, its tables
 * and the matrices, then steps it over the plane, either on the calling thread from the stream or
 * on worker threads, each with its own record, from the plane in memory. Both ways share runLine,
 * whose result trails the line it loads, so a pass reads further down the plane than the row it
 * writes. The thumbnail uses the same curves and matrices on whole planes instead of lines.
 */
#include "JB1/developPasses.h"

#include "JB1/whiteBalance.h"
#include "graph/rowBands.h"
#include "older/developFlow.h"
#include "older/developOutput.h"
#include "records/engineStatus.h"
#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"
#include "support/kvlMemStream.h"
#include "support/kvlStreamCalls.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace kv::img::jb1 {

namespace {

// Entries in a lookup table for each output depth. The 8-bit tables are indexed by 12-bit levels,
// 0 to 4095, and the 16-bit ones by the full sample range.
constexpr int32_t kTable8 = 4096, kTable16 = 65536;
// The white points used when the master curve gives none. Both mark the same place in their
// tables, since 3300 * 16 = 52800 and 4096 * 16 = 65536.
constexpr int32_t kWhitePoint8 = 3300, kWhitePoint16 = 52800;
// The least step between two progress reports of the line pass, and the
// last value it reports (the develop entry reports 100 when it is done).
constexpr int32_t kProgressStep = 6, kLastRowProgress = 99;
// A record lives in kvl memory and is built by placement new, so the default delete must not be
// used on it; the holder goes through the same free function as outside callers.
struct FreeRecord {
    void operator()(DevelopRecord *r) const { (void)FreeJB1DevelopRecord(r); }
};
using RecordHolder = std::unique_ptr<DevelopRecord, FreeRecord>;
using Block = std::unique_ptr<uint8_t, kvlBlockFree>;

bool wideKind(int32_t kind) { return kind == kOutputRgb16; }

// A progress report on a stream that asks for step reports; 0 otherwise.
using older::reportStep;

// Each channel has eight values in a row, the four x, y pairs that CurveForOutput reads, so the
// channel numbered 1 starts at element 8.
const uint16_t *curveOf(const JB1DevelopSettings &s, Channel c) {
    return s.curves.data() + 8 * size_t(c);
}

// The three channel tables of the settings' curves, or the linear tables
// of a neutral tone, for the output's table size.
Status buildChannelTables(CLineProcessor &lines, const JB1DevelopSettings &s, bool wide,
                          bool linear, int32_t linearCount, int32_t linearMaximum) {
    // Stops at the first channel that fails. The channels done before it keep their new tables, so
    // after an error the processor must not be used for a develop.
    for (Channel c : {Channel::R, Channel::G, Channel::B}) {
        const Status made =
            linear ? lines.ChannelGammaTable(c, linearCount, linearMaximum, 1.0)
                   : lines.ChannelTable(c, CurveForOutput(curveOf(s, c), wide),
                                        wide ? kTable16 : kTable8, wide ? kTable16 : 256);
        if (made != status::Ok) return made;
    }
    return status::Ok;
}

WhiteBalanceGains gainsOf(const Jb1ColourPart &c) { return {c.gainR, c.gainG, c.gainB}; }

// Takes the gain and both matrices from the record as staged by the build, not the unstaged
// matrices in its colour part.
ColourSettings colourOf(const DevelopRecord &r) {
    return {r.matrix1, r.colour.colourGain, r.matrix2x8};
}

// matrix1 sign-extended from 11 bits and matrix2 multiplied by 8.
void stageMatrices(const Jb1ColourPart &colour, std::array<int16_t, 9> &matrix1,
                   std::array<int16_t, 9> &matrix2x8) {
    for (size_t i = 0; i < 9; ++i) {
        // The wrap keeps the low 11 bits and takes the top one as the sign: 1023 stays 1023, 1024
        // becomes -1024 and 2047 becomes -1.
        matrix1[i] = int16_t(kvWrapBits(colour.matrix1[i], 11));
        // The product is formed in 64 bits and then wrapped to 16, so 100 becomes 800, while 5000
        // gives 40000 and wraps to -25536.
        matrix2x8[i] = int16_t(kvWrap16(int64_t{colour.matrix2[i]} * 8));
    }
}

// One line of the pass: the stages of the kind in the develop's order.
Status runLine(DevelopRecord &r, const LineStageSet &stage, int32_t line, const uint16_t *row) {
    CLineProcessor &p = r.processor;
    // A neutral tone overrides two other settings: false colour suppression and sharpening are
    // skipped even when their levels are set, and the colour stage is swapped for its neutral
    // form.
    const bool neutral = r.neutralTone != 0;
    const bool suppress = r.chromaFilter != 0 && !neutral;
    const bool sharpen = r.sharpLevel != 0 && !neutral;
    const ColourSettings colour = colourOf(r);
    // The stages work on the processor's own line buffers, each on what the ones before it left,
    // so their order is fixed. After a failure the remaining stages are skipped and that status is
    // returned.
    Status s = p.LoadLine(row);
    if (s == status::Ok) s = (p.*stage.whiteBalance)(line, gainsOf(r.colour));
    if (s == status::Ok) s = (p.*stage.demosaic)(line);
    if (s == status::Ok) s = (p.*(neutral ? stage.neutralColour : stage.colour))(colour);
    if (s == status::Ok) s = (p.*stage.chromaMedian)();
    if (s == status::Ok && suppress) s = (p.*stage.suppressFalseColour)();
    if (s == status::Ok && sharpen) s = (p.*stage.sharpen)(r.sharpen);
    // The last stage is told which optional stages ran, so that it takes its input from what they
    // produced. These flags must be the same ones that guarded the two calls above.
    if (s == status::Ok) s = (p.*stage.yccToRgb)(YccSources{sharpen, suppress});
    return s;
}

// Opens the stream with the mode; its error, or 0.
Status openStream(kvlStream *stream, uint16_t mode) {
    int32_t err = 0;
    kvlStreamOpen(stream, mode, &err);
    return Status::passOn(err);
}

// Closes the stream; its error, or 0.
Status closeStream(kvlStream *stream) {
    int32_t err = 0;
    kvlStreamClose(stream, &err);
    return Status::passOn(err);
}

// The rows of the pass between the opened target and plane streams.
Status passRows(DevelopRecord &r, kvlStream *plane, kvlStream *target, kvlStream *progress,
                int32_t kind) {
    const older::PlaneGeometry &g = r.geometry.plane;
    const bool wide = wideKind(kind);
    // One choice of stage set serves the whole pass. It has to agree with the table size the
    // record was built for, which follows from the same kind.
    const LineStageSet &stage = wide ? kLineStages16 : kLineStages8;
    const int32_t w = g.planeWidth, h = g.planeHeight;
    const int32_t top = g.cropTop, rows = g.cropHeight;
    const int32_t left = g.cropLeft, columns = g.cropWidth;
    const uint32_t rowBytes = uint32_t(w) * 2;
    const uint32_t outBytes = uint32_t(columns) * (wide ? 6 : 3);
    const Block inBlock(static_cast<uint8_t *>(kvlAllocUninit(rowBytes)));
    // Sized for the wide format, six bytes a pixel, whatever the kind; outBytes decides how much
    // of it is written.
    const Block outBlock(static_cast<uint8_t *>(kvlAllocUninit(uint32_t(columns) * 6)));
    if (!inBlock || !outBlock) return status::NoMemory;
    auto *in = reinterpret_cast<uint16_t *>(inBlock.get());
    uint8_t *out = outBlock.get();

    int32_t err = 0;
    // Line j of the pass loads plane line j + kLinesAhead, so the stream starts that many lines
    // down and is then read straight on without further seeks.
    kvlStreamSeek(plane, KVL_SEEK_SET, int32_t(kLinesAhead * rowBytes), &err);
    if (err != 0) return Status::passOn(err);
    int32_t written = 0, reported = 0;
    // The first row written is the crop's first row, at every level and for
    // a cut plane alike; the pass ends with the plane's rows.
    for (int32_t j = 0; j + kLinesAhead < h && written < rows; ++j) {
        kvlStreamReadAll(plane, in, rowBytes, 0, &err);
        if (err != 0) return Status::passOn(err);
        if (const Status s = runLine(r, stage, j, in); s != status::Ok) return s;
        // The row ready after line j is plane row j - kResultLag. Rows above the crop are
        // computed, because later ones build on the buffered lines, but they are not stored.
        if (j - kResultLag >= top) {
            const Status stored =
                wide ? r.processor.StoreRow16(reinterpret_cast<uint16_t *>(out), left, columns)
                     : r.processor.StoreRow8(out, left, columns);
            if (stored != status::Ok) return stored;
            kvlStreamWriteAll(target, out, outBytes, 0, &err);
            if (err != 0) return Status::passOn(err);
            ++written;
            const int32_t percent = std::min(kLastRowProgress, j * 100 / (top + rows));
            if (percent >= reported + kProgressStep) {
                if (const Status s = reportStep(progress, int16_t(percent)); !s.ok()) return s;
                reported = percent;
            }
        }
        // Must come after the row is stored, since it moves the line buffers on for the next load.
        // It is needed for the unwritten lines above the crop too.
        r.processor.AdvanceLines();
    }
    // A plane too short for the crop leaves the rows it could give in the target and then fails.
    return written == rows ? status::Ok : status::BadValue;
}

// What the passes of a develop share: their constants, the develop's lane
// set and the plane in memory, read by every worker at once.
struct BandPass {
    // The geometry, settings and maker note set are held by reference and the plane by bare
    // pointer, so the caller must keep all of them alive until the workers are finished.
    const Jb1PlaneGeometry &geometry;
    int32_t leadLines;
    int32_t kind;
    const JB1DevelopSettings &settings;
    const JB1MakerNoteSet &set;
    KvLaneSet lanes;
    const uint8_t *plane;
};

// A worker's pass as the band driver steps it: StartLine(y) begins the lead
// lines above row y's line with empty lines, RequestLine(y) steps on to the
// line of row y.
class BandLines {
public:
    explicit BandLines(const BandPass &pass) : pass_(pass) {}

    // The record is the one given (the calling thread's, for the first
    // worker), else made by the worker at its first band, so that the
    // workers make theirs side by side; the calling thread has made one from
    // the same settings before, so only memory can fail it.
    Status Build(RecordHolder given) {
        // An empty holder is valid here and puts off making the record until StartLine.
        record_ = std::move(given);
        out_.reset(static_cast<uint8_t *>(kvlAllocUninit(RowBytes())));
        return out_ ? status::Ok : status::NoMemory;
    }
    uint32_t RowBytes() const {
        return uint32_t(pass_.geometry.plane.cropWidth) * (wideKind(pass_.kind) ? 6 : 3);
    }

    Status StartLine(int32_t y) {
        // Only a worker's first band gets here without a record; later bands reuse it, and with it
        // the tables, which do not depend on the rows.
        if (!record_) {
            DevelopRecord *made = nullptr;
            if (const Status built = BuildJB1DevelopRecord(
                    pass_.geometry, pass_.kind, pass_.settings, pass_.set, pass_.lanes, &made);
                built != status::Ok)
                return built;
            record_.reset(made);
        }
        // Drops the lines of the worker's previous band, which need not lie next to this one.
        record_->processor.ClearLines();
        line_ = std::max(0, y + top() + kResultLag - pass_.leadLines) & ~1;
        // Nothing is loaded yet, so the first line must not be preceded by an advance; current_ at
        // -1 says that no crop row is ready.
        advance_ = false;
        current_ = -1;
        return RequestLine(y);
    }
    Status RequestLine(int32_t y) {
        const LineStageSet &stage = wideKind(pass_.kind) ? kLineStages16 : kLineStages8;
        const uint32_t rowBytes = uint32_t(pass_.geometry.plane.planeWidth) * 2;
        // Runs forward only. A row at or before current_ causes no work, so rows have to be asked
        // for in rising order, with StartLine to go back.
        while (current_ < y) {
            // The advance is put off until the next line is wanted, so that the finished row stays
            // in the buffers for FormatRow to read after this method returns.
            if (advance_) record_->processor.AdvanceLines();
            // The same line passRows would read for this number. The offset is computed in 64
            // bits, and asking only for rows below the available count keeps it inside the plane.
            const auto *in = reinterpret_cast<const uint16_t *>(
                pass_.plane + uint64_t(uint32_t(line_ + kLinesAhead)) * rowBytes);
            if (const Status s = runLine(*record_, stage, line_, in); s != status::Ok) return s;
            advance_ = true;
            // Stays at -1 while the result still lies above the crop, which keeps the loop going
            // through the lead lines.
            if (line_ - kResultLag >= top()) current_ = line_ - kResultLag - top();
            ++line_;
        }
        return status::Ok;
    }
    // Formats the row that RequestLine last made ready, so it is valid only after a successful
    // request and before the next one.
    Status FormatRow(uint8_t *row) const {
        const older::PlaneGeometry &g = pass_.geometry.plane;
        const CLineProcessor &p = record_->processor;
        return wideKind(pass_.kind)
                   ? p.StoreRow16(reinterpret_cast<uint16_t *>(row), g.cropLeft, g.cropWidth)
                   : p.StoreRow8(row, g.cropLeft, g.cropWidth);
    }
    // The row written on the calling thread, when no worker could start.
    Status WriteRow(kvlStream *target) {
        return older::writeFormattedRow(*this, out_.get(), target);
    }

private:
    int32_t top() const { return pass_.geometry.plane.cropTop; }
    const BandPass &pass_;
    RecordHolder record_;
    Block out_;
    int32_t line_ = 0;
    bool advance_ = false;
    int32_t current_ = -1;
};

// Makes one set of lines per call, each with its own record, since a line processor holds the
// state of the band it is in.
class BandPasses final : public graph::BandGraphFactoryOf<BandLines, Status> {
public:
    BandPasses(const BandPass &pass, RecordHolder spare) : pass_(pass), spare_(std::move(spare)) {}
    Status Make(std::unique_ptr<graph::BandGraphOf<BandLines>> *graph) override {
        auto made = std::unique_ptr<Graph>(new (std::nothrow) Graph(pass_));
        if (made == nullptr) return status::NoMemory;
        // The move leaves spare_ empty, so only the first call hands over the finished record and
        // later ones pass an empty holder.
        if (const Status s = made->lines.Build(std::move(spare_)); !s.ok()) return s;
        *graph = std::move(made);
        return status::Ok;
    }

private:
    struct Graph final : graph::BandGraphOf<BandLines> {
        explicit Graph(const BandPass &pass) : lines(pass) {}
        BandLines &Last() override { return lines; }
        BandLines lines;
    };
    const BandPass &pass_;
    RecordHolder spare_; // the calling thread's record, for the first worker
};

// The rows of the pass computed in bands on worker threads and written, in
// order, by the calling thread, which reports the progress as passRows does.
// The rows the plane has lines for are written, then a plane that runs out
// early is BadValue.
Status passBands(const BandPass &pass, RecordHolder record, int32_t threads, int32_t available,
                 kvlStream *target, kvlStream *progress) {
    const older::PlaneGeometry &g = pass.geometry.plane;
    const int32_t top = g.cropTop, rows = g.cropHeight;
    // Declared before the bands so that it is destroyed after them, as they are built from it.
    BandPasses passes(pass, std::move(record));
    graph::BandRowsOf<BandLines, Status> bands(
        graph::BandPlan::For(0, available - 1, threads), threads,
        uint32_t(g.cropWidth) * (wideKind(pass.kind) ? 6 : 3));
    if (const Status s = bands.Build(passes); !s.ok()) return s;
    bands.Start();
    int32_t reported = 0;
    for (int32_t y = 0; y < available; ++y) {
        if (const Status s = bands.Row(y, target); !s.ok()) return s;
        // The line number j at which passRows would write this row, so both ways report the same
        // percentages.
        const int32_t line = y + top + kResultLag;
        const int32_t percent = std::min(kLastRowProgress, line * 100 / (top + rows));
        if (percent >= reported + kProgressStep) {
            if (const Status err = reportStep(progress, int16_t(percent)); !err.ok()) return err;
            reported = percent;
        }
    }
    return available == rows ? status::Ok : status::BadValue;
}

} // namespace

// Scales four curve points to the table's range and adds a fixed end point. For x = 2048 and y =
// 0x8000 the 8-bit result is 112, 128 and the wide one 1805, 0x80FF. The factor of seven eighths
// keeps x at 3583 or 57343 at the most, so the end point is always the rightmost.
CurvePoints CurveForOutput(const uint16_t *points, bool wide) {
    CurvePoints c;
    for (size_t i = 0; i < 4; ++i) {
        const int32_t x = points[2 * i], y = points[2 * i + 1];
        c[i] = wide ? CurvePoint{((x | 15) * 7) >> 3, (y & 0xFF00) | 255}
                    : CurvePoint{(x * 7) >> 7, y >> 8};
    }
    c[4] = wide ? CurvePoint{65535, 65535} : CurvePoint{4095, 255};
    return c;
}

// Finds the lowest level that the master curve already maps to full output. If entry 3000 is the
// first to hold 255, the white point is 3000. A curve that cannot be tabulated, or never reaches
// the top, keeps the default and is no error; only a lack of memory is, and then the result is
// left unset.
Status WhitePointOfMasterCurve(const CurvePoints4 &master, bool wide, int32_t *white) {
    const int32_t n = wide ? kTable16 : kTable8;
    const int32_t top = wide ? 65535 : 255;
    const Block block(static_cast<uint8_t *>(kvlAllocUninit(uint32_t(n) * 2)));
    if (!block) return status::NoMemory;
    auto *table = reinterpret_cast<uint16_t *>(block.get());
    *white = wide ? kWhitePoint16 : kWhitePoint8;
    if (SplineTable(table, CurveForOutput(master.data(), wide), n, top + 1) == status::Ok) {
        const uint16_t *reached = std::find(table, table + n, uint16_t(top));
        if (reached != table + n) *white = int32_t(reached - table);
    }
    return status::Ok;
}

// On success the caller owns the record and must release it with FreeJB1DevelopRecord. On failure
// the holder frees the half-built record and the result stays null.
Status BuildJB1DevelopRecord(const Jb1PlaneGeometry &geometry, int32_t kind,
                             const JB1DevelopSettings &s, const JB1MakerNoteSet &set,
                             KvLaneSet lanes, DevelopRecord **out) {
    if (out == nullptr) return status::NoData;
    *out = nullptr;
    if (kind != kOutputRgb8 && kind != kOutputRgb16) return status::BadValue;
    void *memory = kvlAlloc(sizeof(DevelopRecord));
    if (memory == nullptr) return status::NoMemory;
    RecordHolder r(new (memory) DevelopRecord);
    r->geometry = geometry;
    r->neutralTone = s.neutralTone;
    r->sharpLevel = s.sharpLevel;
    r->mixLevel = s.mixLevel;
    r->sharpen = {s.wideV, s.narrowV, s.wideH, s.narrowH, s.sharpGain};
    r->chromaFilter = s.chromaFilter;
    r->colour = s.colour;
    // Works on the record's own copy of the colour part, so the settings stay unchanged and can
    // serve the other workers' builds.
    if (const Status adjusted = AdjustJB1ColourGains(r->colour, set); adjusted != status::Ok)
        return adjusted;

    const bool wide = wideKind(kind);
    CLineProcessor &p = r->processor;
    const older::PlaneGeometry &g = geometry.plane;
    Status result =
        p.AllocateLineBuffers(g.planeWidth, g.planeHeight, wide ? kTable16 : kTable8, lanes);
    if (result != status::Ok) return result;
    int32_t white = 0;
    if ((result = WhitePointOfMasterCurve(s.masterCurve, wide, &white)) != status::Ok)
        return result;
    p.SetWhitePoint(white);
    if (s.exposure != 0 &&
        (result = p.ExposureTable(s.exposure, wide ? kTable16 : kTable8)) != status::Ok)
        return result;
    // 8-bit output always takes the curves; 16-bit output of a neutral tone
    // takes linear tables.
    const bool linear = wide && s.neutralTone != 0;
    if ((result = buildChannelTables(p, s, wide, linear, 65535, 65535)) != status::Ok)
        return result;
    stageMatrices(r->colour, r->matrix1, r->matrix2x8);
    *out = r.release();
    return status::Ok;
}

Status FreeJB1DevelopRecord(DevelopRecord *record) {
    if (record == nullptr) return status::Ok;
    // A record without the expected tag is refused before anything in it is destroyed or freed.
    if (record->size != kDevelopRecordTag) return status::WrongRecord;
    record->size = 0;
    // Placement new needs the destructor called by hand, and before the memory goes back, so that
    // the processor can release what it holds.
    record->~DevelopRecord();
    (void)kvlFree(record);
    return status::Ok;
}

Status DevelopJB1Rows(kvlStream *plane, kvlStream *target, kvlStream *progress,
                      const Jb1PlaneGeometry &geometry, int32_t kind,
                      const JB1DevelopSettings &settings, const JB1MakerNoteSet &set,
                      KvLaneSet lanes) {
    return DevelopJB1RowsWithBandLead(kBandLeadLines, plane, target, progress, geometry, kind,
                                      settings, set, lanes);
}

// The lead is a parameter so that a caller can choose how many lines a band runs before its first
// row; it has no effect when the rows are developed on one thread.
Status DevelopJB1RowsWithBandLead(int32_t bandLeadLines, kvlStream *plane, kvlStream *target,
                                  kvlStream *progress, const Jb1PlaneGeometry &geometry,
                                  int32_t kind, const JB1DevelopSettings &settings,
                                  const JB1MakerNoteSet &set, KvLaneSet lanes) {
    if (plane == nullptr || target == nullptr || plane->Read == nullptr || plane->Seek == nullptr ||
        target->Write == nullptr)
        return status::NoData;
    DevelopRecord *made = nullptr;
    // Built before any stream is opened, so settings or a kind that the build refuses leave the
    // target untouched.
    if (const Status built = BuildJB1DevelopRecord(geometry, kind, settings, set, lanes, &made);
        built != status::Ok)
        return built;
    RecordHolder record(made);

    // A plane held in memory is developed in bands of rows on worker
    // threads when there are several; the rows its lines reach, at least one.
    const older::PlaneGeometry &g = geometry.plane;
    const int32_t threads = graph::developThreads();
    const auto *memory = static_cast<const uint8_t *>(
        kvlFixedMemStreamBlock(plane, uint64_t{g.planeWidth} * g.planeHeight * 2));
    // A row needs kResultLag lines below it and kLinesAhead more to load, so those are taken off
    // the plane's height. If the crop has 100 rows and the plane reaches only 98, passBands writes
    // 98 and returns BadValue.
    const int32_t available =
        std::min<int32_t>(g.cropHeight, g.planeHeight - kLinesAhead - kResultLag - g.cropTop);
    // With no block in memory, one thread or no reachable row, the stream pass does the work and
    // settles the status itself.
    const bool banded = threads > 1 && memory != nullptr && available > 0;

    if (const Status opened = openStream(target, KVL_OPEN_CREATE); !opened.ok()) return opened;
    Status result = openStream(plane, KVL_OPEN_READ);
    if (result == status::Ok) {
        result =
            banded
                ? passBands(BandPass{geometry, bandLeadLines, kind, settings, set, lanes, memory},
                            std::move(record), threads, available, target, progress)
                : passRows(*record, plane, target, progress, kind);
        // Each stream that was opened is closed even when the pass failed, but a close error
        // counts only if nothing failed earlier.
        const Status planeClosed = closeStream(plane);
        if (result == status::Ok) result = planeClosed;
    }
    const Status targetClosed = closeStream(target);
    return result != status::Ok ? result : targetClosed;
}

Status ProcessJB1Thumbnail(uint16_t *data, const Jb1PlaneGeometry &geometry, int32_t kind,
                           const WholePlanes &planes, const JB1DevelopSettings &s,
                           const JB1MakerNoteSet &set, kvlStream *progress) {
    if (data == nullptr) return status::NoData;
    if (kind != kOutputRgb8 && kind != kOutputRgb16) return status::BadKind;
    // A copy, because the gains are adjusted in place and the settings are constant here.
    Jb1ColourPart colour = s.colour;
    Status result = AdjustJB1ColourGains(colour, set);
    if (result != status::Ok) return result;
    CLineProcessor lines;
    if ((result = lines.SetWholeImage(data, geometry.plane.planeWidth,
                                      geometry.plane.planeHeight)) != status::Ok)
        return result;
    int32_t white = 0;
    // Memory is the only thing this call can fail for, so its status is replaced by the
    // thumbnail's own number for that.
    if (WhitePointOfMasterCurve(s.masterCurve, false, &white) != status::Ok)
        return status::OutOfMemory;
    lines.SetWhitePoint(white);
    if (s.exposure != 0 && (result = lines.ExposeWholeImage(s.exposure, kTable8, 3)) != status::Ok)
        return result;
    // Unlike the row develop, a neutral tone takes linear tables here whatever the kind, from 4095
    // down to 255, because the thumbnail is 8-bit throughout.
    if ((result = buildChannelTables(lines, s, false, s.neutralTone != 0, 4095, 255)) != status::Ok)
        return result;
    // The split fills the planes from the image, and white balance and colour then work on them,
    // so the order cannot change. Progress is reported at 40 after white balance and at 80 after
    // colour.
    if ((result = lines.SplitWholeImage(planes)) != status::Ok ||
        (result = lines.WhiteBalanceWholeImage(planes, gainsOf(colour))) != status::Ok ||
        (result = reportStep(progress, 40)) != status::Ok)
        return result;
    std::array<int16_t, 9> matrix1{}, matrix2x8{};
    stageMatrices(colour, matrix1, matrix2x8);
    if ((result = lines.ColourWholeImage(planes, {matrix1, colour.colourGain, matrix2x8})) !=
        status::Ok)
        return result;
    return reportStep(progress, 80);
}

Status DevelopJB1Thumbnail(uint16_t *data, uint32_t size, kvlStream *output,
                           const Jb1PlaneGeometry &geometry, int32_t kind,
                           const JB1DevelopSettings &settings, const JB1MakerNoteSet &set) {
    const older::PlaneGeometry &g = geometry.plane;
    const uint32_t pixels = uint32_t(g.planeWidth) * g.planeHeight;
    if (data == nullptr) return status::NoData;
    // Six bytes a pixel are three 16-bit samples. Holding that product to the 32-bit size also
    // keeps the allocation below from overflowing, and the crop checks keep the copy loop inside
    // the planes.
    if (size < kThumbnailBytes || uint64_t{pixels} * 6 > size ||
        uint32_t(g.cropLeft) + g.cropWidth > g.planeWidth ||
        uint32_t(g.cropTop) + g.cropHeight > g.planeHeight)
        return status::BadValue;
    Block planeBlock(static_cast<uint8_t *>(kvlAllocUninit(pixels * 3 * 2)));
    if (!planeBlock) return status::OutOfMemory;
    auto *samples = reinterpret_cast<uint16_t *>(planeBlock.get());
    // The three planes lie one after another in a single block: for 160 by 120 pixels they start
    // at samples 0, 19200 and 38400.
    const WholePlanes planes{samples, samples + pixels, samples + 2 * pixels};
    Status result = ProcessJB1Thumbnail(data, geometry, kind, planes, settings, set, output);
    // The thumbnail pass answers a lack of memory, its image stages' too,
    // with the kit's number.
    if (result == status::NoMemory) return status::OutOfMemory;
    if (result != status::Ok) return result;

    const uint32_t rowBytes = uint32_t(g.cropWidth) * 3;
    Block rows(static_cast<uint8_t *>(kvlAllocUninit(rowBytes * g.cropHeight)));
    if (!rows) return status::OutOfMemory;
    for (uint32_t y = 0; y < g.cropHeight; ++y) {
        uint8_t *o = rows.get() + size_t{y} * rowBytes;
        // Planes are indexed by the full plane width and the output by the crop width, so the
        // crop's offset is applied only on the reading side.
        const size_t at = size_t{g.cropTop + y} * g.planeWidth + g.cropLeft;
        for (uint32_t x = 0; x < g.cropWidth; ++x) {
            // Each sample keeps only its low byte, which is enough because the channel tables were
            // built for levels up to 255.
            o[3 * x] = uint8_t(planes.r[at + x]);
            o[3 * x + 1] = uint8_t(planes.g[at + x]);
            o[3 * x + 2] = uint8_t(planes.b[at + x]);
        }
    }
    return older::WriteRows(output, rows.get(), g.cropHeight, rowBytes);
}

} // namespace kv::img::jb1
