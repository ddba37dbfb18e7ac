/*
 * Answers numbered camera commands from a folder tree that acts as the memory card and from
 * per-device state held in memory. answer() checks that the device's card folder exists, then
 * turns the command number and payload into a result, a reply, written-back bytes or bulk data.
 * Upload commands record only what is to come; rawWritten() gathers the bytes that follow and, at
 * the announced size, stores them as a card file or as customise data. All calls share one map of
 * cameras without locking it here, so the caller must let in one at a time.
 */
#include "cameraModel.h"

#include "contract/usdCommand.h"
#include "platform/kvStateFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utime.h>

namespace fs = std::filesystem;
using namespace kv::camera;

namespace sti_model {

namespace {

// What one camera keeps beside its card.
struct Upload {
    // Chooses where the finished bytes go: true stores them in memory under value, false writes
    // them to path.
    bool customize = false;
    uint32_t value = 0; // the customise data's number
    std::string path;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
};

// Holds a path and no open stream, so each seek or read loads the file from disk again and sees
// what it holds by then.
struct OpenFile {
    std::string path;
    uint64_t position = 0;
};

struct Camera {
    std::map<uint32_t, std::vector<uint8_t>> settings;
    std::map<uint32_t, std::vector<uint8_t>> blocks; // by the set command's number
    std::map<uint32_t, std::vector<uint8_t>> customize;
    std::map<uint32_t, OpenFile> files;
    // Handles count up from 1 and are not reused after a close. The 0 that wordAt gives for a
    // short payload therefore finds no open file.
    uint32_t nextFile = 1;
    // True from an accepted upload command until the write that completes it; outside that span
    // rawWritten ignores the bytes it is given.
    bool uploading = false;
    Upload upload;
    // Kept after it is fetched, so the same release image can be read again until the next release
    // replaces it.
    std::vector<uint8_t> released;
    uint32_t frames = 0;
};

// Keyed by the device name as given. An entry appears when answer() first handles a device with a
// card, and stays until reset().
std::map<std::string, Camera> cameras;

// The settings family's set commands and the get command of each.
constexpr uint32_t kSetPersonalFunctionEx = 139, kGetPersonalFunctionEx = 138;
constexpr uint32_t kCustomizeEntries = 3;

// The two ranges take even numbers only: 114, 116, 118, 120 and 122, then 150 to 158 in the same
// way.
bool isBlockSet(uint32_t n) {
    return (n >= 114 && n <= 122 && n % 2 == 0) || n == 130 ||
           (n >= 150 && n <= 158 && n % 2 == 0) || n == kSetPersonalFunctionEx ||
           n == KVUSD_SET_DEVELOP_PARAM;
}
// A get command is normally its set command plus one, so 115 reads what 114 stored. Two pairs
// break that rule: 138 reads 139, and the develop parameter has a get number of its own. The
// numbers that follow those two set commands are therefore refused below. *set may be written even
// when the result is false, so use it only after true.
bool isBlockGet(uint32_t n, uint32_t *set) {
    if (n == kGetPersonalFunctionEx) {
        *set = kSetPersonalFunctionEx;
        return true;
    }
    if (n == KVUSD_GET_DEVELOP_PARAM) {
        *set = KVUSD_SET_DEVELOP_PARAM;
        return true;
    }
    *set = n - 1;
    return n > 0 && n != kSetPersonalFunctionEx + 1 && isBlockSet(n - 1) &&
           n - 1 != KVUSD_SET_DEVELOP_PARAM;
}

// A word that does not fit wholly in the payload reads as 0, so callers that must tell a missing
// word from a zero check the size themselves. The copy through memcpy allows any offset, aligned
// or not.
uint32_t wordAt(const std::vector<uint8_t> &bytes, size_t at) {
    uint32_t word = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// Appends in the machine's own byte order, the same one wordAt reads.
void putWord(std::vector<uint8_t> &bytes, uint32_t word) {
    const auto *p = reinterpret_cast<const uint8_t *>(&word);
    bytes.insert(bytes.end(), p, p + 4);
}

// A NUL-terminated string of the payload from at; false when it has none.
bool stringAt(const std::vector<uint8_t> &payload, size_t at, std::string *text) {
    // On false *text keeps its old value. An empty string, a NUL right at the offset, counts as
    // found.
    if (at >= payload.size()) return false;
    const auto begin = payload.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = std::find(begin, payload.end(), 0);
    if (end == payload.end()) return false;
    text->assign(begin, end);
    return true;
}

// The card path of a camera name: either slash separates, and a name that
// would leave the card (a ".." part) has no path.
bool cardPath(const std::string &device, const std::string &name, std::string *path) {
    std::string relative = name;
    // Slashes are unified before the parts are checked, so a ".." between backslashes is seen as a
    // part too. "\DCIM\A" becomes "DCIM/A" below the card folder. The path need not exist; callers
    // check that themselves.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    for (const auto &part : fs::path(relative))
        if (part == "..") return false;
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    *path = cardFolder(device, false) + relative;
    return true;
}

// A folder or a missing file gives false and leaves *bytes alone.
bool readWhole(const std::string &path, std::vector<uint8_t> *bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

// Replaces an existing file but makes no folders, so a path in a missing folder fails.
bool writeWhole(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The names of a list ended by an empty name, starting at at.
std::vector<std::string> namesAt(const std::vector<uint8_t> &payload, size_t at) {
    std::vector<std::string> names;
    std::string name;
    // The payload "a", NUL, "b", NUL, NUL gives a and b. A last name without its NUL also ends the
    // list, and the names before it are kept.
    while (stringAt(payload, at, &name) && !name.empty()) {
        names.push_back(name);
        at += name.size() + 1;
    }
    return names;
}

// The volumes: the card's subfolders by name.
std::vector<std::string> volumes(const std::string &device) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(cardFolder(device, false), ec))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the answer repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// A listing entry: attributes (0x10 folder, 0x20 file), a zero byte, the
// size, the modification time, the name.
void listEntry(std::vector<uint8_t> &listing, const fs::directory_entry &entry) {
    struct stat info {};
    if (stat(entry.path().c_str(), &info) != 0) return;
    const bool folder = S_ISDIR(info.st_mode);
    listing.push_back(folder ? 0x10 : 0x20);
    listing.push_back(0);
    putWord(listing, folder ? 0 : static_cast<uint32_t>(info.st_size));
    putWord(listing, static_cast<uint32_t>(info.st_mtime));
    const std::string name = entry.path().filename().string();
    listing.insert(listing.end(), name.begin(), name.end());
    listing.push_back(0);
}

kvlResult listFolder(const std::string &device, const std::vector<uint8_t> &payload,
                     std::vector<uint8_t> *listing) {
    // The folder name starts at byte 1; byte 0 is not looked at. An empty name lists the card
    // folder itself, which shows the volumes.
    std::string folder, path;
    if (!stringAt(payload, 1, &folder) || !cardPath(device, folder, &path)) return kBadRequest;
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return kNoSuchFile;
    std::vector<fs::directory_entry> entries;
    for (const auto &entry : fs::directory_iterator(path, ec)) entries.push_back(entry);
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return a.path().filename() < b.path().filename();
    });
    for (const auto &entry : entries) listEntry(*listing, entry);
    return 0;
}

// An upload's header: {size, [two values,] name length, name}.
kvlResult startUpload(Camera &camera, const std::string &device,
                      const std::vector<uint8_t> &payload, size_t nameLengthAt) {
    // The length counts the name's NUL: "A/X" must announce 4, and with the length at byte 4 the
    // payload needs at least 12 bytes. The sum is 64 bits wide so that a huge length cannot wrap
    // and pass the check.
    const uint32_t nameLength = wordAt(payload, nameLengthAt);
    std::string name, path;
    if (payload.size() < nameLengthAt + 4 + static_cast<uint64_t>(nameLength) ||
        !stringAt(payload, nameLengthAt + 4, &name) || name.size() + 1 != nameLength ||
        !cardPath(device, name, &path))
        return kBadRequest;
    // Drops whatever an unfinished upload had gathered. A header refused above leaves that upload
    // waiting.
    camera.upload = Upload{};
    camera.upload.path = path;
    camera.upload.size = wordAt(payload, 0);
    camera.uploading = true;
    // An empty upload is committed at once.
    return rawWritten(device, nullptr, 0);
}

// A name that fails does not stop the others; one failure is enough to make the whole result
// kNoSuchFile. Folders are refused, and an empty list answers 0.
kvlResult removeEach(const std::string &device, const std::vector<std::string> &names) {
    kvlResult result = 0;
    for (const std::string &name : names) {
        std::string path;
        std::error_code ec;
        if (!cardPath(device, name, &path) || !fs::is_regular_file(path, ec) ||
            !fs::remove(path, ec))
            result = kNoSuchFile;
    }
    return result;
}

// Removes what is in the volume but keeps its folder, so the volume is still listed afterwards. An
// empty name is refused because it would resolve to the card folder.
kvlResult emptyVolume(const std::string &device, const std::vector<uint8_t> &payload) {
    std::string volume, path;
    std::error_code ec;
    if (!stringAt(payload, 0, &volume) || volume.empty() || !cardPath(device, volume, &path) ||
        !fs::is_directory(path, ec))
        return kNoSuchFile;
    for (const auto &entry : fs::directory_iterator(path, ec)) fs::remove_all(entry.path(), ec);
    return 0;
}

kvlResult folderCommand(const std::string &device, uint32_t number,
                        const std::vector<uint8_t> &payload, Answer *out) {
    std::string name, path;
    std::error_code ec;
    if (!stringAt(payload, 0, &name) || name.empty() || !cardPath(device, name, &path))
        return kBadRequest;
    // Removal is not recursive: a folder that still has content gives an error, and so
    // kNoSuchFile, as a missing one does.
    if (number == KVUSD_REMOVE_DIR) return fs::remove(path, ec) && !ec ? 0 : kNoSuchFile;
    // Makes one level only. A folder that already exists or whose parent is missing answers
    // kBadRequest.
    if (!fs::create_directory(path, ec) || ec) return kBadRequest;
    if (number == KVUSD_CREATE_DCF_DIR) {
        // The folder's DCF name as the camera reports it: 8 characters.
        std::string dcf = fs::path(path).filename().string().substr(0, 8);
        out->reply.assign(dcf.begin(), dcf.end());
        // Pads to eight characters and a closing NUL: "100" is followed by six zero bytes, while
        // "100ABCDEF" was already cut to "100ABCDE".
        out->reply.resize(9, 0);
    }
    return 0;
}

kvlResult setTimes(const std::string &device, const std::vector<uint8_t> &payload) {
    kvlResult result = 0;
    // The first word is the time for all the names, used for both access and modification; the
    // names start at byte 8. A failure is remembered while the rest are still tried.
    for (const std::string &name : namesAt(payload, 8)) {
        std::string path;
        struct utimbuf times {};
        times.actime = times.modtime = static_cast<time_t>(wordAt(payload, 0));
        if (!cardPath(device, name, &path) || utime(path.c_str(), &times) != 0)
            result = kNoSuchFile;
    }
    return result;
}

kvlResult fileCommand(Camera &camera, const std::string &device, uint32_t number,
                      const std::vector<uint8_t> &payload, Answer *out) {
    // Opening comes first because its payload starts with a name; the other commands start with a
    // handle, which is looked up below.
    if (number == KVUSD_OPEN_FILE) {
        std::string name, path;
        std::error_code ec;
        if (!stringAt(payload, 0, &name) || !cardPath(device, name, &path) ||
            !fs::is_regular_file(path, ec))
            return kNoSuchFile;
        const uint32_t handle = camera.nextFile++;
        camera.files[handle] = {path, 0};
        putWord(out->reply, handle);
        return 0;
    }
    const auto found = camera.files.find(wordAt(payload, 0));
    if (found == camera.files.end()) return kBadRequest;
    OpenFile &file = found->second;
    if (number == KVUSD_CLOSE_FILE) {
        camera.files.erase(found);
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!readWhole(file.path, &bytes)) return kNoSuchFile;
    if (number == KVUSD_SEEK_FILE) {
        // Value a is the offset, value b its origin: 1 the start, 2 here, 3 the end.
        const uint32_t offset = wordAt(payload, 4), origin = wordAt(payload, 8);
        // In a 100-byte file at position 40, origin 2 with offset 10 moves to 50. An origin other
        // than 2 or 3 counts from the start, and a target past the end stops at 100.
        const uint64_t base = origin == 2 ? file.position : origin == 3 ? bytes.size() : 0;
        file.position = std::min<uint64_t>(base + offset, bytes.size());
        return 0;
    }
    // KVUSD_READ_FILE: the next count bytes, fewer at the end.
    const uint64_t count = std::min<uint64_t>(wordAt(payload, 4), bytes.size() - file.position);
    out->data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(file.position),
                     bytes.begin() + static_cast<std::ptrdiff_t>(file.position + count));
    file.position += count;
    return 0;
}

// The customise specification: a 20-byte head with the entry count at byte
// 8, then 16 bytes per entry.
std::vector<uint8_t> customizeSpec() {
    // Three entries make 20 + 48 = 68 bytes. Each entry byte holds its own index, 20 to 67, so a
    // shifted or cut copy shows.
    std::vector<uint8_t> spec(20 + 16 * kCustomizeEntries);
    spec[0] = 1;
    std::memcpy(spec.data() + 8, &kCustomizeEntries, 4);
    for (size_t i = 20; i < spec.size(); ++i) spec[i] = static_cast<uint8_t>(i);
    return spec;
}

// A synthetic image: the size and a counter in a fixed pattern.
std::vector<uint8_t> image(uint32_t size, uint32_t seed) {
    // The same size and seed give the same bytes, so a test can work out what to expect: seed 5
    // starts 5, 12, 19, wrapping at 256.
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

} // namespace

std::string cardFolder(const std::string &device, bool make) {
    std::string name = device;
    // Slashes become underscores so that the device name stays a single folder: "usb/1" is kept
    // under sti/usb_1/card/.
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    const std::string folder = kvPlatform::stateFolder() + "sti/" + name + "/card/";
    if (make) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    return folder;
}

// True means the command was handled, even when it failed; the failure is in out->result. Pass a
// fresh Answer, since success often leaves result untouched and some replies are appended to.
bool answer(const std::string &device, uint32_t number, const std::vector<uint8_t> &payload,
            Answer *out) {
    std::error_code ec;
    if (!fs::is_directory(cardFolder(device, false), ec)) return false;
    Camera &camera = cameras[device];
    uint32_t set = 0;
    switch (number) {
    case KVUSD_GET_VOLS: {
        const std::vector<std::string> names = volumes(device);
        // The payload's first two bytes, low byte first, are the most volumes the caller wants; a
        // shorter payload asks for none.
        const uint32_t asked = payload.size() >= 2 ? payload[0] | payload[1] << 8 : 0;
        const uint32_t count = std::min<uint32_t>(asked, static_cast<uint32_t>(names.size()));
        putWord(out->reply, count);
        for (uint32_t i = 0; i < count; ++i) {
            out->reply.resize(out->reply.size() + 12, 0);
            out->reply.insert(out->reply.end(), names[i].begin(), names[i].end());
            out->reply.push_back(0);
        }
        // Counts all volumes, not just those returned: asked for 2 of 3, the reply holds 2 entries
        // and the write-back says 3, which tells the caller that more exist.
        const uint16_t total = static_cast<uint16_t>(names.size());
        out->writeBack.assign(reinterpret_cast<const uint8_t *>(&total),
                              reinterpret_cast<const uint8_t *>(&total) + 2);
        return true;
    }
    case KVUSD_GET_DIRS: out->result = listFolder(device, payload, &out->data); return true;
    case KVUSD_GET_FILE:
    case KVUSD_GET_JPEG_PARSING_HEADER: {
        std::string name, path;
        if (!stringAt(payload, 0, &name) || !cardPath(device, name, &path) ||
            !readWhole(path, &out->data))
            out->result = kNoSuchFile;
        return true;
    }
    case KVUSD_PUT_FILE: out->result = startUpload(camera, device, payload, 4); return true;
    case KVUSD_PUT_FILE_EX: out->result = startUpload(camera, device, payload, 12); return true;
    // The payload is {value, size}. The rawWritten call stores an announced size of 0 at once; its
    // result can be dropped because storing customise data answers 0.
    case KVUSD_SET_CUSTOMIZE_DATA:
        camera.upload = Upload{};
        camera.upload.customize = true;
        camera.upload.value = wordAt(payload, 0);
        camera.upload.size = wordAt(payload, 4);
        camera.uploading = true;
        (void)rawWritten(device, nullptr, 0);
        return true;
    case KVUSD_GET_CUSTOMIZE_DATA: out->data = camera.customize[wordAt(payload, 0)]; return true;
    case KVUSD_GET_CUSTOMIZE_SPEC: out->reply = customizeSpec(); return true;
    case KVUSD_DELETE_FILES: out->result = removeEach(device, namesAt(payload, 0)); return true;
    case KVUSD_DELETE_VOL_PICTURES:
    case KVUSD_FORMAT_VOL: out->result = emptyVolume(device, payload); return true;
    case KVUSD_CREATE_DIR:
    case KVUSD_REMOVE_DIR:
    case KVUSD_CREATE_DCF_DIR:
        out->result = folderCommand(device, number, payload, out);
        return true;
    case KVUSD_SET_FILE_ATTRIBS: return true;
    case KVUSD_SET_FILE_TIMES: out->result = setTimes(device, payload); return true;
    case KVUSD_OPEN_FILE:
    case KVUSD_READ_FILE:
    case KVUSD_SEEK_FILE:
    case KVUSD_CLOSE_FILE:
        out->result = fileCommand(camera, device, number, payload, out);
        return true;
    // A setting that was never written answers an empty reply with result 0.
    case KVUSD_READ_SETTING: out->reply = camera.settings[wordAt(payload, 0)]; return true;
    case KVUSD_WRITE_SETTING: {
        const uint32_t length = wordAt(payload, 4);
        // The payload must be exactly the 8-byte head plus the announced length, so length 4 needs
        // 12 bytes. Widening keeps 8 + 0xFFFFFFFF from wrapping to 7.
        if (payload.size() != 8 + static_cast<uint64_t>(length)) {
            out->result = kBadRequest;
        } else {
            camera.settings[wordAt(payload, 0)].assign(payload.begin() + 8, payload.end());
        }
        return true;
    }
    case KVUSD_GET_PERSONAL_FUNCTION_EX_SIZE:
        putWord(out->reply, static_cast<uint32_t>(camera.blocks[kSetPersonalFunctionEx].size()));
        return true;
    case KVUSD_RELEASE_CONTROL:
        // The payload's first word sets both size and pattern: 1005 gives 3005 bytes, and another
        // word gives a different image.
        camera.released = image(3000 + wordAt(payload, 0) % 1000, wordAt(payload, 0));
        return true;
    case KVUSD_GET_RELEASED_DATA: out->data = camera.released; return true;
    // The counter rises before use, so the first frame has seed 1 and successive frames differ.
    case KVUSD_GET_VIEWFINDER_DATA: out->data = image(2048, ++camera.frames); return true;
    default: break;
    }
    // The payload is stored whole and unchecked, and the matching get command returns it byte for
    // byte; before any set, the get answers an empty reply.
    if (isBlockSet(number)) {
        camera.blocks[number] = payload;
        return true;
    }
    if (isBlockGet(number, &set)) {
        out->reply = camera.blocks[set];
        return true;
    }
    return false;
}

kvlResult rawWritten(const std::string &device, const uint8_t *bytes, uint32_t count) {
    const auto found = cameras.find(device);
    if (found == cameras.end() || !found->second.uploading) return 0;
    Camera &camera = found->second;
    Upload &upload = camera.upload;
    // The upload commands call this with null bytes and count 0 to commit an empty upload, so a
    // zero count must not touch the pointer.
    if (count != 0) upload.bytes.insert(upload.bytes.end(), bytes, bytes + count);
    if (upload.bytes.size() < upload.size) return 0;
    // Every announced byte has come: the camera commits them.
    upload.bytes.resize(upload.size);
    // Cleared before the file is written, so a failed write ends the upload as well and later raw
    // bytes are ignored.
    camera.uploading = false;
    if (upload.customize) {
        camera.customize[upload.value] = upload.bytes;
        return 0;
    }
    return writeWhole(upload.path, upload.bytes) ? 0 : kNoSuchFile;
}

// Card folders stay on disk, so a device with a card answers again at once, with empty settings
// and handles starting from 1.
void reset() { cameras.clear(); }

} // namespace sti_model
