/*
 * Keeps a registry in two text files, one per hive, and offers open, create, query, set and
 * enumerate calls on them. A RegistryKey is just a hive, a path and access bits, so each call
 * parses the hive file afresh, looks the path up again and works on that private copy. Changes go
 * back by writing the whole hive to a new file and renaming it over the old one. One mutex covers
 * the read, the change and the write, so threads of this process don't undo each other's changes.
 */
#include "platform/kvRegistry.h"

#include "platform/kvStateFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace kvPlatform {

namespace {

// One value as callers see its bytes: for a string, data includes the closing zero, which the
// quoted form in the file leaves out.
struct Value {
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// The path runs from the hive's root, with single backslashes between names and none at either
// end; findKey compares whole paths and relies on that form.
struct Key {
    std::string path;
    bool denied = false;
    std::vector<Value> values;
};

// A hive as its file holds it: every key but the root, in the file's order.
struct Hive {
    std::vector<Key> keys;
};

// One lock serves both hives. It is not recursive, so code that runs under it must not call the
// public registry functions.
std::mutex &hiveMutex() {
    static std::mutex mutex;
    return mutex;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignores case for A to Z only, whatever the locale; other bytes must match exactly.
bool sameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string joined(const std::string &parent, const std::string &name) {
    return parent.empty() ? name : parent + '\\' + name;
}

// The names of a path; empty names (doubled or outer backslashes) are left out.
std::vector<std::string> namesOf(const char *path) {
    std::vector<std::string> names;
    std::string name;
    for (const char *c = path; *c != '\0'; ++c) {
        if (*c == '\\') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else {
            name += *c;
        }
    }
    if (!name.empty()) names.push_back(name);
    return names;
}

Key *findKey(Hive &hive, const std::string &path) {
    for (Key &key : hive.keys)
        if (sameName(key.path, path)) return &key;
    return nullptr;
}

// Adds a key after making sure its parents come first.
Key &addKey(Hive &hive, const std::string &path) {
    const size_t cut = path.rfind('\\');
    if (cut != std::string::npos && findKey(hive, path.substr(0, cut)) == nullptr)
        addKey(hive, path.substr(0, cut));
    hive.keys.push_back({path, false, {}});
    return hive.keys.back();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted text at line[at] (at the opening quote); at moves past the
// closing quote. False when it is not one.
bool readQuoted(const std::string &line, size_t &at, std::string *text) {
    if (at >= line.size() || line[at] != '"') return false;
    text->clear();
    for (++at; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\') {
            *text += c;
            continue;
        }
        if (++at >= line.size()) return false;
        if (line[at] == 'x') {
            if (at + 2 >= line.size()) return false;
            const int high = hexDigit(line[at + 1]), low = hexDigit(line[at + 2]);
            if (high < 0 || low < 0) return false;
            *text += static_cast<char>(high * 16 + low);
            at += 2;
        } else {
            *text += line[at];
        }
    }
    return false;
}

// Takes pairs of digits with single commas between them, so "01,ff" gives the bytes 1 and 255.
// Empty text is a valid value of no bytes; a lone digit or a space is refused.
bool readHexBytes(const std::string &text, std::vector<uint8_t> *bytes) {
    bytes->clear();
    size_t at = 0;
    while (at < text.size()) {
        if (at + 1 >= text.size()) return false;
        const int high = hexDigit(text[at]), low = hexDigit(text[at + 1]);
        if (high < 0 || low < 0) return false;
        bytes->push_back(static_cast<uint8_t>(high * 16 + low));
        at += 2;
        // The index moves past the comma inside the test itself, so the next turn starts at a
        // digit.
        if (at < text.size() && text[at++] != ',') return false;
    }
    return true;
}

// One value line; false for a line that is not one (it is skipped).
bool readValue(const std::string &line, Value *value) {
    size_t at = 0;
    if (!readQuoted(line, at, &value->name) || at >= line.size() || line[at] != '=') return false;
    const std::string data = line.substr(at + 1);
    if (data.compare(0, 6, "dword:") == 0) {
        const std::string digits = data.substr(6);
        // Eight hex digits fill 32 bits exactly; more would overflow the number. Fewer are
        // accepted, so "dword:10" is 16.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t number = 0;
        for (char c : digits) {
            const int digit = hexDigit(c);
            if (digit < 0) return false;
            number = number * 16 + static_cast<uint32_t>(digit);
        }
        value->type = kRegistryDword;
        value->data.resize(4);
        // The four bytes are stored in the machine's own order, as a caller reading them into a
        // uint32_t expects; valueLine copies them back the same way.
        std::memcpy(value->data.data(), &number, 4);
        return true;
    }
    if (!data.empty() && data[0] == '"') {
        std::string text;
        size_t textAt = 0;
        // The closing quote must end the line, or the value is refused.
        if (!readQuoted(data, textAt, &text) || textAt != data.size()) return false;
        value->type = kRegistryString;
        value->data.assign(text.begin(), text.end());
        value->data.push_back(0);
        return true;
    }
    if (data.compare(0, 4, "hex:") == 0) {
        value->type = kRegistryBinary;
        return readHexBytes(data.substr(4), &value->data);
    }
    if (data.compare(0, 4, "hex(") == 0) {
        const size_t close = data.find("):", 4);
        // The digits start at index 4, so a close at 5 to 12 means one to eight of them: in
        // "hex(7):" it is at 5 and the type is 7.
        if (close == std::string::npos || close == 4 || close > 12) return false;
        uint32_t type = 0;
        for (size_t i = 4; i < close; ++i) {
            const int digit = hexDigit(data[i]);
            if (digit < 0) return false;
            type = type * 16 + static_cast<uint32_t>(digit);
        }
        value->type = type;
        return readHexBytes(data.substr(close + 2), &value->data);
    }
    return false;
}

// A file that can't be opened yields an empty hive, so a missing file and one without keys look
// alike. Lines that can't be read are skipped, and the next writeHive drops them, along with
// comment lines.
Hive readHive(RegistryHive which) {
    Hive hive;
    std::ifstream in(registryHiveFile(which), std::ios::binary);
    std::string line;
    Key *current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // The last bracket is taken, so a key name may hold ']' itself. A heading that is
            // unclosed or empty leaves no current key, and the lines below it are ignored until
            // the next heading.
            const size_t close = line.rfind(']');
            current = nullptr;
            if (close == std::string::npos || close == 1) continue;
            std::string path;
            // Joining the names again removes doubled and outer backslashes, giving the one form
            // that findKey can match.
            for (const std::string &name : namesOf(line.substr(1, close - 1).c_str()))
                path = joined(path, name);
            // A heading that appears twice adds its values to the same key. The pointer is fetched
            // anew at every heading, because addKey may have moved the keys.
            current = findKey(hive, path);
            if (current == nullptr) current = &addKey(hive, path);
        } else if (current != nullptr && line == "!denied") {
            current->denied = true;
        } else if (current != nullptr) {
            Value value;
            if (readValue(line, &value)) current->values.push_back(std::move(value));
        }
    }
    return hive;
}

// The inverse of readQuoted. Control characters become \x escapes, since a raw newline would split
// the entry in a file that is read line by line.
std::string quoted(const uint8_t *bytes, size_t count) {
    std::string text = "\"";
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (c == '\\' || c == '"') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            text += escape;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + '"';
}

std::string hexBytes(const std::vector<uint8_t> &bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, i == 0 ? "%02x" : ",%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Picks the readable form only when readValue will rebuild the same type and bytes from it; what
// doesn't qualify is written as hex digits with its type number.
std::string valueLine(const Value &value) {
    const auto *name = reinterpret_cast<const uint8_t *>(value.name.data());
    std::string line = quoted(name, value.name.size()) + '=';
    const std::vector<uint8_t> &data = value.data;
    if (value.type == kRegistryDword && data.size() == 4) {
        uint32_t number;
        std::memcpy(&number, data.data(), 4);
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", number);
        return line + digits;
    }
    // A string qualifies with exactly one zero, at its end. "ab" and a zero is written as "ab" in
    // quotes; without the zero, or with another one inside, it takes the hex form, which keeps
    // each byte.
    if (value.type == kRegistryString && !data.empty() && data.back() == 0 &&
        std::memchr(data.data(), 0, data.size() - 1) == nullptr)
        return line + quoted(data.data(), data.size() - 1);
    if (value.type == kRegistryBinary) return line + "hex:" + hexBytes(data);
    char type[16];
    std::snprintf(type, sizeof type, "hex(%x):", value.type);
    return line + type + hexBytes(data);
}

bool writeHive(RegistryHive which, const Hive &hive) {
    if (stateSubfolder("registry").empty()) return false;
    std::ostringstream text;
    for (const Key &key : hive.keys) {
        text << '[' << key.path << "]\n";
        if (key.denied) text << "!denied\n";
        for (const Value &value : key.values) text << valueLine(value) << '\n';
    }
    const std::string file = registryHiveFile(which);
    // The new file lies in the same folder, so the rename stays within one file system and readers
    // find either the old hive or the new one whole. The process number keeps two processes from
    // writing to the same new file.
    const std::string fresh = file + ".new" + std::to_string(::getpid());
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << text.str();
        // Flushed and checked before the rename, so a failed write leaves the old hive in place.
        // The block also closes the stream first.
        if (!out.flush()) return false;
    }
    return std::rename(fresh.c_str(), file.c_str()) == 0;
}

// The key a call names, checked to exist and not to be denied (the root
// always exists).
RegistryStatus reach(Hive &hive, const RegistryKey &key, Key **found) {
    *found = nullptr;
    // The root has no record, so success comes with a null pointer here, and callers that use the
    // record must test for it.
    if (key.path.empty()) return RegistryStatus::Ok;
    *found = findKey(hive, key.path);
    if (*found == nullptr) return RegistryStatus::NotFound;
    return (*found)->denied ? RegistryStatus::Denied : RegistryStatus::Ok;
}

// Runs body(hive, key's record) on the hive as its file holds it now, under
// the hive lock, when the key allows the access and can be reached (the
// root's record is null).
template <class Body> RegistryStatus onKey(const RegistryKey &key, unsigned access, Body body) {
    // All requested bits must be present in the key; holding some of them is not enough.
    if ((key.access & access) != access) return RegistryStatus::Denied;
    std::lock_guard<std::mutex> hold(hiveMutex());
    Hive hive = readHive(key.hive);
    Key *found = nullptr;
    if (const RegistryStatus status = reach(hive, key, &found); status != RegistryStatus::Ok)
        return status;
    return body(hive, found);
}

// Walks the subkey's names from parent: each must exist (or is made when
// create is set) and must not be denied.
RegistryStatus walk(const RegistryKey &parent, const char *subkey, unsigned access, bool create,
                    RegistryKey *out) {
    if (subkey == nullptr || out == nullptr) return RegistryStatus::Failed;
    std::lock_guard<std::mutex> hold(hiveMutex());
    Hive hive = readHive(parent.hive);
    Key *at = nullptr;
    if (const RegistryStatus status = reach(hive, parent, &at); status != RegistryStatus::Ok)
        return status;
    std::string path = parent.path;
    bool made = false;
    for (const std::string &name : namesOf(subkey)) {
        path = joined(path, name);
        Key *key = findKey(hive, path);
        if (key == nullptr) {
            if (!create) return RegistryStatus::NotFound;
            // The right to create is asked for once, at the first missing name; the names after it
            // lie below a key this same call has made.
            if (!made && (parent.access & kRegistryCreateSubkey) == 0)
                return RegistryStatus::Denied;
            key = &addKey(hive, path);
            made = true;
        }
        if (key->denied) return RegistryStatus::Denied;
        // Takes the stored spelling, so opening "a\b" where the file has "A\B" hands out "A\B".
        path = key->path;
    }
    // All new keys go out in a single write after the walk, and a plain open writes nothing.
    if (made && !writeHive(parent.hive, hive)) return RegistryStatus::Failed;
    *out = {parent.hive, path, access};
    return RegistryStatus::Ok;
}

// Copies data of a value into a caller's buffer of *size bytes.
RegistryStatus giveData(const Value &value, uint32_t *type, void *data, uint32_t *size) {
    if (type != nullptr) *type = value.type;
    // Without a size there is no telling how much room data has, so a buffer given alone is an
    // error, while leaving out both just asks for the type.
    if (size == nullptr) return data == nullptr ? RegistryStatus::Ok : RegistryStatus::Failed;
    const uint32_t capacity = *size;
    *size = static_cast<uint32_t>(value.data.size());
    if (data == nullptr) return RegistryStatus::Ok;
    // *size already holds the length needed: for 6 bytes and room for 4 the caller gets MoreData
    // and 6, and nothing is copied.
    if (value.data.size() > capacity) return RegistryStatus::MoreData;
    if (!value.data.empty()) std::memcpy(data, value.data.data(), value.data.size());
    return RegistryStatus::Ok;
}

RegistryStatus giveName(const std::string &text, char *name, uint32_t *nameSize) {
    if (name == nullptr || nameSize == nullptr) return RegistryStatus::Failed;
    const uint32_t capacity = *nameSize;
    *nameSize = static_cast<uint32_t>(text.size());
    // The room given counts the closing zero but the size handed back does not: "abc" needs 4 and
    // reports 3, so a caller that retries must add one.
    if (text.size() + 1 > capacity) return RegistryStatus::MoreData;
    std::memcpy(name, text.c_str(), text.size() + 1);
    return RegistryStatus::Ok;
}

} // namespace

