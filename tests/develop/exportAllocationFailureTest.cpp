// The exports a host calls around a develop, each with the allocations of
// the whole process failing in turn (the kit's libraries and plug-ins, the
// C++ runtime and the dynamic linker's), each call on a thread of its own
// started for it: the process lives, and every call answers no memory (of
// the component that answers, or of one whose answer it passes on), the
// status the export names for that failure, or status 0 with exactly what
// the call gives when nothing fails. What a call gave is compared whole: the
// bytes a writer wrote, or a develop of the object a call made.
#include "engineFiles.h"
#include "exifFileFixtures.h"
#include "failingAllocations.h"
#include "hostStream.h"
#include "imageTestSupport.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace export_allocation_tests {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr kvlResult kDevelopNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, MEM_ALLOC_FAILED);
constexpr kvlResult kParserNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, MEM_ALLOC_FAILED);
constexpr kvlResult kCodingNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_DECODE, MEM_ALLOC_FAILED);

// One export's call: what it needs is made before it and what it gave is
// read after it, with nothing failing.
class ExportCall {
public:
    virtual ~ExportCall() = default;
    // Makes what the call needs.
    virtual void prepare() {}
    virtual kvlResult call() = 0;
    // What the call gave when it answered 0; then lets go of everything
    // prepare and the call made (also after a failed call, when it is
    // asked only to let go).
    virtual Bytes outcome(bool succeeded) = 0;
};

struct Row {
    const char *what;
    std::function<std::unique_ptr<ExportCall>()> make;
    // The answers other than 0 that the export may give when an allocation
    // fails: no memory of its own component or of one it passes on, and
    // the statuses it names for the failure.
    std::vector<kvlResult> answers;
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.what; }

// The spline table of six points.
class SplineTable : public ExportCall {
public:
    kvlResult call() override {
        const DevCurvePoint points[4] = {{500, 1500}, {1500, 2200}, {2500, 3300}, {3500, 3900}};
        table_.assign(4096, 0xBEEF);
        return KVDevelopGetSplineArray(points, table_.data());
    }
    Bytes outcome(bool) override {
        Bytes bytes(table_.size() * 2);
        std::memcpy(bytes.data(), table_.data(), bytes.size());
        return bytes;
    }

protected:
    std::vector<uint16_t> table_;
};

// The spline table of a host's points.
class SplineTableEx : public SplineTable {
public:
    kvlResult call() override {
        const DevCurvePoint points[5] = {{0, 0}, {40, 90}, {128, 140}, {200, 230}, {255, 255}};
        table_.assign(256, 0xBEEF);
        return KVDevelopGetSplineArrayEx(points, 5, table_.data(), 256, 256);
    }
};

// Exports that make an object or read and write a host's parameters.
const Row kObjectAndParameterRows[] = {
    {"KVDevelopGetSplineArray", [] { return std::make_unique<SplineTable>(); }, {kDevelopNoMemory}},
    {"KVDevelopGetSplineArrayEx", [] { return std::make_unique<SplineTableEx>(); },
     {kDevelopNoMemory}},
};

// A host's stream over bytes the test holds, whose calls allocate nothing:
// a file to read, or an output with room for `capacity` bytes that keeps
// what was written.
class ByteStream {
public:
    explicit ByteStream(Bytes bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) { init(); }
    explicit ByteStream(size_t capacity) : bytes_(capacity), size_(0) { init(); }
    ByteStream(const ByteStream &) = delete;
    ByteStream &operator=(const ByteStream &) = delete;

