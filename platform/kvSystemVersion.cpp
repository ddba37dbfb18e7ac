#include "platform/kvSystemVersion.h"

#include "platform/kvStateFolder.h"

#include <cstdlib>
#include <fstream>

namespace kvPlatform {

bool isOlderSystem() {
    const char *older = std::getenv(kOlderSystemVariable);
    return older != nullptr && *older != '\0';
}

bool startProgram(const char *name) {
    if (name == nullptr) return false;
    const std::string folder = stateSubfolder("services");
    if (folder.empty()) return false;
    std::ofstream out(folder + "started", std::ios::app);
    out << name << '\n';
    return static_cast<bool>(out.flush());
}

} // namespace kvPlatform