std::string registryHiveFile(RegistryHive hive) {
    return stateFolder() + (hive == RegistryHive::LocalMachine ? "registry/HKLM" : "registry/HKCU");
}

// Needs no lookup, since the root exists even when the hive file does not.
RegistryKey registryRoot(RegistryHive hive) { return {hive, std::string(), kRegistryFullAccess}; }

RegistryStatus registryOpen(const RegistryKey &parent, const char *subkey, unsigned access,
                            RegistryKey *out) {
    return walk(parent, subkey, access, false, out);
}

RegistryStatus registryCreate(const RegistryKey &parent, const char *subkey, unsigned access,
                              RegistryKey *out) {
    return walk(parent, subkey, access, true, out);
}

RegistryStatus registryQueryValue(const RegistryKey &key, const char *name, uint32_t *type,
                                  void *data, uint32_t *size) {
    if (name == nullptr) return RegistryStatus::Failed;
    return onKey(key, kRegistryRead, [&](Hive &, Key *found) {
        // The root has no record and therefore no values, so a query there ends in NotFound.
        if (found != nullptr)
            for (const Value &value : found->values)
                if (sameName(value.name, name)) return giveData(value, type, data, size);
        return RegistryStatus::NotFound;
    });
}

RegistryStatus registrySetValue(const RegistryKey &key, const char *name, uint32_t type,
                                const void *data, uint32_t size) {
    if (name == nullptr || (data == nullptr && size != 0)) return RegistryStatus::Failed;
    return onKey(key, kRegistrySetValue, [&](Hive &hive, Key *found) {
        if (found == nullptr) return RegistryStatus::Failed; // the root holds no values
        const auto *bytes = static_cast<const uint8_t *>(data);
        std::vector<uint8_t> fresh(bytes, bytes + size);
        const auto same = [&](const Value &value) { return sameName(value.name, name); };
        const auto existing = std::find_if(found->values.begin(), found->values.end(), same);
        // Replacing in place keeps the stored spelling of the name and its position, so the
        // indexes used by registryEnumValue don't shift; a new value goes to the end.
        if (existing != found->values.end())
            *existing = {existing->name, type, std::move(fresh)};
        else
            found->values.push_back({name, type, std::move(fresh)});
        return writeHive(key.hive, hive) ? RegistryStatus::Ok : RegistryStatus::Failed;
    });
}

