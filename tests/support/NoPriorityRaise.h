#pragma once

// Takes from the calling thread the right to raise priorities, as a server that does not run as root
// lacks it: the thread starts at normal (nice 0), its effective CAP_SYS_NICE is dropped and RLIMIT_NICE's
// soft limit set to 0. Threads it starts meanwhile inherit that. Everything is given back on
// destruction (the capability stays in the permitted set). Needs root with CAP_SYS_NICE: Active() says
// whether it took effect.
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

class NoPriorityRaise {
public:
    NoPriorityRaise() {
        m_nice = ::getpriority(PRIO_PROCESS, 0);
        if (::getrlimit(RLIMIT_NICE, &m_limit) != 0 || !ReadCaps(m_caps) ||
            (m_caps[0].effective & kSysNice) == 0 || ::setpriority(PRIO_PROCESS, 0, 0) != 0)
            return;
        __user_cap_data_struct dropped[2] = {m_caps[0], m_caps[1]};
        dropped[0].effective &= ~kSysNice;
        const rlimit noRaise{0, m_limit.rlim_max};
        m_active = WriteCaps(dropped) && ::setrlimit(RLIMIT_NICE, &noRaise) == 0;
    }
    ~NoPriorityRaise() {
        if (m_caps[0].effective & kSysNice) {
            WriteCaps(m_caps);
            ::setrlimit(RLIMIT_NICE, &m_limit);
            ::setpriority(PRIO_PROCESS, 0, m_nice);
        }
    }
    NoPriorityRaise(const NoPriorityRaise&) = delete;
    NoPriorityRaise& operator=(const NoPriorityRaise&) = delete;

    bool Active() const { return m_active; }

private:
    static constexpr __u32 kSysNice = 1u << CAP_SYS_NICE;

    static bool ReadCaps(__user_cap_data_struct (&caps)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, caps) == 0;
    }
    static bool WriteCaps(__user_cap_data_struct (&caps)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, caps) == 0;
    }

    int m_nice = 0;
    rlimit m_limit{};
    __user_cap_data_struct m_caps[2]{};
    bool m_active = false;
};