    kvlStream *stream() { return &record_; }
    Bytes written() const { return Bytes(bytes_.begin(), bytes_.begin() + long(size_)); }
    void clear() { size_ = position_ = 0; }

private:
    void init() {
        record_.context = this;
        record_.version = 2;
        record_.Open = [](void *c, uint16_t mode, int32_t *err) {
            auto *s = static_cast<ByteStream *>(c);
            if (mode == KVL_OPEN_CREATE) s->size_ = 0;
            s->position_ = 0;
            *err = 0;
        };
        record_.Close = [](void *, int32_t *err) { *err = 0; };
        record_.Read = [](void *c, void *buffer, uint32_t *length, int32_t *err) {
            auto *s = static_cast<ByteStream *>(c);
            const size_t n = std::min<size_t>(*length, s->size_ - std::min(s->position_, s->size_));
            std::memcpy(buffer, s->bytes_.data() + s->position_, n);
            s->position_ += n;
            *length = uint32_t(n);
            *err = 0;
        };
        record_.Write = [](void *c, const void *buffer, uint32_t *length, int32_t *err) {
            auto *s = static_cast<ByteStream *>(c);
            if (s->position_ + *length > s->bytes_.size()) {
                *length = 0;
                *err = STREAM_WRITE_ERROR;
                return;
            }
            std::memcpy(s->bytes_.data() + s->position_, buffer, *length);
            s->position_ += *length;
            s->size_ = std::max(s->size_, s->position_);
            *err = 0;
        };
        record_.Seek = [](void *c, uint16_t origin, int32_t offset, int32_t *err) {
            auto *s = static_cast<ByteStream *>(c);
            const int64_t base = origin == KVL_SEEK_CUR   ? int64_t(s->position_)
                                 : origin == KVL_SEEK_END ? int64_t(s->size_)
                                                          : 0;
            if (base + offset < 0 || size_t(base + offset) > s->bytes_.size()) {
                *err = STREAM_SEEK_ERROR;
                return int32_t(-1);
            }
            s->position_ = size_t(base + offset);
            *err = 0;
            return int32_t(s->position_);
        };
        record_.Tell = [](void *c, int32_t *err) {
            *err = 0;
            return uint32_t(static_cast<ByteStream *>(c)->position_);
        };
        record_.Progress = [](void *, uint16_t, int32_t *err) { *err = 0; };
    }

    Bytes bytes_;
    size_t size_;
    size_t position_ = 0;
    kvlStream record_{};
};

// Room for every file a writer here writes.
constexpr size_t kOutputCapacity = 8u << 20;

// A file's description and property records as the parser gives a host
// them, read with nothing failing.
struct ParsedFile {
    explicit ParsedFile(const Bytes &file) {
        testing_support::HostStream in(file), p1, p2, p3, thumbnail;
        kvlPixmapHead thumbnailHead{};
        EXPECT_EQ(KVParseThumbnailFileStreamEx2(in.stream(), 0, &thumbnailHead, &image, nullptr,
                                                &capture, &exposure, p1.stream(), p2.stream(),
                                                p3.stream(), thumbnail.stream()),
                  0u);
        thumbnailJpeg = thumbnail.data();
        for (testing_support::HostStream *p : {&p1, &p2, &p3}) {
            const Bytes &b = p->data();
            for (size_t at = 0; at + 6 <= b.size();) {
                uint32_t length;
                std::memcpy(&length, &b[at + 2], 4);
                if (at + 6 + length > b.size()) break;
                records.emplace_back(b.begin() + long(at), b.begin() + long(at + 6 + length));
                at += 6 + length;
            }
        }
        for (Bytes &r : records) list.push_back(reinterpret_cast<kvlPropertyRecord *>(r.data()));
        list.push_back(nullptr);
    }

    PixmapInfo image{};
    kvlCaptureInfo capture{};
    kvlExposureInfo exposure{};
    Bytes thumbnailJpeg;
    std::vector<Bytes> records;
    std::vector<kvlPropertyRecord *> list;
};

// A camera's JPEG with an IIM (APP13) segment, an ICC profile and its
// thumbnail.
Bytes cameraJpegWithIim(uint16_t width = 96, uint16_t height = 64) {
    fixtures::ExifCameraSpec spec;
    spec.width = width;
    spec.height = height;
    spec.icc = Bytes(300, 0x11);
    spec.iim = fixtures::iimBlock("a caption");
    return fixtures::exifCameraJpeg(spec).bytes;
}

