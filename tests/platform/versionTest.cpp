// The version-note reader over the kit's own built files and over damaged
// ELF files, and the directory search that lists plug-ins.
#include "elfFixtures.h"
#include "platform/kvFolder.h"
#include "platform/kvVersion.h"
#include "tempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace kvPlatform;
using fixtures::ElfField;
using fixtures::ElfFile;
using fixtures::ElfNote;
using testing_support::TempDir;

namespace {

// Keeps the answer together with the version structure handed to the reader, so a test can check
// both.
struct Lookup {
    VersionLookup result;
    FileVersion version;
};

Lookup versionOf(const std::string &path) {
    // The 0xEEEE parts are a marker. If they are still there after the call, the reader did not
    // write to its output.
    Lookup lookup{VersionLookup::None, {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE}};
    lookup.result = fileVersion(path.c_str(), &lookup.version);
    return lookup;
}

// The reader takes a path, so bytes built in memory go through a real file first.
Lookup versionOfBytes(const fixtures::Bytes &bytes) {
    TempDir dir;
    TempDir::write(dir.file("module.tvl"), bytes);
    return versionOf(dir.file("module.tvl"));
}

void expectVersion(const Lookup &lookup, FileVersion expected) {
    // A failed ASSERT leaves only this helper, not the calling test. It keeps the parts from being
    // compared when no version was found.
    ASSERT_EQ(lookup.result, VersionLookup::Found);
    EXPECT_EQ(lookup.version.major, expected.major);
    EXPECT_EQ(lookup.version.minor, expected.minor);
    EXPECT_EQ(lookup.version.build, expected.build);
    EXPECT_EQ(lookup.version.revision, expected.revision);
}

TEST(FileVersionTest, BuiltLibrariesAndModulesCarryTheirNotes) {
    // The parsing library carries the project's version; a test module its own.
    expectVersion(versionOf(KV_PARSE_LIBRARY), {KV_PROJECT_VERSION_PARTS, 0});
    // 65535 is the largest number that 16 bits hold, so this part must come back without being cut
    // or turned negative.
    expectVersion(versionOf(KV_VERSIONED_MODULE_DIR "/dvEngVB.tvl"), {2, 0, 65535, 7});
    // A module built without the note has no version.
    EXPECT_EQ(versionOf(KV_TEST_MODULE_FOLDERS "/host/kvProbeA.tvl").result, VersionLookup::None);
}

TEST(FileVersionTest, FilesThatAreNotVersionedElfHaveNoVersion) {
    TempDir dir;
    TempDir::write(dir.file("empty"), {});
    TempDir::write(dir.file("text"), {'d', 'v', 'E', 'n', 'g', '\n'});
    // The four magic bytes are right, but the file ends before the class byte. That counts as no
    // version, not as a damaged file.
    TempDir::write(dir.file("magic"), {0x7F, 'E', 'L', 'F'});
    // Nobody writes to this pipe, so a plain blocking open for reading would hang here. The lookup
    // has to answer without waiting.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // The last name, an empty one, gives the directory itself, and "missing" is never created.
    for (const char *name : {"empty", "text", "magic", "pipe", "missing", ""}) {
        SCOPED_TRACE(name);
        const Lookup lookup = versionOf(dir.file(name));
        EXPECT_EQ(lookup.result, VersionLookup::None);
        EXPECT_EQ(lookup.version.major, 0xEEEE); // untouched
    }
    EXPECT_EQ(fileVersion(nullptr, nullptr), VersionLookup::None);
}

TEST(FileVersionTest, ReadsTheNoteInEitherClassAndByteOrderAmongOtherNotes) {
    // A note with a 20-byte descriptor that the reader must step over to reach the version note.
    const ElfNote build{"GNU", 3, fixtures::Bytes(20, 0xAB)};
    for (bool wide : {false, true}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "64-bit " << wide << ", big-endian " << big);
            // The descriptor is built in the same byte order as the file around it, since the
            // reader has to decode both.
            const ElfNote version = fixtures::versionNote(1, 2, 3, 0xFFFE, big);
            expectVersion(
                versionOfBytes(fixtures::elfWithNoteSections({{version}}, wide, big).bytes),
                {1, 2, 3, 0xFFFE});
            // The version note is second in the second section, so the search must go on past a
            // note that does not match and past a whole section without a match.
            expectVersion(
                versionOfBytes(
                    fixtures::elfWithNoteSections({{build}, {build, version}}, wide, big).bytes),
                {1, 2, 3, 0xFFFE});
            // Another owner's note of the same type, or the owner with another type.
            const ElfNote otherOwner{"Tavey", 1, version.descriptor};
            const ElfNote otherType{"Tavex", 2, version.descriptor};
            // Both notes carry the real version's descriptor and owner names of equal length, so
            // only comparing the name's characters and the type can rule them out.
            EXPECT_EQ(versionOfBytes(
                          fixtures::elfWithNoteSections({{build, otherOwner, otherType}}, wide, big)
                              .bytes)
                          .result,
                      VersionLookup::None);
        }
    }
}

