#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "fileio/file.h"

// The file-system steps that a commit of several files and the sweep of a
// folder are made of (convert/commit.h), one call each, so that a test can
// stand in for the system and fail any one of them.
namespace pim2nb0 {

class FileSteps {
public:
    FileSteps() = default;
    FileSteps(const FileSteps&) = delete;
    FileSteps& operator=(const FileSteps&) = delete;
    virtual ~FileSteps() = default;

    // Whether anything has that name, a dangling link included.
    virtual std::error_code exists(const std::string& path, bool& found) = 0;
    // A second name for the same file (not for a link's target). Fails where
    // the file system or the system's rules allow no hard link here.
    virtual std::error_code link(const std::string& from, const std::string& to) = 0;
    // Moves `from` to `to` in one step, replacing a file of that name.
    virtual std::error_code rename(const std::string& from, const std::string& to) = 0;
    // Removes a file or a link, never a folder.
    virtual std::error_code remove(const std::string& path) = 0;
    // Where both are files, not links or folders, gives `to` the permissions
    // of `from`: the mode's permission bits on POSIX, the read-only and hidden
    // attributes on Windows.
    virtual std::error_code copy_permissions(const std::string& from, const std::string& to) = 0;
    // A file's own permissions, and a file given them back: all twelve mode
    // bits on POSIX, the read-only and hidden attributes on Windows. Never
    // through a link.
    virtual std::error_code permissions(const std::string& path, unsigned& bits) = 0;
    virtual std::error_code set_permissions(const std::string& path, unsigned bits) = 0;
    // Makes a hidden temporary a visible file for its final name (Windows:
    // clears its hidden attribute; nothing on POSIX).
    virtual std::error_code show(const std::string& path) = 0;
    // Whether the name is a regular file itself (not a link, not a folder),
    // and which file it is.
    virtual std::error_code own_file(const std::string& path, bool& regular, FileId& id) = 0;
    // A new, hidden file holding `text`, on disk when this returns; fails
    // with file_exists if the name is taken.
    virtual std::error_code write_record(const std::string& path, const std::string& text) = 0;
    // A small regular file's bytes, not through a link.
    virtual std::error_code read_record(const std::string& path, std::string& text) = 0;
    // Puts the folder's entries, as the renames left them, on disk.
    virtual std::error_code sync_folder(const std::string& folder) = 0;
    // The names of the files and links in the folder, not of folders or other kinds.
    virtual std::error_code list_folder(const std::string& folder,
                                        std::vector<std::string>& names) = 0;
};

// Puts a folder the run made on disk: syncs the folder that holds it
// (nothing to do on Windows, whose folders are made writing through).
std::error_code sync_parent_folder(const std::string& folder);

// Whether a step failed because another program holds the file open, which
// no other way round helps with (never on POSIX, whose files can always be
// moved and linked while open).
bool held_by_another_program(const std::error_code& error);

// The system's own steps.
class SystemFileSteps final : public FileSteps {
public:
    std::error_code exists(const std::string& path, bool& found) override;
    std::error_code link(const std::string& from, const std::string& to) override;
    std::error_code rename(const std::string& from, const std::string& to) override;
    std::error_code remove(const std::string& path) override;
    std::error_code copy_permissions(const std::string& from, const std::string& to) override;
    std::error_code permissions(const std::string& path, unsigned& bits) override;
    std::error_code set_permissions(const std::string& path, unsigned bits) override;
    std::error_code show(const std::string& path) override;
    std::error_code own_file(const std::string& path, bool& regular, FileId& id) override;
    std::error_code write_record(const std::string& path, const std::string& text) override;
    std::error_code read_record(const std::string& path, std::string& text) override;
    std::error_code sync_folder(const std::string& folder) override;
    std::error_code list_folder(const std::string& folder,
                                std::vector<std::string>& names) override;
};

}  // namespace pim2nb0
