// The journal of the fake development engines: one shared library that the
// fake engine modules and the test programs link, so that what it holds
// outlives the unloading of a fake. Every fake module records its loading and
// unloading and every call of its five entry points here, in order, and takes
// from here the answers a test has chosen.
//
// Each fake answers as the engines of the newer generations do (a null object
// or record, bad regions and bad output kinds give 96; block offsets 84, 4 and 88 are
// set to 1, 0 and 0; the click white balance; modes 7 and 8 write no rows),
// with these choices of its own:
// - The image is a gradient of the chosen size (gradientRow). Bounds are
//   inclusive, in full-size pixels, and must lie inside that size; the part
//   written is the bounds' extent times scale / 4096 pixels (at least 1) from
//   the bounds' start times scale / 4096. Degenerate bounds (left >= right or
//   top >= bottom) write the whole image at the scale; modes 1 and 3 at
//   scale 4096 write the thumbnail frame of the engines, the gradient's
//   top-left 160 x 120 pixels. The scale is clamped to 1..4096; a mode above
//   8 is taken as 8.
// - A click block whose valid flag is exactly 1 is handed back unchanged,
//   also in mode 8; any other flag is kept and the four coefficients are the
//   chosen ones.
// - Rows: Open with KVL_OPEN_CREATE when the output has Open; with progress
//   mode 3 and a Progress callback the reports 3 and 5, then after each row
//   the percentage of rows written whenever it grows past the last report
//   (ending at 100); one Write per row; Close when the output has Close. The
//   first error a callback stores ends the develop with that error (a short
//   write counts as STREAM_WRITE_ERROR); an output that was opened is closed
//   then as well. A row-writing develop without an output or its Write
//   callback answers 96.
// - A valid flag of 0 in the record is not acted upon: the fake reads no file.
// - The chosen develop status is answered by every develop that passed the
//   checks and met no stream error, modes 7 and 8 included; the record has
//   been written into (offsets 84, 4, 88 and the click block) all the same.
// - A non-zero create status stores null and keeps no object, as an engine
//   that cannot allocate its object does. A non-zero dispose status still
//   frees the object.
//
// The fakes of the older engines (JA1, JB1, JC1, JC2) share the four object
// entry points and the journal; their develop entry takes the nine arguments
// of those engines and answers as they do:
// - Checks after recording: a null object 98; an output kind whose low byte
//   is not 4 or 7 (JB1 also 100) 96; a size mode other than 0, 32, 256, 512
//   or 7 gives 7; a null record 96 (JB1 kind 100: 2).
// - JB1: a thumbnail stream is opened (mode 1), read to its end (the bytes
//   land in the entry) and closed. Kind 100 only writes kJb1CameraCurves at
//   record offset 76 and answers 0.
// - The white balance: JA1, JC1 and JC2 keep a record EngineWbResult whose
//   valid flag is 1, else write the chosen coefficients into its four gains
//   with valid 1; JB1 keeps its gains at offsets 24, 26 and 28 when offset 14
//   is 1, else writes the chosen coefficients 1, 2 and 4 there.
// - Size mode 7 ends there with the chosen status; size mode 512 writes the
//   thumbnail frame (160 x 120, JB1 168 x 112) as the newer fakes do.
//   Otherwise the rows of the region at the scale of the size mode (0: 4096,
//   256: 1024, 32: the region's own, read as 4096 outside 1..4096) are
//   written as the newer fakes write them; an empty region or one outside
//   the image is the whole image.
#ifndef KV_TESTS_FAKE_ENGINE_JOURNAL_H
#define KV_TESTS_FAKE_ENGINE_JOURNAL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#define FAKE_ENGINE_JOURNAL_API __attribute__((visibility("default")))

namespace fakeEngines {

// The five engine codes of the newer generations, in the order of their
// engine types, and the four of the older ones.
constexpr const char *kEngineCodes[] = {"JD1", "JD2", "JE1", "JE2", "JF1"};
constexpr const char *kOlderEngineCodes[] = {"JA1", "JB1", "JC1", "JC2"};

// The older engines' record sizes and region size.
constexpr size_t kOlderRegionBytes = 20;
FAKE_ENGINE_JOURNAL_API size_t olderRecordBytes(const std::string &code);

// The camera's tone curves the JB1 fake writes for output kind 100.
constexpr uint16_t kJb1CameraCurves[24] = {10, 11, 60, 70, 130, 140, 200, 210,
                                           12, 13, 62, 72, 132, 142, 202, 212,
                                           14, 15, 64, 74, 134, 144, 204, 214};

// The module file of an engine code ("dvEngJD1.tvl").
FAKE_ENGINE_JOURNAL_API std::string moduleFileName(const std::string &code);

constexpr size_t kRegionBytes = 22;
constexpr size_t kParamsBytes = 8342;
constexpr size_t kLookTableValues = 3 * 729;
constexpr size_t kExternalLookSetBytes = 1460;

// One event. entry is "load" or "unload" for the module's own events, else
// the entry point called: "create", "unfocus", "replace", "dispose" or
// "develop".
struct JournalEntry {
    std::string code;
    std::string entry;
    // The engine object: received by unfocus, replace, dispose and develop;
    // for create the object stored in *out (null when none was stored).
    const void *object = nullptr;
    // The file stream (create, replace) or the output stream (develop).
    const void *stream = nullptr;
    // What the entry point answered (written when it returns).
    int32_t result = 0;

