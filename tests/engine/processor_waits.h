// How long the machine kept threads of this process waiting for a processor, as the kernel
// counts it (the second figure of /proc/self/task/<id>/schedstat: time runnable but not
// running). The tests that bound in real time how late the pictures come hold the player to
// those bounds where its threads got a processor whenever they wanted one; a machine that keeps
// them waiting makes pictures late whatever the player does.
#pragma once

#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

// In ns, summed over the threads named `name` (the player's threads name themselves: qv-video,
// qv-render, qv-reader) or, for a null name, over every thread but the calling one (the
// decoders' own threads have no names of their own). A thread that ended is no longer counted.
// 0 where the kernel keeps no such count.
inline int64_t threads_waited_ns(const char* name)
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    const std::string caller = std::to_string((long)syscall(SYS_gettid));
    int64_t waited = 0;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.' || (name == nullptr && caller == task->d_name))
            continue;
        const std::string folder = std::string("/proc/self/task/") + task->d_name;
        std::string comm;
        if (name != nullptr && !(std::ifstream(folder + "/comm") >> comm && comm == name))
            continue;
        int64_t ran = 0, kept_waiting = 0;
        if (std::ifstream(folder + "/schedstat") >> ran >> kept_waiting)
            waited += kept_waiting;
    }
    closedir(tasks);
    return waited;
}
