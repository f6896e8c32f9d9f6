#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "image/byte_view.h"

// Everything that differs between Windows and POSIX in reaching the system
// lives in this folder: files, folders and their names, a commit's steps,
// the console and the interrupts. The build chooses the two other
// differences, the program's entry (cli/main.cc, cli/main_windows.cc) and
// the SHA-256 behind convert/sha256.h, a source each. Paths are narrow
// strings: bytes as given on POSIX, UTF-8 on Windows.
namespace pim2nb0 {

// Which file a name leads to: device and inode on POSIX; on Windows the
// volume and the 128-bit file ID (the 64-bit index where a volume has none).
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    friend bool operator==(const FileId& a, const FileId& b) {
        return a.volume == b.volume && a.high == b.high && a.low == b.low;
    }
};

// A pipe is a FIFO or an anonymous pipe; a terminal (a console on Windows)
// is told only of standard input; `other` is any other device.
enum class FileKind { missing, regular, directory, pipe, terminal, other };

struct FileStatus {
    FileKind kind = FileKind::missing;
    std::uint64_t size = 0;
    FileId id;
};

// What a run reads or writes at a name: a regular file, or nothing there yet.
constexpr bool regular_or_missing(FileKind kind) {
    return kind == FileKind::regular || kind == FileKind::missing;
}

// Whether a look at a name follows a symbolic link to what it leads to, or
// stops at the link itself.
enum class Links { follow, stop };

// What stands at `path`. Following links, a dangling link is missing.
// Stopping at them, anything at all that has the name, a dangling link
// included, is there, and only its kind is told: a link itself is `other`.
std::error_code path_status(const std::string& path, FileStatus& status,
                            Links links = Links::follow);

enum class PathKind { missing, file, folder };

// What a name dropped on the program is: a folder, any other kind of file,
// or, where it can't be looked up at all, missing. On POSIX what
// path_status finds following links; on Windows what Explorer shows.
PathKind path_kind(const std::string& path);

// Whom a new file is for: anyone, as the files a run writes, whose
// permissions the system's defaults give; or the program alone, as a
// commit's record: only its owner's to read (POSIX: mode 0600), and on
// Windows hidden, and shared with no one while it is open.
enum class NewFile { anyones, own };

// An open file: a descriptor on POSIX, a handle on Windows. Reads fill their
// buffer unless the file ends, writes write all or fail; both go straight
// to the system, with no buffer between.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    ~File();

    // Opens without waiting (a FIFO with no writer, a device), then looks at
    // what it opened: a regular file or a pipe stays open for reading, and a
    // FIFO without a writer reads as empty; anything else is closed again and
    // only its status is told. A name that leads nowhere at all is no error:
    // its status says missing; a link whose target is missing is an error.
    // Stopping at links, a link is an error on POSIX, and on Windows is
    // opened itself, a file of kind `other`.
    std::error_code open_to_read(const std::string& path, FileStatus& status,
                                 Links links = Links::follow);
    // Standard input, whatever it is, in binary mode; left open at the end.
    // Its status is missing where the process started without one.
    std::error_code open_standard_input(FileStatus& status);
    // Standard output, to write bytes as they are; left open at the end.
    void open_standard_output();
    // Makes a new file for writing; fails with file_exists if the name is taken.
    std::error_code create_new(const std::string& path, NewFile kind = NewFile::anyones);

    std::size_t read(MutableByteView into, std::error_code& error);
    // Moves a regular file's position `count` bytes on without reading
    // them; past the end too, where a read then finds the end.
    std::error_code skip(std::uint64_t count);
    std::error_code write(ByteView bytes);
    std::error_code sync();
    std::error_code close();

    bool is_open() const;

private:
    void release();

    // A descriptor, or a HANDLE, whose INVALID_HANDLE_VALUE is -1 too.
    static constexpr std::intptr_t NONE = -1;
    std::intptr_t native_ = NONE;
    bool owned_ = true;
};

// While a read of a pipe waits for its next byte, `tick` is called on the
// reading thread every quarter of a second, told how long the read has
// waited since its last byte; an empty one ends that. One for the process.
// POSIX only: on Windows a read just waits.
void call_while_reads_wait(std::function<void(std::chrono::milliseconds waited)> tick);

// The C library's errno, as the error of the call that just failed.
inline std::error_code last_error() {
    return {errno, std::generic_category()};
}

unsigned long process_id();

}  // namespace pim2nb0
