#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "fileio/interrupts.h"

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
// The folders the run made, outermost first, and how many there are. Each
// lies on the way to the innermost, whose name holds all of theirs: each is
// that name cut at its length. A path the system takes is shorter than
// PATH_MAX, so there are fewer folders than that, as deep as they go.
char made_folder_path[PATH_MAX] = {};
std::size_t made_folder_lengths[PATH_MAX] = {};
volatile std::sig_atomic_t made_folder_count = 0;

// Set once, before a commit's first step; the handler runs on the thread it
// interrupts, so it sees the flag either clear, with no step taken, or set.
volatile std::sig_atomic_t commit_begun = 0;

constexpr int INTERRUPT_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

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

// Only async-signal-safe calls. The other interrupts are blocked while it
// runs. With the default action restored, the signal raised again ends the
// process as soon as it is unblocked: the parent sees a death by that signal,
// as it would have without the handler, and a shell script running the
// program stops instead of going on. Process 1 of a PID namespace ignores a
// signal at its default action, so there the process exits with the status a
// shell would have shown.
extern "C" void remove_temporaries_and_end(int signal_number) {
    if (commit_begun) {
        return;
    }
    for (const LiveTemporary& temporary : live_temporaries) {
        if (temporary.live) {
            ::unlink(temporary.path);
        }
    }
    for (std::sig_atomic_t i = made_folder_count; i-- > 0;) {
        made_folder_path[made_folder_lengths[i]] = '\0';
        ::rmdir(made_folder_path);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);  // returns: the signal is blocked while its handler runs
    // cppcheck-suppress unreachableCode
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::_exit(128 + signal_number);
}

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

bool track_folder(const std::string& path) {
    const std::size_t count = static_cast<std::size_t>(made_folder_count);
    const std::size_t known = count == 0 ? 0 : made_folder_lengths[count - 1];
    // One made again, after a run that failed there removed it, is known already.
    for (std::size_t i = 0; i < count; ++i) {
        if (made_folder_lengths[i] == path.size() &&
            path.compare(0, path.size(), made_folder_path, path.size()) == 0) {
            return true;
        }
    }
    if (path.size() >= PATH_MAX || path.size() <= known ||
        path.compare(0, known, made_folder_path, known) != 0) {
        return false;  // not on the way from the last one
    }
    // The name as far as the last one's stays as the handler may be reading it.
    std::memcpy(made_folder_path + known, path.c_str() + known, path.size() - known + 1);
    made_folder_lengths[count] = path.size();
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name before its count
    made_folder_count = static_cast<std::sig_atomic_t>(count + 1);
    return true;
}

void track_folder_lock(std::intptr_t /*handle*/) {}

void install_interrupt_cleanup() {
    struct sigaction cleanup {};
    cleanup.sa_handler = remove_temporaries_and_end;
    cleanup.sa_mask = interrupt_signal_set();
    // An interrupt the run outlives must not fail its writes to standard output with EINTR.
    cleanup.sa_flags = SA_RESTART;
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

CommitUnderway::CommitUnderway() {
    commit_begun = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // before the commit's first step
}

CommitUnderway::~CommitUnderway() {}  // nothing here waits for a commit to end

}  // namespace pim2nb0
