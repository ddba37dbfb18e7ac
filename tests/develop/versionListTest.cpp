// The engine version list: modules with known versions in a folder the test
// points the loader at, none, a buffer too small, modules without a version
// or with a damaged file, and an installed kit listing the modules beside it.
#include "elfFixtures.h"
#include "publicNumbers.h"
#include "tempDir.h"
#include "tqDvlp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace result = testing_support::developResult;
using testing_support::TempDir;
namespace fs = std::filesystem;

const std::string kVersioned = KV_VERSIONED_MODULE_DIR;
// An ELF module built without a version note.
const std::string kUnversioned = KV_TEST_MODULE_FOLDERS "/host/kvProbeA.tvl";

constexpr uint32_t kHead = 8;
constexpr uint32_t kEntry = 544;

struct Entry {
    std::string path;
    std::string version;
    bool operator==(const Entry &o) const { return path == o.path && version == o.version; }
};

std::ostream &operator<<(std::ostream &out, const Entry &e) {
    return out << e.path << " [" << e.version << "]";
}

using GetDllsVersionFn = kvlResult(KVL_STDCALL *)(DllVersionList *, uint32_t *);

struct Listing {
    kvlResult status;
    uint32_t size;
    std::vector<Entry> entries;
};

// Fills a list of `capacity` bytes and reads back what its head claims.
Listing listWith(uint32_t capacity, GetDllsVersionFn fn = KVDevelopGetDllsVersion) {
    std::vector<uint8_t> bytes(std::max<uint32_t>(capacity, kHead) + kEntry, 0xCC);
    auto *list = reinterpret_cast<DllVersionList *>(bytes.data());
    uint32_t size = capacity;
    Listing listing{fn(list, &size), 0, {}};
    EXPECT_EQ(size, capacity); // the capacity is only read
    if (capacity < kHead) return listing;
    uint32_t count = 0;
    std::memcpy(&listing.size, bytes.data(), 4);
    std::memcpy(&count, bytes.data() + 4, 4);
    EXPECT_EQ(listing.size, kHead + kEntry * count);
    EXPECT_LE(listing.size, capacity);
    for (uint32_t i = 0; i < count && kHead + kEntry * (i + 1) <= capacity; ++i) {
        const char *entry = reinterpret_cast<const char *>(bytes.data() + kHead + kEntry * i);
        EXPECT_NE(std::memchr(entry, 0, 512), nullptr);
        EXPECT_NE(std::memchr(entry + 512, 0, 32), nullptr);
        listing.entries.push_back({entry, entry + 512});
    }
    return listing;
}

uint32_t sizeNeeded(GetDllsVersionFn fn = KVDevelopGetDllsVersion) {
    uint32_t size = 0xDEAD;
    EXPECT_EQ(fn(nullptr, &size), result::kOk);
    return size;
}

