// Every base export on a serial connection, before any connection and
// behind its remote-API gate. The expectations come from the serial table's
// rule (slot s for 0-20, s - 6 for 27-73), the list of exports with a fixed
// result and the list of exports that do not dispatch, written here, not
// taken from the export table the library is generated from.
#include "attachedLibrary.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>

namespace camera_testing {
namespace {

const std::set<int> kFixedNotSupported = {21, 22, 23, 43, 61, 62, 63};
// These make no call to the serial library, and the serial test does not compare their result.
const std::set<int> kNotDispatched = {1, 10, 24, 25, 26};
// Slots 21, 22 and 23 are also in the fixed set: they are refused with or without their gate.
const std::set<int> kGated = {14, 21, 22, 23, 28, 29, 30, 31};
constexpr uint32_t kAllGates = kRelease | kUiLock | kFormat | kDevelopParam;

// Both markers are negative, so a test that needs a real serial position can skip them with one
// comparison against zero.
constexpr int kFixed = -1;
constexpr int kNoDispatch = -2;

// The serial slot an export's serial connection calls.
int expectedSerialSlot(int slot) {
    if (kNotDispatched.count(slot) != 0) return kNoDispatch;
    if (kFixedNotSupported.count(slot) != 0) return kFixed;
    // Slot 20 maps to 20, 27 to 21 and 73 to 67. Slots 21 to 26 never get here, since the two sets
    // above cover them all.
    return slot <= 20 ? slot : slot - 6;
}

// Narrows the word to the parameter's type: a uint8_t would keep 0x0E of 0x100E. The branch is
// chosen at compile time because neither cast compiles for both pointers and integers.
template <class T> T fromWord(uint64_t word) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(word));
    else
        return static_cast<T>(word);
}

template <class T> uint64_t wordOf(T value) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<uint64_t>(value);
}

// One export, callable with argument words; `sent` receives the words as the
// export's parameter types carry them.
struct ExportCase {
    int slot;
    const char *name;
    std::vector<bool> pointers; // which arguments are addresses
    // Hides the export's signature, so that exports with different parameters fit in one list and
    // can be called in a loop.
    std::function<uint32_t(const std::vector<uint64_t> &, std::vector<uint64_t> &)> call;
};

// Expands the parameter types and their indexes side by side, one word to each parameter. The
// words must number at least as many as the parameters, as nothing checks the index.
template <class... P, size_t... I>
uint32_t callWithWords(kvlResult(KVL_STDCALL *fn)(P...), const std::vector<uint64_t> &words,
                       std::vector<uint64_t> &sent, std::index_sequence<I...>) {
    std::tuple<P...> arguments{fromWord<P>(words[I])...};
    // Taken from the converted arguments, not from the input words, so the later comparison allows
    // for what a narrower parameter type cuts off.
    sent = {wordOf(std::get<I>(arguments))...};
    return std::apply(fn, arguments);
}

template <class... P>
ExportCase makeCase(int slot, const char *name, kvlResult(KVL_STDCALL *fn)(P...)) {
    return {slot,
            name,
            {std::is_pointer_v<P>...},
            [fn](const std::vector<uint64_t> &words, std::vector<uint64_t> &sent) {
                return callWithWords(fn, words, sent, std::index_sequence_for<P...>{});
            }};
}