// A writer's output, kept whole.
class Writer : public ExportCall {
public:
    Bytes outcome(bool) override {
        Bytes b = out_.written();
        out_.clear();
        return b;
    }

protected:
    ByteStream out_{kOutputCapacity};
};

// A request of KVDevelopEx on a raw object made before it with nothing
// failing, and disposed of after it.
class EmbeddedRequest : public Writer {
public:
    EmbeddedRequest(Bytes file, int32_t mode, int32_t kind)
        : file_(std::move(file)), mode_(mode), kind_(kind) {}
    void prepare() override {
        source_ = std::make_unique<ByteStream>(file_);
        EXPECT_EQ(KVDevelopCreateRAWObject(source_->stream(), &raw_), 0u);
    }
    kvlResult call() override { return KVDevelopEx(raw_, mode_, kind_, nullptr, out_.stream()); }
    Bytes outcome(bool succeeded) override {
        if (raw_ != nullptr) {
            EXPECT_EQ(KVDevelopDisposeRAWObject(raw_), 0u);
            raw_ = nullptr;
        }
        return Writer::outcome(succeeded);
    }

private:
    Bytes file_;
    int32_t mode_, kind_;
    std::unique_ptr<ByteStream> source_;
    DevRawObject *raw_ = nullptr;
};

// The preview (IFD0) and the DCF thumbnail (IFD1) of the TR2 files: two
// pictures, so that one written in place of the other shows.
Bytes previewJpeg() { return develop_test::encodeJpeg(develop_test::quadrants(120, 80), 120, 80); }
Bytes thumbnailJpeg() {
    return develop_test::encodeJpeg(develop_test::rgbRamp(160, 120), 160, 120);
}

Bytes je2File() {
    fixtures::RawFileOptions options =
        fixtures::jeDevelopOptions(fixtures::model::kJE2, engine_files::tr2Pattern(700));
    options.preview = previewJpeg();
    options.jpegThumbnail = thumbnailJpeg();
    return fixtures::rawTr2File(options);
}
Bytes jb1File() {
    const fixtures::Jb1MakerNoteSpec spec = fixtures::jb1MakerNoteSpec(fixtures::kJb1ModelE01);
    return fixtures::jb1Tr2File(
        spec,
        fixtures::jb1SensorStrip(
            spec.model,
            [](uint32_t x, uint32_t y) { return engine_files::patternSample(x, y, 900); }),
        fixtures::jb1ThumbnailStrip([](uint32_t, uint32_t, uint32_t) { return uint16_t(1000); }),
        previewJpeg(), thumbnailJpeg());
}
// An older engine's file carrying the camera's JPEG of its image: one of
// noise, larger than the first block of the buffer it is taken into, so
// that the buffer grows.
Bytes jc2FileWithJpeg() {
    const uint32_t width = 896, height = 576;
    Bytes noise(size_t{width} * height * 3);
    uint32_t state = 12345;
    for (uint8_t &b : noise) b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    const Bytes jpeg = develop_test::encodeJpeg(noise, width, height);
    EXPECT_GT(jpeg.size(), 524288u);
    const fixtures::OlderTrwSpec spec = jc2_files::jc2DevelopSpec();
    return jc2_files::jc2HostFile(spec, jc2_files::flatSamples(spec, 400), jpeg);
}

// A camera JPEG (its image and thumbnail, its records, ICC and IIM
// segments) written as a DCF file.
class DcfConversion : public Writer {
public:
    DcfConversion() : file_(cameraJpegWithIim()), parsed_(file_) {}
    void prepare() override {
        image_ = std::make_unique<ByteStream>(file_);
        thumbnail_ = std::make_unique<ByteStream>(parsed_.thumbnailJpeg);
        info_ = parsed_.image;
    }
    kvlResult call() override {
        return KVDevelopConvertToDCFeX(image_->stream(), thumbnail_->stream(), KVL_FILE_HEAP_JPEG,
                                       0, 0, 0, 0, &info_, &parsed_.capture, &parsed_.exposure,
                                       parsed_.list.data(), out_.stream(), 1);
    }

private:
    Bytes file_;
    ParsedFile parsed_;
    std::unique_ptr<ByteStream> image_, thumbnail_;
    PixmapInfo info_{};
};

