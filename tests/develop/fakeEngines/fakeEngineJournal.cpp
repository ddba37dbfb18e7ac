#include "fakeEngineJournal.h"

#include <map>
#include <mutex>

namespace fakeEngines {

namespace {

struct Journal {
    std::mutex lock;
    std::vector<JournalEntry> entries;
    // Ticket of entries[0]: tickets keep counting across resets, so a call
    // that returns after a reset finds no entry to write its result into.
    size_t firstTicket = 0;
    Settings settings;
    std::map<std::string, int> live;
};

// Never destroyed: a fake module still loaded at exit records its unloading
// after the static objects of this library may have gone.
Journal &journal() {
    static Journal *instance = new Journal;
    return *instance;
}

int countOf(const std::string &code, const char *entry) {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    int n = 0;
    for (const JournalEntry &e : j.entries) n += (e.code == code && e.entry == entry) ? 1 : 0;
    return n;
}

bool isModuleEvent(const JournalEntry &e) { return e.entry == "load" || e.entry == "unload"; }

} // namespace

std::string moduleFileName(const std::string &code) { return "dvEng" + code + ".tvl"; }

size_t olderRecordBytes(const std::string &code) {
    if (code == "JA1") return 284;
    if (code == "JB1") return 186;
    if (code == "JC1") return 288;
    if (code == "JC2") return 290;
    return 0;
}

std::vector<JournalEntry> entries() {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    return j.entries;
}

std::vector<JournalEntry> calls() {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    std::vector<JournalEntry> out;
    for (const JournalEntry &e : j.entries)
        if (!isModuleEvent(e)) out.push_back(e);
    return out;
}

std::vector<JournalEntry> calls(const std::string &code, const std::string &entry) {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    std::vector<JournalEntry> out;
    for (const JournalEntry &e : j.entries)
        if (!isModuleEvent(e) && e.code == code && (entry.empty() || e.entry == entry))
            out.push_back(e);
    return out;
}

int loadCount(const std::string &code) { return countOf(code, "load"); }
int unloadCount(const std::string &code) { return countOf(code, "unload"); }

int liveObjects(const std::string &code) {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    auto found = j.live.find(code);
    return found == j.live.end() ? 0 : found->second;
}

void reset() {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    j.firstTicket += j.entries.size();
    j.entries.clear();
    j.settings = Settings{};
}

Settings settings() {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    return j.settings;
}

namespace {
template <typename Change> void change(Change apply) {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    apply(j.settings);
}
} // namespace

void setCreateStatus(int32_t status) {
    change([&](Settings &s) { s.createStatus = status; });
}
void setDevelopStatus(int32_t status) {
    change([&](Settings &s) { s.developStatus = status; });
}
void setDisposeStatus(int32_t status) {
    change([&](Settings &s) { s.disposeStatus = status; });
}
void setWbCoefficients(const std::array<int32_t, 4> &coefficients) {
    change([&](Settings &s) { s.wbCoefficients = coefficients; });
}
void setImageSize(uint32_t width, uint32_t height) {
    change([&](Settings &s) {
        s.imageWidth = width;
        s.imageHeight = height;
    });
}

std::vector<uint8_t> gradientRow(int32_t outputKind, uint32_t y, uint32_t x0, uint32_t count) {
    std::vector<uint8_t> row;
    bool wide = (outputKind & 0xFF) == 7;
    row.reserve(size_t{count} * (wide ? 6 : 3));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t x = x0 + i;
        if (wide) {
            for (uint32_t sample : {x * 16u, y * 16u, (x + y) * 8u}) {
                row.push_back(static_cast<uint8_t>(sample & 0xFF));
                row.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
            }
        } else {
            for (uint32_t sample : {x, y, x + y})
                row.push_back(static_cast<uint8_t>(sample & 0xFF));
        }
    }
    return row;
}

size_t record(JournalEntry entry) {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    j.entries.push_back(std::move(entry));
    return j.firstTicket + j.entries.size() - 1;
}

void setResult(size_t index, int32_t result) {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    if (index >= j.firstTicket && index - j.firstTicket < j.entries.size())
        j.entries[index - j.firstTicket].result = result;
}

void objectCreated(const std::string &code) {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    ++j.live[code];
}

void objectDisposed(const std::string &code) {
    Journal &j = journal();
    std::lock_guard<std::mutex> guard(j.lock);
    --j.live[code];
}

} // namespace fakeEngines