RegistryStatus registryEnumKey(const RegistryKey &key, uint32_t index, char *name,
                               uint32_t *nameSize) {
    return onKey(key, kRegistryRead, [&](Hive &hive, Key *) {
        // The place where a child's own name starts: just past the key's path and one backslash,
        // or 0 for the root.
        const size_t prefix = key.path.empty() ? 0 : key.path.size() + 1;
        uint32_t seen = 0;
        for (const Key &child : hive.keys) {
            // Passes over the key itself and shorter paths, and keeps the index prefix - 1 below
            // within the text.
            if (child.path.size() <= prefix) continue;
            if (prefix != 0 && (child.path[prefix - 1] != '\\' ||
                                !sameName(child.path.substr(0, prefix - 1), key.path)))
                continue;
            // A further backslash means a deeper descendant. For key "A", "A\B" is listed as B,
            // while "A\B\C" is not listed here and "AB\C" has already failed the test above.
            if (child.path.find('\\', prefix) != std::string::npos) continue;
            // Counts direct children only, in the order of the file, so creating keys between two
            // calls can change what an index stands for.
            if (seen++ == index) return giveName(child.path.substr(prefix), name, nameSize);
        }
        return RegistryStatus::NoMoreItems;
    });
}

RegistryStatus registryEnumValue(const RegistryKey &key, uint32_t index, char *name,
                                 uint32_t *nameSize, uint32_t *type, void *data,
                                 uint32_t *dataSize) {
    return onKey(key, kRegistryRead, [&](Hive &, Key *found) {
        if (found == nullptr || index >= found->values.size()) return RegistryStatus::NoMoreItems;
        const Value &value = found->values[index];
        // Both are tried before either result is looked at, so when the name or the data doesn't
        // fit, the caller learns both sizes from one call. A wrong argument outweighs a buffer
        // that is too small.
        const RegistryStatus named = giveName(value.name, name, nameSize);
        const RegistryStatus given = giveData(value, type, data, dataSize);
        if (named == RegistryStatus::Failed || given == RegistryStatus::Failed)
            return RegistryStatus::Failed;
        return named == RegistryStatus::Ok && given == RegistryStatus::Ok
                   ? RegistryStatus::Ok
                   : RegistryStatus::MoreData;
    });
}

} // namespace kvPlatform
