// Sample host program. It owns its byte streams, as every host of the kit
// does: it hands the kit a kvlStream over a stdio file and prints what the
// kit reads. Without an argument it first writes a small sample JPEG.
//
//   kvSampleHost [file]
#include "jpegFixtures.h"
#include "tqParse.h"

#include <cstdio>
#include <string>

namespace {

// The host's own stream over a stdio file.
struct HostFile {
    std::string path;
    FILE *file = nullptr;
};

void KVL_STDCALL hostOpen(void *context, uint16_t mode, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    if (h->file) std::fclose(h->file);
    const char *how = mode == KVL_OPEN_CREATE ? "w+b" : mode == KVL_OPEN_READWRITE ? "r+b" : "rb";
    h->file = std::fopen(h->path.c_str(), how);
    if (!h->file && mode == KVL_OPEN_READWRITE) h->file = std::fopen(h->path.c_str(), "w+b");
    *err = h->file ? 0 : FILE_OPEN_ERROR;
}

void KVL_STDCALL hostClose(void *context, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    *err = (h->file && std::fclose(h->file) != 0) ? FILE_CLOSE_ERROR : 0;
    h->file = nullptr;
}

void KVL_STDCALL hostRead(void *context, void *buffer, uint32_t *length, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    *length = static_cast<uint32_t>(std::fread(buffer, 1, *length, h->file));
    *err = std::ferror(h->file) ? FILE_READ_ERROR : 0;
}

void KVL_STDCALL hostWrite(void *context, const void *buffer, uint32_t *length, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    *length = static_cast<uint32_t>(std::fwrite(buffer, 1, *length, h->file));
    *err = std::ferror(h->file) ? FILE_WRITE_ERROR : 0;
}

int32_t KVL_STDCALL hostSeek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    int whence = origin == KVL_SEEK_CUR ? SEEK_CUR : origin == KVL_SEEK_END ? SEEK_END : SEEK_SET;
    *err = std::fseek(h->file, offset, whence) == 0 ? 0 : FILE_SEEK_ERROR;
    return static_cast<int32_t>(std::ftell(h->file));
}

uint32_t KVL_STDCALL hostTell(void *context, int32_t *err) {
    auto *h = static_cast<HostFile *>(context);
    long position = std::ftell(h->file);
    *err = position < 0 ? FILE_TELL_ERROR : 0;
    return static_cast<uint32_t>(position);
}

kvlStream makeStream(HostFile *file) {
    kvlStream s{};
    s.context = file;
    s.version = 2;
    s.Open = hostOpen;
    s.Close = hostClose;
    s.Read = hostRead;
    s.Write = hostWrite;
    s.Seek = hostSeek;
    s.Tell = hostTell;
    return s;
}

bool writeSample(const std::string &path) {
    fixtures::JpegOptions options;
    options.width = 640;
    options.height = 480;
    options.appSegments = {{1, fixtures::exifPayload()}};
    fixtures::Bytes jpeg = fixtures::makeJpeg(options);
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(jpeg.data(), 1, jpeg.size(), out) == jpeg.size();
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char **argv) {
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else {
        path = "kvSample.jpg";
        if (!writeSample(path)) {
            std::fprintf(stderr, "cannot write the sample %s\n", path.c_str());
            return 1;
        }
        std::printf("wrote sample %s\n", path.c_str());
    }

    HostFile file{path};
    kvlStream stream = makeStream(&file);

    kvlJpegInfo info{};
    kvlResult result = KVParseGetJPEGInfo(&stream, &info);
    std::printf("KVParseGetJPEGInfo: 0x%08X\n", result);
    if (result == 0)
        std::printf("  width %u, height %u, components %u, sampling 0x%02X\n", info.width, info.height,
                    info.components, info.sampling);

    HostFile sofFile{path + ".sof"};
    kvlStream sofStream = makeStream(&sofFile);
    result = KVParseGetSOFData(&stream, &sofStream);
    std::printf("KVParseGetSOFData: 0x%08X -> %s\n", result, sofFile.path.c_str());
    return 0;
}