// Uses only the slot, the name and the function's address from each row. The row's serial and gate
// columns are dropped, so the expectations stay independent of them.
#define KV_EXPORT_CASE(slot, name, parameters, arguments, serial, gate)                            \
    makeCase(slot, #name, &name),
const std::vector<ExportCase> kCases = {KVL_BASE_EXPORTS(KV_EXPORT_CASE)};
#undef KV_EXPORT_CASE

class ExportTableTest : public AttachedLibraryTest {
protected:
    // Gives each export a freshly attached library, with no connection left from the one before.
    // The reset comes after the detach so that calls made while detaching are not counted.
    void reattach() {
        kv::camera::processDetach();
        standIn.reset();
        kv::camera::processAttach();
    }

    // Distinct words: integers by argument and slot, addresses of scratch
    // buffers (or, where nothing may be touched, addresses of nothing).
    std::vector<uint64_t> wordsFor(const ExportCase &c, bool realAddresses) {
        std::vector<uint64_t> words;
        for (size_t i = 0; i < c.pointers.size(); ++i) {
            // Argument 0 of slot 5 gets 0x1005 and argument 1 gets 0x2005, so swapped or shifted
            // arguments show up in the comparison.
            if (!c.pointers[i])
                words.push_back(0x1000u * (i + 1) + static_cast<uint64_t>(c.slot));
            else if (realAddresses)
                words.push_back(reinterpret_cast<uintptr_t>(scratch_[i]));
            else
                words.push_back(0x10u + 8u * i);
        }
        return words;
    }

    // Indexed by argument position, so an export's pointers must lie among its first eight
    // arguments.
    alignas(8) uint8_t scratch_[8][256] = {};
};

TEST_F(ExportTableTest, TableRowsAreTheSlotsOfTheHostsTable) {
    ASSERT_EQ(kCases.size(), 74u);
    for (size_t i = 0; i < kCases.size(); ++i) {
        EXPECT_EQ(kCases[i].slot, static_cast<int>(i));
        EXPECT_STREQ(kCases[i].name, kSlotNames[i]);
    }
}

TEST_F(ExportTableTest, SerialConnectionCallsTheSlotWithTheSameWordsAndPassesTheResultOn) {
    for (const ExportCase &c : kCases) {
        SCOPED_TRACE(c.name);
        reattach();
        openSerial(kAllGates);
        // Drops the calls made by the open, so that only the export's own call is counted.
        standIn.reset();
        const int expected = expectedSerialSlot(c.slot);
        // A different result for each export, up to 0x02000149 for slot 73, so a value returned by
        // the wrong slot cannot match.
        const uint32_t scripted = 0x02000100u + static_cast<uint32_t>(c.slot);
        if (expected >= 0) standIn.setResult(expected, scripted);
        const CameraPortRecord port = serialPort();
        // Gives exports that take a port record as their first argument a valid one to read.
        std::memcpy(scratch_[0], &port, sizeof port);

        std::vector<uint64_t> sent;
        const uint32_t result = c.call(wordsFor(c, true), sent);
        const std::vector<SerialCall> calls = standIn.calls();
        if (expected == kNoDispatch) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        if (expected == kFixed) {
            EXPECT_EQ(result, result::kNotSupported);
            EXPECT_TRUE(calls.empty());
            continue;
        }
        EXPECT_EQ(result, scripted);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].position, expected);
        if (c.slot == 2) {
            // The open hands the serial library the library's own callback.
            ASSERT_EQ(calls[0].words.size(), 4u);
            EXPECT_NE(calls[0].words[1], sent[1]);
            // With the replaced callback copied over, the comparison below still checks the open's
            // other three words.
            sent[1] = calls[0].words[1];
        }
        EXPECT_EQ(calls[0].words, sent);
    }
}

TEST_F(ExportTableTest, NullSlotFailsThatExportOnly) {
    for (const ExportCase &c : kCases) {
        const int expected = expectedSerialSlot(c.slot);
        if (expected < 0) continue;
        SCOPED_TRACE(c.name);
        reattach();
        openSerial(kAllGates);
        standIn.reset();
        standIn.setSlotPresent(expected, false);
        const CameraPortRecord port = serialPort();
        std::memcpy(scratch_[0], &port, sizeof port);
        // Filled with ones so that the zero expected for slot 27 must have been written by the
        // export.
        std::memset(scratch_[1], 0xFF, 4);

        std::vector<uint64_t> sent;
        EXPECT_EQ(c.call(wordsFor(c, true), sent), result::kInvalidFnPointer);
        EXPECT_TRUE(standIn.calls().empty());
        if (c.slot == 27) {
            uint32_t word = 1;
            std::memcpy(&word, scratch_[1], sizeof word);
            EXPECT_EQ(word, 0u) << "the remote API word is 0 without its slot";
        }
        if (c.slot == 3) continue; // the close ended the connection
        // A second export shows that the connection survived. It is normally slot 5; when that is
        // the missing one, slot 15 is used instead. Both are below 21, so their serial positions
        // equal their slots.
        const bool volumes = expected != 5;
        EXPECT_EQ(volumes ? baseGetVols(1, nullptr) : baseCreateDir(1, nullptr), 0u);
        const std::vector<SerialCall> after = standIn.calls();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].position, volumes ? 5 : 15);
    }
}

