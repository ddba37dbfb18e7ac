// A fake development engine, built once per engine code (FAKE_ENGINE_CODE,
// e.g. JD1) as the module the develop library loads; FAKE_OLDER_ENGINE
// builds the develop entry of the older generations. It records every call in
// the journal and answers what the journal's settings say;
// fakeEngineJournal.h describes its behaviour.
#include "deImg.h"
#include "fakeEngineJournal.h"
#include "tqParse.h"

#include <atomic>
#include <cstring>
#include <new>

#ifndef FAKE_ENGINE_CODE
#error "FAKE_ENGINE_CODE names the engine code the module is built for"
#endif

// The extra level makes the preprocessor expand FAKE_ENGINE_CODE before # quotes it, giving "JD1";
// used directly, FAKE_STRING2 would quote the macro's own name.
#define FAKE_STRING2(x) #x
#define FAKE_STRING(x) FAKE_STRING2(x)
// Pasting needs the same detour, because ## does not expand its operands.
#define FAKE_NAME3(a, b, c) a##b##c
#define FAKE_NAME(a, b, c) FAKE_NAME3(a, b, c)

// For the code JD1 this becomes DEImg_CreateJD1RawObject, so each module exports names of its own.
#define FAKE_CREATE FAKE_NAME(DEImg_Create, FAKE_ENGINE_CODE, RawObject)
#define FAKE_UNFOCUS FAKE_NAME(DEImg_UnFocus, FAKE_ENGINE_CODE, RawObject)
#define FAKE_REPLACE FAKE_NAME(DEImg_ReplaceStreamOf, FAKE_ENGINE_CODE, Raw)
#define FAKE_DISPOSE FAKE_NAME(DEImg_Dispose, FAKE_ENGINE_CODE, RawObject)
// The empty third argument leaves nothing after the code, as in DEImg_DevelopJD1.
#define FAKE_DEVELOP FAKE_NAME(DEImg_Develop, FAKE_ENGINE_CODE, )

// The object borrows its stream: replacing the stream or disposing of the object neither closes
// nor frees it.
struct DEImgRawObject {
    kvlStream *file;
};

