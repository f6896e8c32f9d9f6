#pragma once

#include <string>
#include <vector>

#include "fileio/file_io.h"
#include "fileio/folder_lock.h"

// What every run that writes does in its folder, before and after its own
// work, reported on standard output as the listing shows it.
namespace pim2nb0 {

// Locks `folder` and removes what killed runs left in it, in one line of the
// listing; false, reported, when the folder can't be locked.
[[nodiscard]] bool enter_folder(const std::string& folder, FolderLock& lock);

// Moves every finished output in as one (convert/commit.h); false, reported,
// when that failed. Either way the outputs are left with nothing to remove.
[[nodiscard]] bool commit_outputs(const std::string& folder,
                                  const std::vector<OutputFile*>& outputs);

}  // namespace pim2nb0
