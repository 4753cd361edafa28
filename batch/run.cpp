// batch_run: the inputs one after the other, or --jobs of them at a time on threads,
// each job's rows going to their place in the output once it is known (Sink, below),
// and until then to the job's buffer and then an unlinked temporary file. Every file has
// its own sky either way, so the output does not depend on --jobs. A worker that finds no
// file left to start gives its core to the job furthest from its end.
#include <fcntl.h>
#include <sched.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "batch/decode_file.h"
#include "batch/output.h"
#include "batch/progress.h"
#include "batch/records.h"
#include "batch/stats.h"

namespace {

constexpr size_t ERROR_MAX = 256;

const char* input_name(const char* path) {
    return std::strcmp(path, "-") == 0 ? "standard input" : path;
}

void report_failure(Progress* progress, const char* path, const char* error) {
    progress_clear(progress);
    char line[ERROR_MAX + 4096];
    int n = std::snprintf(line, sizeof line, "modes-decode: %s: %s\n", input_name(path), error);
    if (n > 0) write_all(2, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
}

uint64_t regular_bytes(const std::vector<const char*>& inputs) {
    uint64_t total = 0;
    for (const char* path : inputs) {
        struct stat st;
        if (std::strcmp(path, "-") == 0) {
            if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
        } else if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
            total += st.st_size;
        }
    }
    return total;
}

// An unlinked temporary file in $TMPDIR (or /tmp): nothing stays behind on any exit.
int temp_file(char* error, size_t cap) {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || dir[0] == '\0') dir = "/tmp";
    std::string name = std::string(dir) + "/modes-decode-XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(error, cap, "cannot create a temporary file in %s: %s", dir,
                      std::strerror(errno));
        return -1;
    }
    unlink(name.c_str());
    return fd;
}

// Copies the first len bytes of from to fd, at offset at (at >= 0) or where fd stands: in
// the kernel where it can (copy_file_range, sendfile), through a buffer otherwise.
bool copy_out(int from, long long len, int fd, long long at) {
    off_t in = 0;
    while (in < len) {
        size_t want = static_cast<size_t>(len - in);
        ssize_t n;
        if (at >= 0) {
            off_t to = static_cast<off_t>(at + in);
            n = copy_file_range(from, &in, fd, &to, want, 0);
        } else {
            n = sendfile(fd, from, &in, want);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the buffer below says why, if it fails too
    }
    char* buf = nullptr;
    bool ok = true;
    while (ok && in < len) {
        if (!buf && !(buf = static_cast<char*>(std::malloc(OUTPUT_BUFFER)))) return false;
        size_t want = static_cast<size_t>(len - in) < OUTPUT_BUFFER ? static_cast<size_t>(len - in)
                                                                    : OUTPUT_BUFFER;
        ssize_t n = ::pread(from, buf, want, in);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // the temporary file is shorter than it was
            ok = false;
        } else {
            ok = write_all(fd, buf, static_cast<size_t>(n), at >= 0 ? at + in : -1);
            in += n;
        }
    }
    std::free(buf);
    return ok;
}

// Where the jobs' rows go. A regular file (not opened to append) takes each job's rows at
// their own offset, known once the jobs before it have ended and their sizes are known:
// the jobs then move their rows there side by side. /dev/null takes them as they come.
// Anything else (a pipe, a terminal) takes them in order, each job's once the one before
// it is all out. A job whose place is not known yet keeps its rows in its buffer, then in
// a temporary file; once its place is known it moves them there and writes on in place.
enum class Sink : uint8_t { in_order, at_offsets, nowhere };

struct Pool;

struct Job {
    Pool* pool = nullptr;
    size_t index = 0;
    Output out;             // its rows: the buffer, then the temporary file or their place
    int temp = -1;          // rows written before their place was known
    bool in_place = false;  // out writes to the output itself
    bool temp_failed = false;
    char temp_error[ERROR_MAX] = {};
    // Under the pool's lock:
    bool ready = false;  // its place is known (start, for at_offsets)
    long long start = 0;
    bool finished = false;  // decoded, its size known
    long long size = 0;
    bool held = false;     // its buffer is kept until it is placed
    bool claimed = false;  // a thread is moving its rows, or it writes them in place
    bool placed = false;   // all its rows are out
    bool ok = false;
    char error[ERROR_MAX] = {};
    DecodeCounts counts;
};

