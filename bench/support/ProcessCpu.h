#pragma once

// What another process (a simulator the benchmark started) has spent on a processor.

#include <dirent.h>

#include <fstream>
#include <string>

namespace benchsupport {

// Milliseconds that a process has run on a CPU, all its threads together: the sum of each task's
// schedstat, which counts nanoseconds (stat's utime and stime count 10 ms ticks, too coarse for a
// reading of a thousand rows).
inline double processCpuMs(long long pid)
{
    double ns = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream schedstat(dir + "/" + e->d_name + "/schedstat");
        double runNs = 0;
        if (schedstat >> runNs)
            ns += runNs;
    }
    closedir(d);
    return ns / 1e6;
}

} // namespace benchsupport