    // develop only, everything as received (before the fake wrote into it).
    // The older engines: mode is the size mode, the region's last two bytes
    // are 0.
    int32_t mode = 0;
    std::array<uint8_t, kRegionBytes> region{};
    int32_t outputKind = 0;
    std::vector<uint8_t> params; // the whole develop record; empty for null
    // The older engines only: the third argument of JA1, JC1 and JC2, the
    // cancel callback and its argument; JB1's thumbnail stream and its bytes.
    uint32_t reserved = 0;
    bool cancelGiven = false;
    uintptr_t cancelArgument = 0;
    const void *thumbnailStream = nullptr;
    std::vector<uint8_t> thumbnail;
    // Another develop of the same module was running when this one began.
    bool overlapped = false;
    // JF1 develop only: what the handles at block offsets 624 and 628
    // resolved to while the call ran; absent for a slot of 0 or a handle
    // that did not resolve.
    std::optional<std::vector<int32_t>> lookTable;       // 3 x 729 values
    std::optional<std::vector<uint8_t>> externalLookSet; // 1460 bytes
};

// ---- What the tests read ----

// Every event, in order.
FAKE_ENGINE_JOURNAL_API std::vector<JournalEntry> entries();
// The entry-point calls (no load or unload events), in order.
FAKE_ENGINE_JOURNAL_API std::vector<JournalEntry> calls();
// The calls of one engine code, of one entry point when entry is not empty.
FAKE_ENGINE_JOURNAL_API std::vector<JournalEntry> calls(const std::string &code,
                                                        const std::string &entry = "");
// How often the module of code was loaded and unloaded since the last reset.
FAKE_ENGINE_JOURNAL_API int loadCount(const std::string &code);
FAKE_ENGINE_JOURNAL_API int unloadCount(const std::string &code);
// Objects of code created and not yet disposed (counted across resets).
FAKE_ENGINE_JOURNAL_API int liveObjects(const std::string &code);
// Forgets the events and restores every setting to its default.
FAKE_ENGINE_JOURNAL_API void reset();

// ---- What the tests choose (the same for every engine code) ----

struct Settings {
    int32_t createStatus = 0;
    int32_t developStatus = 0;
    int32_t disposeStatus = 0;
    // The coefficients a develop returns in a click block it fills.
    std::array<int32_t, 4> wbCoefficients{{1024, 2048, 2048, 1536}};
    // Size of the fake's full image.
    uint32_t imageWidth = 3504;
    uint32_t imageHeight = 2336;
};

FAKE_ENGINE_JOURNAL_API Settings settings();
FAKE_ENGINE_JOURNAL_API void setCreateStatus(int32_t status);
FAKE_ENGINE_JOURNAL_API void setDevelopStatus(int32_t status);
FAKE_ENGINE_JOURNAL_API void setDisposeStatus(int32_t status);
FAKE_ENGINE_JOURNAL_API void setWbCoefficients(const std::array<int32_t, 4> &coefficients);
FAKE_ENGINE_JOURNAL_API void setImageSize(uint32_t width, uint32_t height);

// ---- The image every fake writes ----

// Row y of the image at some scale, pixels x0 .. x0 + count - 1. Kinds 4 and
// 0x87 (any high bytes): 3 bytes a pixel, {x, y, x + y} each modulo 256.
// Kind 7: 6 bytes a pixel, three little-endian 16-bit samples {x * 16, y * 16,
// (x + y) * 8} each modulo 65536.
FAKE_ENGINE_JOURNAL_API std::vector<uint8_t> gradientRow(int32_t outputKind, uint32_t y,
                                                         uint32_t x0, uint32_t count);

// ---- What the fakes call ----

// Appends an event and answers its index, for setResult.
FAKE_ENGINE_JOURNAL_API size_t record(JournalEntry entry);
// Stores what the call of event index answered (nothing when the journal was
// reset since).
FAKE_ENGINE_JOURNAL_API void setResult(size_t index, int32_t result);
FAKE_ENGINE_JOURNAL_API void objectCreated(const std::string &code);
FAKE_ENGINE_JOURNAL_API void objectDisposed(const std::string &code);

} // namespace fakeEngines

#endif