// How far a job still has to go: bytes of its file not yet read, 0 before it starts and
// once it has ended. On a cache line of its own, since each job writes its own after every
// block.
struct alignas(64) JobLeft {
    std::atomic<int64_t> bytes{0};
};

struct Pool {
    const BatchOptions* options;
    Progress* progress;
    int fd = -1;
    Sink sink = Sink::in_order;
    std::vector<Job> jobs;
    std::atomic<size_t> next{0};
    std::atomic<int> out_error{0};  // errno of the first failed write to the output
    std::mutex lock;
    std::condition_variable changed;
    // The kernel writes to a file one writer at a time: moves side by side would only
    // hand its lock from one to the other (seven moves at once took twice the system
    // time of the same one after the other).
    std::mutex moving;
    // Under the lock:
    size_t ready_upto = 0;  // jobs[0, ready_upto) know their place
    size_t claim_from = 0;  // jobs before it are all claimed
    size_t placed = 0;
    size_t held = 0, held_max = 0;  // buffers kept by jobs waiting for their place
    // Cores set free by workers that found no file left to start (bit c: core c), each
    // taken by the job then furthest from its end.
    std::atomic<uint64_t> free_cores{0};
    std::vector<JobLeft> left;
};

void note_out_error(Pool* pool, int error) {
    int none = 0;
    pool->out_error.compare_exchange_strong(none, error);
}

// Under the lock: the places that the jobs ended or placed so far make known.
void advance(Pool* pool) {
    while (pool->ready_upto < pool->jobs.size()) {
        size_t i = pool->ready_upto;
        if (i > 0) {
            const Job& before = pool->jobs[i - 1];
            if (pool->sink == Sink::at_offsets && !before.finished) break;
            if (pool->sink == Sink::in_order && !before.placed) break;
            pool->jobs[i].start = before.start + before.size;
        }
        pool->jobs[i].ready = true;
        ++pool->ready_upto;
    }
    pool->changed.notify_all();
}

// The job's place is known: its temporary file's rows go there, and the rest follows.
void go_in_place(Job* job) {
    Pool* pool = job->pool;
    long long moved = 0;
    if (job->temp >= 0) {
        struct stat st;
        if (fstat(job->temp, &st) != 0) {
            note_out_error(pool, errno);
        } else {
            moved = st.st_size;
            long long at = pool->sink == Sink::at_offsets ? job->start : -1;
            std::lock_guard<std::mutex> in_turn(pool->moving);
            if (!copy_out(job->temp, moved, pool->fd, at)) note_out_error(pool, errno);
        }
    }
    job->out.fd = pool->fd;
    job->out.at = pool->sink == Sink::at_offsets ? job->start + moved : -1;
    job->in_place = true;
}

// Before each flush of a job's buffer: to its place if known, else to its temporary file.
void job_before_flush(Output* out) {
    Job* job = static_cast<Job*>(out->owner);
    if (job->in_place) return;
    bool ready;
    {
        std::lock_guard<std::mutex> hold(job->pool->lock);
        ready = job->ready;
        job->claimed = job->claimed || ready;
    }
    if (ready) {
        go_in_place(job);
        return;
    }
    if (job->temp < 0 && (job->temp = temp_file(job->temp_error, sizeof job->temp_error)) < 0) {
        job->temp_failed = true;
        out->error = errno;
        return;
    }
    out->fd = job->temp;
}

// A claimed job's rows to their place; then it is placed.
void place(Job* job) {
    Pool* pool = job->pool;
    bool was_in_place = job->in_place;
    if (!was_in_place) go_in_place(job);
    int error_before = job->out.error;  // from a temporary file: the job's failure
    output_flush(&job->out);
    if (job->out.error != 0 && (was_in_place || error_before == 0))
        note_out_error(pool, job->out.error);
    int temp = job->temp;
    job->temp = -1;
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        if (!job->finished && pool->sink == Sink::at_offsets) job->size = job->out.at - job->start;
        if (job->held) --pool->held;
        job->finished = job->placed = true;
        ++pool->placed;
        advance(pool);
    }
    // Freeing a temporary file's pages takes longer than copying them: after the next
    // job may go on.
    if (temp >= 0) ::close(temp);
    output_close(&job->out);
}

