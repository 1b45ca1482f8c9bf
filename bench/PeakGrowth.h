// The resident-set growth at the peak of one run of a function, measured in
// a fresh child process (nothing of an earlier run lingers in its heap): the
// child resets its high-water mark to its resident set, runs, and reports
// the difference.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

inline long ProcStatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// In MB; negative when the child could not report.
template <typename Run>
double PeakGrowthMb(Run run)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        std::ofstream("/proc/self/clear_refs") << "5";
        long before = ProcStatusKb("VmRSS:");
        run();
        long growth = ProcStatusKb("VmHWM:") - before;
        (void)!write(pipeFds[1], &growth, sizeof growth);
        _exit(0);
    }
    close(pipeFds[1]);
    long growth = -1024;
    (void)!read(pipeFds[0], &growth, sizeof growth);
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return growth / 1024.0;
}