TEST_F(ExportTableTest, BeforeAnyOpenOnlyTheGatesAnswerAndNothingIsCalledOrTouched) {
    for (const ExportCase &c : kCases) {
        if (c.slot == 2) continue; // the open itself
        // Port selection, the settings window and the selector work without
        // a connection; their own tests cover them.
        if (kNotDispatched.count(c.slot) != 0) continue;
        SCOPED_TRACE(c.name);
        reattach();
        // Addresses of nothing, except where the export writes its out record.
        const bool writes = c.slot == 4 || c.slot == 27;
        std::memset(scratch_[1], 0xAB, sizeof scratch_[1]);
        std::vector<uint64_t> sent;
        const uint32_t result = c.call(wordsFor(c, writes), sent);
        EXPECT_TRUE(standIn.calls().empty());
        if (kGated.count(c.slot) != 0) {
            EXPECT_EQ(result, result::kNotSupported);
        } else if (c.slot == 0) {
            EXPECT_EQ(result, result::kDeviceNotFound) << "no model name to open";
        } else {
            // This includes slots 43, 61, 62 and 63, which are refused on a serial connection but
            // answer 0 without one.
            EXPECT_EQ(result, 0u);
        }
        if (c.slot == 4) {
            const uint8_t *out = scratch_[1];
            EXPECT_TRUE(
                std::all_of(out, out + sizeof(CameraPortRecord), [](uint8_t b) { return b == 0; }));
        }
        if (c.slot == 27) {
            // Differs from an open connection that lacks the slot, where the word is set to 0.
            EXPECT_EQ(scratch_[1][0], 0xAB) << "the word is left as it was";
        }
    }
}

TEST_F(ExportTableTest, GatedExportsOfACameraWithoutTheirBitsCallNothing) {
    openSerial(0);
    for (const ExportCase &c : kCases) {
        if (kGated.count(c.slot) == 0) continue;
        SCOPED_TRACE(c.name);
        standIn.reset();
        std::vector<uint64_t> sent;
        EXPECT_EQ(c.call(wordsFor(c, true), sent), result::kNotSupported);
        EXPECT_TRUE(standIn.calls().empty());
    }
    // A serial camera's word never carries the release bit.
    kv::camera::processDetach();
    kv::camera::processAttach();
    openSerial(kAllGates);
    standIn.reset();
    // Refused although the open asked for all the bits, while the settings lock below passes its
    // gate and accounts for the single call.
    EXPECT_EQ(baseReleaseControlEx(1, 0, 0, nullptr, 0, nullptr), result::kNotSupported);
    EXPECT_EQ(baseSetUILock(1, 5), 0u);
    EXPECT_EQ(standIn.calls().size(), 1u);
}

// Pins three exports by name, so a shift in the slot numbering cannot go unnoticed. By the rule
// above, positions 34, 27 and 39 belong to slots 40, 33 and 45. None of them is gated, so a camera
// without any bits will do.
TEST_F(ExportTableTest, NamedSerialSlots) {
    openSerial(0);
    const struct {
        std::function<uint32_t()> call;
        int32_t position;
    } cases[] = {
        {[] { return baseReadFile(7, 3, 512, nullptr); }, 34},
        {[] { return basePrinterModeExit(7); }, 27},
        {[] { return baseGetDevelopParamSettingFor153(7, 0, nullptr); }, 39},
    };
    for (const auto &c : cases) {
        standIn.reset();
        EXPECT_EQ(c.call(), 0u);
        const std::vector<SerialCall> calls = standIn.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].position, c.position);
        EXPECT_EQ(calls[0].words[0], 7u);
    }
}

} // namespace
} // namespace camera_testing
