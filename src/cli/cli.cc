#include "cli/cli.h"

#include <cstdio>
#include <cstring>
#include <variant>

#include "cli/explorer.h"
#include "cli/help.h"
#include "cli/progress.h"
#include "cli/render_list.h"
#include "cli/render_run.h"
#include "cli/render_text.h"
#include "cli/render_verify.h"
#include "cli/shown_name.h"
#include "convert/build.h"
#include "convert/list.h"
#include "convert/split.h"
#include "convert/verify.h"
#include "fileio/commit_steps.h"
#include "fileio/console.h"
#include "fileio/disk.h"
#include "fileio/interrupts.h"
#include "fileio/names.h"

namespace pim2nb0 {

namespace {

Request request_of(const Command& command, Disk& disk) {
    Request request;
    request.folder = disk.working_folder(command.folder);
    request.image = command.image;
    request.parts = command.parts;
    request.output = command.output;
    request.digests = command.json;
    return request;
}

Report run_operation(CommandKind kind, const Request& request, Disk& disk, CommitSteps& steps,
                     Listener& listener) {
    return kind == CommandKind::build ? build_image(request, disk, steps, listener)
                                      : split_image(request, disk, steps, listener);
}

ReportForm form_of(const Command& command) {
    // JSON wins when both flags are given; --quiet then only keeps the progress line away.
    return command.json ? ReportForm::json : command.quiet ? ReportForm::quiet : ReportForm::text;
}

// Standard output as the stream a split writes its one part to, its bytes
// as they are.
class StandardOutput final : public OpenFile {
public:
    StandardOutput() { file_.open_standard_output(); }

