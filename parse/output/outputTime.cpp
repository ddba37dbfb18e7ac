/*
 * Gives the local zone's offset from UTC in seconds and turns a count of seconds since 1970 into
 * Exif date text in UTC. The two functions share no state, and each reports a failed C library
 * call through its own return value.
 */
#include "outputTime.h"

#include <cstring>
#include <ctime>

int64_t kvParseLocalZoneOffset() {
    const time_t now = time(nullptr);
    struct tm local {};
    struct tm utc {};
    if (localtime_r(&now, &local) == nullptr || gmtime_r(&now, &utc) == nullptr) return 0;
    // mktime reads both breakdowns as local time, so their difference is the zone offset: 32400
    // for a zone nine hours ahead.
    const time_t localSeconds = mktime(&local);
    const time_t utcSeconds = mktime(&utc);
    if (localSeconds == static_cast<time_t>(-1) || utcSeconds == static_cast<time_t>(-1)) return 0;
    return static_cast<int64_t>(localSeconds) - static_cast<int64_t>(utcSeconds);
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
    // Four-digit years give exactly 19 characters, and the 20 bytes copied include the NUL. Year
    // 10000 would give 20, so it is refused and text stays untouched.
    if (strftime(rendered, sizeof rendered, "%Y:%m:%d %H:%M:%S", &broken) != 19) return false;
    std::memcpy(text, rendered, 20);
    return true;
}
