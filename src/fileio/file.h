#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "image/byte_view.h"

// Everything that differs between Windows and POSIX lives in this folder.
// Paths are narrow strings: bytes as given on POSIX, UTF-8 on Windows.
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

// Follows links; a dangling link is missing.
std::error_code path_status(const std::string& path, FileStatus& status);

// `name` inside `folder`: the one way every file, lock and listing in a
// folder is named. The name alone when the folder is empty or ".", which
// stand for the working directory; no separator added after one that ends
// the folder (a root: "/", and on Windows "\", "C:\", "\\?\C:\",
// "\\server\share\"). On Windows a trailing "." component is dropped, and
// the dots and blanks that end the last component, as the system drops
// them; in a \\?\ folder, which the system takes literally, every "."
// component and empty one.
std::string path_in(const std::string& folder, const std::string& name);

// The folder as a name to open or show: "." for the working directory ("").
inline const char* folder_or_here(const std::string& folder) {
    return folder.empty() ? "." : folder.c_str();
}

// The folder a run works in, to be named once at the start and handed to
// path_in: on Windows a folder relative to a drive's current folder ("C:",
// "C:parts") made full against it, so that the lock, the sweep and the
// files are in one place; any other folder as given.
std::string working_folder(const std::string& folder);

// The full path of `path`, "." and ".." resolved; as given where there is none.
std::string full_path(const std::string& path);

// The folder a path names its file in, up to and with its last separator
// ("out/" of "out/a.pim"; Windows: "C:" of "C:a.pim" too); empty for a name
// alone, which is in the working directory.
std::string parent_folder(const std::string& path);

// Puts the null device on each of the descriptors 0, 1 and 2 that the
// process started without, so that no file it opens later takes one of
// their places; standard input is then told as missing. To be called before
// anything is opened. Nothing to do on Windows, whose handles are never reused so.
void hold_standard_streams();

// Makes the folder and any parents it lacks, adding each it makes to
// `made`, outermost first; an existing folder is fine.
std::error_code make_directories(const std::string& folder, std::vector<std::string>& made);

// Removes the folders, innermost first, where they are empty; for a run that
// made them and then failed. Whether the innermost went.
bool remove_empty_directories(const std::vector<std::string>& made);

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
    std::error_code open_to_read(const std::string& path, FileStatus& status);
    // Standard input, whatever it is, in binary mode; left open at the end.
    // Its status is missing where the process started without one.
    std::error_code open_standard_input(FileStatus& status);
    // Makes a new file for writing; fails with file_exists if the name is taken.
    std::error_code create_new(const std::string& path);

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

}  // namespace pim2nb0
