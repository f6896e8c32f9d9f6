#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "fileio/file_platform.h"
#include "fileio/output_file.h"

namespace pim2nb0 {

namespace {

// The temporaries of uncommitted output files, for the interrupt handler:
// fixed storage only. A name is written while interrupts are held; clearing
// its flag, after the rename or removal, is a single store.
struct LiveTemporary {
    volatile std::sig_atomic_t live = 0;
    char path[PATH_MAX] = {};
};
LiveTemporary live_temporaries[8];

constexpr int INTERRUPT_SIGNALS[] = {SIGHUP, SIGINT, SIGTERM};

sigset_t interrupt_signal_set() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int signal_number : INTERRUPT_SIGNALS) {
        ::sigaddset(&set, signal_number);
    }
    return set;
}

int interrupts_held_depth = 0;
sigset_t mask_before_hold;

}  // namespace

bool track_temporary(const std::string& path) {
    if (path.size() >= sizeof(LiveTemporary::path)) {
        return false;
    }
    for (LiveTemporary& temporary : live_temporaries) {
        if (!temporary.live) {
            std::memcpy(temporary.path, path.c_str(), path.size() + 1);
            temporary.live = 1;
            return true;
        }
    }
    return false;
}

void untrack_temporary(const std::string& path) {
    for (LiveTemporary& temporary : live_temporaries) {
        if (temporary.live && path == temporary.path) {
            temporary.live = 0;
            return;
        }
    }
}

namespace {

// Only async-signal-safe calls. The other interrupts are blocked while it
// runs, and SA_RESETHAND has restored the default action, so the signal
// raised again ends the process as soon as it is unblocked: the parent sees
// a death by that signal, as it would have without the handler, and a shell
// script running the program stops instead of going on.
extern "C" void remove_temporaries_and_end(int signal_number) {
    for (const LiveTemporary& temporary : live_temporaries) {
        if (temporary.live) {
            ::unlink(temporary.path);
        }
    }
    ::raise(signal_number);  // returns: the signal is blocked while its handler runs
    // cppcheck-suppress unreachableCode
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void install_interrupt_cleanup() {
    struct sigaction cleanup {};
    cleanup.sa_handler = remove_temporaries_and_end;
    cleanup.sa_mask = interrupt_signal_set();
    cleanup.sa_flags = SA_RESETHAND;
    for (int signal_number : INTERRUPT_SIGNALS) {
        struct sigaction inherited {};
        if (::sigaction(signal_number, nullptr, &inherited) == 0 &&
            inherited.sa_handler != SIG_IGN) {
            ::sigaction(signal_number, &cleanup, nullptr);
        }
    }
    // Both would end the process with temporaries left behind; ignored, the
    // write fails with EPIPE or EFBIG and is reported like any other.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

InterruptsHeld::InterruptsHeld() {
    if (interrupts_held_depth++ == 0) {
        sigset_t set = interrupt_signal_set();
        ::sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
    }
}

InterruptsHeld::~InterruptsHeld() {
    if (--interrupts_held_depth == 0) {
        ::sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
    }
}

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

std::error_code replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

void remove_file(const std::string& path) {
    std::remove(path.c_str());
}

}  // namespace pim2nb0