// A camera JPEG turned a quarter clockwise.
class JpegRotation : public Writer {
public:
    JpegRotation() : file_(cameraJpegWithIim()) {}
    void prepare() override { source_ = std::make_unique<ByteStream>(file_); }
    kvlResult call() override { return KVDevelopRotateJPEG(source_->stream(), 1, out_.stream()); }

private:
    Bytes file_;
    std::unique_ptr<ByteStream> source_;
};

// The older develop entry: a JPEG halved into a bottom-up BMP file.
class HalvedBmp : public Writer {
public:
    explicit HalvedBmp(Bytes jpeg) : file_(std::move(jpeg)) {}
    void prepare() override { source_ = std::make_unique<ByteStream>(file_); }
    kvlResult call() override {
        return KVDevelop(source_->stream(), 0, 13, 0, 0, 0, 0, out_.stream(), 0, 0x100, 0, 0, 0);
    }

private:
    Bytes file_;
    std::unique_ptr<ByteStream> source_;
};

Bytes greyJpeg(int width, int height) {
    std::vector<uint8_t> grey(size_t(width) * height);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i % 251);
    return develop_test::encodeJpeg(grey, width, height, true);
}

// 64 x 48 RGB rows reduced to a bottom-up BMP of 20 x 15: halved once,
// then area-resampled.
class Reduction : public Writer {
public:
    void prepare() override {
        source_ = std::make_unique<ByteStream>(develop_test::quadrants(64, 48));
    }
    kvlResult call() override {
        kvlPixmapHead in{}, out{};
        in.fileType = 4;
        in.bitsPerSample = 8;
        in.bitsPerPixel = 24;
        in.colour = 1;
        in.width = 64;
        in.height = 48;
        out.fileType = 13;
        out.width = 20;
        out.height = 15;
        out.xResolution = out.yResolution = 72;
        return KVDevelopReduction(source_->stream(), in, out_.stream(), out);
    }

private:
    std::unique_ptr<ByteStream> source_;
};

// Exports that write a picture or a file. The embedded DCF and the rotation
// keep their own status for the streams they cannot make (property records;
// the turned image and thumbnail), the reduction for its halving stages.
const Row kWriterRows[] = {
    {"KVDevelopEx embedded DCF, JE2",
     [] { return std::make_unique<EmbeddedRequest>(je2File(), KVDEV_MODE_EMBEDDED_DCF, 2); },
     {kDevelopNoMemory, kParserNoMemory, kCodingNoMemory,
      KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, STREAM_IO_ERROR)}},
    {"KVDevelopEx embedded DCF, JC2",
     [] {
         return std::make_unique<EmbeddedRequest>(jc2FileWithJpeg(), KVDEV_MODE_EMBEDDED_DCF, 2);
     },
     {kDevelopNoMemory, kParserNoMemory, kCodingNoMemory,
      KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, STREAM_IO_ERROR)}},
    {"KVDevelopEx embedded preview, JE2",
     [] { return std::make_unique<EmbeddedRequest>(je2File(), KVDEV_MODE_EMBEDDED_PREVIEW, 4); },
     {kDevelopNoMemory, kParserNoMemory, kCodingNoMemory}},
    {"KVDevelopEx embedded preview, JB1",
     [] { return std::make_unique<EmbeddedRequest>(jb1File(), KVDEV_MODE_EMBEDDED_PREVIEW, 4); },
     {kDevelopNoMemory, kParserNoMemory, kCodingNoMemory}},
    {"KVDevelopConvertToDCFeX of a camera JPEG",
     [] { return std::make_unique<DcfConversion>(); },
     {kDevelopNoMemory, kParserNoMemory, kCodingNoMemory}},
    {"KVDevelopRotateJPEG of a camera JPEG",
     [] { return std::make_unique<JpegRotation>(); },
     {kDevelopNoMemory, kParserNoMemory, kCodingNoMemory,
      KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, STREAM_IO_ERROR)}},
    {"KVDevelop halved BMP of a camera JPEG",
     [] { return std::make_unique<HalvedBmp>(cameraJpegWithIim(800, 600)); },
     {kDevelopNoMemory, kParserNoMemory, kCodingNoMemory}},
    {"KVDevelop halved BMP of a grey JPEG",
     [] { return std::make_unique<HalvedBmp>(greyJpeg(800, 600)); },
     {kDevelopNoMemory, kParserNoMemory, kCodingNoMemory}},
    {"KVDevelopReduction",
     [] { return std::make_unique<Reduction>(); },
     {kDevelopNoMemory, KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, INTERNAL_ERROR)}},
};

