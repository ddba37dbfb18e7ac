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
#include "iimFixtures.h"
#include "imageTestSupport.h"
#include "replaceFixtures.h"
#include "support/kvlMemStream.h"
#include "tempDir.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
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

// The rows of a develop go to a stream of the kit's own whose memory is had
// before the call (more than any develop here writes), so that the test
// allocates nothing while a call runs; a host's output stream holds room
// for everything written to it for the same reason.
constexpr uint32_t kDevelopBytes = 1u << 20;
constexpr size_t kOutputRoom = 1u << 16;

// Whether the engine module of that file name is loaded in the process.
bool moduleLoaded(const char *fileName) {
    const std::string path = std::string(KV_ENGINE_DIR) + "/" + fileName;
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) dlclose(library);
    return library != nullptr;
}

// A develop of a raw object at a scale (0: whole, without a region), with
// nothing failing: its rows.
Bytes developed(DevRawObject *raw, int32_t scale) {
    const std::unique_ptr<kvlStream, kvlMemStreamDispose> out(
        kvlCreateMemStream(kDevelopBytes, 1, nullptr));
    auto *rows = static_cast<uint8_t *>(kvlMemStreamData(out.get()));
    std::memset(rows, 0xA5, kDevelopBytes);
    DevRegion region{0, 0, 0, 0, scale, 0, 0};
    EXPECT_EQ(KVDevelopEx(raw, scale != 0 ? KVDEV_MODE_SCALED : KVDEV_MODE_FULL, 4,
                          scale != 0 ? &region : nullptr, out.get()),
              0u);
    return Bytes(rows, rows + kDevelopBytes);
}

// A raw object made of a file with nothing failing.
DevRawObject *rawObjectOf(testing_support::HostStream &file) {
    DevRawObject *raw = nullptr;
    EXPECT_EQ(KVDevelopCreateRAWObject(file.stream(), &raw), 0u);
    return raw;
}

// The whole set of a raw object's edit set as the whole-set file writes
// it, with nothing failing.
Bytes editSetFile(DevRawObject *raw) {
    EXPECT_EQ(KVDevelopReflectParamValues(raw, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
    testing_support::HostStream file;
    EXPECT_EQ(KVDevelopWriteParamValueFile(raw, KVDEV_PARAM_SET, file.stream()), 0u);
    return file.data();
}

// Making a raw object of a file, its engine loaded by the module loader:
// the object is what a develop of it gives. A failed call makes no object,
// leaves no engine module loaded and the file closed.
class MakeRawObject : public ExportCall {
public:
    MakeRawObject(Bytes file, const char *module, int32_t scale = 0)
        : file_(std::move(file)), module_(module), scale_(scale) {}
    void prepare() override { source_ = std::make_unique<testing_support::HostStream>(file_); }
    kvlResult call() override { return KVDevelopCreateRAWObject(source_->stream(), &raw_); }
    Bytes outcome(bool succeeded) override {
        if (!succeeded) {
            EXPECT_EQ(raw_, nullptr);
            EXPECT_FALSE(moduleLoaded(module_)) << "after a failed call";
            EXPECT_FALSE(source_->isOpen());
            return {};
        }
        const Bytes rows = developed(raw_, scale_);
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw_), 0u);
        raw_ = nullptr;
        return rows;
    }

private:
    const Bytes file_;
    const char *module_;
    const int32_t scale_;
    std::unique_ptr<testing_support::HostStream> source_;
    DevRawObject *raw_ = nullptr;
};

// The whole-set file of a JE2 object whose white balance is "as shot"
// (coefficients a white-balance run of the engine computes as the file is
// written): the file's bytes.
class WriteWholeSet : public ExportCall {
public:
    void prepare() override {
        file_ = std::make_unique<testing_support::HostStream>(je2File_);
        raw_ = rawObjectOf(*file_);
        EXPECT_EQ(KVDevelopSetParamValue(raw_, KVDEV_WB_MODE, KVDEV_WB_AS_SHOT), 0u);
        EXPECT_EQ(KVDevelopReflectParamValues(raw_, KVDEV_REFLECT_EDIT_TO_REFLECTED), 0u);
        out_ = std::make_unique<testing_support::HostStream>();
        out_->data().reserve(kOutputRoom);
    }
    kvlResult call() override {
        return KVDevelopWriteParamValueFile(raw_, KVDEV_PARAM_SET, out_->stream());
    }
    Bytes outcome(bool) override {
        EXPECT_FALSE(out_->isOpen());
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw_), 0u);
        return out_->data();
    }

