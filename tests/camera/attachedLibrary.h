// A fixture for tests that link the camera library's objects: the library
// attached afresh for each test (and detached after it), finding the serial
// library stand-in in the kit's output folder, which the test scripts, and
// keeping its settings in a state folder of the test's own.
#ifndef KV_TESTS_CAMERA_ATTACHED_LIBRARY_H
#define KV_TESTS_CAMERA_ATTACHED_LIBRARY_H

#include "cameraTestSupport.h"
#include "exports/moduleState.h"
#include "tempDir.h"

#include <cstdlib>

namespace camera_testing {

class AttachedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_HOST_PROGRAM_DIR", KV_SERIAL_STANDIN_DIR, 1);
        setenv("KV_STATE_DIR", stateFolder.file("").c_str(), 1);
        unsetenv("KV_HOST_PROGRAM");
        unsetenv("KV_HIDE_MODULES");
        standIn.reset();
        kv::camera::processAttach();
    }
    void TearDown() override { kv::camera::processDetach(); }

    // Opens a serial connection whose camera answers this remote API word.
    void openSerial(uint32_t remoteApiWord) {
        standIn.setRemoteApiWord(remoteApiWord);
        CameraPortRecord port = serialPort();
        uint32_t handle = 0;
        ASSERT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), 0u);
    }

    SavedEnvironment environment{
        {"KV_HOST_PROGRAM_DIR", "KV_HOST_PROGRAM", "KV_HIDE_MODULES", "KV_STATE_DIR"}};
    // The settings and the named objects of each test live in a folder of
    // its own.
    testing_support::TempDir stateFolder;
    SerialStandIn standIn;
};

} // namespace camera_testing

#endif