// The end of a decoded job: placed now if its place is known, else left for another
// thread, its rows in its buffer (as many buffers as threads at most) or its file.
void finish(Job* job) {
    Pool* pool = job->pool;
    if (job->out.error != 0) job->out.len = 0;  // what went wrong is the job's failure
    for (;;) {
        if (job->in_place) {
            place(job);
            return;
        }
        std::unique_lock<std::mutex> hold(pool->lock);
        if (job->ready) {
            job->claimed = true;
            hold.unlock();
            place(job);
            return;
        }
        if (job->out.len == 0 || pool->held < pool->held_max) {
            struct stat st;
            long long in_temp = job->temp >= 0 && fstat(job->temp, &st) == 0 ? st.st_size : 0;
            job->held = job->out.len > 0;
            if (job->held) {
                ++pool->held;
            } else {
                job->out.before_flush = nullptr;
                output_close(&job->out);
            }
            job->size = in_temp + static_cast<long long>(job->out.len);
            job->finished = true;
            advance(pool);
            return;
        }
        hold.unlock();
        output_flush(&job->out);  // to the temporary file, or to its place if now known
    }
}

// The calling thread to core, and its own set of cores back at once: the kernel moves a
// thread that has a core to itself nowhere else, however slow that core runs.
void move_to_core(int core) {
    cpu_set_t own, one;
    if (sched_getaffinity(0, sizeof own, &own) != 0) return;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof own, &own);
}

// After each block of a job: when a core is free and no job started has further to go,
// the job moves there. Like files on as many cores end with the slowest core while the
// others idle; this way the last jobs go on where the first ended.
void after_block(void* owner, int64_t left) {
    Job* job = static_cast<Job*>(owner);
    Pool* pool = job->pool;
    pool->left[job->index].bytes.store(left, std::memory_order_relaxed);
    uint64_t free = pool->free_cores.load(std::memory_order_relaxed);
    if (free == 0 || left <= 0) return;
    size_t started = pool->next.load(std::memory_order_relaxed);
    if (started > pool->left.size()) started = pool->left.size();
    for (size_t i = 0; i < started; ++i)
        if (i != job->index && pool->left[i].bytes.load(std::memory_order_relaxed) > left) return;
    int core = __builtin_ctzll(free);
    uint64_t bit = uint64_t{1} << core;
    if ((pool->free_cores.fetch_and(~bit, std::memory_order_relaxed) & bit) != 0)
        move_to_core(core);
}

// The worker found no file left to start: its core is free for a job still decoding.
void set_core_free(Pool* pool) {
    int core = sched_getcpu();
    if (core >= 0 && core < 64)
        pool->free_cores.fetch_or(uint64_t{1} << core, std::memory_order_relaxed);
}

void run_job(Pool* pool, size_t i) {
    Job& job = pool->jobs[i];
    job.pool = pool;
    job.index = i;
    output_open(&job.out, -1);
    job.out.before_flush = job_before_flush;
    job.out.owner = &job;
    const char* path = pool->options->inputs[i];
    BlockHook hook;
    hook.after_block = after_block;
    hook.owner = &job;
    job.ok = decode_file(path, *pool->options, &job.out, pool->progress, false, &hook, &job.counts,
                         job.error, sizeof job.error);
    pool->left[i].bytes.store(0, std::memory_order_relaxed);
    if (!job.in_place && job.out.error != 0) {
        job.ok = false;
        job.counts.files_failed = 1;
        if (job.temp_failed)
            std::snprintf(job.error, sizeof job.error, "%s", job.temp_error);
        else
            std::snprintf(job.error, sizeof job.error, "cannot write a temporary file: %s",
                          std::strerror(job.out.error));
    }
    finish(&job);
}

// Under the lock: a job that ended before its place was known and now knows it.
Job* job_to_place(Pool* pool) {
    while (pool->claim_from < pool->ready_upto && pool->jobs[pool->claim_from].claimed)
        ++pool->claim_from;
    for (size_t i = pool->claim_from; i < pool->ready_upto; ++i) {
        Job& job = pool->jobs[i];
        if (job.finished && !job.claimed) {
            job.claimed = true;
            return &job;
        }
    }
    return nullptr;
}

// Places the jobs that can be; wait: until every job is placed.
void place_ready(Pool* pool, bool wait) {
    std::unique_lock<std::mutex> hold(pool->lock);
    for (;;) {
        if (Job* job = job_to_place(pool)) {
            hold.unlock();
            place(job);
            hold.lock();
        } else if (!wait || pool->placed == pool->jobs.size()) {
            return;
        } else {
            pool->changed.wait(hold);
        }
    }
}