private:
    const Bytes je2File_ = fixtures::rawTr2File(
        fixtures::jeDevelopOptions(fixtures::model::kJE2, engine_files::tr2Pattern(700)));
    std::unique_ptr<testing_support::HostStream> file_, out_;
    DevRawObject *raw_ = nullptr;
};

// A whole-set file of another exposure read into a fresh JE2 object: the
// edit set it gives, written again. A failed call leaves the set as it was.
class ReadWholeSet : public ExportCall {
public:
    ReadWholeSet() {
        testing_support::HostStream file(je2File_);
        DevRawObject *raw = rawObjectOf(file);
        asMade_ = editSetFile(raw);
        EXPECT_EQ(KVDevelopSetParamValue(raw, KVDEV_EXPOSURE, 5), 0u);
        setFile_ = editSetFile(raw);
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw), 0u);
        EXPECT_NE(setFile_, asMade_);
    }
    void prepare() override {
        file_ = std::make_unique<testing_support::HostStream>(je2File_);
        raw_ = rawObjectOf(*file_);
        setStream_ = std::make_unique<testing_support::HostStream>(setFile_);
    }
    kvlResult call() override {
        return KVDevelopReadParamValueFile(setStream_->stream(), KVDEV_PARAM_SET, raw_);
    }
    Bytes outcome(bool succeeded) override {
        EXPECT_FALSE(setStream_->isOpen());
        const Bytes set = editSetFile(raw_);
        if (!succeeded) {
            EXPECT_EQ(set, asMade_) << "the edit set after a failed call";
        }
        EXPECT_EQ(KVDevelopDisposeRAWObject(raw_), 0u);
        return set;
    }

private:
    const Bytes je2File_ = engine_files::je2FileWithStoredParameters();
    Bytes asMade_, setFile_;
    std::unique_ptr<testing_support::HostStream> file_, setStream_;
    DevRawObject *raw_ = nullptr;
};

// The Adobe RGB profile file beside the host program, asked for without a
// file: the profile's bytes. The export answers that the profile came from
// the profile file (0x04000050), the call's success here.
class ProfileFromFile : public ExportCall {
public:
    static constexpr kvlResult kFromProfileFile = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, 0x50);
    ProfileFromFile() {
        TempDir::write(folder_.file("AdobeRGB1998.icc"), fixtures::iccProfile(3000));
        setenv("KV_HOST_PROGRAM_DIR", folder_.file("").c_str(), 1);
    }
    ~ProfileFromFile() override { setenv("KV_HOST_PROGRAM_DIR", KV_ENGINE_DIR, 1); }
    void prepare() override {
        out_ = std::make_unique<testing_support::HostStream>();
        out_->data().reserve(kOutputRoom);
    }
    kvlResult call() override {
        const kvlResult result = KVParseGetICCProfileData(nullptr, 2, out_->stream());
        return result == kFromProfileFile ? 0 : result;
    }
    Bytes outcome(bool) override {
        EXPECT_FALSE(out_->isOpen());
        return out_->data();
    }

private:
    using TempDir = testing_support::TempDir;
    TempDir folder_;
    std::unique_ptr<testing_support::HostStream> out_;
};