namespace {

// Compares at compile time, so the result can choose constants. It stops at the first difference
// or at the shared terminator, and so never reads past the shorter text.
constexpr bool sameText(const char *a, const char *b) {
    return *a == *b && (*a == '\0' || sameText(a + 1, b + 1));
}

constexpr const char *kCode = FAKE_STRING(FAKE_ENGINE_CODE);
#ifndef FAKE_OLDER_ENGINE
// Only the JF1 engine reads the table and the record behind block offsets 624
// and 628.
constexpr bool kReadsLookSets = sameText(kCode, "JF1");
#endif

// The module's loading and unloading.
struct ModuleEvents {
    ModuleEvents() { note("load"); }
    ~ModuleEvents() { note("unload"); }
    static void note(const char *what) {
        fakeEngines::JournalEntry entry;
        entry.code = kCode;
        entry.entry = what;
        (void)fakeEngines::record(std::move(entry));
    }
};
// Being a namespace-scope object, it is constructed when the module is loaded and destroyed when
// it is unloaded, which is what produces the two events.
ModuleEvents moduleEvents;

// Develops running in this module.
std::atomic<int> developsRunning{0};

// Lives for the length of one develop call. fetch_add returns the count before the call: the first
// develop sees 0 and is not overlapped, a second one starting meanwhile sees 1 and is. The one
// already running keeps its false.
struct DevelopRun {
    DevelopRun() : overlapped(developsRunning.fetch_add(1) != 0) {}
    ~DevelopRun() { developsRunning.fetch_sub(1); }
    // A copy would lower the counter in its destructor without ever having raised it.
    DevelopRun(const DevelopRun &) = delete;
    DevelopRun &operator=(const DevelopRun &) = delete;
    bool overlapped;
};

// Returns the ticket of the new entry, which answer() needs to attach the result once it is known.
size_t recordCall(const char *entryPoint, const void *object, const void *stream) {
    fakeEngines::JournalEntry entry;
    entry.code = kCode;
    entry.entry = entryPoint;
    entry.object = object;
    entry.stream = stream;
    return fakeEngines::record(std::move(entry));
}

// Stores the result under the ticket and hands it back, so a return through here keeps the journal
// and the caller's value the same.
int32_t answer(size_t ticket, int32_t result) {
    fakeEngines::setResult(ticket, result);
    return result;
}

#ifndef FAKE_OLDER_ENGINE
// Copies instead of casting because the callers read at offsets such as 2 and 6, which are not
// aligned for a 32-bit value.
uint32_t readU32(const uint8_t *bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The table and the external record behind the two handles of a JF1 block.
void readLookSets(const EngineDevParams &params, fakeEngines::JournalEntry &entry) {
    // A zero handle means no table. A handle that resolves to null is passed over as well, and the
    // entry's field then stays unset.
    if (params.block.lookTable != 0) {
        if (const void *table = kvParseResolveAddress(params.block.lookTable)) {
            std::vector<int32_t> values(fakeEngines::kLookTableValues);
            // Copied during the call, so the entry keeps the values even if the caller later
            // changes or releases the table. The memory behind the handle must hold at least
            // kLookTableValues values.
            std::memcpy(values.data(), table, values.size() * sizeof(int32_t));
            entry.lookTable = std::move(values);
        }
    }
    if (params.block.externalLookSet != 0) {
        if (const void *record = kvParseResolveAddress(params.block.externalLookSet)) {
            const auto *bytes = static_cast<const uint8_t *>(record);
            entry.externalLookSet.emplace(bytes, bytes + fakeEngines::kExternalLookSetBytes);
        }
    }
}
#endif

// Scales are in 4096ths: 6000 pixels at 1024 give 1500. The product is formed in 64 bits so it
// cannot wrap, and the division rounds down, so 3 pixels at 1024 give 0.
uint32_t scaled(uint64_t pixels, uint32_t scale) {
    return static_cast<uint32_t>(pixels * scale / 4096);
}

// The frame of a thumbnail develop, as the engines write it.
constexpr uint32_t kThumbnailWidth = sameText(kCode, "JB1") ? 168 : 160;
constexpr uint32_t kThumbnailHeight = sameText(kCode, "JB1") ? 112 : 120;

// Writes the rows of the part of the image a develop selected.
int32_t writeRows(kvlStream *out, int32_t kind, uint32_t x0, uint32_t y0, uint32_t cols,
                  uint32_t rows) {
    int32_t err = 0;
    bool opened = false;
    bool reports = out->progressMode == KVL_PROGRESS_STEPS && out->Progress != nullptr;
    // Closes a stream that was opened and drops the error of that close, so the caller gets the
    // error that stopped the writing.
    auto fail = [&](int32_t error) {
        if (opened && out->Close != nullptr) {
            int32_t ignored = 0;
            out->Close(out->context, &ignored);
        }
        return error;
    };
    if (out->Open != nullptr) {
        out->Open(out->context, KVL_OPEN_CREATE, &err);
        // Nothing has been opened yet, so this returns directly and not through fail.
        if (err != 0) return err;
        opened = true;
    }
    if (reports) {
        for (uint16_t percent : {uint16_t{3}, uint16_t{5}}) {
            out->Progress(out->context, percent, &err);
            if (err != 0) return fail(err);
        }
    }
    // Starts at the 5 already sent, so rows report only above it and no percentage is repeated.
    // With 200 rows the first report is 6, after row 12; row 13 also gives 6 and stays silent.
    uint32_t reported = 5;
    for (uint32_t r = 0; r < rows; ++r) {
        // Row and column are positions in the scaled image, not in the selected part, hence the
        // offsets y0 and x0.
        std::vector<uint8_t> row = fakeEngines::gradientRow(kind, y0 + r, x0, cols);
        auto length = static_cast<uint32_t>(row.size());
        out->Write(out->context, row.data(), &length, &err);
        if (err != 0) return fail(err);
        // Write returns the count it took in length; a short write counts as a failure even when
        // it sets no error.
        if (length != row.size()) return fail(STREAM_WRITE_ERROR);
        auto percent = static_cast<uint32_t>(uint64_t{r + 1} * 100 / rows);
        if (reports && percent > reported) {
            out->Progress(out->context, static_cast<uint16_t>(percent), &err);
            if (err != 0) return fail(err);
            reported = percent;
        }
    }
    if (out->Close != nullptr) {
        opened = false;
        out->Close(out->context, &err);
        // Returned directly, since fail would be for a stream that still has to be closed.
        if (err != 0) return err;
    }
    return 0;
}

// The journal entry of a develop call: what every develop entry receives.
template <class Region>
fakeEngines::JournalEntry developEntry(DEImgRawObject *object, uint32_t mode, const Region &region,
                                       uint32_t kind, kvlStream *out, const DevelopRun &run) {
    // Guards the memcpy below, which copies the region's raw bytes into a fixed-size field.
    static_assert(sizeof region <= fakeEngines::kRegionBytes, "a region fits the entry");
    fakeEngines::JournalEntry entry;
    entry.code = kCode;
    entry.entry = "develop";
    entry.object = object;
    entry.stream = out;
    entry.mode = static_cast<int32_t>(mode);
    std::memcpy(entry.region.data(), &region, sizeof region);
    entry.outputKind = static_cast<int32_t>(kind);
    entry.overlapped = run.overlapped;
    return entry;
}

#ifndef FAKE_OLDER_ENGINE
// Records the call first, so refused calls are in the journal too, then checks the arguments,
// fills in the parameter block and writes the image. The order matters: the block is copied before
// its fields are overwritten, so the entry shows what the caller passed.
int32_t develop(DEImgRawObject *object, uint32_t mode, const EngineRegion &region, uint32_t kind,
                EngineDevParams *params, kvlStream *out, DevelopRun &run) {
    fakeEngines::JournalEntry entry = developEntry(object, mode, region, kind, out, run);
    if (params != nullptr) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(params);
        entry.params.assign(bytes, bytes + fakeEngines::kParamsBytes);
        if (kReadsLookSets) readLookSets(*params, entry);
    }
    size_t ticket = fakeEngines::record(std::move(entry));

    fakeEngines::Settings settings = fakeEngines::settings();
    const uint8_t *r = reinterpret_cast<const uint8_t *>(&region);
    // The edges lie in the order left, right, top, bottom, starting at byte 2.
    uint32_t left = readU32(r + 2), right = readU32(r + 6);
    uint32_t top = readU32(r + 10), bottom = readU32(r + 14);
    auto scale = static_cast<int32_t>(readU32(r + 18));
    // Only the low byte selects the output; the entry holds the full value.
    uint32_t lowKind = kind & 0xFF;
    // Right and bottom are inclusive: an image 6000 wide accepts a right edge up to 5999. Equal
    // edges pass here and later select the whole image.
    if (object == nullptr || params == nullptr || left > right || top > bottom ||
        right >= settings.imageWidth || bottom >= settings.imageHeight ||
        (lowKind != DEIMG_OUTPUT_RGB8 && lowKind != DEIMG_OUTPUT_RGB16 &&
         lowKind != DEIMG_OUTPUT_RGB8_WHOLE))
        return answer(ticket, INVALID_PARAMETER);
    // The mode is unsigned here, so a negative one from the caller is a huge number and also ends
    // as DEIMG_MODE_WB_COEFS, which writes no image.
    if (mode > DEIMG_MODE_WB_COEFS) mode = DEIMG_MODE_WB_COEFS;
    // Zero and negative scales become 1, and 5000 becomes 4096.
    scale = scale < 1 ? 1 : scale > 4096 ? 4096 : scale;

    params->block.internalWord = 1;
    params->block.developRecord = 0;
    params->block.reservedWord = 0;
    // Coefficients the caller marked valid with 1 are kept; otherwise the four from the settings
    // replace them.
    if (params->block.clickWb.valid != 1) {
        for (int i = 0; i < 4; ++i)
            params->block.clickWb.coefficients[i] = settings.wbCoefficients[i];
    }
    // These modes end before the output stream is looked at, so it may be null for them.
    if (mode == DEIMG_MODE_WB_ONLY || mode == DEIMG_MODE_WB_COEFS)
        return answer(ticket, settings.developStatus);

    // Any reduction forces mode 2, so the thumbnail modes 1 and 3 take effect only at scale 4096.
    if (scale != 4096) mode = 2;
    auto s = static_cast<uint32_t>(scale);
    uint32_t x0 = 0, y0 = 0;
    uint32_t cols = scaled(settings.imageWidth, s), rows = scaled(settings.imageHeight, s);
    if (mode == 1 || mode == 3) {
        cols = kThumbnailWidth;
        rows = kThumbnailHeight;
    } else if (left < right && top < bottom) {
        // Left 100 and right 299 at scale 2048 give x0 = 50 and 200 * 2048 / 4096 = 100 columns;
        // the + 1 counts the inclusive right edge.
        x0 = scaled(left, s);
        y0 = scaled(top, s);
        cols = scaled(uint64_t{right} - left + 1, s);
        rows = scaled(uint64_t{bottom} - top + 1, s);
    }
    // A narrow part at a small scale rounds down to 0, but at least one pixel is written.
    if (cols == 0) cols = 1;
    if (rows == 0) rows = 1;
    if (out == nullptr || out->Write == nullptr) return answer(ticket, INVALID_PARAMETER);
    int32_t err = writeRows(out, static_cast<int32_t>(lowKind), x0, y0, cols, rows);
    // A stream error outranks the configured status, which is returned only after the whole image
    // has been written.
    return answer(ticket, err != 0 ? err : settings.developStatus);
}
#else
constexpr bool kIsJb1 = sameText(kCode, "JB1");
// The number of bytes copied from the caller's record into the journal, so the record must be at
// least this long.
constexpr size_t kRecordBytes = sameText(kCode, "JA1")   ? 284
                                : sameText(kCode, "JB1") ? 186
                                : sameText(kCode, "JC1") ? 288
                                                         : 290;
// Where the white balance sits in the record of JA1, JC1 and JC2.
constexpr size_t kWbResultAt = sameText(kCode, "JA1") ? 52 : sameText(kCode, "JC1") ? 56 : 58;

// Reads a JB1 thumbnail stream whole (up to 1 MiB): opened, read to its
// end, closed.
std::vector<uint8_t> readThumbnail(kvlStream *stream, int32_t *err) {
    static uint8_t buffer[1u << 20];
    uint32_t total = 0;
    if (stream->Open != nullptr) stream->Open(stream->context, KVL_OPEN_READ, err);
    // Ends on an error, on a read of 0 bytes or when the buffer is full. The caller must pass *err
    // as 0, or nothing is read.
    while (*err == 0 && stream->Read != nullptr && total < sizeof buffer) {
        // Carries the free space in and the number of bytes read out.
        uint32_t length = static_cast<uint32_t>(sizeof buffer) - total;
        stream->Read(stream->context, buffer + total, &length, err);
        if (*err != 0 || length == 0) break;
        total += length;
    }
    int32_t closeErr = 0;
    if (stream->Close != nullptr) stream->Close(stream->context, &closeErr);
    // An earlier error is kept; the close error counts only if all went well before it.
    if (*err == 0) *err = closeErr;
    std::vector<uint8_t> bytes;
    // Bytes read before an error are returned too, and so reach the journal.
    bytes.assign(buffer, buffer + total);
    return bytes;
}

// Keeps the low 16 bits of the value and works at any alignment.
void putU16(uint8_t *at, uint32_t value) {
    const auto word = static_cast<uint16_t>(value);
    std::memcpy(at, &word, 2);
}

// Serves both older forms of the entry: JB1 passes a thumbnail stream and 0 for reserved, the
// others pass reserved and no thumbnail. As in develop, the record is copied before it is changed
// and the call is journalled before the checks.
int32_t olderDevelop(DEImgRawObject *object, kvlStream *thumbnail, uint32_t sizeMode,
                     uint32_t reserved, uint32_t kind, void *params, kvlStream *out,
                     const EngineRegionOld &region, DEImgCancelFn cancel, uintptr_t cancelArgument,
                     DevelopRun &run) {
    fakeEngines::JournalEntry entry = developEntry(object, sizeMode, region, kind, out, run);
    entry.reserved = reserved;
    entry.cancelGiven = cancel != nullptr;
    entry.cancelArgument = cancelArgument;
    entry.thumbnailStream = thumbnail;
    auto *record = static_cast<uint8_t *>(params);
    if (record != nullptr) entry.params.assign(record, record + kRecordBytes);
    int32_t err = 0;
    // Read before the entry is recorded so that the bytes are part of it; a read error is answered
    // only after the object check.
    if (thumbnail != nullptr) entry.thumbnail = readThumbnail(thumbnail, &err);
    size_t ticket = fakeEngines::record(std::move(entry));

    if (object == nullptr) return answer(ticket, INVALID_POINTER);
    if (err != 0) return answer(ticket, err);
    const uint32_t lowKind = kind & 0xFF;
    if (lowKind != DEIMG_OUTPUT_RGB8 && lowKind != DEIMG_OUTPUT_RGB16 &&
        !(kIsJb1 && lowKind == DEIMG_OUTPUT_JB1_CURVES))
        return answer(ticket, INVALID_PARAMETER);
    if (sizeMode != DEIMG_SIZE_FULL && sizeMode != DEIMG_SIZE_SCALED &&
        sizeMode != DEIMG_SIZE_QUARTER && sizeMode != DEIMG_SIZE_THUMBNAIL &&
        sizeMode != DEIMG_SIZE_WB_ONLY)
        return answer(ticket, NOT_SUPPORTED);
    // This kind fills bytes 76 to 123 of the record and ends with 0, without touching the output
    // stream or using developStatus.
    if (kIsJb1 && lowKind == DEIMG_OUTPUT_JB1_CURVES) {
        if (record == nullptr) return answer(ticket, INTERNAL_ERROR);
        std::memcpy(record + 76, fakeEngines::kJb1CameraCurves, 48);
        return answer(ticket, 0);
    }
    if (record == nullptr) return answer(ticket, INVALID_PARAMETER);

    fakeEngines::Settings settings = fakeEngines::settings();
    if (kIsJb1) {
        int16_t stored;
        // A 1 at byte 14 keeps the record's own values. Otherwise coefficients 0, 1 and 3 go to
        // bytes 24, 26 and 28; index 2 is left out.
        std::memcpy(&stored, record + 14, 2);
        if (stored != 1)
            for (int i = 0; i < 3; ++i)
                putU16(record + 24 + 2 * i, settings.wbCoefficients[i == 2 ? 3 : i]);
    } else {
        int16_t valid;
        std::memcpy(&valid, record + kWbResultAt, 2);
        // Without a 1 here, the flag is set and 16 bytes of coefficients are stored 6 bytes
        // further on, for JA1 at 58 to 73. Since the flag is now 1, a later call with the same
        // record keeps them.
        if (valid != 1) {
            const int16_t one = 1;
            std::memcpy(record + kWbResultAt, &one, 2);
            std::memcpy(record + kWbResultAt + 6, settings.wbCoefficients.data(), 16);
        }
    }
    // Answered before the output check, so this mode needs no stream.
    if (sizeMode == DEIMG_SIZE_WB_ONLY) return answer(ticket, settings.developStatus);

    // Only DEIMG_SIZE_SCALED gets as far as the region's own scale, as other values were refused
    // above.
    int32_t scale = sizeMode == DEIMG_SIZE_FULL        ? 4096
                    : sizeMode == DEIMG_SIZE_QUARTER   ? 1024
                    : sizeMode == DEIMG_SIZE_THUMBNAIL ? 512
                                                       : region.scale;
    // Out of range means full size here, whereas develop clamps to the nearest limit.
    if (scale < 1 || scale > 4096) scale = 4096;
    const auto s = static_cast<uint32_t>(scale);
    uint32_t x0 = 0, y0 = 0;
    uint32_t cols = scaled(settings.imageWidth, s), rows = scaled(settings.imageHeight, s);
    if (sizeMode == DEIMG_SIZE_THUMBNAIL) {
        cols = kThumbnailWidth;
        rows = kThumbnailHeight;
    } else if (region.left >= 0 && region.top >= 0 && region.left < region.right &&
               region.top < region.bottom && uint32_t(region.right) < settings.imageWidth &&
               uint32_t(region.bottom) < settings.imageHeight) {
        // Reached only for a region with positive extent inside the image. Any other, such as one
        // of all zeros, is not refused but selects the whole image.
        x0 = scaled(uint32_t(region.left), s);
        y0 = scaled(uint32_t(region.top), s);
        cols = scaled(uint64_t(region.right) - uint64_t(region.left) + 1, s);
        rows = scaled(uint64_t(region.bottom) - uint64_t(region.top) + 1, s);
    }
    if (cols == 0) cols = 1;
    if (rows == 0) rows = 1;
    if (out == nullptr || out->Write == nullptr) return answer(ticket, INVALID_POINTER);
    err = writeRows(out, static_cast<int32_t>(lowKind), x0, y0, cols, rows);
    return answer(ticket, err != 0 ? err : settings.developStatus);
}
#endif

} // namespace