// One way to spoil a sound file: the change is made to the bytes in memory, before they are
// written out and looked up.
struct DamageCase {
    const char *what;
    std::function<void(ElfFile &)> damage;
    VersionLookup expected;
};

TEST(FileVersionTest, DamagedFilesAreUnreadableAndNeverReadOutside) {
    // The top bit of 64. Multiplied by any even entry size it wraps to 0, so a table size worked
    // out without an overflow check would seem to fit in the file.
    const uint64_t far = uint64_t(1) << 63;
    // None means the file makes no claim to a version, as with a section table offset of 0;
    // Unreadable means its numbers contradict each other or the file's size. The last argument of
    // set picks the section: 0 is the empty entry ELF reserves, 1 the note section. Cutting
    // section 1 to 16 bytes leaves 4 after the 12-byte note header, too few for "Tavex" and its
    // closing zero.
    const DamageCase cases[] = {
        {"no section table", [](ElfFile &f) { f.set(ElfField::SectionTableOffset, 0); },
         VersionLookup::None},
        {"bad class", [](ElfFile &f) { f.bytes[4] = 3; }, VersionLookup::Unreadable},
        {"bad byte order", [](ElfFile &f) { f.bytes[5] = 0; }, VersionLookup::Unreadable},
        {"table at the end",
         [](ElfFile &f) { f.set(ElfField::SectionTableOffset, f.bytes.size()); },
         VersionLookup::Unreadable},
        {"table offset wraps",
         [&](ElfFile &f) { f.set(ElfField::SectionTableOffset, ~uint64_t(0)); },
         VersionLookup::Unreadable},
        {"entries too small", [](ElfFile &f) { f.set(ElfField::SectionEntrySize, 16); },
         VersionLookup::Unreadable},
        {"more sections than the file", [](ElfFile &f) { f.set(ElfField::SectionCount, 0xFFFF); },
         VersionLookup::Unreadable},
        {"extended count",
         [](ElfFile &f) {
             // In ELF a section count of 0 with a table present means that the real count is in
             // the size field of section 0. Here that is 2, the reserved entry and the notes, so
             // the version is still found.
             f.set(ElfField::SectionCount, 0);
             f.set(ElfField::SectionSize, 2, 0);
         },
         VersionLookup::Found},
        {"extended count beyond reason",
         [&](ElfFile &f) {
             f.set(ElfField::SectionCount, 0);
             f.set(ElfField::SectionSize, far, 0);
         },
         VersionLookup::Unreadable},
        {"notes past the end", [](ElfFile &f) { f.set(ElfField::SectionSize, f.bytes.size(), 1); },
         VersionLookup::Unreadable},
        {"notes offset wraps", [&](ElfFile &f) { f.set(ElfField::SectionOffset, far, 1); },
         VersionLookup::Unreadable},
        {"not a note section", [](ElfFile &f) { f.set(ElfField::SectionType, 1, 1); },
         VersionLookup::None},
        {"owner past the section", [](ElfFile &f) { f.set(ElfField::SectionSize, 16, 1); },
         VersionLookup::Unreadable},
        {"huge owner size",
         [](ElfFile &f) {
             // The note begins with its owner size, which becomes 0xFFFFFFFF. Rounding that up to
             // a multiple of 4 in 32 bits would give 0 and hide the damage.
             for (int i = 0; i < 4; ++i) f.bytes[f.noteData[0] + i] = 0xFF;
         },
         VersionLookup::Unreadable},
        {"short descriptor",
         [](ElfFile &f) { f.bytes[f.noteData[0] + 4] = 4; }, // little-endian descriptor size
         VersionLookup::Unreadable},
    };
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, because the damage changes the file in place.
        ElfFile file = fixtures::elfWithNoteSections({{fixtures::versionNote(5, 6, 7, 8)}});
        c.damage(file);
        const Lookup lookup = versionOfBytes(file.bytes);
        EXPECT_EQ(lookup.result, c.expected);
        // The case that is still found overwrites the marker, so only the refusals are checked for
        // it.
        if (c.expected != VersionLookup::Found) {
            EXPECT_EQ(lookup.version.major, 0xEEEE);
        }
    }
}

