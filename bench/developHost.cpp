// A photo application's whole develop of one raw file, run by the develop
// benchmarks in a fresh process for each develop (freshDevelop.h starts it,
// with the develop threads in KV_DEVELOP_THREADS). It links nothing of the
// kit: as a host does, it loads the develop library of a kit folder, which
// loads the engine of the file's camera from that folder
// (KV_HOST_PROGRAM_DIR names it), reads the file through stream callbacks
// of its own over the file, and takes the 8-bit RGB rows into a sink that
// keeps nothing. Or, as the benchmarks' peer, LibRaw (loaded as well, a
// black box through its C API) opens, unpacks and develops the file with
// AHD on one thread.
//
//   developHost kit <kit folder> <file> <scale: 4096 full size, 512 an eighth>
//   developHost libraw <file> <half size: 0 or 1>
//
// The develop is timed from the raw object's making (the engine's load and
// the file's records read) to its disposal; LibRaw's from its open to its
// close. A thread of the host samples the process's CPU time (every thread)
// every 10 ms meanwhile. What it writes to standard output, times on the
// system's monotonic clock in ns:
//   develop <start> <file read> <first row> <end> <cpu ms> <peak bytes>
//   <time> <process cpu ns>        (one line a sample, the first at the
//                                   start, the last at the end)
// "file read" is the end of the last read of the file before the first
// row reached the sink, "first row" that row's arrival (the start when
// there is none); the peak is the largest resident size over the size at
// the start. Exit status 0, or 1 when the develop failed (its result on
// standard error).
#include "kvlTypes.h"
#include "peakMemory.h"
#include "tqDvlp.h"

#include <libraw/libraw.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The CPU time of every thread of the process, ended or running, in ns.
// The process's clock adds up each thread's run time as the scheduler last
// counted it, which for a thread running on another core is as old as that
// core's last tick (4 ms at 250 Hz: in 10 ms a busy thread shows 8 or 12);
// reading a thread's own clock brings its count up to now, so every live
// thread's clock is read first.
int64_t processCpuNs() {
    timespec t{};
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (const dirent *task = readdir(tasks)) {
            const long tid = std::strtol(task->d_name, nullptr, 10);
            // The thread's CPU clock (the encoding pthread_getcpuclockid
            // gives a thread's): its scheduler time.
            if (tid > 0) clock_gettime(clockid_t(~uint32_t(tid) << 3 | 6u), &t);
        }
        closedir(tasks);
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// User and system time of every thread of the process, in ms.
double rusageCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// ---- The process's CPU time, sampled ----

class CpuSampler {
public:
    static constexpr int64_t kPeriodNs = 10000000;

    CpuSampler() {
        samples_.reserve(1 << 17);
        thread_ = std::thread([this] { run(); });
    }
    // The first sample, now; the thread samples every period from here.
    void start() {
        std::lock_guard<std::mutex> hold(lock_);
        samples_.push_back({monotonicNs(), processCpuNs()});
        started_ = true;
        wake_.notify_one();
    }
    // The last sample, now; the thread stops at once.
    void stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        const Sample last{monotonicNs(), processCpuNs()};
        wake_.notify_one();
        thread_.join();
        samples_.push_back(last);
    }
    struct Sample {
        int64_t time, cpu;
    };
    const std::vector<Sample> &samples() const { return samples_; }

private:
    // A sample every period from the first, until stopped; a sample taken
    // as the stop came is dropped (it may be later than the last).
    void run() {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return started_ || stopping_; });
        int64_t next = samples_.empty() ? 0 : samples_.front().time;
        for (;;) {
            next += kPeriodNs;
            const std::chrono::steady_clock::time_point due{std::chrono::nanoseconds(next)};
            if (wake_.wait_until(hold, due, [this] { return stopping_; })) return;
            hold.unlock();
            const Sample s{monotonicNs(), processCpuNs()};
            hold.lock();
            if (stopping_) return;
            if (samples_.size() < samples_.capacity()) samples_.push_back(s);
        }
    }

    std::vector<Sample> samples_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool started_ = false, stopping_ = false;
    std::thread thread_;
};

// ---- The host's streams ----

// The raw file, read through POSIX calls; the end of each read is noted
// until the first row reaches the sink.
struct HostFile {
    const char *path;
    int fd = -1;
    const std::atomic<bool> *rowsStarted;
    int64_t lastRead = 0;
};