    std::size_t read(MutableByteView /*into*/, std::error_code& error) override {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return 0;
    }
    std::error_code skip(std::uint64_t /*count*/) override {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    std::error_code write(ByteView bytes) override { return file_.write(bytes); }
    std::error_code sync() override { return {}; }
    std::error_code close() override { return {}; }

private:
    File file_;
};

// A split or a build, shown as it works; a split whose part goes to
// standard output shows its listing on standard error.
ExitStatus run_split_or_build(const Command& command, Disk& disk, CommitSteps& steps) {
    RunProgress progress(command.quiet, disk);
    Request request = request_of(command, disk);
    StandardOutput standard_output;
    const bool to_standard_output =
        command.kind == CommandKind::split && command.output == STANDARD_OUTPUT_NAME;
    if (to_standard_output) {
        request.output_stream = &standard_output;
    }
    RunRendering shown(
        to_standard_output ? stderr : stdout, form_of(command),
        command.kind == CommandKind::build ? TextListing::Run::build : TextListing::Run::split,
        progress, command.original_form);
    const Report report = run_operation(command.kind, request, disk, steps, shown.listener());
    shown.ended(command.image, request, report);
    return report.failure ? ExitStatus::failure : ExitStatus::success;
}

// A verify reads and writes nothing, and tells only the progress line as it
// works, erased before the report is shown.
VerifyReport run_verify_reader(const Command& command, Disk& disk, CommitSteps& steps) {
    RunProgress progress(command.quiet, disk);
    ProgressOnly listener(progress.line());
    return verify_image(request_of(command, disk), disk, steps, listener);
}

ExitStatus run_list(const Command& command, Disk& disk) {
    const ReportForm form = form_of(command);
    RunProgress progress(command.quiet, disk);
    begin_list(stdout, form, command.image);
    ProgressOnly progress_only(progress.line());
    ListingAsRead listing(stdout, progress.line());
    Listener& listener = in_form(
        form, [&]() -> Listener& { return listing; }, [&]() -> Listener& { return progress_only; },
        [&]() -> Listener& { return progress_only; });
    const ListReport report = list_image(request_of(command, disk), disk, listener);
    progress.end();
    end_list(stdout, form, command.image, report);
    return report.failure ? ExitStatus::failure : ExitStatus::success;
}

ExitStatus run_verify(const Command& command, Disk& disk, CommitSteps& steps) {
    const VerifyReport report = run_verify_reader(command, disk, steps);
    render_verify(stdout, form_of(command), command.image, command.folder, report);
    return report.failure       ? ExitStatus::not_checked
           : report.all_match() ? ExitStatus::success
                                : ExitStatus::failure;
}

// Standard output flushed at the end of a run; its failure fails the run.
ExitStatus finish_output(ExitStatus status) {
    if (std::error_code error = flush_standard_output()) {
        print(stderr, "pim2nb0: cannot write to standard output: %s\n", error.message().c_str());
        return ExitStatus::failure;
    }
    return status;
}

// argc may be 0 and argv[0] null; the empty string keeps strrchr in program_base_name from getting
// a null pointer.
const char* argument0_of(int argc, const char* const* argv) {
    return argc > 0 && argv[0] ? argv[0] : "";
}

ExitStatus run_parsed(const std::variant<Command, UsageError>& parsed, const char* argument0,
                      Disk& disk, CommitSteps& steps) {
    ExitStatus status = ExitStatus::usage_error;
    if (const UsageError* error = std::get_if<UsageError>(&parsed)) {
        write_text(stderr, usage_error_text(*error));
    } else {
        const Command& command = std::get<Command>(parsed);
        status = run_command(command, argument0, disk, steps);
        if (!command.near_option.empty()) {
            print(stderr, "pim2nb0: no file '%s'; did you mean the option %s?\n",
                  shown_name(command.image).c_str(), command.near_option.c_str());
        }
    }
    return finish_output(status);
}

std::variant<Command, UsageError> parse_on(int argc, const char* const* argv, Disk& disk) {
    return parse_arguments(argc, argv, [&disk](std::string_view name) {
        return disk.path_kind(std::string(name)) != PathKind::missing;
    });
}

// A drop, as the plan says.
ExitStatus run_dropped(const ExplorerPlan& plan, const char* argument0, Disk& disk,
                       CommitSteps& steps) {
    Command command;
    command.image = plan.image;
    command.folder = plan.folder;
    ExitStatus status = ExitStatus::failure;
    switch (plan.action) {
        case ExplorerAction::command_line:
        case ExplorerAction::usage:
            status = run_command(command, argument0, disk, steps);
            print(stdout, "%s\n", drop_hint(shown_name(program_base_name(argument0))).c_str());
            break;
        case ExplorerAction::split_beside:
            command.kind = CommandKind::split;
            status = run_command(command, argument0, disk, steps);
            if (status == ExitStatus::success) {
                std::string folder = disk.full_path(disk.working_folder(plan.folder));
                print(stdout, "%s\n",
                      part_files_written(shown_name(without_trailing_separator(folder))).c_str());
            }
            break;
        case ExplorerAction::build_in:
            command.kind = CommandKind::build;
            status = run_command(command, argument0, disk, steps);
            break;
        case ExplorerAction::too_many: print(stdout, "%s\n", ONE_AT_A_TIME); break;
    }
    return finish_output(status);
}

}  // namespace

// Cuts at the last backslash only: C:\tools\pim2nb0.exe gives pim2nb0.exe, while ./pim2nb0 is
// returned whole. The result points into argument0 and lives no longer than it.
const char* program_base_name(const char* argument0) {
    const char* backslash = std::strrchr(argument0, '\\');
    return backslash ? backslash + 1 : argument0;
}

ExitStatus run_command(const Command& command, const char* argument0, Disk& disk,
                       CommitSteps& steps) {
    ExitStatus status = ExitStatus::failure;
    switch (command.kind) {
        case CommandKind::help:
            write_text(stdout, help_text());
            status = ExitStatus::success;
            break;
        case CommandKind::version:
            write_text(stdout, version_text());
            status = ExitStatus::success;
            break;
        case CommandKind::usage:
            print_banner(stdout);
            print_usage(stdout, program_base_name(argument0));
            break;
        case CommandKind::list: status = run_list(command, disk); break;
        case CommandKind::verify: status = run_verify(command, disk, steps); break;
        case CommandKind::split:
        case CommandKind::build: status = run_split_or_build(command, disk, steps); break;
    }
    return status;
}

ExitStatus run(int argc, const char* const* argv, Disk& disk, CommitSteps& steps) {
    hold_standard_streams();
    install_interrupt_cleanup();
    return run_parsed(parse_on(argc, argv, disk), argument0_of(argc, argv), disk, steps);
}

ExitStatus run_on_own_console(int argc, const char* const* argv, Disk& disk, CommitSteps& steps) {
    hold_standard_streams();
    install_interrupt_cleanup();
    std::variant<Command, UsageError> parsed = parse_on(argc, argv, disk);
    ExplorerStart start;
    start.owns_console_alone = owns_console_alone();
    start.can_be_answered = console_can_be_answered();
    start.no_wait = std::visit([](const auto& given) { return given.no_wait; }, parsed);
    start.arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    ExplorerPlan plan =
        plan_explorer_run(start, [&disk](const std::string& path) { return disk.path_kind(path); });
    ExitStatus status = plan.action == ExplorerAction::command_line
                            ? run_parsed(parsed, argument0_of(argc, argv), disk, steps)
                            : run_dropped(plan, argument0_of(argc, argv), disk, steps);
    if (plan.wait_for_key) {
        print(stdout, "\n%s", PRESS_ANY_KEY);
        status = finish_output(status);
        wait_for_key();
    }
    return status;
}

}  // namespace pim2nb0
