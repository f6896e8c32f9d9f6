#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "fileio/interrupts.h"
#include "image/byte_view.h"

// Everything that differs between Windows and POSIX lives behind this header.
// Paths are narrow strings: bytes as given on POSIX, UTF-8 on Windows.
namespace pim2nb0 {

struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;

    friend bool operator==(const FileId& a, const FileId& b) {
        return a.device == b.device && a.index == b.index;
    }
};

enum class FileKind { missing, regular, other };

struct FileStatus {
    FileKind kind = FileKind::missing;
    std::uint64_t size = 0;
    FileId id;
};

// Follows links; a dangling link is missing.
std::error_code path_status(const char* path, FileStatus& status);

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    std::error_code open(const char* path);
    std::error_code status(FileStatus& status) const;
    // Fills `into` unless the file ends first; returns the bytes read.
    std::size_t read(MutableByteView into, std::error_code& error);
    void close();

private:
    std::FILE* file_ = nullptr;
};

// Written under a temporary name beside its final path; `commit` moves it
// over the final path, and until then an earlier file of that name is
// untouched. Destroyed uncommitted, it removes the temporary.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    std::error_code create(const char* final_path);
    std::error_code write(ByteView bytes);
    // Flushes, syncs and closes; every byte is on disk once this succeeds.
    std::error_code finish();
    std::error_code commit();
    void discard();
    // The name the bytes are written under until they are moved in.
    const std::string& temporary_path() const { return temporary_path_; }
    const std::string& final_path() const { return final_path_; }
    // After a commit of several files (convert/commit.h) moved the temporary
    // in or removed it: forgets it, removing nothing.
    void release();

private:
    std::FILE* file_ = nullptr;
    std::string temporary_path_;
    std::string final_path_;
};

// Standard output's own failure, checked once at the end of a run.
std::error_code flush_standard_output();

}  // namespace pim2nb0