void KVL_STDCALL fileOpen(void *context, uint16_t, int32_t *err) {
    auto *f = static_cast<HostFile *>(context);
    if (f->fd >= 0) close(f->fd);
    f->fd = open(f->path, O_RDONLY | O_CLOEXEC);
    *err = f->fd >= 0 ? 0 : FILE_OPEN_ERROR;
}

void KVL_STDCALL fileClose(void *context, int32_t *err) {
    auto *f = static_cast<HostFile *>(context);
    *err = f->fd >= 0 && close(f->fd) != 0 ? FILE_CLOSE_ERROR : 0;
    f->fd = -1;
}

void KVL_STDCALL fileRead(void *context, void *buffer, uint32_t *length, int32_t *err) {
    auto *f = static_cast<HostFile *>(context);
    uint32_t got = 0;
    *err = 0;
    while (got < *length) {
        const ssize_t n = read(f->fd, static_cast<uint8_t *>(buffer) + got, *length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *err = FILE_READ_ERROR;
        if (n <= 0) break;
        got += uint32_t(n);
    }
    *length = got;
    if (!f->rowsStarted->load(std::memory_order_relaxed)) f->lastRead = monotonicNs();
}

int32_t KVL_STDCALL fileSeek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    auto *f = static_cast<HostFile *>(context);
    const int whence = origin == KVL_SEEK_CUR ? SEEK_CUR : origin == KVL_SEEK_END ? SEEK_END
                                                                                  : SEEK_SET;
    const off_t at = lseek(f->fd, offset, whence);
    *err = at < 0 ? FILE_SEEK_ERROR : 0;
    return int32_t(at < 0 ? lseek(f->fd, 0, SEEK_CUR) : at);
}

uint32_t KVL_STDCALL fileTell(void *context, int32_t *err) {
    const off_t at = lseek(static_cast<HostFile *>(context)->fd, 0, SEEK_CUR);
    *err = at < 0 ? FILE_TELL_ERROR : 0;
    return uint32_t(at < 0 ? 0 : at);
}

// The sink of the rows: it keeps nothing, notes the first row's arrival and
// asks for no progress reports.
struct RowSink {
    std::atomic<bool> started{false};
    int64_t firstRow = 0;
    uint64_t bytes = 0;
};

void KVL_STDCALL sinkWrite(void *context, const void *, uint32_t *length, int32_t *err) {
    auto *s = static_cast<RowSink *>(context);
    if (!s->started.load(std::memory_order_relaxed)) {
        s->firstRow = monotonicNs();
        s->started.store(true, std::memory_order_relaxed);
    }
    s->bytes += *length;
    *err = 0;
}

// ---- The two sides ----

// A library loaded by its path, and its entry points: complete() when it
// loaded and every entry point asked for was found.
class Library {
public:
    explicit Library(const std::string &path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) std::fprintf(stderr, "developHost: %s\n", dlerror());
    }
    template <class F> F find(const char *name) {
        void *entry = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
        complete_ = complete_ && entry != nullptr;
        return reinterpret_cast<F>(entry);
    }
    bool complete() const { return handle_ != nullptr && complete_; }

private:
    void *handle_;
    bool complete_ = true;
};

struct Develop {
    int64_t start = 0, fileRead = 0, firstRow = 0, end = 0;
    double cpuMs = 0;
};

// Runs the develop between the sampler's first and last samples.
template <class Body> bool timed(CpuSampler &sampler, Develop &d, Body body) {
    const double cpu0 = rusageCpuMs();
    sampler.start();
    d.start = sampler.samples().front().time;
    const bool ok = body();
    sampler.stop();
    d.end = sampler.samples().back().time;
    d.cpuMs = rusageCpuMs() - cpu0;
    return ok;
}

// One side: its library loaded before the process's baseline is taken,
// then its develop, timed.
class Side {
public:
    virtual ~Side() = default;
    virtual bool loaded() const = 0;
    virtual bool develop(CpuSampler &sampler, Develop &d) = 0;
};

class KitSide : public Side {
public:
    KitSide(const char *folder, const char *path, int32_t scale)
        : path_(path), scale_(scale), kit_(std::string(folder) + "/libtqDvlp.so"),
          create_(kit_.find<decltype(create_)>("KVDevelopCreateRAWObject")),
          develop_(kit_.find<decltype(develop_)>("KVDevelopEx")),
          dispose_(kit_.find<decltype(dispose_)>("KVDevelopDisposeRAWObject")) {}
    bool loaded() const override { return kit_.complete(); }

