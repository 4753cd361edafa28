// batch_run: the inputs one after the other, or --jobs of them at a time on threads,
// each job but the first file's writing to an unlinked temporary file that the main
// thread copies out in file order once the job is done. Every file has its own sky
// either way, so the output does not depend on --jobs.
#include <fcntl.h>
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

// Copies what the job wrote after what is already out: in the kernel (sendfile) where
// it can, so joining the jobs costs the main thread next to nothing; through the buffer
// otherwise.
bool append_file(int from, Output* out) {
    if (!output_flush(out)) return false;
    struct stat st;
    if (fstat(from, &st) != 0) return false;
    off_t offset = 0;
    while (offset < st.st_size) {
        ssize_t n = sendfile(out->fd, from, &offset, static_cast<size_t>(st.st_size - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) break;  // read and write below
        if (n < 0) {
            out->error = errno;
            return false;
        }
        if (n == 0) break;
    }
    if (offset >= st.st_size) return true;
    if (lseek(from, offset, SEEK_SET) < 0) return false;
    for (;;) {
        ssize_t n = ::read(from, out->buf, OUTPUT_BUFFER);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->len = static_cast<size_t>(n);
        if (!output_flush(out)) return false;
    }
}

struct Job {
    int fd = -1;
    bool done = false;
    bool ok = false;
    char error[ERROR_MAX] = {};
    DecodeCounts counts;
};

struct Pool {
    const BatchOptions* options;
    Progress* progress;
    Output* out;  // the first file's job writes here: nothing is out before it
    std::vector<Job> jobs;
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable done;
};

void run_job(Pool* pool, size_t i) {
    Job& job = pool->jobs[i];  // this thread's alone until done is set under the lock
    const char* path = pool->options->inputs[i];
    if (i == 0) {
        // The main thread leaves the output alone until this job is done.
        job.ok = decode_file(path, *pool->options, pool->out, pool->progress, false, &job.counts,
                             job.error, sizeof job.error);
        if (!job.ok) output_flush(pool->out);
    } else if ((job.fd = temp_file(job.error, sizeof job.error)) >= 0) {
        Output out;
        output_open(&out, job.fd);
        job.ok = decode_file(path, *pool->options, &out, pool->progress, false, &job.counts,
                             job.error, sizeof job.error);
        output_close(&out);
        if (out.error != 0) {
            job.ok = false;
            std::snprintf(job.error, sizeof job.error, "cannot write a temporary file: %s",
                          std::strerror(out.error));
        }
    } else {
        job.counts.files = 1;
        job.counts.files_failed = 1;
    }
    std::lock_guard<std::mutex> hold(pool->lock);
    job.done = true;
    pool->done.notify_all();
}

void worker(Pool* pool) {
    for (;;) {
        size_t i = pool->next.fetch_add(1);
        if (i >= pool->jobs.size()) return;
        run_job(pool, i);
    }
}

// The jobs in file order: wait for each, copy it out, name its failure.
int run_parallel(const BatchOptions& options, Output* out, Progress* progress,
                 DecodeCounts* total) {
    Pool pool;
    pool.options = &options;
    pool.progress = progress;
    pool.out = out;
    pool.jobs.resize(options.inputs.size());
    size_t threads = static_cast<size_t>(options.jobs);
    if (threads > options.inputs.size()) threads = options.inputs.size();
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t) workers.emplace_back(worker, &pool);
    int status = 0;
    // Closing a copied temporary file frees its pages, which takes twice as long as the
    // copy itself: each is closed on a thread of its own while the next one goes out.
    std::vector<std::thread> closers;
    for (size_t i = 0; i < pool.jobs.size(); ++i) {
        Job& job = pool.jobs[i];
        {
            std::unique_lock<std::mutex> hold(pool.lock);
            while (!job.done) {
                pool.done.wait_for(hold, std::chrono::milliseconds(250));
                if (!job.done) {
                    hold.unlock();
                    progress_draw(progress);
                    hold.lock();
                }
            }
        }
        if (job.fd >= 0) {
            append_file(job.fd, out);
            int fd = job.fd;
            try {
                closers.emplace_back([fd] { ::close(fd); });
            } catch (const std::system_error&) {
                ::close(fd);  // no thread to spare: here, then
            }
        }
        if (!job.ok) {
            report_failure(progress, options.inputs[i], job.error);
            status = 1;
        }
        decode_counts_add(total, job.counts);
    }
    for (std::thread& t : workers) t.join();
    for (std::thread& t : closers) t.join();
    return status;
}

int run_sequential(const BatchOptions& options, Output* out, Progress* progress,
                   DecodeCounts* total) {
    int status = 0;
    for (const char* path : options.inputs) {
        DecodeCounts counts;
        char error[ERROR_MAX];
        if (!decode_file(path, options, out, progress, true, &counts, error, sizeof error)) {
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
