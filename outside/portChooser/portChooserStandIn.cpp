// The port chooser stand-in: a dialog that answers from a file of the state
// folder and keeps the list it was shown.
#include "contract/portChooser.h"
#include "platform/kvStateFolder.h"
#include "simPortChooser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

extern "C" KVL_EXPORT const char *KVL_STDCALL OpenSelectDialog(const char *list, uint32_t count);

namespace {

// The mutex guards all the other fields, so each entry point takes it before touching them.
struct Chooser {
    std::mutex mutex;
    uint32_t calls = 0;
    std::string lastList;
    uint32_t lastCount = 0;
    // The answer handed out, valid until the next call.
    std::string answer;
};

Chooser &chooser() {
    static Chooser instance;
    return instance;
}

// Only the first line counts, and the file is read afresh on each call, so a test can change it
// between two dialogs. A missing file leaves the line empty, which counts as cancel.
std::string answerFile() {
    std::ifstream in(kvPlatform::stateFolder() + "portchooser/answer");
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

// A type check against the library's declaration of the entry point.
static_assert(std::is_same_v<decltype(&OpenSelectDialog), kv::camera::OpenSelectDialogFn>);

extern "C" {

const char *KVL_STDCALL OpenSelectDialog(const char *list, uint32_t count) {
    Chooser &c = chooser();
    std::lock_guard<std::mutex> hold(c.mutex);
    ++c.calls;
    std::vector<std::string> descriptions;
    c.lastList.clear();
    // The list must hold count NUL-terminated strings back to back. A null list gives no
    // descriptions, though lastCount still records count.
    for (uint32_t i = 0; list != nullptr && i < count; ++i) {
        const std::string description(list);
        descriptions.push_back(description);
        c.lastList += description;
        c.lastList += '\0';
        list += description.size() + 1;
    }
    c.lastCount = count;
    const std::string wanted = answerFile();
    // With the descriptions "A" and "B", "index 1" answers "B" and "index 2" is past the end, so
    // it answers "0" as a cancel does.
    if (wanted.compare(0, 6, "index ") == 0) {
        const size_t index = std::strtoul(wanted.c_str() + 6, nullptr, 10);
        c.answer = index < descriptions.size() ? descriptions[index] : "0";
    } else if (wanted.empty() || wanted == "cancel") {
        c.answer = "0";
    } else {
        c.answer = wanted;
    }
    return c.answer.c_str();
}

// The answer string is left alone, so a pointer handed out earlier stays valid across a reset.
void simPortChooserReset(void) {
    Chooser &c = chooser();
    std::lock_guard<std::mutex> hold(c.mutex);
    c.calls = 0;
    c.lastList.clear();
    c.lastCount = 0;
}

uint32_t simPortChooserCalls(void) {
    Chooser &c = chooser();
    std::lock_guard<std::mutex> hold(c.mutex);
    return c.calls;
}

// The result is the full size even when capacity cuts the copy, so a null buffer can be used to
// ask for the size first.
uint32_t simPortChooserLastList(char *buffer, uint32_t capacity, uint32_t *count) {
    Chooser &c = chooser();
    std::lock_guard<std::mutex> hold(c.mutex);
    if (buffer != nullptr)
        std::memcpy(buffer, c.lastList.data(), std::min<size_t>(capacity, c.lastList.size()));
    if (count != nullptr) *count = c.lastCount;
    return static_cast<uint32_t>(c.lastList.size());
}

} // extern "C"
