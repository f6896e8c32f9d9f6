#pragma once

#include <cstddef>
#include <string>

// The names the program gives its own files beside the files it writes, and
// by which a later run knows them again: each is
// ".pim2nb0-<process>-<attempt>" (the identity), then a dot and the final
// name with ".tmp" (the temporary) or ".bak" (the earlier file kept), or the
// identity alone with ".commit" or ".done" (a commit's record). Made and
// read here only.
namespace pim2nb0 {

inline constexpr char TEMPORARY_SUFFIX[] = ".tmp";
inline constexpr char BACKUP_SUFFIX[] = ".bak";
inline constexpr char RECORD_SUFFIX[] = ".commit";
inline constexpr char DONE_SUFFIX[] = ".done";

// ".pim2nb0-<process>-<attempt>".
std::string own_identity(unsigned long process, unsigned attempt);

// The name of a file of the program's own for the file `final_name` (a name
// alone) beside it: "<identity>.<final name><suffix>". Its short form, for a
// final name so long that the system refuses that, leaves out as many of the
// final name's last characters as the identity, the dot and the suffix add:
// no longer than the final name in bytes or in UTF-16, it fits wherever that
// fits. "" where the final name has too few characters for a short form.
std::string own_file_name(const std::string& identity, const std::string& final_name,
                          const std::string& suffix, bool short_form);

// The backup's name that goes with a temporary's: ".bak" for ".tmp".
std::string backup_name_for(const std::string& temporary);

// A name of a file in the folder itself, as the system takes one: a part
// file, the built image or the name a build was told to write; never a path
// that leads elsewhere.
bool is_name_in_folder(const std::string& name);

// The length of a name's ".pim2nb0-<digits>-<digits>" opening, or 0 where it has none.
std::size_t identity_length(const std::string& name);

// Whether `name` (no folder) has the opening of every name the program
// gives its own files, ".pim2nb0-<digits>-<digits>.": a file of such a name
// may be taken for one of them.
bool is_own_name(const std::string& name);

// Whether `name` is the program's own file of that suffix for `final_name`,
// in the full form or the short one.
bool is_own_file_of(const std::string& name, const std::string& final_name,
                    const std::string& suffix);

// Whether `name` (no folder) is a temporary of this program, as a run
// killed outright leaves them: ".pim2nb0-<digits>-<digits>.", the name of a
// file in the folder (a part file, zm61_new.pim or an image named with -o),
// then ".tmp".
bool is_leftover_name(const std::string& name);

// Whether `name` is ".pim2nb0-<digits>-<digits><suffix>".
bool is_record_name(const std::string& name, const std::string& suffix);

// What a name or a record is read with.
bool starts_with(const std::string& text, const std::string& start);
bool ends_with(const std::string& text, const std::string& end);
// Whether text[begin, end) is one to twenty decimal digits.
bool all_digits(const std::string& text, std::size_t begin, std::size_t end);

}  // namespace pim2nb0
