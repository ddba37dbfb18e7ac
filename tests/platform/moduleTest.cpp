// The module loader: where it searches, what the hide list hides, which names
// it refuses, and that unloading releases the module.
#include "platform/kvHostProgram.h"
#include "platform/kvModule.h"
#include "tempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <string>

using namespace kvPlatform;
using testing_support::TempDir;

namespace {

// Built by tests/CMakeLists.txt: host/kvProbeA.tvl answers 1,
// library/kvProbeA.tvl 2 and library/kvProbeB.tvl 3; kvProbeB.tvl links the
// parsing library.
const std::string kFolders = KV_TEST_MODULE_FOLDERS;
const std::string kHostFolder = kFolders + "/host";
const std::string kLibraryFolder = kFolders + "/library";

using ProbeFn = int (*)();

// What the module's kvProbeValue answers; 0 when it has none.
int probeValue(ModuleHandle module) {
    auto fn = reinterpret_cast<ProbeFn>(moduleSymbol(module, "kvProbeValue"));
    return fn != nullptr ? fn() : 0;
}

// The loader reads both variables at each call; every test leaves them as it
// found them.
class ModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto &[name, value] : saved_) {
            const char *now = std::getenv(name);
            if (now != nullptr) value = now;
        }
        ::unsetenv(kHideModulesVariable);
        ::unsetenv(kHostProgramVariable);
    }
    void TearDown() override {
        for (const auto &[name, value] : saved_) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    static void hostFolderIs(const std::string &folder) {
        ::setenv(kHostProgramFolderVariable, folder.c_str(), 1);
    }
    static void hostProgramIs(const char *path) { ::setenv(kHostProgramVariable, path, 1); }
    static void hide(const char *list) { ::setenv(kHideModulesVariable, list, 1); }

    // An address inside library/kvProbeA.tvl, kept loaded for the test.
    const void *askerInLibraryFolder() {
        hostFolderIs(kLibraryFolder);
        libraryCopy_ = moduleLoad("kvProbeA.tvl", nullptr);
        EXPECT_EQ(probeValue(libraryCopy_), 2);
        return moduleSymbol(libraryCopy_, "kvProbeValue");
    }
    ~ModuleLoaderTest() override { moduleUnload(libraryCopy_); }

private:
    std::pair<const char *, std::optional<std::string>> saved_[3] = {
        {kHostProgramFolderVariable, std::nullopt},
        {kHostProgramVariable, std::nullopt},
        {kHideModulesVariable, std::nullopt}};
    ModuleHandle libraryCopy_ = nullptr;
};

TEST_F(ModuleLoaderTest, HostProgramFolderComesBeforeTheAskersFolder) {
    const void *asker = askerInLibraryFolder();
    hostFolderIs(kHostFolder);
    ModuleHandle module = moduleLoad("kvProbeA.tvl", asker);
    EXPECT_EQ(probeValue(module), 1);
    moduleUnload(module);
}

TEST_F(ModuleLoaderTest, AskersFolderServesWhatTheHostFolderLacks) {
    const void *asker = askerInLibraryFolder();
    hostFolderIs(kHostFolder);
    ModuleHandle module = moduleLoad("kvProbeB.tvl", asker);
    EXPECT_EQ(probeValue(module), 3);
    moduleUnload(module);

    // Without an asker, or with one in the program itself, the folder is not searched.
    EXPECT_EQ(moduleLoad("kvProbeB.tvl", nullptr), nullptr);
    EXPECT_EQ(moduleLoad("kvProbeB.tvl", reinterpret_cast<const void *>(&probeValue)), nullptr);
}

TEST_F(ModuleLoaderTest, DynamicLinkerSearchesLastAndMissingIsNull) {
    const void *asker = askerInLibraryFolder();
    TempDir empty;
    hostFolderIs(empty.file(""));

    ModuleHandle system = moduleLoad("libm.so.6", asker);
    ASSERT_NE(system, nullptr);
    EXPECT_NE(moduleSymbol(system, "cos"), nullptr);
    moduleUnload(system);

    EXPECT_EQ(moduleLoad("kvProbeMissing.tvl", asker), nullptr);
}