// Properties written into a TR2 file in place, the develop parameters (id
// 71) in a trailer appended to it: the file's bytes.
class ReplaceInTr2 : public ExportCall {
public:
    ReplaceInTr2() {
        add(12, {0x90, 0x01});
        add(2, {7, 0, 8, 0});
        add(71, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
        for (Bytes &record : records_)
            list_.push_back(reinterpret_cast<kvlPropertyRecord *>(record.data()));
        list_.push_back(nullptr);
    }
    void prepare() override {
        file_ = std::make_unique<testing_support::HostStream>(tr2File_);
        file_->data().reserve(tr2File_.size() + kOutputRoom);
    }
    kvlResult call() override {
        return KVParseReplaceProperties(file_->stream(), nullptr, nullptr, nullptr, list_.data());
    }
    Bytes outcome(bool) override {
        EXPECT_FALSE(file_->isOpen());
        return file_->data();
    }

private:
    void add(uint16_t id, const Bytes &payload) {
        Bytes record(sizeof(kvlPropertyRecord) + payload.size());
        const auto length = uint32_t(payload.size());
        std::memcpy(record.data(), &id, 2);
        std::memcpy(record.data() + 2, &length, 4);
        std::copy(payload.begin(), payload.end(), record.begin() + 6);
        records_.push_back(std::move(record));
    }
    const Bytes tr2File_ = fixtures::cameraTiff(fixtures::replaceCameraTags(), false, true);
    std::vector<Bytes> records_;
    std::vector<kvlPropertyRecord *> list_;
    std::unique_ptr<testing_support::HostStream> file_;
};

// The statuses a create names for its failures: a module that cannot be
// loaded, an engine object the adapter cannot make.
constexpr kvlResult kMissingModule = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, MISSING_SUBCOMPONENT);
constexpr kvlResult kAdapterCreate = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 45);
// The profile file cannot be read.
constexpr kvlResult kNoProfileFile = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, INTERNAL_ERROR);

// Exports that make an object or read and write a host's parameters.
const Row kObjectAndParameterRows[] = {
    {"KVDevelopCreateRAWObject, JE2",
     [] {
         return std::make_unique<MakeRawObject>(engine_files::je2FileWithStoredParameters(),
                                                "dvEngJE2.tvl");
     },
     {kDevelopNoMemory, kParserNoMemory, kMissingModule, kAdapterCreate}},
    {"KVDevelopCreateRAWObject, JB1",
     // A quarter of JB1's 2048 x 1024 image.
     [] {
         return std::make_unique<MakeRawObject>(engine_files::jb1PatternFile(), "dvEngJB1.tvl",
                                                1024);
     },
     {kDevelopNoMemory, kParserNoMemory, kMissingModule, kAdapterCreate}},
    {"KVDevelopWriteParamValueFile, whole set",
     [] { return std::make_unique<WriteWholeSet>(); },
     {kDevelopNoMemory, kParserNoMemory, kMissingModule}},
    {"KVDevelopReadParamValueFile, whole set",
     [] { return std::make_unique<ReadWholeSet>(); },
     {kDevelopNoMemory}},
    {"KVDevelopGetSplineArray", [] { return std::make_unique<SplineTable>(); }, {kDevelopNoMemory}},
    {"KVDevelopGetSplineArrayEx",
     [] { return std::make_unique<SplineTableEx>(); },
     {kDevelopNoMemory}},
    {"KVParseGetICCProfileData, profile file",
     [] { return std::make_unique<ProfileFromFile>(); },
     {kParserNoMemory, kNoProfileFile}},
    {"KVParseReplaceProperties, TR2",
     [] { return std::make_unique<ReplaceInTr2>(); },
     {kParserNoMemory}},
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
        if (answer == 0 && gave != clean) otherBytes << ' ' << point;
        ++point;
    };
    runs.freshThread = true;
    int32_t succeeded = -1;
    const std::vector<int32_t> answers =
        testing_support::answersWithEachAllocationFailing(runs, &succeeded);
    EXPECT_EQ(succeeded, 0) << "the run in which nothing failed";

    // The answers of the runs in which an allocation failed (the run in
    // which none failed is not among them).
    size_t noMemory = 0, named = 0, succeededAlike = 0;
    for (size_t n = 0; n < answers.size(); ++n) {
        const auto a = kvlResult(answers[n]);
        if (answers[n] == -1) {
            otherAnswers << ' ' << n << ": an exception";
        } else if (a == 0) {
            ++succeededAlike; // unless listed among the other bytes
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
              << " no memory, " << named << " named, " << succeededAlike << " status 0\n";
    EXPECT_EQ(otherBytes.str(), "") << "status 0 with other bytes";
    EXPECT_EQ(otherAnswers.str(), "") << "of " << answers.size() << " allocations";
}

INSTANTIATE_TEST_SUITE_P(ObjectsAndParameters, ExportAllocationFailure,
                         testing::ValuesIn(kObjectAndParameterRows));
INSTANTIATE_TEST_SUITE_P(Writers, ExportAllocationFailure, testing::ValuesIn(kWriterRows));

} // namespace
} // namespace export_allocation_tests
