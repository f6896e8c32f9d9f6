#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

// What the tests that provoke faults against the running program share.
namespace pim2nb0::testing_support {

std::set<std::string> entry_names(const ScratchDirectory& dir);

// Waits, while the program runs, until `count` entries not in `before`
// exist; returns their names, or nothing when the program ended first.
std::vector<std::string> wait_for_new_entries(const ScratchDirectory& dir,
                                              const std::set<std::string>& before,
                                              std::size_t count, RunningProgram& program);

// An image whose second part runs to 4 GiB, stored sparse: a split of it
// takes long enough to be interrupted while both part files are temporaries.
void write_large_image(const ScratchDirectory& dir, const std::string& name);

// A part file of the largest size a slot holds, stored sparse.
void write_large_part(const ScratchDirectory& dir, const std::string& name);

// Starts a large split or build in `dir` and returns once its temporaries
// exist: both part files of the split, the image of the build.
std::unique_ptr<RunningProgram> start_large_operation(bool split, const ScratchDirectory& dir,
                                                      const ScratchDirectory& inputs,
                                                      const RunOptions& options = {});

bool ends_with(const std::string& text, const std::string& end);

// The reason to skip a test that signals the program, or nullptr.
const char* skip_unless_native();

// The reason to skip a test that runs the program under strace, or nullptr.
const char* skip_unless_strace();

// A wrapper that runs the program under strace with these options.
std::vector<std::string> under_strace(std::vector<std::string> options);

// Moves this test process, and the programs it starts, into a mount
// namespace of its own whose mounts are private: "" on success, else why not.
std::string enter_private_mount_namespace();

}  // namespace pim2nb0::testing_support
