// The table of the allocation sweep over every export of the parsing, the
// develop and the coding library. A row names an export and the file it is
// called on, and declares through one Call what the call takes and what it
// gives: the streams it writes or rewrites, the records it fills, the blocks
// it hands out, the objects it makes or changes. The same readers read the
// whole outcome of every call, so that a call that answers as it does with
// nothing failing is held to exactly what it gave then.
#ifndef KV_TESTS_DEVELOP_EXPORT_SWEEP_H
#define KV_TESTS_DEVELOP_EXPORT_SWEEP_H

#include "kvlTypes.h"
#include "tqDcd.h"
#include "tqDvlp.h"
#include "tqParse.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace export_sweep {

using Bytes = std::vector<uint8_t>;

// The no-memory answers of the three libraries.
constexpr kvlResult kParserNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, MEM_ALLOC_FAILED);
constexpr kvlResult kDevelopNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, MEM_ALLOC_FAILED);
constexpr kvlResult kCodingNoMemory = KVL_MAKE_RESULT(KVL_COMPONENT_DECODE, MEM_ALLOC_FAILED);
// The parser's internal number for no memory, which the one export that
// answers internal statuses gives.
constexpr kvlResult kParserInternalNoMemory = 0x6015;

// The statuses exports name for a failure that a lack of memory may cause:
// a create's engine module that cannot be loaded and its engine object the
// adapter cannot make; the streams of the embedded DCF and the rotation;
// the reduction's halving stages; a profile file that cannot be read.
constexpr kvlResult kModuleNotLoaded = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, MISSING_SUBCOMPONENT);
constexpr kvlResult kEngineObjectNotMade = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, 45);
constexpr kvlResult kStreamsNotMade = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, STREAM_IO_ERROR);
constexpr kvlResult kHalvingNotMade = KVL_MAKE_RESULT(KVL_COMPONENT_DEVELOP, INTERNAL_ERROR);
constexpr kvlResult kProfileFileUnread = KVL_MAKE_RESULT(KVL_COMPONENT_PARSE, INTERNAL_ERROR);

// Room for everything a call here writes to one stream.
constexpr size_t kOutputCapacity = 8u << 20;

// A host's stream over bytes the test holds, whose callbacks allocate
// nothing: a file to read or to rewrite in place (with room to grow), or
// an output with room for `capacity` bytes. It knows whether it is open.
class ByteStream {
public:
    ByteStream(const Bytes &bytes, size_t room);
    explicit ByteStream(size_t capacity);
    ByteStream(const ByteStream &) = delete;
    ByteStream &operator=(const ByteStream &) = delete;

    kvlStream *stream() { return &record_; }
    Bytes bytes() const { return Bytes(bytes_.get(), bytes_.get() + size_); }
    bool isOpen() const { return open_; }

private:
    void init();

    // Left uninitialised beyond what it holds: only what is written is
    // touched.
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_;
    size_t size_;
    size_t position_ = 0;
    bool open_ = false;
    kvlStream record_{};
};

// How a raw object made before the call is read after it.
enum class After {
    Disposed,  // not read: the call only uses it
    Developed, // a develop of it (a call that changes what a develop reads)
    Sets,      // its edit and reflected sets (a call that changes them)
    SetsKept,  // the same, and a failed call leaves them as they were
};

// What a call gave, part by part.
struct Outcome {
    std::vector<std::pair<std::string, Bytes>> parts;
    // The streams left open after the call, by name.
    std::string openStreams;
    // What a failed call left that it should not have (an object made, a
    // set changed).
    std::string leftBehind;

    void add(const std::string &name, Bytes bytes) { parts.emplace_back(name, std::move(bytes)); }
    // The first part in which this differs from the clean outcome ("" when
    // none does).
    std::string firstDifference(const Outcome &clean) const;
};

// A record filled with a pattern, so that a field a call leaves alone
// shows as left alone.
template <class T> T filled() {
    T record;
    std::memset(static_cast<void *>(&record), 0xA5, sizeof record);
    return record;
}