    bool develop(CpuSampler &sampler, Develop &d) override {
        RowSink sink;
        HostFile file{path_, -1, &sink.started};
        kvlStream source{};
        source.version = 2;
        source.context = &file;
        source.Open = fileOpen;
        source.Close = fileClose;
        source.Read = fileRead;
        source.Seek = fileSeek;
        source.Tell = fileTell;
        kvlStream target{};
        target.version = 2;
        target.progressMode = 1;
        target.context = &sink;
        target.Write = sinkWrite;
        kvlResult result = 0;
        const bool ok = timed(sampler, d, [&] {
            DevRawObject *raw = nullptr;
            result = create_(&source, &raw);
            if (result == 0) {
                DevRegion region{};
                region.scale = scale_;
                result = scale_ == 4096 ? develop_(raw, KVDEV_MODE_FULL, 4, nullptr, &target)
                                        : develop_(raw, KVDEV_MODE_SCALED, 4, &region, &target);
            }
            if (raw != nullptr) {
                const kvlResult disposed = dispose_(raw);
                if (result == 0) result = disposed;
            }
            return result == 0 && sink.bytes > 0;
        });
        if (file.fd >= 0) close(file.fd);
        if (!ok)
            std::fprintf(stderr, "developHost: the develop answered 0x%08X\n", unsigned(result));
        d.fileRead = file.lastRead != 0 ? file.lastRead : d.start;
        d.firstRow = sink.started ? sink.firstRow : d.start;
        return ok;
    }

private:
    const char *path_;
    int32_t scale_;
    Library kit_;
    decltype(&KVDevelopCreateRAWObject) create_;
    decltype(&KVDevelopEx) develop_;
    decltype(&KVDevelopDisposeRAWObject) dispose_;
};

class LibRawSide : public Side {
public:
    LibRawSide(const char *path, bool halfSize)
        : path_(path), halfSize_(halfSize), libraw_(KV_LIBRAW_LIBRARY),
          init_(libraw_.find<decltype(init_)>("libraw_init")),
          open_(libraw_.find<decltype(open_)>("libraw_open_file")),
          unpack_(libraw_.find<decltype(unpack_)>("libraw_unpack")),
          process_(libraw_.find<decltype(process_)>("libraw_dcraw_process")),
          close_(libraw_.find<decltype(close_)>("libraw_close")) {}
    bool loaded() const override { return libraw_.complete(); }

    bool develop(CpuSampler &sampler, Develop &d) override {
        const bool ok = timed(sampler, d, [&] {
            libraw_data_t *raw = init_(0);
            if (raw == nullptr) return false;
            raw->params.user_qual = 3; // AHD
            raw->params.half_size = halfSize_ ? 1 : 0;
            const bool done = open_(raw, path_) == LIBRAW_SUCCESS &&
                              unpack_(raw) == LIBRAW_SUCCESS && process_(raw) == LIBRAW_SUCCESS;
            close_(raw);
            return done;
        });
        d.fileRead = d.firstRow = d.start;
        return ok;
    }

private:
    const char *path_;
    bool halfSize_;
    Library libraw_;
    decltype(&libraw_init) init_;
    decltype(&libraw_open_file) open_;
    decltype(&libraw_unpack) unpack_;
    decltype(&libraw_dcraw_process) process_;
    decltype(&libraw_close) close_;
};

} // namespace

int main(int argc, char **argv) {
    const std::string side = argc > 1 ? argv[1] : "";
    if (!(side == "kit" && argc == 5) && !(side == "libraw" && argc == 4)) {
        std::fprintf(stderr, "usage: developHost kit <kit folder> <file> <scale>\n"
                             "       developHost libraw <file> <half size 0/1>\n");
        return 2;
    }
    std::unique_ptr<Side> loaded;
    if (side == "kit")
        loaded = std::make_unique<KitSide>(argv[2], argv[3], std::atoi(argv[4]));
    else
        loaded = std::make_unique<LibRawSide>(argv[2], std::atoi(argv[3]) != 0);
    if (!loaded->loaded()) return 1;
    CpuSampler sampler;
    // The peak is counted from the size the process has now.
    peak_memory::restartPeak();
    const long before = peak_memory::statusKb("VmRSS:");
    Develop d;
    if (!loaded->develop(sampler, d)) return 1;
    const double peak = double(peak_memory::statusKb("VmHWM:") - before) * 1024.0;
    std::printf("develop %lld %lld %lld %lld %.3f %.0f\n", (long long)d.start,
                (long long)d.fileRead, (long long)d.firstRow, (long long)d.end, d.cpuMs, peak);
    for (const CpuSampler::Sample &s : sampler.samples())
        std::printf("%lld %lld\n", (long long)s.time, (long long)s.cpu);
    return 0;
}