extern "C" {

// A configured failure allocates nothing and sets *out to null. The call is recorded last so that
// the entry can hold the new object's address.
int32_t KVL_STDCALL FAKE_CREATE(kvlStream *file, DEImgRawObject **out) {
    int32_t status = out == nullptr ? INVALID_PARAMETER : fakeEngines::settings().createStatus;
    DEImgRawObject *object = nullptr;
    if (status == 0) {
        // The nothrow form turns a failed allocation into a status, so no exception crosses the C
        // interface.
        object = new (std::nothrow) DEImgRawObject{file};
        if (object == nullptr) status = MEM_ALLOC_FAILED;
    }
    if (out != nullptr) *out = object;
    // Counts only objects that really exist; FAKE_DISPOSE makes the matching call.
    if (object != nullptr) fakeEngines::objectCreated(kCode);
    return answer(recordCall("create", object, file), status);
}

int32_t KVL_STDCALL FAKE_UNFOCUS(DEImgRawObject *object) {
    size_t ticket = recordCall("unfocus", object, nullptr);
    return answer(ticket, object == nullptr ? INVALID_PARAMETER : 0);
}

// Swaps the borrowed stream without closing the previous one.
int32_t KVL_STDCALL FAKE_REPLACE(DEImgRawObject *object, kvlStream *file) {
    size_t ticket = recordCall("replace", object, file);
    if (object == nullptr) return answer(ticket, INVALID_PARAMETER);
    object->file = file;
    return answer(ticket, 0);
}

// The object is deleted whatever disposeStatus says, so a caller that gets an error must not use
// or dispose of it again.
int32_t KVL_STDCALL FAKE_DISPOSE(DEImgRawObject *object) {
    size_t ticket = recordCall("dispose", object, nullptr);
    if (object == nullptr) return answer(ticket, INVALID_PARAMETER);
    delete object;
    fakeEngines::objectDisposed(kCode);
    return answer(ticket, fakeEngines::settings().disposeStatus);
}

#ifndef FAKE_OLDER_ENGINE
int32_t KVL_STDCALL FAKE_DEVELOP(DEImgRawObject *object, int32_t mode, EngineRegion region,
                                 int32_t outputKind, EngineDevParams *params, kvlStream *output) {
    // Created before anything else, so the overlap check covers the whole call, journalling and
    // stream callbacks included.
    DevelopRun run;
    return develop(object, static_cast<uint32_t>(mode), region, static_cast<uint32_t>(outputKind),
                   params, output, run);
}
#elif defined(FAKE_ENGINE_JB1)
int32_t KVL_STDCALL FAKE_DEVELOP(DEIMG_JB1_DEVELOP_ARGUMENTS) {
    DevelopRun run;
    return olderDevelop(object, thumbnail, sizeMode, 0, outputKind, params, output, region, cancel,
                        cancelArgument, run);
}
#else
// The parameter type is pasted from the code as well, for instance EngineDevParamsJA1;
// olderDevelop takes it as plain bytes and finds its fields by offset.
int32_t KVL_STDCALL FAKE_DEVELOP(DEIMG_OLDER_DEVELOP_ARGUMENTS(FAKE_NAME(EngineDevParams,
                                                                         FAKE_ENGINE_CODE, ))) {
    DevelopRun run;
    return olderDevelop(object, nullptr, sizeMode, reserved, outputKind, params, output, region,
                        cancel, cancelArgument, run);
}
#endif

} // extern "C"
