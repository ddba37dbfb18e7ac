/*
 * Runs file streams against real files in a temporary directory. A stream is a record of function
 * pointers called with its own context; each call reports through an error value, and Read and
 * Write also use their count as both request and result. Reading or writing opens the file by
 * itself when no Open came before, while Tell and Seek do not. Results are checked on disk after
 * the stream is closed or destroyed.
 */
#include "support/kvlFileStream.h"
#include "support/kvlStreamCalls.h"
#include "tempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testing_support::TempDir;

namespace {

// Owns the stream for one scope. The 0 given to kvlDestroyFileStream keeps the file on disk, so a
// test can read it back afterwards; 1 would delete it.
struct FileStream {
    explicit FileStream(const std::string &path)
        : s(kvlCreateFileStream(path.c_str(), 0, nullptr)) {}
    ~FileStream() { kvlDestroyFileStream(s, 0); }
    kvlStream *s;
};

uint32_t tell(kvlStream *s, int32_t *err) { return s->Tell(s->context, err); }

} // namespace

TEST(FileStream, SizeOfAThousandByteFileKeepsThePosition) {
    TempDir dir;
    std::string path = dir.file("a.bin");
    TempDir::write(path, std::vector<uint8_t>(1000, 1));
    FileStream f(path);
    // Starts at a value that is not success, so the check for 0 proves that the call stored its
    // result.
    int32_t err = -1;
    f.s->Open(f.s->context, KVL_OPEN_READ, &err);
    ASSERT_EQ(err, 0);
    f.s->Seek(f.s->context, KVL_SEEK_SET, 17, &err);
    // The size has to be found without leaving the position at the end: the 17 set before must
    // still be there afterwards.
    EXPECT_EQ(kvlStreamSize(f.s, &err), 1000u);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(tell(f.s, &err), 17u);
}