// The bytes by which two records of a kind are compared: the whole record
// for packed ones; for the others their fields, the bytes of the blocks
// they point at and not the pointers themselves.
template <class T> Bytes compared(const T &record) {
    const auto *p = reinterpret_cast<const uint8_t *>(&record);
    return Bytes(p, p + sizeof record);
}
inline Bytes compared(const Bytes &bytes) { return bytes; }
Bytes compared(const kvlExifBuffer &buffer);
Bytes compared(const kvlHeapObject &heap);
Bytes compared(const kvlMakerNoteBuffer &note);
Bytes compared(const kvlAppMarkerData &segment);
Bytes compared(const kvlTiffTagData &data);
Bytes compared(const kvlSoundInfo &info);
Bytes compared(const kvlHeapRequest &request);
Bytes compared(const kvlExifRequest &request);
template <class T> Bytes compared(const std::vector<T> &records) {
    Bytes all;
    for (const T &r : records) {
        const Bytes b = compared(r);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// The records of a null-terminated list, one after the other.
Bytes recordsOf(kvlPropertyRecord *const *list);

// How a record through which a call hands out a block lets the block go.
void releaseHandedOut(kvlExifBuffer &buffer);
void releaseHandedOut(kvlHeapObject &heap);
void releaseHandedOut(kvlMakerNoteBuffer &note);
void releaseHandedOut(kvlAppMarkerData &segment);
void releaseHandedOut(kvlTiffTagData &data);

// One run of a row: what the call takes and gives, declared by the row's
// set-up before the call (with nothing failing) and read after it.
class Call {
public:
    Call() = default;
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    ~Call();

    // A file the call reads.
    kvlStream *source(const Bytes &file);
    // A file the call rewrites in place: its bytes.
    kvlStream *rewritten(const char *name, const Bytes &file, size_t room = 1u << 16);
    // A file the call writes anew over what it held (its Open in mode 3
    // empties it): its bytes; a failed call leaves it as it was.
    kvlStream *replaced(const char *name, const Bytes &file);
    // A stream the call writes: its bytes.
    kvlStream *output(const char *name, size_t capacity = kOutputCapacity);
    // A stream the call writes property records to: each record.
    kvlStream *propertyOutput(const char *name);
    // Something the call takes, held for it.
    template <class T> T *hold(T initial) {
        auto held = std::make_shared<T>(std::move(initial));
        keep(held);
        return held.get();
    }
    // A record the call fills (it holds `initial` before the call).
    template <class T> T *record(const char *name, const T &initial) {
        T *held = hold(initial);
        readAfter(name, [held] { return compared(*held); });
        return held;
    }
    // A record through which the call hands out a block: its fields and the
    // block's bytes; the block is let go after every call.
    template <class T> T *handedOut(const char *name, const T &initial = T{}) {
        T *held = record(name, initial);
        releaseAfter([held] { releaseHandedOut(*held); });
        return held;
    }
    // Property records held for the call: their list, null-terminated with
    // room for one more.
    kvlPropertyRecord **propertyRecords(std::vector<Bytes> records);
    // A block the call hands out through *pointer, *length bytes long, the
    // caller's to free (kvlFree).
    void handedOutBlock(const char *name, void *const *pointer, const uint32_t *length);
    // A raw object the call makes through the slot: a develop of it (at a
    // scale; 0 the whole image, -1 none for a parameter-only object) and its
    // sets; a failed call makes none. A raw object read as developed is
    // developed whole.
    DevRawObject **madeRawObject(int32_t scale = 0);
    // A raw object made before the call of a file (and changed by `edit`)
    // or, parameter-only, of a model, read after the call as `after` says.
    DevRawObject *rawObject(const Bytes &file, After after,
                            const std::function<void(DevRawObject *)> &edit = nullptr);
    DevRawObject *pluralRawObject(uint32_t model, After after);
    // An Exif-TIFF information object the call makes through the slot, for
    // an image of width x height: the Exif-TIFF file written with it.
    KVCodeExifTiffInfo **madeInfoObject(uint16_t width, uint16_t height);
    // A coder the call makes through the slot: `rows` handed to it (none
    // for a decoder), then closed; its output is read as its own part.
    KVCodeCoder **madeCoder(Bytes rows, uint32_t rowCount);
    // A stream the call makes (KVDevelopCreateGrowStream): its record's
    // fields and, after a write of a few bytes, its bytes.
    kvlStream **madeGrowStream();
    // A step after the call (nothing failing) whose answer is a part of
    // the outcome; run only after a call that answered as the clean one.
    void then(const char *name, std::function<kvlResult()> step);
    // A part read by a reader of its own.
    void readAfter(const char *name, std::function<Bytes()> reader);
    // Lets something go after every call.
    void releaseAfter(std::function<void()> release);

    // After the call: what it gave (`asClean`: it answered as the call
    // with nothing failing), then everything let go.
    Outcome finish(bool asClean);

private:
    struct Part {
        Part(std::function<void(Outcome &)> read, bool early = false,
             std::function<std::string()> leftBehind = nullptr)
            : read(std::move(read)), early(early), leftBehind(std::move(leftBehind)) {}
        // After a call answering as the clean one (steps and objects first).
        std::function<void(Outcome &)> read;
        bool early;
        // After another answer: what the call should not have left.
        std::function<std::string()> leftBehind;
    };
    void keep(std::shared_ptr<void> held) { held_.push_back(std::move(held)); }
    // An object the call makes: read by `read` after a call answering as
    // the clean one; after another answer `exists` must be false.
    void made(const char *name, std::function<Bytes()> read, std::function<bool()> exists);
    // A raw object `make` makes before the call, changed by `edit`, read
    // after it as `after` says.
    DevRawObject *usedRawObject(const std::function<kvlResult(DevRawObject **)> &make, After after,
                                const std::function<void(DevRawObject *)> &edit);

    std::deque<std::unique_ptr<ByteStream>> streams_;
    std::vector<std::pair<std::string, ByteStream *>> named_;
    std::vector<Part> parts_;
    std::vector<std::function<void()>> releases_;
    std::vector<std::shared_ptr<void>> held_;
};

using Invoke = std::function<kvlResult()>;
// The row's set-up: declares the parts of one run and answers the call.
using Setup = std::function<Invoke(Call &)>;

// A row makes no allocation: its clean call is asserted to make none.
constexpr uint64_t kMakesNone = 0;

struct Row {
    const char *exportName;
    const char *fixture;
    // The allocations the clean call makes at least (kMakesNone: none): a
    // call that no longer reaches what the row sweeps falls below it. It is
    // counted at the row's develop threads, never at the machine's, so that
    // it holds on one core or many, quiet or loaded: at most about half of
    // what the call made at those threads when the row was written (the
    // parse rows keep their own rule, one floor per file of a family).
    uint64_t floor;
    Setup setup;
    // The statuses the export names for such a failure.
    std::vector<kvlResult> named = {};
    // The answer of the call with nothing failing.
    kvlResult clean = 0;
    // The develop threads (KV_DEVELOP_THREADS) for the row; null: one, the
    // suite's default. A row that wants the threaded path names its count
    // ("3"); no row leaves it to the machine's cores.
    const char *threads = nullptr;
    // At most this many points are swept (0: the suite's default) unless
    // the full sweep is asked for.
    uint64_t points = 0;
};

// The rows of each library's exports.
std::vector<Row> parseRows();
std::vector<Row> developRows();
std::vector<Row> codingRows();

// The functions a shared library exports: the library that holds the
// function at `anExport`, its dynamic symbol table read from its file.
std::vector<std::string> exportedFunctions(const void *anExport);

// Whether the engine module of that file name is loaded in the process.
bool moduleLoaded(const char *fileName);

} // namespace export_sweep

#endif
