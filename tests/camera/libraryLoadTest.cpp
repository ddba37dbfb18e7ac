// The shared library as a host loads it: its exported names, both tables,
// one call forwarded to the serial library stand-in from the real module, and
// the port chooser found beside the module.
#include "cameraTestSupport.h"
#include "tempDir.h"

#include <cstddef>
#include <cstring>
#include <dlfcn.h>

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

} // namespace
} // namespace camera_testing