TEST_F(ModuleLoaderTest, FirstFolderHoldingTheFileDecidesEvenWhenItCannotLoad) {
    const void *asker = askerInLibraryFolder();
    TempDir host;
    TempDir::write(host.file("kvProbeB.tvl"), {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    hostFolderIs(host.file(""));
    EXPECT_EQ(moduleLoad("kvProbeB.tvl", asker), nullptr);
}

TEST_F(ModuleLoaderTest, RefusesAnythingButAPlainFileName) {
    // Each of these names a loadable file when joined to a folder searched or
    // taken as a path.
    const std::string names[] = {
        kLibraryFolder + "/kvProbeB.tvl", "library/kvProbeB.tvl", "./library/kvProbeB.tvl",
        "../library/kvProbeB.tvl",        "kvProbeB.tvl/",        std::string(300, 'a')};
    const void *asker = askerInLibraryFolder();
    hostFolderIs(kFolders);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(moduleLoad(name.c_str(), asker), nullptr);
    }
    EXPECT_EQ(moduleLoad("", asker), nullptr);
    EXPECT_EQ(moduleLoad(nullptr, asker), nullptr);
}

struct HideCase {
    const char *list;
    bool moduleSeen;
    bool valueSeen;  // kvProbeA.tvl:kvProbeValue
    bool secondSeen; // kvProbeA.tvl:kvProbeSecond
};

TEST_F(ModuleLoaderTest, HideListHidesExactlyItsEntries) {
    const HideCase cases[] = {
        {"", true, true, true},
        {"kvProbeA.tvl", false, false, false},
        {"kvProbeB.tvl, kvProbeA.tvl ", false, false, false},
        {",,kvProbeA.tvl,", false, false, false},
        {"kvProbeA", true, true, true},
        {"kvProbeA.tvl:kvProbeValue", true, false, true},
        {"kvProbeB.tvl,kvProbeA.tvl:kvProbeValue,kvProbeA.tvl:kvProbeSecond", true, false, false},
        {"kvProbeB.tvl:kvProbeValue", true, true, true},
        {"kvProbeA.tvl:kvProbeVal", true, true, true},
    };
    hostFolderIs(kHostFolder);
    for (const HideCase &c : cases) {
        SCOPED_TRACE(c.list);
        hide(c.list);
        ModuleHandle module = moduleLoad("kvProbeA.tvl", nullptr);
        EXPECT_EQ(module != nullptr, c.moduleSeen);
        EXPECT_EQ(moduleSymbol(module, "kvProbeValue") != nullptr, c.valueSeen);
        EXPECT_EQ(moduleSymbol(module, "kvProbeSecond") != nullptr, c.secondSeen);
        moduleUnload(module);
    }
}

TEST_F(ModuleLoaderTest, HideListIsReadAtEachCall) {
    hostFolderIs(kHostFolder);
    ModuleHandle module = moduleLoad("kvProbeA.tvl", nullptr);
    ASSERT_NE(module, nullptr);
    hide("kvProbeA.tvl:kvProbeValue");
    EXPECT_EQ(moduleSymbol(module, "kvProbeValue"), nullptr);
    ::unsetenv(kHideModulesVariable);
    EXPECT_EQ(probeValue(module), 1);
    moduleUnload(module);
}

TEST_F(ModuleLoaderTest, SymbolsAreTheModulesOwnExports) {
    hostFolderIs(kLibraryFolder);
    ModuleHandle module = moduleLoad("kvProbeB.tvl", nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(moduleSymbol(module, "kvProbeResolve"), nullptr);
    // The parsing library it links exports this; the module does not.
    void *library = ::dlopen((kLibraryFolder + "/kvProbeB.tvl").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(::dlsym(library, "kvParseResolveAddress"), nullptr);
    ::dlclose(library);
    EXPECT_EQ(moduleSymbol(module, "kvParseResolveAddress"), nullptr);

    EXPECT_EQ(moduleSymbol(module, "kvProbeMissing"), nullptr);
    EXPECT_EQ(moduleSymbol(module, nullptr), nullptr);
    EXPECT_EQ(moduleSymbol(nullptr, "kvProbeValue"), nullptr);
    moduleUnload(module);
}

// What hostProgramPath gives; nothing when it answers false.
std::optional<std::string> programPath() {
    PathBuffer path;
    const bool found = hostProgramPath(&path);
    EXPECT_EQ(found, !path.empty());
    return found ? std::optional<std::string>(path.c_str()) : std::nullopt;
}

// What hostProgramFolder gives; empty when it answers false.
std::string programFolder() {
    PathBuffer folder;
    const bool found = hostProgramFolder(&folder);
    EXPECT_EQ(found, !folder.empty());
    EXPECT_EQ(folder.size(), std::strlen(folder.c_str()));
    return folder.c_str();
}

TEST_F(ModuleLoaderTest, HostProgramPathAndTheFolderDerivedFromIt) {
    // The real executable: this test program, in a folder of its own.
    const std::optional<std::string> own = programPath();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->substr(own->rfind('/') + 1), "platformTests");

    struct Case {
        const char *program; // KV_HOST_PROGRAM (null: unset)
        const char *folder;  // KV_HOST_PROGRAM_DIR (null: unset)
        std::optional<std::string> path;
        std::string folderSeen;
    };
    const std::string longPath = "/" + std::string(200, 'd') + "/host.exe";
    // The longest path a buffer holds, and one character more; a folder that
    // fills a buffer has no room for the '/' added to it.
    const std::string longest = "/" + std::string(PATH_MAX - 11, 'e') + "/host.exe";
    const std::string tooLong = longest + "x";
    const std::string fullFolder = "/" + std::string(PATH_MAX - 2, 'f');
    const std::string fullFolderSlashed = fullFolder.substr(1) + "/";
    const Case cases[] = {
        {"/opt/kit/host", nullptr, "/opt/kit/host", "/opt/kit/"},
        {"/opt/kit/host", "/elsewhere", "/opt/kit/host", "/opt/kit/"},
        {nullptr, "/elsewhere", own, "/elsewhere/"},
        {nullptr, "/elsewhere/", own, "/elsewhere/"},
        {"host", nullptr, "host", ""},
        {"", "/elsewhere", std::nullopt, ""},
        {longPath.c_str(), nullptr, longPath, "/" + std::string(200, 'd') + "/"},
        {longest.c_str(), nullptr, longest, longest.substr(0, longest.size() - 8)},
        {tooLong.c_str(), "/elsewhere", std::nullopt, ""},
        {nullptr, fullFolder.c_str(), own, ""},
        {nullptr, fullFolderSlashed.c_str(), own, fullFolderSlashed},
        {nullptr, tooLong.c_str(), own, ""},
    };
    ASSERT_EQ(longest.size(), size_t(PATH_MAX - 1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program != nullptr ? std::string(c.program).substr(0, 40) : "(unset)");
        if (c.program != nullptr)
            hostProgramIs(c.program);
        else
            ::unsetenv(kHostProgramVariable);
        if (c.folder != nullptr)
            hostFolderIs(c.folder);
        else
            ::unsetenv(kHostProgramFolderVariable);
        EXPECT_EQ(programPath(), c.path);
        EXPECT_EQ(programFolder(), c.folderSeen);
    }
}

// A folder searched whose path and the module's name together do not fit a
// path is passed over: the next folder serves the module.
TEST_F(ModuleLoaderTest, FolderTooLongForTheNameIsPassedOver) {
    const void *asker = askerInLibraryFolder();
    const std::string longFolder = "/" + std::string(PATH_MAX - 10, 'g') + "/";
    hostFolderIs(longFolder);
    ModuleFolders folders;
    moduleSearchFolders(asker, &folders);
    ASSERT_EQ(folders.count, 2u);
    EXPECT_EQ(folders.folders[0].c_str(), longFolder);
    EXPECT_EQ(folders.folders[1].c_str(), kLibraryFolder + "/");
    ModuleHandle module = moduleLoad("kvProbeA.tvl", asker);
    EXPECT_EQ(probeValue(module), 2);
    moduleUnload(module);

    // The same folder twice is searched once.
    hostFolderIs(kLibraryFolder);
    moduleSearchFolders(asker, &folders);
    EXPECT_EQ(folders.count, 1u);
}

TEST_F(ModuleLoaderTest, HostProgramPathMovesTheFirstFolderSearched) {
    hostFolderIs(kLibraryFolder);
    hostProgramIs((kHostFolder + "/host.exe").c_str());
    ModuleHandle module = moduleLoad("kvProbeA.tvl", nullptr);
    EXPECT_EQ(probeValue(module), 1);
    moduleUnload(module);

    // A bare program name has no folder: only the dynamic linker is asked.
    hostProgramIs("host.exe");
    EXPECT_EQ(moduleLoad("kvProbeA.tvl", nullptr), nullptr);
}

TEST_F(ModuleLoaderTest, UnloadReleasesTheModule) {
    const std::string path = kHostFolder + "/kvProbeA.tvl";
    auto loaded = [&] {
        void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library != nullptr) ::dlclose(library);
        return library != nullptr;
    };
    hostFolderIs(kHostFolder);
    ModuleHandle module = moduleLoad("kvProbeA.tvl", nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(loaded());
    moduleUnload(module);
    EXPECT_FALSE(loaded());
    moduleUnload(nullptr);
}

} // namespace
