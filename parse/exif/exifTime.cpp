#include "exif/exifTime.h"

#include <cstring>
#include <ctime>

namespace kv::parse {

int64_t kvParseLocalZoneOffset() {
    // The offset of local time from UTC at the present moment, daylight
    // saving included. (Converting the UTC breakdown back with mktime would
    // read it as standard time and lose the daylight-saving hour.)
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return static_cast<int64_t>(local.tm_gmtoff);
}

bool kvParseExifDateText(int64_t seconds, char text[20]) {
    // Some runtimes break negative times down and others refuse them; they
    // count as a failure everywhere.
    if (seconds < 0) return false;
    const auto t = static_cast<time_t>(seconds);
    if (static_cast<int64_t>(t) != seconds) return false;
    struct tm broken {};
    if (gmtime_r(&t, &broken) == nullptr) return false;
    char rendered[32];
    if (strftime(rendered, sizeof rendered, "%Y:%m:%d %H:%M:%S", &broken) != 19) return false;
    std::memcpy(text, rendered, 20);
    return true;
}

} // namespace kv::parse
