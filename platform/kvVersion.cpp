#include "platform/kvVersion.h"

#include "platform/kvVersionNote.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

namespace kvPlatform {
namespace {

// No real library has a section table or a note section anywhere near these
// sizes; a file that claims more is not read.
constexpr uint64_t kMaxSectionTableBytes = uint64_t(4) << 20;
constexpr uint64_t kMaxNoteSectionBytes = uint64_t(1) << 20;
constexpr uint64_t kNoteHeadBytes = 12; // owner size, descriptor size, type

// The open file, read only at positions checked against its size.
class ElfFile {
public:
    ElfFile(int fd, uint64_t size) : fd_(fd), size_(size) {}

    uint64_t size() const { return size_; }
    bool bigEndian = false;
    bool wide = false; // ELFCLASS64

    // Whether count bytes at offset lie wholly inside the file.
    bool holds(uint64_t offset, uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }

    // Reads count bytes at offset, which the caller has checked with holds().
    bool read(uint64_t offset, unsigned char *buffer, size_t count) const {
        while (count > 0) {
            const ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false; // an error, or the file shrank under us
            buffer += n;
            offset += static_cast<uint64_t>(n);
            count -= static_cast<size_t>(n);
        }
        return true;
    }

    // An unsigned field of width bytes (2, 4 or 8) in the file's byte order.
    uint64_t field(const unsigned char *at, unsigned width) const {
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value |= uint64_t(at[bigEndian ? width - 1 - i : i]) << (8 * i);
        return value;
    }

private:
    int fd_;
    uint64_t size_;
};

// Offsets and widths of the header fields the reader needs, per class.
struct ElfShape {
    size_t headerBytes;
    size_t sectionTableOffset;
    size_t sectionEntrySizeAt, sectionCountAt;
    size_t sectionEntryBytes;
    size_t typeAt, offsetAt, sizeAt, alignAt; // in a section header
    unsigned wordWidth;                       // of addresses and offsets
};

constexpr ElfShape kElf32 = {sizeof(Elf32_Ehdr),
                             offsetof(Elf32_Ehdr, e_shoff),
                             offsetof(Elf32_Ehdr, e_shentsize),
                             offsetof(Elf32_Ehdr, e_shnum),
                             sizeof(Elf32_Shdr),
                             offsetof(Elf32_Shdr, sh_type),
                             offsetof(Elf32_Shdr, sh_offset),
                             offsetof(Elf32_Shdr, sh_size),
                             offsetof(Elf32_Shdr, sh_addralign),
                             4};
constexpr ElfShape kElf64 = {sizeof(Elf64_Ehdr),
                             offsetof(Elf64_Ehdr, e_shoff),
                             offsetof(Elf64_Ehdr, e_shentsize),
                             offsetof(Elf64_Ehdr, e_shnum),
                             sizeof(Elf64_Shdr),
                             offsetof(Elf64_Shdr, sh_type),
                             offsetof(Elf64_Shdr, sh_offset),
                             offsetof(Elf64_Shdr, sh_size),
                             offsetof(Elf64_Shdr, sh_addralign),
                             8};

uint64_t roundUp(uint64_t n, uint64_t alignment) { return (n + alignment - 1) & ~(alignment - 1); }

// Looks for the version note among the notes of one note section's bytes.
VersionLookup versionInNotes(const ElfFile &file, const unsigned char *notes, uint64_t size,
                             uint64_t alignment, FileVersion *version) {
    constexpr uint64_t kOwnerBytes = sizeof KV_VERSION_NOTE_OWNER;
    uint64_t at = 0;
    while (size - at >= kNoteHeadBytes) {
        const uint64_t ownerSize = file.field(notes + at, 4);
        const uint64_t descriptorSize = file.field(notes + at + 4, 4);
        const uint64_t type = file.field(notes + at + 8, 4);
        const uint64_t owner = at + kNoteHeadBytes;
        const uint64_t descriptor = owner + roundUp(ownerSize, alignment);
        if (descriptor > size || descriptorSize > size - descriptor)
            return VersionLookup::Unreadable;
        if (ownerSize == kOwnerBytes && type == KV_VERSION_NOTE_TYPE &&
            std::memcmp(notes + owner, KV_VERSION_NOTE_OWNER, kOwnerBytes) == 0) {
            if (descriptorSize != 4 * sizeof(uint16_t)) return VersionLookup::Unreadable;
            const unsigned char *parts = notes + descriptor;
            version->major = static_cast<uint16_t>(file.field(parts, 2));
            version->minor = static_cast<uint16_t>(file.field(parts + 2, 2));
            version->build = static_cast<uint16_t>(file.field(parts + 4, 2));
            version->revision = static_cast<uint16_t>(file.field(parts + 6, 2));
            return VersionLookup::Found;
        }
        const uint64_t next = descriptor + roundUp(descriptorSize, alignment);
        if (next >= size) break; // the last note, its padding cut off
        at = next;
    }
    return VersionLookup::None;
}

VersionLookup versionOfElf(ElfFile &file, FileVersion *version) {
    unsigned char header[sizeof(Elf64_Ehdr)];
    if (file.size() < EI_NIDENT) return VersionLookup::None;
    if (!file.read(0, header, EI_NIDENT)) return VersionLookup::Unreadable;
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return VersionLookup::None;
    if (header[EI_CLASS] != ELFCLASS32 && header[EI_CLASS] != ELFCLASS64)
        return VersionLookup::Unreadable;
    if (header[EI_DATA] != ELFDATA2LSB && header[EI_DATA] != ELFDATA2MSB)
        return VersionLookup::Unreadable;
    file.wide = header[EI_CLASS] == ELFCLASS64;
    file.bigEndian = header[EI_DATA] == ELFDATA2MSB;
    const ElfShape &shape = file.wide ? kElf64 : kElf32;
    if (!file.holds(0, shape.headerBytes)) return VersionLookup::Unreadable;
    if (!file.read(EI_NIDENT, header + EI_NIDENT, shape.headerBytes - EI_NIDENT))
        return VersionLookup::Unreadable;

    const uint64_t tableOffset = file.field(header + shape.sectionTableOffset, shape.wordWidth);
    const uint64_t entryBytes = file.field(header + shape.sectionEntrySizeAt, 2);
    uint64_t count = file.field(header + shape.sectionCountAt, 2);
    if (tableOffset == 0) return VersionLookup::None; // no section table
    if (entryBytes < shape.sectionEntryBytes) return VersionLookup::Unreadable;
    unsigned char entry[sizeof(Elf64_Shdr)];
    if (count == 0) {
        // More sections than the header's field holds: section 0 carries the count.
        if (!file.holds(tableOffset, shape.sectionEntryBytes) ||
            !file.read(tableOffset, entry, shape.sectionEntryBytes))
            return VersionLookup::Unreadable;
        count = file.field(entry + shape.sizeAt, shape.wordWidth);
        if (count == 0) return VersionLookup::None;
    }
    // The extended count is a full word: bound the table before multiplying.
    if (count > kMaxSectionTableBytes / entryBytes) return VersionLookup::Unreadable;
    const uint64_t tableBytes = count * entryBytes;
    if (!file.holds(tableOffset, tableBytes)) return VersionLookup::Unreadable;
    std::unique_ptr<unsigned char[]> table(new (std::nothrow) unsigned char[tableBytes]);
    if (table == nullptr) return VersionLookup::NoMemory;
    if (!file.read(tableOffset, table.get(), tableBytes)) return VersionLookup::Unreadable;

    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char *section = table.get() + i * entryBytes;
        if (file.field(section + shape.typeAt, 4) != SHT_NOTE) continue;
        const uint64_t offset = file.field(section + shape.offsetAt, shape.wordWidth);
        const uint64_t size = file.field(section + shape.sizeAt, shape.wordWidth);
        const uint64_t alignment =
            file.field(section + shape.alignAt, shape.wordWidth) == 8 ? 8 : 4;
        if (!file.holds(offset, size) || size > kMaxNoteSectionBytes)
            return VersionLookup::Unreadable;
        std::unique_ptr<unsigned char[]> notes(new (std::nothrow) unsigned char[size + 1]);
        if (notes == nullptr) return VersionLookup::NoMemory;
        if (!file.read(offset, notes.get(), size)) return VersionLookup::Unreadable;
        const VersionLookup found = versionInNotes(file, notes.get(), size, alignment, version);
        if (found != VersionLookup::None) return found;
    }
    return VersionLookup::None;
}

} // namespace

VersionLookup fileVersion(const char *path, FileVersion *version) {
    if (path == nullptr || version == nullptr) return VersionLookup::None;
    // Non-blocking, so that opening a pipe put in the file's place cannot wait.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return VersionLookup::None;
    VersionLookup result = VersionLookup::None;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
        ElfFile file(fd, static_cast<uint64_t>(info.st_size));
        FileVersion read{};
        result = versionOfElf(file, &read);
        if (result == VersionLookup::Found) *version = read;
    }
    ::close(fd);
    return result;
}

} // namespace kvPlatform
