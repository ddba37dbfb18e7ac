// The shared library as a host loads it: its exported names, both tables,
// one call forwarded to the serial library stand-in from the real module, the
// port chooser found beside the module, and a host that exits with a camera
// open.
#include "cameraTestSupport.h"
#include "tempDir.h"

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <spawn.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace camera_testing {
namespace {

class LoadedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_HOST_PROGRAM_DIR", KV_SERIAL_STANDIN_DIR, 1);
        setenv("KV_STATE_DIR", stateFolder.file("").c_str(), 1);
        unsetenv("KV_HIDE_MODULES");
        unsetenv("KV_HOST_PROGRAM");
        library_ = dlopen(KV_CAMERA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        standIn.reset();
    }
    void TearDown() override {
        if (library_ != nullptr) dlclose(library_);
    }
    void *symbol(const char *name) const { return dlsym(library_, name); }

    SavedEnvironment environment{
        {"KV_HOST_PROGRAM_DIR", "KV_HIDE_MODULES", "KV_HOST_PROGRAM", "KV_STATE_DIR"}};
    testing_support::TempDir stateFolder;
    SerialStandIn standIn;
    void *library_ = nullptr;
};

TEST_F(LoadedLibraryTest, BaseTableHoldsTheExportsInTheirSlots) {
    const auto *table = static_cast<const kvlBASE_API *>(symbol("g_kvlBaseAPI"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->version, 0x01000000u);
    void *slots[KVL_BASE_EXPORT_COUNT + 1];
    static_assert(sizeof slots == sizeof(kvlBASE_API) - offsetof(kvlBASE_API, baseGetModelDescrip));
    std::memcpy(slots, &table->baseGetModelDescrip, sizeof slots);
    for (int slot = 0; slot < KVL_BASE_EXPORT_COUNT; ++slot) {
        SCOPED_TRACE(kSlotNames[slot]);
        void *exported = symbol(kSlotNames[slot]);
        EXPECT_NE(exported, nullptr);
        EXPECT_EQ(slots[slot], exported);
    }
    EXPECT_EQ(slots[KVL_BASE_EXPORT_COUNT], nullptr) << "the pointer after slot 73";
}

TEST_F(LoadedLibraryTest, MessageTableAndNames) {
    const auto *table = static_cast<const kvlFACTORYE_NEW_API *>(symbol("g_kvlNewFactryAPI"));
    ASSERT_NE(table, nullptr);
    const char *names[] = {"kvlNewMessageTxRx", "kvlMessageTxAndRecieveData", "kvlSuspend",
                           "kvlFlashMessage", "kvlSetWakeupCode"};
    void *slots[5];
    static_assert(sizeof slots == sizeof(kvlFACTORYE_NEW_API));
    std::memcpy(slots, table, sizeof slots);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_NE(slots[i], nullptr);
        EXPECT_EQ(slots[i], symbol(names[i]));
    }
    for (const char *name :
         {"kvlTestWakeupCode", "kvlErrorName", "kvlComponentName", "kvlDebugPrintf"})
        EXPECT_NE(symbol(name), nullptr) << name;
    auto errorName = reinterpret_cast<decltype(&kvlErrorName)>(symbol("kvlErrorName"));
    ASSERT_NE(errorName, nullptr);
    EXPECT_STREQ(errorName(0x0A000081), "DEVICE_BUSY");
}

TEST_F(LoadedLibraryTest, SerialConnectionThroughTheLoadedModule) {
    const auto *table = static_cast<const kvlBASE_API *>(symbol("g_kvlBaseAPI"));
    ASSERT_NE(table, nullptr);
    CameraPortRecord port = serialPort();
    uint32_t handle = 0;
    ASSERT_EQ(table->baseOpenCameraComm(&port, nullptr, 0, &handle), 0u);
    standIn.reset();
    standIn.setResult(40 - 6, 0x02000022);
    EXPECT_EQ(table->baseReadFile(handle, 2, 100, nullptr), 0x02000022u);
    ASSERT_EQ(standIn.calls().size(), 1u);
    EXPECT_EQ(standIn.calls()[0].position, 34);
    EXPECT_EQ(table->baseCloseCameraComm(handle), 0u);
}

// A host program path without a folder: the port chooser is looked for
// beside the library itself.
TEST_F(LoadedLibraryTest, AHostProgramWithoutAFolderFindsTheChooserBesideTheLibrary) {
    setenv("KV_HOST_PROGRAM", "kvSampleHost", 1);
    const auto getDevicePort =
        reinterpret_cast<decltype(&baseGetDevicePort)>(symbol("baseGetDevicePort"));
    ASSERT_NE(getDevicePort, nullptr);
    CameraPortRecord out{};
    EXPECT_EQ(getDevicePort(2, 0, 0, &out, 0), 0x0A000005u)
        << "the chooser was found, and cancelled without an answer";
}

// A host program that opens a still-image camera (its listener running) and
// calls exit() ends at once, loading the library at run time or linked with
// it, in both event layouts. Every wait the library could make on its way
// out is a step of the listener's poll (50 ms) or a wait for the module
// mutex or a device's lock (30 s and more), so the test waits 10 s for the
// end: a host still running then has waited on one (or hangs), while a
// loaded machine's slow exit passes. The child is killed when it outlives
// the wait, so a hang fails the test instead of stopping the run.
struct ExitingHost {
    const char *program;
    const char *layout;
};

class ExitingHostTest : public ::testing::TestWithParam<ExitingHost> {
protected:
    SavedEnvironment environment{
        {"KV_HOST_PROGRAM_DIR", "KV_HIDE_MODULES", "KV_HOST_PROGRAM", "KV_STATE_DIR"}};
    testing_support::TempDir stateFolder;
};

TEST_P(ExitingHostTest, ExitWithACameraOpenEndsTheProcessAtOnce) {
    setenv("KV_STATE_DIR", stateFolder.file("").c_str(), 1);
    unsetenv("KV_HOST_PROGRAM_DIR");
    unsetenv("KV_HIDE_MODULES");
    unsetenv("KV_HOST_PROGRAM");
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const ExitingHost host = GetParam();
    char *arguments[] = {const_cast<char *>(host.program), const_cast<char *>(KV_CAMERA_LIBRARY),
                         const_cast<char *>(KV_STI_STANDIN), const_cast<char *>(host.layout),
                         nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, host.program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    ASSERT_EQ(spawned, 0);

    // "opened" within 30 s (a loaded machine starts a sanitized program slowly).
    std::string said;
    pollfd readable{output[0], POLLIN, 0};
    char buffer[64];
    while (said.find('\n') == std::string::npos && poll(&readable, 1, 30000) == 1) {
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<size_t>(n));
    }
    close(output[0]);
    const auto opened = std::chrono::steady_clock::now();

    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - opened < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - opened);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the host still runs " << took.count() << " ms after its exit()";
    }
    EXPECT_EQ(said, "opened\n");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(LoadedOrLinked, ExitingHostTest,
                         ::testing::Values(ExitingHost{KV_EXITING_HOST, "per-device"},
                                           ExitingHost{KV_EXITING_HOST, "shared-table"},
                                           ExitingHost{KV_EXITING_LINKED_HOST, "per-device"}),
                         [](const auto &info) {
                             return std::string(info.param.program == std::string(KV_EXITING_HOST)
                                                    ? "Loaded"
                                                    : "Linked") +
                                    (std::string(info.param.layout) == "per-device"
                                         ? "PerDevice"
                                         : "SharedTable");
                         });

} // namespace
} // namespace camera_testing