TEST(FileStream, WriteOnANeverOpenedStreamCreatesOrTruncates) {
    TempDir dir;
    std::string path = dir.file("out.bin");
    TempDir::write(path, std::vector<uint8_t>(50, 9));
    {
        // The inner scope destroys the stream before the file is read back, so the check does not
        // depend on data still held by an open stream.
        FileStream f(path);
        uint32_t n = 3;
        int32_t err = -1;
        f.s->Write(f.s->context, "abc", &n, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(n, 3u);
    }
    // Three bytes and no rest of the old 50 show that the first Write truncated the file instead
    // of overwriting its start.
    EXPECT_EQ(TempDir::read(path), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(FileStream, ReadOpensLazilyAndReadsToTheEnd) {
    TempDir dir;
    std::string path = dir.file("in.bin");
    TempDir::write(path, {1, 2, 3, 4, 5});
    FileStream f(path);
    uint8_t buffer[8] = {};
    // Goes in as the room in the buffer and comes back as the bytes read, so it must be set to 8
    // again before the next call. Reaching the end is no error: 5 bytes come first, then 0.
    uint32_t n = 8;
    int32_t err = -1;
    f.s->Read(f.s->context, buffer, &n, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(buffer[4], 5);
    n = 8;
    f.s->Read(f.s->context, buffer, &n, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(n, 0u) << "0 bytes at the end";
}

TEST(FileStream, MissingFileGivesOpenErrors) {
    TempDir dir;
    FileStream f(dir.file("missing.bin"));
    int32_t err = 0;
    EXPECT_EQ(tell(f.s, &err), 0u);
    EXPECT_EQ(err, FILE_OPEN_ERROR) << "Tell never opens";
    f.s->Seek(f.s->context, KVL_SEEK_SET, 0, &err);
    EXPECT_EQ(err, FILE_OPEN_ERROR);
    uint8_t b;
    uint32_t n = 1;
    f.s->Read(f.s->context, &b, &n, &err);
    EXPECT_EQ(err, FILE_OPEN_ERROR);
    f.s->Open(f.s->context, KVL_OPEN_READ, &err);
    EXPECT_EQ(err, FILE_OPEN_ERROR);
    f.s->Open(f.s->context, 0, &err);
    EXPECT_EQ(err, FILE_OPEN_ERROR) << "an unknown mode only opens an existing file";
    // None of the failed calls, the unknown mode included, may leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.bin")));
}

TEST(FileStream, OpenModes) {
    TempDir dir;
    std::string path = dir.file("m.bin");
    TempDir::write(path, {1, 2, 3});
    FileStream f(path);
    int32_t err = -1;

    // Unknown mode: an existing file for reading and writing, not truncated.
    f.s->Open(f.s->context, 0, &err);
    ASSERT_EQ(err, 0);
    uint32_t n = 1;
    f.s->Write(f.s->context, "x", &n, &err);
    EXPECT_EQ(err, 0);
    f.s->Close(f.s->context, &err);
    // Only the first byte changed: writing began at position 0 and the old 2 and 3 survived.
    EXPECT_EQ(TempDir::read(path), (std::vector<uint8_t>{'x', 2, 3}));

    // Read-write keeps the content and creates a missing file.
    f.s->Open(f.s->context, KVL_OPEN_READWRITE, &err);
    EXPECT_EQ(err, 0);
    f.s->Close(f.s->context, &err);
    EXPECT_EQ(TempDir::read(path).size(), 3u);
    FileStream created(dir.file("new.bin"));
    created.s->Open(created.s->context, KVL_OPEN_READWRITE, &err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("new.bin")));

    // Create truncates.
    f.s->Open(f.s->context, KVL_OPEN_CREATE, &err);
    EXPECT_EQ(err, 0);
    f.s->Close(f.s->context, &err);
    EXPECT_EQ(TempDir::read(path).size(), 0u);
}

TEST(FileStream, PathLimitIsRefusedNotCut) {
    TempDir dir;
    // A path of exactly the limit is accepted though no such file exists, because creating a
    // stream does not open anything. One character more gives null, not a stream on a shortened
    // path.
    std::string longest(kvlMaxPathLength, 'a');
    kvlStream *ok = kvlCreateFileStream(longest.c_str(), 0, nullptr);
    EXPECT_NE(ok, nullptr);
    kvlDestroyFileStream(ok, 0);
    std::string tooLong(kvlMaxPathLength + 1, 'a');
    EXPECT_EQ(kvlCreateFileStream(tooLong.c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(kvlCreateFileStream(nullptr, 0, nullptr), nullptr);
}

TEST(FileStream, BuilderFillsTheRecordAndDestroyCanDelete) {
    TempDir dir;
    std::string path = dir.file("gone.bin");
    TempDir::write(path, {1});
    kvlStream *s = kvlCreateFileStreamEx(path.c_str(), KVL_PROGRESS_STEPS, nullptr, 42);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->version, 2);
    EXPECT_EQ(s->nested, 0);
    EXPECT_EQ(s->progressMode, KVL_PROGRESS_STEPS);
    EXPECT_EQ(static_cast<kvlFileStreamState *>(s->context)->value, 42u);
    int32_t err;
    s->Open(s->context, KVL_OPEN_READ, &err);
    // Called while the file is still open, without a Close before it; the deletion has to work
    // from that state too.
    kvlDestroyFileStream(s, 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    kvlDestroyFileStream(nullptr, 1);
}

TEST(FileStream, PositionsBeyondFourGigabytesAreRefusedNotWrapped) {
    TempDir dir;
    std::string path = dir.file("big.bin");
    {
        std::error_code ec;
        TempDir::write(path, {});
        // 4 GB and 16 bytes: cut to 32 bits the end would be position 16, a plausible but wrong
        // answer.
        std::filesystem::resize_file(path, 0x100000010ull, ec); // sparse
        if (ec) GTEST_SKIP() << "no sparse files here";
    }
    FileStream f(path);
    int32_t err = 0;
    f.s->Open(f.s->context, KVL_OPEN_READ, &err);
    ASSERT_EQ(err, 0);
    // Gives the refused seek a position to preserve that is neither 0 nor the wrapped 16.
    f.s->Seek(f.s->context, KVL_SEEK_SET, 100, &err);
    f.s->Seek(f.s->context, KVL_SEEK_END, 0, &err);
    EXPECT_EQ(err, FILE_SEEK_ERROR);
    EXPECT_EQ(tell(f.s, &err), 100u) << "a refused seek leaves the position";
    EXPECT_EQ(err, 0);
}