void worker(Pool* pool) {
    for (;;) {
        size_t i = pool->next.fetch_add(1);
        if (i >= pool->jobs.size()) {
            set_core_free(pool);
            break;
        }
        run_job(pool, i);
        place_ready(pool, false);
    }
    place_ready(pool, true);
}

Sink sink_of(int fd, long long* start) {
    struct stat st, null_st;
    if (fstat(fd, &st) != 0) return Sink::in_order;
    if (S_ISCHR(st.st_mode) && stat("/dev/null", &null_st) == 0 && S_ISCHR(null_st.st_mode) &&
        st.st_rdev == null_st.st_rdev)
        return Sink::nowhere;
    int flags = fcntl(fd, F_GETFL);
    if (!S_ISREG(st.st_mode) || flags < 0 || (flags & O_APPEND) != 0) return Sink::in_order;
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return Sink::in_order;
    *start = at;
    return Sink::at_offsets;
}

// The jobs on threads; here, in file order: wait for each to be out, name its failure.
int run_parallel(const BatchOptions& options, Output* out, Progress* progress,
                 DecodeCounts* total) {
    output_flush(out);  // the header first
    Pool pool;
    pool.options = &options;
    pool.progress = progress;
    pool.fd = out->fd;
    pool.jobs.resize(options.inputs.size());
    pool.left = std::vector<JobLeft>(options.inputs.size());
    pool.sink = sink_of(out->fd, &pool.jobs[0].start);
    size_t threads = static_cast<size_t>(options.jobs);
    if (threads > options.inputs.size()) threads = options.inputs.size();
    pool.held_max = threads;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        advance(&pool);
    }
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t) workers.emplace_back(worker, &pool);
    int status = 0;
    for (size_t i = 0; i < pool.jobs.size(); ++i) {
        Job& job = pool.jobs[i];
        {
            std::unique_lock<std::mutex> hold(pool.lock);
            while (!job.placed) {
                pool.changed.wait_for(hold, std::chrono::milliseconds(250));
                if (!job.placed) {
                    hold.unlock();
                    progress_draw(progress);
                    hold.lock();
                }
            }
        }
        if (!job.ok) {
            report_failure(progress, options.inputs[i], job.error);
            status = 1;
        }
        decode_counts_add(total, job.counts);
    }
    for (std::thread& t : workers) t.join();
    if (pool.sink == Sink::at_offsets) {  // where writing on would go
        const Job& last = pool.jobs.back();
        if (lseek(out->fd, static_cast<off_t>(last.start + last.size), SEEK_SET) < 0)
            note_out_error(&pool, errno);
    }
    if (out->error == 0) out->error = pool.out_error.load();
    return status;
}

int run_sequential(const BatchOptions& options, Output* out, Progress* progress,
                   DecodeCounts* total) {
    int status = 0;
    for (const char* path : options.inputs) {
        DecodeCounts counts;
        char error[ERROR_MAX];
        if (!decode_file(path, options, out, progress, true, nullptr, &counts, error,
                         sizeof error)) {
            output_flush(out);  // what came before the failure goes out first
            report_failure(progress, path, error);
            status = 1;
        }
        decode_counts_add(total, counts);
    }
    return status;
}

}  // namespace

int batch_run(const BatchOptions& options, int out_fd) {
    Progress progress;
    progress_start(&progress, options.progress && isatty(2), regular_bytes(options.inputs));
    Output out;
    output_open(&out, out_fd);
    if (options.format == BatchFormat::csv) {
        char* p = output_room(&out);
        output_commit(&out, p + record_header(p, options.output));
    }
    DecodeCounts total;
    int status = options.jobs > 1 && options.inputs.size() > 1
                     ? run_parallel(options, &out, &progress, &total)
                     : run_sequential(options, &out, &progress, &total);
    output_close(&out);
    progress_clear(&progress);
    if (out.error != 0) {
        std::fprintf(stderr, "modes-decode: cannot write %s: %s\n",
                     options.output_path ? options.output_path : "standard output",
                     std::strerror(out.error));
        status = 1;
    }
    if (options.stats) stats_print(stderr, total);
    return status;
}
