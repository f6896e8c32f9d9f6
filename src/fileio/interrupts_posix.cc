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

// The columns of the progress line on standard error, to blank.
volatile std::sig_atomic_t terminal_line_columns = 0;

// Every signal whose default action ends the process, but for SIGKILL,
// which can't be caught, and SIGPIPE and SIGXFSZ, which are ignored: a
// failed write is reported where it happens. The real-time signals too.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

template <typename Each>
void for_each_ending_signal(Each each) {
    for (int signal_number : ENDING_SIGNALS) {
        each(signal_number);
    }
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        each(signal_number);
    }
#endif
}

sigset_t interrupt_signal_set() {
    sigset_t set;
    ::sigemptyset(&set);
    for_each_ending_signal([&](int signal_number) { ::sigaddset(&set, signal_number); });
    return set;
}

// The signals of a fault of the program's own (a bad address, an illegal
// instruction), and the actions they had before: the default, or a
// sanitizer's report, to which such a fault is handed back.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
struct sigaction fault_actions_before[sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]];

// The index of a fault's signal in FAULT_SIGNALS, or -1.
int fault_index(int signal_number) {
    for (std::size_t i = 0; i < sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]; ++i) {
        if (FAULT_SIGNALS[i] == signal_number) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Where the signal is a fault of the program's own, not one that another
// process sent (which has no positive code), its index; else -1.
int own_fault(int signal_number, const siginfo_t* info) {
    return info && info->si_code > 0 ? fault_index(signal_number) : -1;
}

void end_by(int signal_number) {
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

// Blanks the progress line, so that the shell's prompt starts on a clean line.
void blank_terminal_line() {
    static const char blanks[] = "                                                                ";
    std::sig_atomic_t columns = terminal_line_columns;
    if (columns <= 0) {
        return;
    }
    ssize_t ignored = ::write(STDERR_FILENO, "\r", 1);
    for (std::sig_atomic_t left = columns; left > 0 && ignored >= 0;) {
        std::size_t some = static_cast<std::size_t>(left) < sizeof blanks - 1
                               ? static_cast<std::size_t>(left)
                               : sizeof blanks - 1;
        ignored = ::write(STDERR_FILENO, blanks, some);
        left -= static_cast<std::sig_atomic_t>(some);
    }
    ignored = ::write(STDERR_FILENO, "\r", 1);
    static_cast<void>(ignored);
}

int interrupts_held_depth = 0;
sigset_t mask_before_hold;

// Only async-signal-safe calls. The other ending signals are blocked while
// it runs. With the default action restored, the signal raised again ends
// the process as soon as it is unblocked: the parent sees a death by that
// signal, as it would have without the handler, and a shell script running
// the program stops instead of going on. Process 1 of a PID namespace
// ignores a signal at its default action, so there the process exits with
// the status a shell would have shown. A fault of the program's own ends it
// during the commit too (the next run finishes or rolls back what it left),
// under the action it had before.
extern "C" void remove_temporaries_and_end(int signal_number, siginfo_t* info, void* /*context*/) {
    const int fault = own_fault(signal_number, info);
    if (commit_begun && fault < 0) {
        return;
    }
    if (!commit_begun) {
        blank_terminal_line();
        for (const LiveTemporary& temporary : live_temporaries) {
            if (temporary.live) {
                ::unlink(temporary.path);
            }
        }
        for (std::sig_atomic_t i = made_folder_count; i-- > 0;) {
            made_folder_path[made_folder_lengths[i]] = '\0';
            ::rmdir(made_folder_path);
        }
    }
    if (fault < 0) {
        end_by(signal_number);
    }
    ::sigaction(signal_number, &fault_actions_before[fault], nullptr);
    // A bad address or instruction faults again once this returns; a trap
    // or a refused system call does not.
    if (signal_number == SIGTRAP || signal_number == SIGSYS) {
        ::raise(signal_number);
    }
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

void track_terminal_line(std::size_t columns) {
    terminal_line_columns = static_cast<std::sig_atomic_t>(columns);
}

void install_interrupt_cleanup() {
    struct sigaction cleanup {};
    cleanup.sa_sigaction = remove_temporaries_and_end;
    cleanup.sa_mask = interrupt_signal_set();
    // An interrupt the run outlives must not fail its writes to standard output with EINTR.
    cleanup.sa_flags = SA_RESTART | SA_SIGINFO;
    for_each_ending_signal([&](int signal_number) {
        struct sigaction inherited {};
        if (::sigaction(signal_number, nullptr, &inherited) == 0 &&
            inherited.sa_handler != SIG_IGN) {
            if (int fault = fault_index(signal_number); fault >= 0) {
                fault_actions_before[fault] = inherited;
            }
            ::sigaction(signal_number, &cleanup, nullptr);
        }
    });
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
