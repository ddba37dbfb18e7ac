// A watch over a host's stream for one call of an export (the support
// layer's watch), with the export's ending of the stream's use.
#ifndef KV_DEVELOP_STREAM_WATCH_H
#define KV_DEVELOP_STREAM_WATCH_H

#include "base/status.h"
#include "support/streamWatch.h"

namespace kv::develop {

class StreamWatch : public kv::StreamWatch {
public:
    using kv::StreamWatch::StreamWatch;

    // Ends the export's use of the stream: closes it when it is still open
    // and answers status, or when that is a success the first error the
    // stream answered (its closing here included). A failure of the host's
    // stream is never answered as a success.
    [[nodiscard]] Status finish(Status status) {
        closeIfOpen();
        if (status.ok() && failure() != 0) return Status::fromEngine(failure());
        return status;
    }
};

} // namespace kv::develop

#endif
