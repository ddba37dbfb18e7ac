// Raw objects over synthetic raw files for the develop library's tests, with
// the kit's module loader pointed at the fake engines.
#ifndef KV_TESTS_DEVELOP_TEST_SUPPORT_H
#define KV_TESTS_DEVELOP_TEST_SUPPORT_H

#include "adapters/engineAdapter.h"
#include "fakeEngineJournal.h"
#include "hostStream.h"
#include "publicNumbers.h"
#include "rawObjectFixtures.h"
#include "tqDvlp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace develop_test {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<intptr_t>;
namespace result = testing_support::developResult;

// Engine models of the newer generations with their engine codes.
struct NewerModel {
    uint32_t modelId;
    const char *code;
    int32_t type;
};
inline constexpr NewerModel kNewerModels[] = {
    {fixtures::model::kJD1, "JD1", 4},    {fixtures::model::kJD2, "JD2", 4},
    {fixtures::model::kJE1, "JE1", 5},    {fixtures::model::kJE2, "JE2", 6},
    {fixtures::model::kJF1[0], "JF1", 7}, {fixtures::model::kJF1[1], "JF1", 7},
};

// For its lifetime the kit finds the fake engines first, nothing is hidden
// and the journal starts empty.
class FakeEngineScope {
public:
    FakeEngineScope() {
        setenv("KV_HOST_PROGRAM_DIR", KV_FAKE_ENGINE_DIR, 1);
        unsetenv("KV_HIDE_MODULES");
        fakeEngines::reset();
    }
    ~FakeEngineScope() {
        unsetenv("KV_HOST_PROGRAM_DIR");
        unsetenv("KV_HIDE_MODULES");
        fakeEngines::reset();
    }
    // Makes modules or entry points look missing ("file" or "file:symbol", comma-separated).
    void hide(const std::string &list) { setenv("KV_HIDE_MODULES", list.c_str(), 1); }
};

// A raw object over a file in memory, disposed of at the end.
class RawObject {
public:
    explicit RawObject(Bytes file)
        : stream_(std::make_unique<testing_support::HostStream>(std::move(file))) {
        result_ = KVDevelopCreateRAWObject(stream_->stream(), &raw_);
    }
    explicit RawObject(const fixtures::RawFileOptions &options)
        : RawObject(fixtures::rawTr2File(options)) {}
    static RawObject plural(uint32_t modelId) {
        RawObject object;
        object.result_ = KVDevelopCreatePluralRAWObject(modelId, &object.raw_);
        return object;
    }
    RawObject(RawObject &&other) noexcept
        : stream_(std::move(other.stream_)), raw_(other.raw_), result_(other.result_) {
        other.raw_ = nullptr;
    }
    ~RawObject() {
        if (raw_ != nullptr) (void)KVDevelopDisposeRAWObject(raw_);
    }

    DevRawObject *get() const { return raw_; }
    kvlResult result() const { return result_; }
    testing_support::HostStream &stream() { return *stream_; }
    // Disposes of the object now; its result.
    kvlResult dispose() {
        const kvlResult disposed = KVDevelopDisposeRAWObject(raw_);
        raw_ = nullptr;
        return disposed;
    }

private:
    RawObject() = default;
    std::unique_ptr<testing_support::HostStream> stream_;
    DevRawObject *raw_ = nullptr;
    kvlResult result_ = 0;
};

// A raw file of a model whose camera settings are the given record values.
inline fixtures::RawFileOptions rawFile(uint32_t modelId,
                                        std::vector<fixtures::RecordValue> values = {}) {
    fixtures::RawFileOptions options;
    options.modelId = modelId;
    options.values = std::move(values);
    return options;
}

// Property records of a converted file (host-built, host order).
struct HostRecord {
    Bytes bytes;
    HostRecord(uint16_t id, uint32_t payload) : bytes(6 + payload, 0) {
        std::memcpy(&bytes[0], &id, 2);
        std::memcpy(&bytes[2], &payload, 4);
    }
    int32_t u16(size_t at) const {
        uint16_t v;
        std::memcpy(&v, &bytes[6 + at], 2);
        return v;
    }
    kvlPropertyRecord *get() { return reinterpret_cast<kvlPropertyRecord *>(bytes.data()); }
};

// An item's value in a set (KVDEV_SET_*) or a bound (KVDEV_VALUE_*).
inline int32_t valueOf(DevRawObject *raw, uint32_t which, int32_t item) {
    int32_t value = 0x5A5A5A5A;
    EXPECT_EQ(KVDevelopGetParamValue(raw, which, item, &value), 0u)
        << "item 0x" << std::hex << item << " which " << which;
    return value;
}

inline void setValue(DevRawObject *raw, int32_t item, intptr_t value) {
    ASSERT_EQ(KVDevelopSetParamValue(raw, item, value), 0u)
        << "item 0x" << std::hex << item << " value " << std::dec << value;
}

// The items the walk offers, in order.
inline std::vector<int32_t> itemWalk(DevRawObject *raw) {
    std::vector<int32_t> items;
    int32_t item = 0;
    EXPECT_EQ(KVDevelopGetSupportParamItemHead(raw, &item), 0u);
    while (item != KVDEV_ITEM_LIST_END && items.size() < 64) {
        items.push_back(item);
        EXPECT_EQ(KVDevelopGetSupportParamItemNext(raw, &item), 0u);
    }
    return items;
}

// The values the walk offers for an item, in order, without the end marker.
inline std::vector<intptr_t> valueWalk(DevRawObject *raw, int32_t item) {
    std::vector<intptr_t> values;
    intptr_t value = 0;
    EXPECT_EQ(KVDevelopGetSupportParamValueHead(raw, item, &value), 0u);
    while (value != KVDEV_VALUE_LIST_END && values.size() < 200) {
        values.push_back(value);
        EXPECT_EQ(KVDevelopGetSupportParamValueNext(raw, item, &value), 0u);
    }
    return values;
}

// The last develop call of an engine code in the journal.
inline fakeEngines::JournalEntry lastDevelop(const char *code) {
    const auto developed = fakeEngines::calls(code, "develop");
    EXPECT_FALSE(developed.empty());
    return developed.empty() ? fakeEngines::JournalEntry{} : developed.back();
}

// Runs the adapter's white-balance-only develop of the edit set (the engine
// is called, no rows are written) and answers the engine's journal entry.
inline fakeEngines::JournalEntry whiteBalanceRun(DevRawObject *raw) {
    testing_support::HostStream output;
    EXPECT_EQ(kv::develop::adapterFor(raw->engineType)
                  ->develop(*raw, raw->edit, DEIMG_MODE_WB_ONLY, DEIMG_OUTPUT_RGB8, nullptr,
                            output.stream())
                  .toResult(),
              0u);
    // The codes follow the engine types 4 (JD1, JD2 by subtype) to 7.
    const int32_t code = raw->engineType == 4 ? raw->engineSubtype : raw->engineType - 3;
    return lastDevelop(fakeEngines::kEngineCodes[code]);
}

inline int32_t support(DevRawObject *raw, int32_t item, intptr_t value) {
    int32_t answer = -1;
    EXPECT_EQ(KVDevelopIsSupportParamValue(raw, item, value, &answer), 0u);
    return answer;
}

} // namespace develop_test

#endif
