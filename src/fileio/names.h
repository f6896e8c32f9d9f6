#pragma once

#include <string>

// Names as the system will take them: a name in a folder, a path's folder,
// and the rules by which Windows reads a name (its trailing dots and
// blanks, its case, its streams, its roots and \\?\ forms). Text work
// alone, with no call to the system.
namespace pim2nb0 {

// What ends a folder's name in a path.
#ifdef _WIN32
constexpr const char FOLDER_SEPARATORS[] = "/\\";
#else
constexpr const char FOLDER_SEPARATORS[] = "/";
#endif

// `name` inside `folder`: the one way every file, lock and listing in a
// folder is named. The name alone when the folder is empty or ".", which
// stand for the working directory; no separator added after one that ends
// the folder (a root: "/", and on Windows "\", "C:\", "\\?\C:\",
// "\\server\share\"). On Windows a trailing "." component is dropped, and
// the dots and blanks that end the last component, as the system drops
// them; in a \\?\ folder, which the system takes literally, every "."
// component and empty one.
std::string path_in(const std::string& folder, const std::string& name);

// The name of the entry that Windows opens for `name`, a name within a
// folder: without the dots and blanks that end it, which Windows drops
// ("part4.nb0. " opens part4.nb0); "" where nothing else is left, a name
// that opens no file there. Plain text work, the same on every system.
std::string windows_entry_name(const std::string& name);

// The name of the entry that `name` opens within a folder: on Windows
// windows_entry_name's, on POSIX `name` itself.
std::string entry_name(const std::string& name);

// Whether a path names a stream of a file rather than a file of its own:
// on Windows a path with a ':' past its drive's ("part1.nb0::$DATA" is
// part1.nb0 itself on NTFS, "part1.nb0:x" a stream of it); never on POSIX.
bool names_a_stream(const std::string& path);

// Whether Windows opens a device, not a file, for the last component of
// `path`, by its name alone and whether or not a device is there: CON, PRN,
// AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with the superscript
// digits ¹ ² ³ (as UTF-8), and CONIN$ and CONOUT$, which the console takes;
// in any case of the ASCII letters, alone or before an extension
// ("nul.txt", "Com9.pim.bak"), and with the blanks before the extension or
// the end, and the dots, blanks and colons that end a name, which Windows
// drops ("LPT1 ", "lpt1.", "CON:", "C:NUL"). Never a path in the \\?\ or
// \\.\ form, which Windows takes as it is written. Plain text work, the
// same on every system.
bool is_windows_device_name(const std::string& path);

// Whether two names within one folder may open one entry: equal once
// windows_entry_name has dropped what ends them, ASCII letters compared
// without regard to case. So Windows takes them, and so FAT and exFAT do
// on Linux too; a name that may be another's is refused on every system.
bool same_entry_name(const std::string& a, const std::string& b);

// Whether a path begins with a drive's letter and its colon ("C:", "c:x"),
// as Windows reads one.
bool begins_with_drive(const std::string& path);

// The folder of a path as Windows reads it: everything up to and with its
// last "\" or "/" ("C:\x.pim" -> "C:\", "\\server\share\x.pim" ->
// "\\server\share\", "C:\a\x.pim" -> "C:\a\"), the drive of a path relative
// to one ("C:x.pim" -> "C:"), and "." for a bare name.
std::string folder_of(const std::string& path);

// A folder without the separator that ends it, unless that is a root:
// "C:\Flash\" -> "C:\Flash", but "C:\" and "\" stay.
std::string without_trailing_separator(std::string folder);

// The folder a path names its file in, up to and with its last separator
// ("out/" of "out/a.pim"; Windows: "C:" of "C:a.pim" too); empty for a name
// alone, which is in the working directory.
std::string parent_folder(const std::string& path);

#ifdef _WIN32
// The folder as path_in names it: without its "." components, and without
// the dots and blanks that end its last one.
std::string tidy_folder(const std::string& folder);
#endif

}  // namespace pim2nb0
