#pragma once

#include <string>
#include <system_error>

#include "fileio/file.h"
#include "image/byte_view.h"

namespace pim2nb0 {

// Written under a temporary name beside its final path; `commit` moves it
// over the final path, and until then an earlier file of that name is
// untouched. Destroyed uncommitted, it removes the temporary.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    std::error_code create(const std::string& final_path);
    std::error_code write(ByteView bytes) { return file_.write(bytes); }
    // Syncs and closes; every byte is on disk once this succeeds.
    std::error_code finish();
    std::error_code commit();
    void discard();

private:
    File file_;
    std::string temporary_path_;
    std::string final_path_;
};

// Called once, before any OutputFile is created. From then on an interrupt
// (Ctrl+C, and on POSIX also SIGTERM and SIGHUP) removes the temporary of
// every OutputFile not yet committed and ends the process as that interrupt
// would have (on POSIX killed by the signal, which a shell shows as 128 plus
// its number). An interrupt the process inherited as ignored stays ignored.
// A write to a closed pipe or past the file-size limit fails like any other
// write instead of ending the process.
void install_interrupt_cleanup();

// While one is alive an interrupt waits, so that a group of commits is never
// cut in half. May be nested.
class InterruptsHeld {
public:
    InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    ~InterruptsHeld();
};

}  // namespace pim2nb0
