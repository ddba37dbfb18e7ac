// The port chooser stand-in as the camera library's tests see it: loaded
// from the same file the library loads, answering from the file the test
// writes in the state folder.
#ifndef KV_TESTS_CAMERA_PORT_CHOOSER_STAND_IN_H
#define KV_TESTS_CAMERA_PORT_CHOOSER_STAND_IN_H

#include "cameraTestSupport.h"
#include "simPortChooser.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>

namespace camera_testing {

class PortChooserStandIn {
public:
    PortChooserStandIn() {
        library_ = openStandIn(KV_PORT_CHOOSER_STANDIN);
        if (library_ == nullptr) return;
        resolveControl(library_, "simPortChooserReset", reset_);
        resolveControl(library_, "simPortChooserCalls", calls_);
        resolveControl(library_, "simPortChooserLastList", lastList_);
    }
    ~PortChooserStandIn() {
        if (library_ != nullptr) dlclose(library_);
    }
    PortChooserStandIn(const PortChooserStandIn &) = delete;
    PortChooserStandIn &operator=(const PortChooserStandIn &) = delete;

    void reset() const { reset_(); }
    uint32_t calls() const { return calls_(); }
    // The last list shown, as its bytes, and its count.
    std::string lastList(uint32_t *count) const {
        std::string list(lastList_(nullptr, 0, nullptr), '\0');
        lastList_(list.data(), static_cast<uint32_t>(list.size()), count);
        return list;
    }
    // What the dialog answers from now on, in the state folder.
    static void answer(const std::string &stateFolder, const std::string &text) {
        std::filesystem::create_directories(stateFolder + "/portchooser");
        std::ofstream(stateFolder + "/portchooser/answer") << text << '\n';
    }

private:
    void *library_ = nullptr;
    decltype(&simPortChooserReset) reset_ = nullptr;
    decltype(&simPortChooserCalls) calls_ = nullptr;
    decltype(&simPortChooserLastList) lastList_ = nullptr;
};

} // namespace camera_testing

#endif
