// The file-backed settings store: how values are written to a hive's file
// and read back, sizes that do not fit, denied keys and names that differ
// only in letter case.
#include "platform/kvRegistry.h"
#include "tempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace kvPlatform;

// GoogleTest constructs a new fixture for each test, so the store is pointed at that test's own
// directory and a hive left by one test is not what the next one reads.
class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override { setenv("KV_STATE_DIR", state.file("").c_str(), 1); }
    void TearDown() override { unsetenv("KV_STATE_DIR"); }

    // The current-user hive is the file registry/HKCU below the directory named in KV_STATE_DIR.
    // It is read raw, past the registry calls, so that a test can compare the exact text.
    std::string hiveText() const {
        const std::vector<uint8_t> bytes =
            testing_support::TempDir::read(state.file("registry/HKCU"));
        return std::string(bytes.begin(), bytes.end());
    }

    testing_support::TempDir state;
};

TEST_F(RegistryStore, ValuesAreWrittenAsTextAndReadBackUnchanged) {
    RegistryKey key;
    ASSERT_EQ(
        registryCreate(registryRoot(RegistryHive::CurrentUser), "A\\B", kRegistryFullAccess, &key),
        RegistryStatus::Ok);
    // Dwords, strings and binary values each have a text form of their own. Bytes that do not fit
    // their type's form fall back to hex(type), so they survive the round trip: two bytes are no
    // full dword and become hex(4):01,02, and a string without its closing zero becomes hex(1):78.
    // The dword bytes 11 22 33 44 are little-endian, hence 44332211. In "text" the newline becomes
    // \x0a directly before a literal b, so the reader must take exactly two hex digits.
    const struct {
        const char *name;
        uint32_t type;
        std::vector<uint8_t> data;
        const char *line;
    } values[] = {
        {"number", kRegistryDword, {0x11, 0x22, 0x33, 0x44}, "\"number\"=dword:44332211"},
        {"text", kRegistryString, {'a', '"', '\\', '\n', 'b', 0}, "\"text\"=\"a\\\"\\\\\\x0ab\""},
        {"bytes", kRegistryBinary, {0x01, 0xAB}, "\"bytes\"=hex:01,ab"},
        {"empty", kRegistryBinary, {}, "\"empty\"=hex:"},
        {"short number", kRegistryDword, {0x01, 0x02}, "\"short number\"=hex(4):01,02"},
        {"unterminated", kRegistryString, {'x'}, "\"unterminated\"=hex(1):78"},
        {"other type", 7, {0}, "\"other type\"=hex(7):00"},
    };
    // Creating A\B also creates A, and each gets a section line. The values then follow under the
    // last section in the order they were set.
    std::string expected = "[A]\n[A\\B]\n";
    for (const auto &v : values) {
        ASSERT_EQ(registrySetValue(key, v.name, v.type, v.data.data(),
                                   static_cast<uint32_t>(v.data.size())),
                  RegistryStatus::Ok);
        expected += std::string(v.line) + "\n";
    }
    // The key is still open here, so the values must have reached the file without a close.
    EXPECT_EQ(hiveText(), expected);
    for (const auto &v : values) {
        SCOPED_TRACE(v.name);
        // The longest value has 6 bytes, so 16 hold any of them. The size goes in as the capacity
        // and comes back as the length, 0 for the empty value.
        uint8_t data[16];
        uint32_t type = 0, size = sizeof data;
        ASSERT_EQ(registryQueryValue(key, v.name, &type, data, &size), RegistryStatus::Ok);
        EXPECT_EQ(type, v.type);
        EXPECT_EQ(std::vector<uint8_t>(data, data + size), v.data);
    }
}

TEST_F(RegistryStore, SizesThatDoNotFitAskForMore) {
    RegistryKey key;
    ASSERT_EQ(registryCreate(registryRoot(RegistryHive::CurrentUser), "Key\\ALongerSubkeyName",
                             kRegistryFullAccess, &key),
              RegistryStatus::Ok);
    ASSERT_EQ(registrySetValue(key, "value", kRegistryBinary, "abcdef", 6), RegistryStatus::Ok);
    char data[4];
    uint32_t size = sizeof data;
    // The type pointer may be null. The refused call still reports the 6 bytes needed, which lets
    // a caller retry with a larger buffer.
    EXPECT_EQ(registryQueryValue(key, "VALUE", nullptr, data, &size), RegistryStatus::MoreData);
    EXPECT_EQ(size, 6u);

    RegistryKey parent;
    ASSERT_EQ(registryOpen(registryRoot(RegistryHive::CurrentUser), "KEY", kRegistryRead, &parent),
              RegistryStatus::Ok);
    char name[17];
    uint32_t nameSize = sizeof name;
    EXPECT_EQ(registryEnumKey(parent, 0, name, &nameSize), RegistryStatus::MoreData)
        << "17 characters need 18 bytes";
    char longer[18];
    // The call takes the size by pointer, so it is set again before the retry.
    nameSize = sizeof longer;
    EXPECT_EQ(registryEnumKey(parent, 0, longer, &nameSize), RegistryStatus::Ok);
    EXPECT_STREQ(longer, "ALongerSubkeyName");
    EXPECT_EQ(registryEnumKey(parent, 1, longer, &nameSize), RegistryStatus::NoMoreItems);
    EXPECT_EQ(registrySetValue(parent, "x", kRegistryBinary, "a", 1), RegistryStatus::Denied)
        << "opened for reading only";
}

TEST_F(RegistryStore, ADeniedKeyAndWhatLiesBelowItCannotBeOpened) {
    std::filesystem::create_directories(state.file("registry"));
    // The !denied line applies to the section above it. Inner carries no mark, so its refusal has
    // to come from its parent.
    const std::string text = "[Open]\n[Open\\Shut]\n!denied\n[Open\\Shut\\Inner]\n";
    testing_support::TempDir::write(state.file("registry/HKCU"),
                                    std::vector<uint8_t>(text.begin(), text.end()));
    RegistryKey key;
    const RegistryKey root = registryRoot(RegistryHive::CurrentUser);
    EXPECT_EQ(registryOpen(root, "Open", kRegistryRead, &key), RegistryStatus::Ok);
    EXPECT_EQ(registryOpen(root, "Open\\Shut", kRegistryRead, &key), RegistryStatus::Denied);
    EXPECT_EQ(registryOpen(root, "Open\\Shut\\Inner", kRegistryRead, &key), RegistryStatus::Denied);
    // New does not exist, yet the answer is Denied: the denial on the way down counts before
    // anything is created.
    EXPECT_EQ(registryCreate(root, "Open\\Shut\\New", kRegistryFullAccess, &key),
              RegistryStatus::Denied);
    EXPECT_EQ(registryOpen(root, "Missing", kRegistryRead, &key), RegistryStatus::NotFound);
    EXPECT_EQ(hiveText(), text) << "nothing was written";
}

} // namespace
