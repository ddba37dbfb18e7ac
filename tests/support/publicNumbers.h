// The numbers the tests compare with, written out once: the parsing
// library's public results and the TIFF field types under the library's own
// names. They are spelled as numbers here, not taken from the library, so a
// test notices when the library's number changes.
#ifndef KV_TESTS_PUBLIC_NUMBERS_H
#define KV_TESTS_PUBLIC_NUMBERS_H

#include <cstdint>

namespace testing_support {

// Results of the parsing library's exports (component 4).
namespace result {
constexpr uint32_t kOk = 0;
constexpr uint32_t kInternalError = 0x04000002;
constexpr uint32_t kAllocFailed = 0x04000003;
constexpr uint32_t kFreeFailed = 0x04000004;
constexpr uint32_t kNotSupported = 0x04000007;
constexpr uint32_t kUnrecognized = 0x0400002C; // the file's format is not recognised
constexpr uint32_t kCorrupt = 0x0400002D;      // the file's data is damaged
constexpr uint32_t kUnavailable = 0x04000050;  // the file has no such property
constexpr uint32_t kMismatch = 0x04000051;
constexpr uint32_t kInvalidParameter = 0x04000060;
constexpr uint32_t kShortRead = 0x040000A7;
constexpr uint32_t kShortWrite = 0x040000A8;
} // namespace result

// Results of the develop library's exports (component 5).
namespace developResult {
constexpr uint32_t kOk = 0;
constexpr uint32_t kUnimplemented = 0x05000001;
constexpr uint32_t kInternalError = 0x05000002;
constexpr uint32_t kAllocFailed = 0x05000003;
constexpr uint32_t kNotSupported = 0x05000007;
constexpr uint32_t kMissingModule = 0x0500000A;
constexpr uint32_t kCorrupt = 0x0500002D;
constexpr uint32_t kMismatch = 0x05000051;
constexpr uint32_t kInvalidParameter = 0x05000060;
constexpr uint32_t kInvalidHandle = 0x05000061;
constexpr uint32_t kInvalidPointer = 0x05000062;
constexpr uint32_t kInvalidFnPointer = 0x05000065;
constexpr uint32_t kInvalidLength = 0x05000064;
} // namespace developResult

// Results of the coding library's calls (component 6).
namespace codingResult {
constexpr uint32_t kUnimplemented = 0x06000001;
constexpr uint32_t kUnrecognized = 0x0600002C;
constexpr uint32_t kCorrupt = 0x0600002D;
constexpr uint32_t kInvalidParameter = 0x06000060;
constexpr uint32_t kInvalidPointer = 0x06000062;
constexpr uint32_t kInvalidFnPointer = 0x06000065;
constexpr uint32_t kShortRead = 0x060000A7;
constexpr uint32_t kShortWrite = 0x060000A8;
} // namespace codingResult

// Results of the camera library's exports (component 10), the foreign ones
// it handles, and the remote API bits its exports test.
namespace cameraResult {
constexpr uint32_t kInternalError = 0x0A000002;
constexpr uint32_t kNotSupported = 0x0A000007;
constexpr uint32_t kUnexpectedException = 0x0A000008;
constexpr uint32_t kMissingSubcomponent = 0x0A00000A;
constexpr uint32_t kFileIoError = 0x0A000020;
constexpr uint32_t kInvalidFnPointer = 0x0A000065;
constexpr uint32_t kDeviceNotFound = 0x0A000080;
constexpr uint32_t kDeviceBusy = 0x0A000081;
constexpr uint32_t kStillImageSetupFailed = 0x0A0000E1;
constexpr uint32_t kDriverNotSupported = 0x0B000007; // a camera driver's own
constexpr uint32_t kSetupNotInstalled = 0x0900008B;  // component 9
constexpr uint32_t kRelease = 0x00010000;
constexpr uint32_t kUiLock = 0x00020000;
constexpr uint32_t kFormat = 0x00040000;
constexpr uint32_t kDevelopParam = 0x00080000;
} // namespace cameraResult

// TIFF field types (TIFF 6.0, section 2).
namespace tiff {
constexpr uint16_t Byte = 1;
constexpr uint16_t Ascii = 2;
constexpr uint16_t Short = 3;
constexpr uint16_t Long = 4;
constexpr uint16_t Rational = 5;
constexpr uint16_t SByte = 6;
constexpr uint16_t Undefined = 7;
constexpr uint16_t SShort = 8;
constexpr uint16_t SLong = 9;
constexpr uint16_t SRational = 10;
constexpr uint16_t Float = 11;
constexpr uint16_t Double = 12;
} // namespace tiff

} // namespace testing_support

#endif
