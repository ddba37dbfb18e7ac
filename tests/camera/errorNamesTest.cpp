// Names of components and error numbers, the trace line and when the
// library's exceptions write it (only in a build with KV_CAMERA_TRACE; this
// source runs in one suite built without it and one built with it).
#include "status/errorNames.h"

#include "status/exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kv::camera::kvCDeviceException;
using kv::camera::kvCException;

struct NameCase {
    uint32_t result;
    const char *name; // null: no name
};

void expectName(const char *name, const char *expected) {
    if (expected == nullptr) {
        EXPECT_EQ(name, nullptr);
    } else {
        EXPECT_STREQ(name, expected);
    }
}

TEST(ErrorNames, NameOfTheLowSixteenBits) {
    const NameCase cases[] = {
        {0x0A000081, "DEVICE_BUSY"},
        {0x0A0000E3, nullptr}, // the library's own number without a name
        {12, nullptr},         // a hole
        {0, nullptr},
        {1, "UNIMPLEMENTED"},
        {11, "SELECTION_UNAVAILABLE"},
        {31, nullptr},
        {32, "FILE_IO_ERROR"},
        {82, nullptr},
        {83, "PROPERTIES_NOT_LOADED"},
        {170, nullptr},
        {172, "STREAM_END_OF_STREAM"},
        {195, "COMM_BUFFER_FULL"},
        {196, nullptr},
        {0x8A000007, "NOT_SUPPORTED"}, // a component's own code: still its low bits
        {0x00FF00A8, "STREAM_WRITE_ERROR"},
        {0x0001FFFF, nullptr},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.result);
        expectName(kvlErrorName(c.result), c.name);
    }
    int named = 0;
    for (uint32_t number = 0; number <= 0xFFFF; ++number) named += kvlErrorName(number) != nullptr;
    EXPECT_EQ(named, 68);
}

TEST(ErrorNames, NameOfTheComponent) {
    const NameCase cases[] = {
        {0x0A000003, nullptr}, // the camera library's component has no name
        {0x0900008B, "setup"},  {0x01000000, "client"},   {0x02000085, "llsdk"},
        {0x03000000, "hlsdk"},  {0x04000060, "parse"},    {0x05000007, "develop"},
        {0x06000000, "decode"}, {0x07000000, "colormap"}, {0x08000000, "collect"},
        {0x89000000, "setup"}, // bit 31 is not part of the component
        {0x00000007, nullptr},  {0x7F000000, nullptr},    {0x0B000007, nullptr},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.result);
        expectName(kvlComponentName(c.result), c.name);
    }
}

TEST(ErrorNames, TraceLine) {
    const struct {
        uint32_t code;
        const char *expected;
    } cases[] = {
        {0x0A000081, "\nkvError [component 10 generic: DEVICE_BUSY]  cam.cpp line 12\n"},
        {0x0900008B, "\nkvError [setup generic: DEVICE_NOT_INSTALLED]  cam.cpp line 12\n"},
        {0x8400001F, "\nkvError [parse specific: error 0x001f]  cam.cpp line 12\n"},
        {0x84000007, "\nkvError [parse specific: error 0x0007]  cam.cpp line 12\n"},
        {0x0500000C, "\nkvError [develop generic: error 0x000c]  cam.cpp line 12\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(kv::camera::traceLine(c.code, "cam.cpp", 12), c.expected);
}

TEST(ErrorNames, ExceptionWritesItsTraceLineOnlyInATraceBuild) {
    EXPECT_EQ(kv::camera::traceEnabled(), KV_CAMERA_TRACE_EXPECTED != 0);

    testing::internal::CaptureStderr();
    const kvCDeviceException thrown(0x0900008B, "kvWinReg.cpp", 42);
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(+thrown.code, 0x0900008Bu);
    EXPECT_STREQ(thrown.file, "kvWinReg.cpp");
    EXPECT_EQ(+thrown.line, 42u);
    EXPECT_EQ(written,
              KV_CAMERA_TRACE_EXPECTED != 0
                  ? "\nkvError [setup generic: DEVICE_NOT_INSTALLED]  kvWinReg.cpp line 42\n"
                  : "");

    // Without a file or a line nothing is written, and the file reads empty.
    testing::internal::CaptureStderr();
    const kvCException noFile(0x0A000007, nullptr, 3);
    const kvCException noLine(0x0A000007, "cam.cpp", 0);
    written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "");
    EXPECT_STREQ(noFile.file, "");
    EXPECT_STREQ(noLine.file, "cam.cpp");
}

TEST(ErrorNames, DebugOutputKeepsAtMost255Characters) {
    const std::string longText(300, 'x');
    testing::internal::CaptureStderr();
    kvlDebugPrintf("%s|%d", longText.c_str(), 7);
    kvlDebugPrintf("short %u\n", 5u);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, std::string(255, 'x') + "short 5\n");
}

} // namespace
