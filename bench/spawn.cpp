// Times programs for bench/run.py, taking turns run by run, each started
// directly (no shell) with its input from a file and its output to /dev/null:
//     spawn [--peak] RUNS INPUT PROGRAM [ARG...] [-- INPUT PROGRAM [ARG...]]...
// Prints one line a run: the job's index, the wall time from the start to
// the reaping (s), and the CPU time (user + system, s).  With --peak the
// program is traced and stopped as it exits, and the line gives the job's
// index, the program's own high-water resident set and its anonymous memory
// then (KiB).  (The maximum resident set that wait4 reports would also count
// the pages of the process that forked it, from before the exec.  The
// resident set also counts the pages of the program's file that the kernel
// maps, and how many it maps around each page used depends on the page
// cache; anonymous memory is what the program itself has written.)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void die(const char* what)
{
    std::perror(what);
    std::exit(2);
}

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

void reaped(int status, char** job)
{
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "spawn: %s did not end with status 0\n", job[1]);
        std::exit(2);
    }
}

void timed(std::size_t index, char** job)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, job[0], O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    if (const int error = posix_spawn(&pid, job[1], &actions, nullptr, job + 1, environ); error != 0) {
        errno = error;
        die(job[1]);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        die("wait4");
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    reaped(status, job);
    const double wall = static_cast<double>(end.tv_sec - start.tv_sec)
        + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    std::printf("%zu %.9f %.6f\n", index, wall, seconds(usage.ru_utime) + seconds(usage.ru_stime));
}

void peak(std::size_t index, char** job)
{
    const pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        const int in = open(job[0], O_RDONLY), out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
            die(job[0]);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            die("ptrace");
        execv(job[1], job + 1);
        die(job[1]);
    }
    int status = 0;
    // The first stop is at the exec; the next, asked for here, is as it exits.
    if (waitpid(pid, &status, 0) != pid)
        die("waitpid");
    if (!WIFSTOPPED(status)) {
        std::fprintf(stderr, "spawn: %s could not be started under trace\n", job[1]);
        std::exit(2);
    }
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT) != 0
        || ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0)
        die("ptrace");
    if (waitpid(pid, &status, 0) != pid)
        die("waitpid");
    if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        std::fprintf(stderr, "spawn: %s stopped before its exit\n", job[1]);
        std::exit(2);
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* proc = std::fopen(path.c_str(), "r");
    if (proc == nullptr)
        die(path.c_str());
    char line[256];
    long hwm = -1, anon = -1;
    while (std::fgets(line, sizeof line, proc) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            hwm = std::strtol(line + 6, nullptr, 10);
        if (std::strncmp(line, "RssAnon:", 8) == 0)
            anon = std::strtol(line + 8, nullptr, 10);
    }
    std::fclose(proc);
    if (ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0 || waitpid(pid, &status, 0) != pid)
        die("ptrace");
    reaped(status, job);
    std::printf("%zu %ld %ld\n", index, hwm, anon);
}

} // namespace

int main(int argc, char** argv)
{
    const bool memory = argc > 1 && std::strcmp(argv[1], "--peak") == 0;
    const int first = memory ? 2 : 1;
    if (argc < first + 3) {
        std::fprintf(
            stderr, "usage: spawn [--peak] RUNS INPUT PROGRAM [ARG...] [-- INPUT PROGRAM [ARG...]]...\n");
        return 2;
    }
    const long runs = std::strtol(argv[first], nullptr, 10);
    // Each job is its input then its argv, ended by the "--" that follows,
    // which becomes the argv's closing null.
    std::vector<char**> jobs{argv + first + 1};
    for (int i = first + 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) {
            argv[i] = nullptr;
            jobs.push_back(argv + i + 1);
        }
    for (long run = 0; run < runs; ++run)
        for (std::size_t index = 0; index < jobs.size(); ++index)
            (memory ? peak : timed)(index, jobs[index]);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
