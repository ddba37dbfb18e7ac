// Any bytes as a module file for the platform's version reader: it answers
// without reading outside the file, and a version comes only with Found.
#include "fuzzHostStream.h"
#include "platform/kvVersion.h"

#include <sys/mman.h>

#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The reader takes a path: hand it an in-memory file.
    static const int fd = ::memfd_create("fuzzElfVersion", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    KV_FUZZ_CHECK(fd >= 0);
    KV_FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    KV_FUZZ_CHECK(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    kvPlatform::FileVersion version{0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    const kvPlatform::VersionLookup result = kvPlatform::fileVersion(path.c_str(), &version);
    if (result != kvPlatform::VersionLookup::Found) KV_FUZZ_CHECK(version.major == 0xEEEE);
    return 0;
}
