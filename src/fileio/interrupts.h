#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What an interrupt does to a run: before the run's commit it removes the
// temporaries and ends the process; once the commit has begun it no longer
// ends anything, and the run finishes the commit, reports and exits as it
// would have without the interrupt.
namespace pim2nb0 {

// Called once, before any temporary is made. From then on an interrupt
// (Ctrl+C, Ctrl+Break or closing the console on Windows; on POSIX every
// signal whose default action ends the process and that can be caught:
// SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, the real-time ones and the
// rest) that arrives before a commit has begun blanks the progress line,
// removes every tracked temporary and ends the process as that interrupt
// would have: on POSIX killed by the signal, which a shell shows as 128 plus
// its number, or, where the signal can't end it (process 1 of a PID
// namespace), by exiting with that status. An interrupt the process
// inherited as ignored stays ignored. A write to a closed pipe or past the
// file-size limit fails like any other write instead of ending the process.
void install_interrupt_cleanup();

// The temporaries an interrupt removes. Tracking fails when the fixed table
// is full or the name too long for it.
bool track_temporary(const std::string& path);
void untrack_temporary(const std::string& path);

// The folders the run made, outermost first, which an interrupt before the
// commit removes too, innermost first, where they are empty: each on the way
// to the next, as many as the system lets a path hold. Tracking one that is
// not on the way from the last fails; one tracked already is no new one.
bool track_folder(const std::string& path);
// Windows: the folder lock's handle, which an interrupt closes before it
// removes the folders, for its file is in one of them. Nothing on POSIX.
void track_folder_lock(std::intptr_t handle);

// The columns of the line on standard error that is drawn over in place
// (the progress line), which an interrupt that ends the process blanks
// first, so that what follows starts on a clean line; 0 for none.
void track_terminal_line(std::size_t columns);

// While one is alive an interrupt waits, so that making a temporary and
// tracking it is never cut in half. May be nested.
class InterruptsHeld {
public:
    InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    ~InterruptsHeld();
};

// Made when a commit begins, before its first step: from then on, for the
// rest of the process, an interrupt no longer ends it. On Windows an
// interrupt that arrives while it lives waits until it is destroyed, at the
// end of the commit. One commit per process.
class CommitUnderway {
public:
    CommitUnderway();
    CommitUnderway(const CommitUnderway&) = delete;
    CommitUnderway& operator=(const CommitUnderway&) = delete;
    ~CommitUnderway();
};

}  // namespace pim2nb0
