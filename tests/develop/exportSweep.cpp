/*
 * Sets up the streams and objects one library call works on, and afterwards turns what the call
 * gave into bytes that can be compared with another run. A row's setup adds parts, named streams
 * and releases to a Call; once the export has been called, finish reads the parts into an Outcome
 * if the answer was the clean one, or else asks which objects or changes a failed call left. It
 * then runs the releases in reverse order and names the streams still open. Records are flattened
 * field by field, so two runs compare equal although their blocks lie at different addresses. The
 * last function reads a library's exported function names from its ELF file.
 */
#include "exportSweep.h"

#include "support/kvlAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>

namespace export_sweep {

// ---------------------------------------------------------------------------
// Streams

ByteStream::ByteStream(const Bytes &bytes, size_t room)
    : bytes_(new uint8_t[bytes.size() + room]), capacity_(bytes.size() + room),
      size_(bytes.size()) {
    // The content fills the front of the buffer, and the room behind it stays uninitialised. Reads
    // stop at size_, so those bytes don't reach a caller until a write has covered them or zeroed
    // the gap.
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
    init();
}

// An empty stream of fixed capacity: the buffer is allocated here once and doesn't grow, so
// writing to it during the call under test takes no allocation of its own.
ByteStream::ByteStream(size_t capacity)
    : bytes_(new uint8_t[capacity]), capacity_(capacity), size_(0) {
    init();
}

void ByteStream::init() {
    // The callbacks are lambdas without captures and find their object through context. The record
    // thus holds the object's own address, and a ByteStream must stay where it was built; Call
    // keeps each one behind a unique_ptr for this.
    record_.context = this;
    record_.version = 2;
    record_.Open = [](void *c, uint16_t mode, int32_t *err) {
        auto *s = static_cast<ByteStream *>(c);
        // Create mode drops the old content by setting the size to zero; every other mode keeps
        // it. Both rewind to the start.
        if (mode == KVL_OPEN_CREATE) s->size_ = 0;
        s->position_ = 0;
        s->open_ = true;
        *err = 0;
    };
    record_.Close = [](void *c, int32_t *err) {
        // Closing clears just the flag. The bytes stay, so they can still be compared after the
        // library has closed the stream, and finish uses the flag to name streams left open.
        static_cast<ByteStream *>(c)->open_ = false;
        *err = 0;
    };
    record_.Read = [](void *c, void *buffer, uint32_t *length, int32_t *err) {
        auto *s = static_cast<ByteStream *>(c);
        // Seek lets the position go past the end, so it is clamped before the subtraction, which
        // would otherwise wrap round. With size 10 and position 12 this is 10 - 10, and the read
        // gives 0 bytes without an error.
        const size_t n = std::min<size_t>(*length, s->size_ - std::min(s->position_, s->size_));
        std::memcpy(buffer, s->bytes_.get() + s->position_, n);
        s->position_ += n;
        *length = uint32_t(n);
        *err = 0;
    };
    record_.Write = [](void *c, const void *buffer, uint32_t *length, int32_t *err) {
        auto *s = static_cast<ByteStream *>(c);
        // A write that doesn't fit is refused whole: length comes back as 0, and position and size
        // stay as they were. With capacity 100 and position 96, 4 bytes fit and 5 do not.
        if (s->position_ + *length > s->capacity_) {
            *length = 0;
            *err = STREAM_WRITE_ERROR;
            return;
        }
        // A write past the end fills the gap with zeros, as a file does.
        if (s->position_ > s->size_)
            std::memset(s->bytes_.get() + s->size_, 0, s->position_ - s->size_);
        std::memcpy(s->bytes_.get() + s->position_, buffer, *length);
        s->position_ += *length;
        // Overwriting inside the content leaves the size alone: with size 10, writing 3 bytes at
        // position 4 moves the position to 7 and keeps the size at 10.
        s->size_ = std::max(s->size_, s->position_);
        *err = 0;
    };
    record_.Seek = [](void *c, uint16_t origin, int32_t offset, int32_t *err) {
        auto *s = static_cast<ByteStream *>(c);
        // An origin other than current or end counts from the start. The sum is made in 64 bits,
        // so a negative offset shows as a negative number in the check below.
        const int64_t base = origin == KVL_SEEK_CUR   ? int64_t(s->position_)
                             : origin == KVL_SEEK_END ? int64_t(s->size_)
                                                      : 0;
        // The limit is the capacity, not the size, so a caller may seek past the end and write
        // there. A refused seek leaves the position unchanged.
        if (base + offset < 0 || size_t(base + offset) > s->capacity_) {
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

// ---------------------------------------------------------------------------
// Outcomes and the records they compare

std::string Outcome::firstDifference(const Outcome &clean) const {
    // Parts are compared in the order they were added, up to the longer of the two lists, so a
    // missing part and an extra one are both reported. For each part the name is checked first,
    // then the length, then the bytes; an empty string means no difference.
    for (size_t i = 0; i < std::max(parts.size(), clean.parts.size()); ++i) {
        if (i >= parts.size()) return "nothing where the clean call gave " + clean.parts[i].first;
        if (i >= clean.parts.size()) return parts[i].first + " where the clean call gave none";
        if (parts[i].first != clean.parts[i].first)
            return parts[i].first + " where the clean call gave " + clean.parts[i].first;
        const Bytes &gave = parts[i].second, &wanted = clean.parts[i].second;
        if (gave.size() != wanted.size())
            return parts[i].first + " (" + std::to_string(gave.size()) + " bytes where the clean " +
                   "call gave " + std::to_string(wanted.size()) + ")";
        if (gave != wanted) return parts[i].first;
    }
    return "";
}

namespace {

// Appends the field's bytes as they lie in memory. That is enough here, since both sides of a
// comparison come from the same process.
template <class T> void put(Bytes &out, const T &field) {
    const auto *p = reinterpret_cast<const uint8_t *>(&field);
    out.insert(out.end(), p, p + sizeof field);
}

// The leading byte tells a null block from an empty one: null gives the single byte 0, a block of
// size 0 the single byte 1. The caller must pass a size the block really has.
void putBlock(Bytes &out, const void *block, size_t size) {
    put(out, uint8_t(block != nullptr));
    if (block == nullptr) return;
    const auto *p = static_cast<const uint8_t *>(block);
    out.insert(out.end(), p, p + size);
}

} // namespace

// Of the block just its presence is compared, because its address may differ from run to run; the
// content goes in through tiffHeader and tiffSize. Taking the fields singly also keeps padding
// bytes out.
Bytes compared(const kvlExifBuffer &b) {
    Bytes out;
    put(out, b.fileOffset);
    put(out, b.tiffSize);
    put(out, b.bigEndian);
    put(out, b.ifd0Offset);
    put(out, uint8_t(b.block != nullptr));
    putBlock(out, b.tiffHeader, b.tiffSize);
    return out;
}

// Two stretches are compared by content: the first headerLength bytes of the block, and heapLength
// bytes from heapStart.
Bytes compared(const kvlHeapObject &h) {
    Bytes out;
    put(out, h.headerLength);
    put(out, h.version);
    put(out, h.type);
    put(out, h.heapLength);
    put(out, h.bigEndian);
    putBlock(out, h.block, h.block != nullptr ? h.headerLength : 0);
    putBlock(out, h.heapStart, h.heapLength);
    return out;
}

Bytes compared(const kvlMakerNoteBuffer &n) {
    Bytes out;
    put(out, n.size);
    put(out, n.offset);
    put(out, n.bigEndian);
    putBlock(out, n.block, n.size);
    return out;
}

Bytes compared(const kvlAppMarkerData &s) {
    Bytes out;
    put(out, s.mark);
    put(out, s.marker);
    put(out, s.size);
    putBlock(out, s.segment, s.size);
    return out;
}

Bytes compared(const kvlTiffTagData &d) {
    Bytes out;
    put(out, d.tag);
    put(out, d.length);
    putBlock(out, d.data, d.length);
    return out;
}

Bytes compared(const kvlSoundInfo &i) {
    Bytes out;
    put(out, i.userValue);
    put(out, i.fileNumber);
    put(out, i.duration);
    put(out, i.sampleRate);
    put(out, i.formatTag);
    put(out, i.channels);
    put(out, i.bitsPerSample);
    return out;
}

Bytes compared(const kvlHeapRequest &r) {
    Bytes out;
    put(out, r.tag);
    put(out, r.found);
    put(out, r.size);
    return out;
}

Bytes compared(const kvlExifRequest &r) {
    Bytes out;
    put(out, r.kind);
    put(out, r.tag);
    put(out, r.type);
    put(out, r.found);
    put(out, r.size);
    put(out, r.offset);
    // A located value's place comes back as a number.
    if (r.kind == EXIF_REQ_LOCATE) put(out, r.dest);
    return out;
}

// The list must end in a null pointer, and each record must be followed in memory by as many bytes
// as its length says, since record and payload are copied as one block.
Bytes recordsOf(kvlPropertyRecord *const *list) {
    Bytes out;
    for (; *list != nullptr; ++list)
        putBlock(out, *list, sizeof(kvlPropertyRecord) + (*list)->length);
    return out;
}

void releaseHandedOut(kvlExifBuffer &buffer) { (void)kvParseFreeExifBuffer(&buffer); }
void releaseHandedOut(kvlHeapObject &heap) {
    (void)kvParseFreeHeapObject(heap);
    // Clears the caller's record after the free, so that it keeps no pointer to the released
    // block.
    heap = kvlHeapObject{};
}
void releaseHandedOut(kvlMakerNoteBuffer &note) { (void)kvParseFreeMakerNoteBuffer(&note); }
void releaseHandedOut(kvlAppMarkerData &segment) { (void)KVParseFreeAppMarkerData(&segment); }
void releaseHandedOut(kvlTiffTagData &data) { (void)KVParseFreeTiffTagData(&data); }

// ---------------------------------------------------------------------------
// Raw objects and what is read of them

namespace {

// The rows of a develop go to a stream with room for more than any develop
// here writes.
constexpr size_t kDevelopRoom = 1u << 20;

// A develop of a raw object's reflected set at a scale (0: the whole image
// without a region): its answer and rows.
Bytes developed(DevRawObject *raw, int32_t scale) {
    // The answer goes in ahead of the rows, so a develop that fails is compared too: by its status
    // and by whatever it wrote before failing.
    ByteStream rows(kDevelopRoom);
    DevRegion region{0, 0, 0, 0, scale, 0, 0};
    const kvlResult answer = KVDevelopEx(raw, scale != 0 ? KVDEV_MODE_SCALED : KVDEV_MODE_FULL, 4,
                                         scale != 0 ? &region : nullptr, rows.stream());
    Bytes out;
    put(out, answer);
    const Bytes written = rows.bytes();
    out.insert(out.end(), written.begin(), written.end());
    return out;
}

// The values of every item a raw object supports in its edit and reflected
// sets, each with the item and its answer.
Bytes parameterSets(DevRawObject *raw) {
    // The call that reads a value takes no size and reports none, so each value is read into a
    // buffer of 32768 bytes and its length worked out afterwards.
    Bytes out;
    std::vector<uint8_t> value(1u << 15);
    for (const uint32_t which : {KVDEV_SET_EDIT, KVDEV_SET_REFLECTED}) {
        int32_t item = 0;
        kvlResult next = KVDevelopGetSupportParamItemHead(raw, &item);
        for (; next == 0 && item != KVDEV_ITEM_LIST_END;
             next = KVDevelopGetSupportParamItemNext(raw, &item)) {
            // Cleared for each item; otherwise the tail of a longer value read before would be
            // counted as part of this one.
            std::fill(value.begin(), value.end(), 0);
            const kvlResult answer = KVDevelopGetParamValue(raw, which, item, value.data());
            put(out, item);
            put(out, answer);
            // Trailing zeros are dropped to keep the result short: a value of 5, 0, 0 and zeros to
            // the end is stored as length 1 and the byte 5. The stored length keeps neighbouring
            // values apart.
            size_t used = value.size();
            while (used > 0 && value[used - 1] == 0) --used;
            put(out, uint32_t(used));
            out.insert(out.end(), value.begin(), value.begin() + long(used));
        }
        // The status that ended the walk is recorded as well, so a walk broken off by an error
        // differs from one that reached the end of the list.
        put(out, next);
    }
    return out;
}

} // namespace

// RTLD_NOLOAD gives a handle only if the module is in the process already, but that handle counts
// as a reference. Without the dlclose the check itself would keep the module loaded; afterwards
// the handle is only compared with null.
bool moduleLoaded(const char *fileName) {
    const std::string path = std::string(KV_ENGINE_DIR) + "/" + fileName;
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) dlclose(library);
    return library != nullptr;
}

// ---------------------------------------------------------------------------
// The parts of a call

Call::~Call() {
    // Releases run last to first, so an object goes before the things set up earlier that it may
    // use, such as its source stream. After finish the list is empty and nothing is released
    // twice; this loop serves a Call dropped without finish, as when the clean call gives the
    // wrong answer.
    for (auto r = releases_.rbegin(); r != releases_.rend(); ++r) (*r)();
}

// The stream has no spare room, so a write past the file's end is refused. Its bytes are not part
// of the outcome; only whether it stays open is.
kvlStream *Call::source(const Bytes &file) {
    streams_.push_back(std::make_unique<ByteStream>(file, 0));
    named_.emplace_back("source", streams_.back().get());
    return streams_.back()->stream();
}

kvlStream *Call::rewritten(const char *name, const Bytes &file, size_t room) {
    streams_.push_back(std::make_unique<ByteStream>(file, room));
    // The plain pointer stays valid while streams_ grows, because the vector moves the unique_ptrs
    // and not the streams they own.
    ByteStream *s = streams_.back().get();
    named_.emplace_back(name, s);
    readAfter(name, [s] { return s->bytes(); });
    return s->stream();
}

kvlStream *Call::replaced(const char *name, const Bytes &file) {
    kvlStream *stream = rewritten(name, file);
    const ByteStream *s = streams_.back().get();
    const std::string changed = std::string(" ") + name + " changed";
    // This part has no reader, so a clean answer passes over it. After a failed call it reports
    // the stream if its bytes differ from the file it started with.
    parts_.emplace_back(nullptr, false,
                        [s, file, changed] { return s->bytes() != file ? changed : ""; });
    return stream;
}

kvlStream *Call::output(const char *name, size_t capacity) {
    streams_.push_back(std::make_unique<ByteStream>(capacity));
    ByteStream *s = streams_.back().get();
    named_.emplace_back(name, s);
    readAfter(name, [s] { return s->bytes(); });
    return s->stream();
}

kvlPropertyRecord **Call::propertyRecords(std::vector<Bytes> records) {
    struct Held {
        std::vector<Bytes> records;
        std::vector<kvlPropertyRecord *> list;
    };
    Held *held = hold(Held{std::move(records), {}});
    // The pointers are taken once the records sit in the held object, so they point at the blocks
    // that stay there for the call.
    for (Bytes &r : held->records)
        held->list.push_back(reinterpret_cast<kvlPropertyRecord *>(r.data()));
    // Two null entries close the list: three records make five entries, and no records make two
    // nulls.
    held->list.resize(held->list.size() + 2, nullptr);
    return held->list.data();
}

// Both pointers are followed only after the call, so the variables they point to must live until
// the Call has finished. The block is given back with kvlFree whether the call succeeded or not.
void Call::handedOutBlock(const char *name, void *const *pointer, const uint32_t *length) {
    readAfter(name, [pointer, length] {
        Bytes out;
        putBlock(out, *pointer, *length);
        return out;
    });
    releaseAfter([pointer] { (void)kvlFree(*pointer); });
}

kvlStream *Call::propertyOutput(const char *name) {
    streams_.push_back(std::make_unique<ByteStream>(kOutputCapacity));
    ByteStream *s = streams_.back().get();
    named_.emplace_back(name, s);
    const std::string prefix = name;
    // Splits the output into one part per record, so that a difference names the record and not
    // just the stream. A record is a 2-byte id, a 4-byte length and the payload: a length of 10
    // moves on by 16 bytes.
    parts_.emplace_back([s, prefix](Outcome &o) {
        const Bytes b = s->bytes();
        size_t at = 0;
        for (uint32_t length; at + 6 <= b.size(); at += 6 + length) {
            uint16_t id;
            std::memcpy(&id, &b[at], 2);
            std::memcpy(&length, &b[at + 2], 4);
            // A record that claims more bytes than are left ends the walk, and its bytes go whole
            // into the last part below.
            if (at + 6 + length > b.size()) break;
            o.add(prefix + ", record " + std::to_string(id),
                  Bytes(b.begin() + long(at), b.begin() + long(at + 6 + length)));
        }
        o.add(prefix + ", what follows the records", Bytes(b.begin() + long(at), b.end()));
    });
    return s->stream();
}

// Registers an object the call is to make. After a clean answer read describes it, ahead of the
// parts not marked early; after a failed one exists tells whether an object was left behind.
void Call::made(const char *name, std::function<Bytes()> read, std::function<bool()> exists) {
    const std::string part = name;
    parts_.emplace_back([part, read](Outcome &o) { o.add(part, read()); }, true,
                        [exists, part] { return exists() ? " " + part : std::string(); });
}

DevRawObject **Call::madeRawObject(int32_t scale) {
    // The slot starts as null, so a failed call that doesn't touch it counts as having left no
    // object.
    DevRawObject **slot = hold<DevRawObject *>(nullptr);
    made(
        "the raw object made",
        [slot, scale] {
            // A negative scale skips the develop and compares the parameter sets alone; 0 develops
            // the whole image.
            Bytes out = scale >= 0 ? developed(*slot, scale) : Bytes{};
            const Bytes sets = parameterSets(*slot);
            out.insert(out.end(), sets.begin(), sets.end());
            return out;
        },
        [slot] { return *slot != nullptr; });
    releaseAfter([slot] {
        if (*slot != nullptr) (void)KVDevelopDisposeRAWObject(*slot);
        *slot = nullptr;
    });
    return slot;
}

DevRawObject *Call::rawObject(const Bytes &file, After after,
                              const std::function<void(DevRawObject *)> &edit) {
    kvlStream *stream = source(file);
    return usedRawObject(
        [stream](DevRawObject **raw) { return KVDevelopCreateRAWObject(stream, raw); }, after,
        edit);
}

DevRawObject *Call::pluralRawObject(uint32_t model, After after) {
    return usedRawObject(
        [model](DevRawObject **raw) { return KVDevelopCreatePluralRAWObject(model, raw); }, after,
        nullptr);
}

// Makes the object at once, as part of the setup and before the call under test, and registers
// what is to be read of it according to after.
DevRawObject *Call::usedRawObject(const std::function<kvlResult(DevRawObject **)> &make,
                                  After after, const std::function<void(DevRawObject *)> &edit) {
    DevRawObject **slot = hold<DevRawObject *>(nullptr);
    EXPECT_EQ(make(slot), 0u) << "making the raw object";
    releaseAfter([slot] {
        if (*slot != nullptr) (void)KVDevelopDisposeRAWObject(*slot);
    });
    DevRawObject *raw = *slot;
    if (edit) edit(raw);
    if (after == After::Developed)
        readAfter("a develop of the raw object", [raw] { return developed(raw, 0); });
    // Taken after the edit, so that the row's own edit is not mistaken for a change made by the
    // call under test. For an object the call disposes of, no sets are read.
    const Bytes before = after == After::Disposed ? Bytes{} : parameterSets(raw);
    if (after == After::Sets || after == After::SetsKept) {
        readAfter("the raw object's sets", [raw, before] {
            Bytes sets = parameterSets(raw);
            // Else the check that a failed call leaves them alone is empty.
            EXPECT_NE(sets, before) << "the sets a call is to change";
            return sets;
        });
    }
    if (after == After::SetsKept) {
        // Sets and SetsKept both compare the sets after a clean answer; SetsKept also demands that
        // a failed call leaves them equal to the ones taken before it.
        parts_.emplace_back(nullptr, false, [raw, before] {
            return parameterSets(raw) != before ? std::string(" the raw object's sets changed")
                                                : "";
        });
    }
    return raw;
}

KVCodeExifTiffInfo **Call::madeInfoObject(uint16_t width, uint16_t height) {
    KVCodeExifTiffInfo **slot = hold<KVCodeExifTiffInfo *>(nullptr);
    made(
        "the information object made",
        [slot, width, height] {
            // The Exif-TIFF file the writer writes with it.
            ByteStream file(kOutputCapacity);
            // The information object is compared through its effect: a writer is opened with it,
            // fed and closed, and each answer is recorded before the file's bytes. If no writer
            // comes back, the open's answer and the bytes written so far still count.
            KVCodeCoder *writer = nullptr;
            Bytes out;
            put(out, KVCode_ExifTiffWriterOpen(file.stream(), nullptr, *slot,
                                               reinterpret_cast<uint8_t *>(*slot) + 438, nullptr,
                                               &writer));
            if (writer != nullptr) {
                // Three bytes per pixel, all of the same value, sent one row at a time: a width of
                // 160 gives rows of 480 bytes.
                const Bytes row(size_t{width} * 3, 0x5A);
                for (uint16_t y = 0; y < height; ++y)
                    put(out, KVCode_TransferData(writer, row.data(), 1));
                put(out, KVCode_Close(writer));
            }
            const Bytes written = file.bytes();
            out.insert(out.end(), written.begin(), written.end());
            return out;
        },
        [slot] { return *slot != nullptr; });
    releaseAfter([slot] {
        if (*slot != nullptr) (void)KVCode_FreeExifTiffInfoObject(*slot);
        *slot = nullptr;
    });
    return slot;
}

KVCodeCoder **Call::madeCoder(Bytes rows, uint32_t rowCount) {
    KVCodeCoder **slot = hold<KVCodeCoder *>(nullptr);
    made(
        "the coder made",
        [slot, rows, rowCount] {
            Bytes out;
            if (rowCount > 0) put(out, KVCode_TransferData(*slot, rows.data(), rowCount));
            // Reading the coder uses it up: it is closed here and the slot set to null, so that
            // the release registered below doesn't close it a second time.
            put(out, KVCode_Close(*slot));
            *slot = nullptr;
            return out;
        },
        [slot] { return *slot != nullptr; });
    releaseAfter([slot] {
        if (*slot != nullptr) (void)KVCode_Close(*slot);
        *slot = nullptr;
    });
    return slot;
}

kvlStream **Call::madeGrowStream() {
    kvlStream **slot = hold<kvlStream *>(nullptr);
    made(
        "the stream made",
        [slot] {
            kvlStream *s = *slot;
            // Open, Close and Progress may be absent and are tested first; Write, Seek and Read
            // are called directly, so the stream must supply them.
            Bytes out;
            put(out, s->nested);
            put(out, s->version);
            put(out, s->progressMode);
            put(out, uint8_t(s->Progress != nullptr));
            // What it holds after a write, from its start.
            int32_t err = 0;
            if (s->Open != nullptr) s->Open(s->context, KVL_OPEN_READWRITE, &err);
            put(out, err);
            const char written[] = "written";
            // 8 bytes, the closing zero included. The write reports its count through the same
            // variable, which is why it is set again before the read.
            uint32_t length = sizeof written;
            s->Write(s->context, written, &length, &err);
            put(out, err);
            put(out, s->Seek(s->context, KVL_SEEK_SET, 0, &err));
            uint8_t held[64] = {};
            // Asks for more than was written, so that bytes the stream holds beyond those 8 would
            // show in the comparison too.
            length = sizeof held;
            s->Read(s->context, held, &length, &err);
            put(out, err);
            out.insert(out.end(), held, held + length);
            if (s->Close != nullptr) s->Close(s->context, &err);
            return out;
        },
        [slot] { return *slot != nullptr; });
    releaseAfter([slot] {
        if (*slot != nullptr) (void)KVDevelopDisposeMemStream(*slot);
        *slot = nullptr;
    });
    return slot;
}

// Adds a further call whose status becomes part of the outcome. It runs inside finish, and only
// after a clean answer; a failed run skips it.
void Call::then(const char *name, std::function<kvlResult()> step) {
    const std::string part = name;
    parts_.emplace_back(
        [part, step](Outcome &o) {
            Bytes out;
            put(out, step());
            o.add(part, out);
        },
        true);
}

void Call::readAfter(const char *name, std::function<Bytes()> reader) {
    const std::string part = name;
    parts_.emplace_back([part, reader](Outcome &o) { o.add(part, reader()); });
}

void Call::releaseAfter(std::function<void()> release) { releases_.push_back(std::move(release)); }

// To be called once, after the export has returned. asClean chooses between reading the results
// and looking for what a failed call left; the readers may use the objects made, which a failed
// call need not have given.
Outcome Call::finish(bool asClean) {
    Outcome outcome;
    if (asClean) {
        // Two passes, early parts first: a follow-up step or the closing of a coder may still
        // write to a stream, and the stream's bytes have to be read after that.
        for (const bool early : {true, false})
            for (const Part &part : parts_)
                if (part.early == early && part.read) part.read(outcome);
    } else {
        for (const Part &part : parts_)
            if (part.leftBehind) outcome.leftBehind += part.leftBehind();
    }
    // Releasing comes after the reading, since the readers use these objects, and before the check
    // for open streams, since disposing of an object may be what closes its stream. Clearing the
    // list keeps the destructor from running the releases again.
    for (auto r = releases_.rbegin(); r != releases_.rend(); ++r) (*r)();
    releases_.clear();
    // What stays open once everything the call made is let go.
    for (const auto &[name, stream] : named_)
        if (stream->isOpen()) outcome.openStreams += " " + name;
    return outcome;
}

// ---------------------------------------------------------------------------
// Exported symbols

std::vector<std::string> exportedFunctions(const void *anExport) {
    // Any address inside a library leads to its file through dladdr. A file that can't be read, or
    // a table that runs past its end, gives an empty list, which the table test reports as too few
    // exports.
    Dl_info where{};
    if (dladdr(anExport, &where) == 0 || where.dli_fname == nullptr) return {};
    std::ifstream in(where.dli_fname, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = [&](size_t offset, size_t size) {
        // Null when the range doesn't fit in the file. Headers and symbols are then copied out
        // with memcpy, because their offsets in the byte vector need not be aligned for the ELF
        // types.
        return offset + size <= file.size() ? file.data() + offset : nullptr;
    };
    Elf64_Ehdr head;
    if (at(0, sizeof head) == nullptr) return {};
    std::memcpy(&head, file.data(), sizeof head);
    std::vector<std::string> names;
    for (uint16_t i = 0; i < head.e_shnum; ++i) {
        Elf64_Shdr section;
        const uint8_t *s = at(head.e_shoff + size_t{i} * head.e_shentsize, sizeof section);
        if (s == nullptr) return {};
        std::memcpy(&section, s, sizeof section);
        if (section.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strings;
        // In a dynamic symbol section sh_link is the index of the section that holds its names.
        const uint8_t *t =
            at(head.e_shoff + size_t{section.sh_link} * head.e_shentsize, sizeof strings);
        if (t == nullptr) return {};
        std::memcpy(&strings, t, sizeof strings);
        for (size_t n = 0; n < section.sh_size / sizeof(Elf64_Sym); ++n) {
            Elf64_Sym symbol;
            const uint8_t *y = at(section.sh_offset + n * sizeof symbol, sizeof symbol);
            if (y == nullptr) return {};
            std::memcpy(&symbol, y, sizeof symbol);
            const unsigned bind = ELF64_ST_BIND(symbol.st_info);
            // Keeps functions the library defines itself and makes visible: imported symbols are
            // undefined here, and data and local symbols are no callable exports.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
                (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            // st_name is an offset into the string table, not into the file, so the table's own
            // offset is added.
            const uint8_t *name = at(strings.sh_offset + symbol.st_name, 1);
            if (name == nullptr) return {};
            names.emplace_back(reinterpret_cast<const char *>(name));
        }
    }
    return names;
}

} // namespace export_sweep