class ExportAllocationFailure : public testing::TestWithParam<Row> {
protected:
    engine_files::RealEngines engines;
};

TEST_P(ExportAllocationFailure, AnswersNoMemoryOrTheCleanResult) {
    const Row &row = GetParam();
    const std::unique_ptr<ExportCall> run = row.make();

    run->prepare();
    ASSERT_EQ(run->call(), 0u) << "with nothing failing";
    const Bytes clean = run->outcome(true);

    kvlResult answer = 0;
    size_t sameBytes = 0;
    std::ostringstream otherBytes, otherAnswers; // allocation numbers
    size_t point = 0;
    testing_support::FailingRuns runs;
    runs.before = [&] {
        answer = kvlResult(-1);
        run->prepare();
    };
    runs.call = [&] { return int32_t(answer = run->call()); };
    runs.after = [&] {
        const Bytes gave = run->outcome(answer == 0);
        if (answer == 0) {
            if (gave == clean)
                ++sameBytes;
            else
                otherBytes << ' ' << point;
        }
        ++point;
    };
    runs.freshThread = true;
    int32_t succeeded = -1;
    const std::vector<int32_t> answers =
        testing_support::answersWithEachAllocationFailing(runs, &succeeded);
    EXPECT_EQ(succeeded, 0) << "the run in which nothing failed";

    size_t noMemory = 0, named = 0;
    for (size_t n = 0; n < answers.size(); ++n) {
        const auto a = kvlResult(answers[n]);
        if (answers[n] == -1) {
            otherAnswers << ' ' << n << ": an exception";
        } else if (a == 0) {
        } else if (a == kDevelopNoMemory || a == kParserNoMemory || a == kCodingNoMemory) {
            if (std::find(row.answers.begin(), row.answers.end(), a) == row.answers.end())
                otherAnswers << ' ' << n << ": " << std::hex << a << std::dec;
            else
                ++noMemory;
        } else if (std::find(row.answers.begin(), row.answers.end(), a) != row.answers.end()) {
            ++named;
        } else {
            otherAnswers << ' ' << n << ": " << std::hex << a << std::dec;
        }
    }
    std::cout << "[ sweep ] " << row.what << ": " << answers.size() << " points, " << noMemory
              << " no memory, " << named << " named, " << sameBytes << " status 0 alike\n";
    EXPECT_EQ(otherBytes.str(), "") << "status 0 with other bytes";
    EXPECT_EQ(otherAnswers.str(), "") << "of " << answers.size() << " allocations";
}

INSTANTIATE_TEST_SUITE_P(ObjectsAndParameters, ExportAllocationFailure,
                         testing::ValuesIn(kObjectAndParameterRows));
INSTANTIATE_TEST_SUITE_P(Writers, ExportAllocationFailure, testing::ValuesIn(kWriterRows));

} // namespace
} // namespace export_allocation_tests