// The list reads KV_HOST_PROGRAM_DIR at each call; each test leaves it as found.
class VersionListTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char *now = std::getenv("KV_HOST_PROGRAM_DIR")) saved_ = now;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("KV_HOST_PROGRAM_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("KV_HOST_PROGRAM_DIR");
    }
    static void hostFolderIs(const std::string &folder) {
        ::setenv("KV_HOST_PROGRAM_DIR", folder.c_str(), 1);
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(VersionListTest, ListsTheInstalledModulesWithTheirVersions) {
    hostFolderIs(kVersioned);
    EXPECT_EQ(sizeNeeded(), kHead + 2 * kEntry);
    const Listing listing = listWith(kHead + 2 * kEntry);
    EXPECT_EQ(listing.status, result::kOk);
    EXPECT_EQ(listing.entries, (std::vector<Entry>{{kVersioned + "/dvEngVA.tvl", "1.2.3.4"},
                                                   {kVersioned + "/dvEngVB.tvl", "2.0.65535.7"}}));
}

TEST_F(VersionListTest, NoModulesGiveAnEmptyList) {
    TempDir empty;
    hostFolderIs(empty.file(""));
    EXPECT_EQ(sizeNeeded(), kHead);
    const Listing listing = listWith(kHead);
    EXPECT_EQ(listing.status, result::kOk);
    EXPECT_EQ(listing.size, kHead);
    EXPECT_TRUE(listing.entries.empty());
}

TEST_F(VersionListTest, ABufferTooSmallKeepsTheEntriesThatFit) {
    hostFolderIs(kVersioned);
    const Listing one = listWith(kHead + 2 * kEntry - 1);
    EXPECT_EQ(one.status, result::kInvalidParameter);
    ASSERT_EQ(one.entries.size(), 1u);
    EXPECT_EQ(one.entries[0].version, "1.2.3.4");

    const Listing none = listWith(kHead + kEntry - 1);
    EXPECT_EQ(none.status, result::kInvalidParameter);
    EXPECT_TRUE(none.entries.empty());

    EXPECT_EQ(listWith(kHead - 1).status, result::kInvalidParameter);
    DllVersionList list;
    EXPECT_EQ(KVDevelopGetDllsVersion(&list, nullptr), result::kInvalidPointer);
    EXPECT_EQ(KVDevelopGetDllsVersion(nullptr, nullptr), result::kInvalidPointer);
}

TEST_F(VersionListTest, ModulesWithoutAVersionAreListedAndFoldersSkipped) {
    TempDir host;
    fs::copy_file(kVersioned + "/dvEngVB.tvl", host.file("dvEngB.tvl"));
    fs::copy_file(kUnversioned, host.file("dvEngA.tvl"));
    TempDir::write(host.file("dvEngC.tvl"), {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    fs::create_directory(host.file("dvEngDir.tvl"));
    fs::copy_file(kVersioned + "/dvEngVA.tvl", host.file("dvEngVA.tvl.old"));
    hostFolderIs(host.file(""));

    EXPECT_EQ(sizeNeeded(), kHead + 3 * kEntry);
    const Listing listing = listWith(kHead + 3 * kEntry);
    EXPECT_EQ(listing.status, result::kOk);
    EXPECT_EQ(listing.entries, (std::vector<Entry>{{host.file("dvEngA.tvl"), ""},
                                                   {host.file("dvEngB.tvl"), "2.0.65535.7"},
                                                   {host.file("dvEngC.tvl"), ""}}));
}

TEST_F(VersionListTest, ADamagedModuleEndsTheListAfterTheEntriesBeforeIt) {
    TempDir host;
    fs::copy_file(kVersioned + "/dvEngVA.tvl", host.file("dvEngVA.tvl"));
    fixtures::ElfFile damaged =
        fixtures::elfWithNoteSections({{fixtures::versionNote(1, 1, 1, 1)}});
    damaged.set(fixtures::ElfField::SectionSize, damaged.bytes.size(), 1);
    TempDir::write(host.file("dvEngZ.tvl"), damaged.bytes);
    fs::copy_file(kVersioned + "/dvEngVB.tvl", host.file("dvEngZZ.tvl"));
    hostFolderIs(host.file(""));

    const Listing listing = listWith(kHead + 3 * kEntry);
    EXPECT_EQ(listing.status, result::kInternalError);
    EXPECT_EQ(listing.entries, (std::vector<Entry>{{host.file("dvEngVA.tvl"), "1.2.3.4"}}));
}

TEST_F(VersionListTest, LongPathsAreCutTo511Characters) {
    TempDir host;
    std::string folder = host.file("");
    while (folder.size() < 600) folder += std::string(100, 'd') + "/";
    fs::create_directories(folder);
    fs::copy_file(kVersioned + "/dvEngVA.tvl", folder + "dvEngVA.tvl");
    hostFolderIs(folder);
    const Listing listing = listWith(kHead + kEntry);
    EXPECT_EQ(listing.status, result::kOk);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].path, folder.substr(0, 511));
    EXPECT_EQ(listing.entries[0].version, "1.2.3.4");
}

// The library's own folder is searched after the host program's: a copy of
// the shipped library beside two modules lists them, and a module of the same
// name beside the host program is the one listed (as it is the one loaded).
TEST_F(VersionListTest, AnInstalledKitListsTheModulesBesideIt) {
    TempDir kit, host;
    const std::string library = kit.file("libtqDvlp.so");
    fs::copy_file(KV_DEVELOP_LIBRARY, library);
    fs::copy_file(kVersioned + "/dvEngVA.tvl", kit.file("dvEngVA.tvl"));
    fs::copy_file(kVersioned + "/dvEngVB.tvl", kit.file("dvEngVB.tvl"));
    fs::copy_file(kUnversioned, host.file("dvEngVB.tvl"));
    hostFolderIs(host.file(""));

    void *handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto fn = reinterpret_cast<GetDllsVersionFn>(::dlsym(handle, "KVDevelopGetDllsVersion"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(sizeNeeded(fn), kHead + 2 * kEntry);
    const Listing listing = listWith(kHead + 2 * kEntry, fn);
    EXPECT_EQ(listing.status, result::kOk);
    EXPECT_EQ(listing.entries, (std::vector<Entry>{{kit.file("dvEngVA.tvl"), "1.2.3.4"},
                                                   {host.file("dvEngVB.tvl"), ""}}));
    ::dlclose(handle);
}

} // namespace