TEST(FileVersionTest, EveryTruncationIsRefusedWithoutAVersion) {
    const fixtures::Bytes whole =
        fixtures::elfWithNoteSections(
            {{ElfNote{"GNU", 3, fixtures::Bytes(20, 1)}, fixtures::versionNote(5, 6, 7, 8)}}, true)
            .bytes;
    TempDir dir;
    const std::string path = dir.file("cut.tvl");
    // Stops one byte short of the whole file, which would be found.
    for (size_t n = 0; n < whole.size(); ++n) {
        TempDir::write(path, fixtures::Bytes(whole.begin(), whole.begin() + long(n)));
        FileVersion version{};
        // Either refusal will do: a cut within the first bytes can look like no ELF file at all, a
        // later one like a damaged file.
        EXPECT_NE(fileVersion(path.c_str(), &version), VersionLookup::Found) << n << " bytes";
    }
}

TEST(FindFilesTest, ListsMatchingRegularFilesSortedByName) {
    TempDir dir;
    // Created out of order to show the sorting. The star may match nothing, as in dvEng.tvl, while
    // dvEngC.tvlx shows that the pattern must reach the end of the name.
    for (const char *name : {"dvEngB.tvl", "dvEngA.tvl", "dvEng.tvl", "dvEngC.tvlx", "other.tvl"})
        TempDir::write(dir.file(name), {1});
    // This and the next three have matching names. Only the link to a regular file is listed; the
    // directory, the dangling link and the pipe are not.
    std::filesystem::create_directory(dir.file("dvEngDir.tvl"));
    std::filesystem::create_symlink(dir.file("dvEngA.tvl"), dir.file("dvEngLink.tvl"));
    std::filesystem::create_symlink(dir.file("gone"), dir.file("dvEngGone.tvl"));
    ASSERT_EQ(::mkfifo(dir.file("dvEngPipe.tvl").c_str(), 0600), 0);

    // The search appends to the list. Only the new entries are sorted: "kept" would come last if
    // the whole list were.
    std::vector<FolderEntry> entries{{"kept"}};
    EXPECT_EQ(findFiles(dir.file(""), "dvEng*.tvl", &entries), FolderSearch::Complete);
    std::vector<std::string> names;
    for (const FolderEntry &entry : entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "dvEng.tvl", "dvEngA.tvl", "dvEngB.tvl",
                                               "dvEngLink.tvl"}));

    entries.clear();
    // A missing directory is a complete search with no results, while a null pattern is reported
    // as cut short.
    EXPECT_EQ(findFiles(dir.file("missing"), "*", &entries), FolderSearch::Complete);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(findFiles(dir.file(""), nullptr, &entries), FolderSearch::CutShort);
}

} // namespace
