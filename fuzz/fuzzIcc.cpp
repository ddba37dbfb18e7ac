// Any bytes as a file for KVParseGetICCProfileData, with profile files of
// both colour spaces beside the "host program" (a temporary folder). The
// export closes its streams; on success it wrote a profile that lies inside
// the file; when it falls back it wrote one of the profile files; on any
// other result it wrote nothing.
#include "fuzzHostStream.h"
#include "platform/kvHostProgram.h"
#include "tqParse.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace kv::parse;

namespace {

using fuzzing::HostStream;
using fuzzing::InputStream;

const std::vector<uint8_t> kAdobe(300, 0xAD), kSrgb(200, 0x5B);
std::filesystem::path folder;

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void writeFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    folder = std::filesystem::temp_directory_path() / ("kvFuzzIcc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::atexit(removeFolder);
    writeFile(folder / "AdobeRGB1998.icc", kAdobe);
    writeFile(folder / "sRGB Color Space Profile.icm", kSrgb);
    setenv(kvPlatform::kHostProgramFolderVariable, folder.string().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (uint32_t space : {0x7FFFFFFFu, 0u, 2u}) {
        InputStream input(data, size);
        HostStream output;
        const kvlResult result = KVParseGetICCProfileData(input.stream(), space, output.stream());
        fuzzing::checkClosed(input);
        fuzzing::checkClosed(output);
        const std::vector<uint8_t> &out = output.data();
        if (result == 0)
            KV_FUZZ_CHECK(!out.empty() && out.size() <= size);
        else if (result == 0x04000050)
            KV_FUZZ_CHECK(out == kAdobe || out == kSrgb);
        else
            KV_FUZZ_CHECK(out.empty());
    }
    return 0;
}
