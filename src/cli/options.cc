#include "cli/options.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/request.h"

namespace pim2nb0 {

namespace {

// A row a spelling, its rules (the forms it applies to, the option it
// excludes) and then what it does, in the help's order. A value follows as
// the next argument, after '=' in the same one (--dir=out), or straight
// after a short letter (-dout). Short letters combine as POSIX utilities
// take them: "-lq" is "-l -q", and "-qd out" and "-qdout" are "-q -d out".
// clang-format off
constexpr OptionRow rows[] = {
    {Option::build, "/b", '\0', "", {"/B"}, to_build, {},
     "build zm61_new.pim from part1.nb0 ... part5.nb0"},
    {Option::list, "--list", 'l', "", {"/l", "/L"}, to_all_but_build, Option::verify,
     "list offset, size, type and SHA-256 of each part"},
    {Option::verify, "--verify", '\0', "", {}, to_all_but_build, {},
     "tell for each slot whether its part file matches, differs,\n"
     "is missing or is left over; status 0 if all match,\n"
     "1 if any does not, 2 if it could not check"},
    {Option::json, "--json", '\0', "", {}, to_every_form, Option::quiet,
     "print the outcome as one JSON object, and nothing else"},
    {Option::quiet, "--quiet", 'q', "", {}, to_every_form, {},
     "print nothing but a failure"},
    {Option::dir, "--dir", 'd', "FOLDER", {}, to_all_but_list, {},
     "write or read the part files in FOLDER, not here;\n"
     "a split makes FOLDER, and its parents, if missing"},
    {Option::parts, "--parts", 'p', "LIST", {}, to_all_but_build, {},
     "only the slots in LIST: numbers 1 to 5, as in 1,3,5"},
    {Option::output, "--output", 'o', "FILE", {}, to_build | to_split, {},
     "with /b: write the image to FILE, not zm61_new.pim;\n"
     "'-o -' with --parts N: write part N to standard output,\n"
     "no file, the listing on standard error"},
    {Option::help, "--help", 'h', "", {"/?"}, to_every_form, {},
     "show this help"},
    {Option::version, "--version", '\0', "", {}, to_every_form, {},
     "show the version"},
    {Option::no_wait, "--no-wait", '\0', "", {}, to_every_form, {},
     "Windows: end without waiting for a key in a console\n"
     "window of the program's own"},
    {Option::standard_input, "-", '\0', "", {}, to_all_but_build, {},
     "read the image from standard input"},
    {Option::end_of_options, "--", '\0', "", {}, to_every_form, {},
     "end of the options: the next argument is the pim file,\n"
     "even if it starts with '-'"},
};
// clang-format on

const OptionRow& row_of(Option option) {
    for (const OptionRow& row : rows) {
        if (row.option == option) {
            return row;
        }
    }
    return rows[0];  // every option has its row
}

std::string spelled(Option option) {
    return std::string(row_of(option).name);
}

// Whether the argument is the row's name or one of its Windows spellings.
bool spells(const OptionRow& row, std::string_view argument) {
    return argument == row.name ||
           (!argument.empty() &&
            std::find(row.windows.begin(), row.windows.end(), argument) != row.windows.end());
}

// The rows an argument can spell on its own: /b and "-" are the words the
// options come before.
bool is_option(const OptionRow& row) {
    return row.option != Option::build && row.option != Option::standard_input;
}

struct OptionArgument {
    Option option;
    std::string name;                                // as spelled, without any value
    std::optional<std::string_view> attached_value;  // after "--dir=", or "-d" in "-dout"
};

std::string short_spelling(char letter) {
    return std::string{'-', letter};
}

const OptionRow* row_of_letter(char letter) {
    for (const OptionRow& row : rows) {
        if (row.letter != '\0' && row.letter == letter) {
            return &row;
        }
    }
    return nullptr;
}

// One option spelled alone: "--list", "-l", "/l", "--dir=out".
std::optional<OptionArgument> match_option(std::string_view argument) {
    if (argument.size() == 2 && argument[0] == '-') {
        if (const OptionRow* row = row_of_letter(argument[1])) {
            return OptionArgument{row->option, std::string(argument), std::nullopt};
        }
    }
    for (const OptionRow& row : rows) {
        if (!is_option(row)) {
            continue;
        }
        std::string_view name = row.name;
        if (spells(row, argument)) {
            return OptionArgument{row.option, std::string(argument), std::nullopt};
        }
        if (!row.value.empty() && argument.size() > name.size() &&
            argument.substr(0, name.size()) == name && argument[name.size()] == '=') {
            return OptionArgument{row.option, std::string(name), argument.substr(name.size() + 1)};
        }
    }
    return std::nullopt;
}

// Short letters together in one argument, "-lq", "-qdout" or "-p1,3": each
// letter an option, up to one that takes a value, which is the rest of the
// argument or else the next one. None where a letter is no option's.
std::vector<OptionArgument> match_short_options(std::string_view argument) {
    std::vector<OptionArgument> options;
    if (argument.size() < 3 || argument[0] != '-' || argument[1] == '-') {
        return options;
    }
    for (std::size_t at = 1; at < argument.size(); ++at) {
        const OptionRow* row = row_of_letter(argument[at]);
        if (!row) {
            return {};
        }
        options.push_back(OptionArgument{row->option, short_spelling(row->letter), std::nullopt});
        if (!row->value.empty()) {
            if (at + 1 < argument.size()) {
                options.back().attached_value = argument.substr(at + 1);
            }
            break;
        }
    }
    return options;
}

// The options an argument spells, alone or together; none where it spells none.
std::vector<OptionArgument> options_in(std::string_view argument) {
    if (std::optional<OptionArgument> option = match_option(argument)) {
        return {std::move(*option)};
    }
    return match_short_options(argument);
}

bool is_build_switch(std::string_view argument) {
    return spells(row_of(Option::build), argument);
}

bool starts_forms_with_options(std::string_view argument) {
    return argument == row_of(Option::standard_input).name || match_option(argument).has_value();
}

// The edits (a letter added, left out, changed, or two swapped) that turn
// one word into the other.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 || j == 0) {
                d[i][j] = i + j;
                continue;
            }
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The long option a word that starts with '-' was most likely meant to be:
// the nearest, two edits away at most; none where no option is that near.
std::string nearest_option(std::string_view word) {
    std::string_view name = word.substr(0, word.find('='));
    constexpr std::size_t near = 2;
    std::string nearest;
    std::size_t best = near + 1;
    for (const OptionRow& row : rows) {
        std::size_t distance = is_long_option(row) ? edit_distance(name, row.name) : best;
        if (distance < best) {
            best = distance;
            nearest = row.name;
        }
    }
    return nearest;
}

// "1,3,5": slot numbers 1 to 5, one digit each, separated by single commas.
std::optional<SlotChoice> parse_slot_list(std::string_view text) {
    SlotChoice slots{};
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string_view item =
            text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        // An empty item fails on its size, so "", "1," and "1,,3" are all refused, as are "0", "6"
        // and "12". A number given twice only sets its flag again. For "1,3", the flags 0 and 2
        // are set.
        if (item.size() != 1 || item[0] < '1' ||
            static_cast<std::size_t>(item[0] - '1') >= PART_SLOT_COUNT) {
            return std::nullopt;
        }
        slots[static_cast<std::size_t>(item[0] - '1')] = true;
        if (comma == std::string_view::npos) {
            return slots;
        }
        start = comma + 1;
    }
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// An option written after the image, "-" or /b would be ignored there, and
// the user never meant that.
std::string misplaced(const OptionArgument& option, bool build) {
    return std::string(option.name) + " must come before " +
           (build ? spelled(Option::build) : "the pim file");
}

// A word that begins with '-' and is none of the options: a near miss of
// one, never meant as a path. "-" alone is standard input.
bool looks_like_option(std::string_view argument) {
    return argument.size() > 1 && argument[0] == '-';
}

std::string unknown_option(std::string_view argument) {
    return "unknown option " + quoted(argument);
}

// The original forms ignore what follows their one argument, up to a "--"
// that ends the options; but not one of the options, nor a word that looks
// like one. A --no-wait there is heeded all the same, so that a scheduled
// task that has it last still ends.
std::optional<UsageError> option_after_original_form(int argc, const char* const* argv,
                                                     bool build) {
    std::optional<UsageError> error;
    // Argument 1 is the image or /b itself. The loop goes on after the first error to look for a
    // --no-wait further on.
    for (int next = 2; next < argc; ++next) {
        std::optional<OptionArgument> option = match_option(argv[next]);
        if (option && option->option == Option::end_of_options) {
            break;
        }
        if (!error && (option || looks_like_option(argv[next]))) {
            error = UsageError{option ? misplaced(*option, build) : unknown_option(argv[next])};
        }
        if (option && option->option == Option::no_wait) {
            // error is set by now: --no-wait is itself a misplaced option, so the condition above
            // made one if there was none.
            error->no_wait = true;
        }
    }
    return error;
}

class Parser {
public:
    Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    std::variant<Command, UsageError> parse() {
        for (next_ = 1; next_ < argc_;) {
            take(argv_[next_++]);
        }
        // --help or --version wins over a problem found before or after it. A fresh Command drops
        // the other options, so that "--quiet --help" asks for help alone, and keeps only
        // --no-wait.
        if (information_) {
            Command command;
            command.kind = *information_;
            command.original_form = false;
            command.no_wait = command_.no_wait;
            return command;
        }
        if (problem_) {
            return UsageError{std::move(*problem_), command_.no_wait};
        }
        std::variant<Command, UsageError> finished = finish();
        if (UsageError* error = std::get_if<UsageError>(&finished)) {
            error->no_wait = command_.no_wait;
        }
        return finished;
    }

private:
    void take(std::string_view argument) {
        // After the image, options together are an unknown option, as ever.
        if (options_ended_ || positional_) {
            take_one(argument, options_ended_ ? std::nullopt : match_option(argument));
            return;
        }
        std::vector<OptionArgument> options = options_in(argument);
        if (options.empty()) {
            take_one(argument, std::nullopt);
        }
        for (const OptionArgument& option : options) {
            take_one(argument, option);
        }
    }

    void take_one(std::string_view argument, const std::optional<OptionArgument>& option) {
        if (positional_) {
            if (option && option->option != Option::end_of_options) {
                fail(misplaced(*option, build_));
            } else if (!option && !options_ended_ && looks_like_option(argument)) {
                fail(unknown_option(argument));
            } else {
                fail("unexpected argument " + quoted(argument));
            }
            // Heeded, as in the original forms.
            command_.no_wait = command_.no_wait || (option && option->option == Option::no_wait);
            return;
        }
        if (option && (option->option == Option::help || option->option == Option::version)) {
            if (!information_) {
                information_ =
                    option->option == Option::help ? CommandKind::help : CommandKind::version;
            }
            return;
        }
        if (option) {
            take_option(*option);
        } else if (!options_ended_ && looks_like_option(argument)) {
            fail(unknown_option(argument));
        } else {
            // After "--" even "/b" is the name of an image.
            positional_ = argument;
            build_ = !options_ended_ && is_build_switch(argument);
        }
    }

    void take_option(const OptionArgument& option) {
        given_[static_cast<std::size_t>(option.option)] = true;
        switch (option.option) {
            case Option::list: list_ = true; return;
            case Option::verify: verify_ = true; return;
            case Option::json: command_.json = true; return;
            case Option::quiet: command_.quiet = true; return;
            case Option::end_of_options: options_ended_ = true; return;
            case Option::no_wait: command_.no_wait = true; return;
            case Option::dir: take_name(option, "folder", command_.folder); return;
            case Option::output: take_name(option, "file", command_.output); return;
            case Option::parts:
                if (std::optional<std::string_view> value = value_of(option)) {
                    std::optional<SlotChoice> slots = parse_slot_list(*value);
                    if (!slots) {
                        fail("invalid slot list " + quoted(*value) + " for " + quoted(option.name) +
                             " (numbers 1 to 5, separated by commas)");
                        return;
                    }
                    SlotChoice& parts = command_.parts ? *command_.parts : command_.parts.emplace();
                    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
                        parts[slot] = parts[slot] || (*slots)[slot];
                    }
                }
                return;
            case Option::help:
            case Option::version:
            case Option::build:           // the word after the options, no option
            case Option::standard_input:  // likewise
                return;
        }
    }

    // The value of an option that names a folder or a file, which can't be
    // empty.
    void take_name(const OptionArgument& option, const char* what, std::string& name) {
        std::optional<std::string_view> value = value_of(option);
        if (!value) {
            return;
        }
        if (value->empty()) {
            fail(std::string("empty ") + what + " name for " + quoted(option.name));
        }
        name = *value;
    }

    // The value after '=', or else the next argument, whatever it looks like.
    std::optional<std::string_view> value_of(const OptionArgument& option) {
        if (option.attached_value) {
            return option.attached_value;
        }
        // next_ is already past the option, and moving it again keeps the value from being read as
        // an argument of its own: "--dir --help" names a folder "--help".
        if (next_ < argc_) {
            return std::string_view(argv_[next_++]);
        }
        fail("option " + quoted(option.name) + " needs a value");
        return std::nullopt;
    }

    std::variant<Command, UsageError> finish() {
        if (!positional_) {
            const std::string needs_image = " needs a pim file, or '" +
                                            spelled(Option::standard_input) +
                                            "' for standard input";
            return UsageError{list_ ? spelled(Option::list) + needs_image
                              : verify_
                                  ? spelled(Option::verify) + needs_image
                                  : "missing the pim file, '" + spelled(Option::standard_input) +
                                        "' or " + spelled(Option::build) + " after the options"};
        }
        const unsigned form = build_ ? to_build : list_ ? to_list : verify_ ? to_verify : to_split;
        if (std::optional<UsageError> error = against_the_rules(form)) {
            return *error;
        }
        if (build_) {
            command_.kind = CommandKind::build;
        } else {
            command_.kind = list_     ? CommandKind::list
                            : verify_ ? CommandKind::verify
                                      : CommandKind::split;
            command_.image = *positional_;
        }
        command_.original_form = false;
        return command_;
    }

    // The first rule of the table that the options given break: two that
    // exclude each other, then --output's, then an option given to a form it
    // does not apply to.
    std::optional<UsageError> against_the_rules(unsigned form) const {
        for (const OptionRow& row : rows) {
            if (given(row.option) && row.excludes && given(*row.excludes)) {
                return UsageError{spelled(row.option) + " and " + spelled(*row.excludes) +
                                  " exclude each other"};
            }
        }
        if (std::optional<UsageError> refused = refused_output()) {
            return refused;
        }
        for (const OptionRow& row : rows) {
            if (given(row.option) && (row.forms & form) == 0) {
                return UsageError{spelled(row.option) + " does not apply to " +
                                  (form == to_build    ? a_build()
                                   : form == to_list   ? spelled(Option::list)
                                   : form == to_verify ? spelled(Option::verify)
                                                       : std::string("a split"))};
            }
        }
        return std::nullopt;
    }

    static std::string a_build() { return "a build (" + spelled(Option::build) + ")"; }

    // --output is of a build, or '-' on a split of one slot; '-' for the
    // image of a build would be a file of that name, which no one means.
    std::optional<UsageError> refused_output() const {
        if (!given(Option::output)) {
            return std::nullopt;
        }
        const std::string output = spelled(Option::output);
        if (build_) {
            if (command_.output != STANDARD_OUTPUT_NAME) {
                return std::nullopt;
            }
            return UsageError{output + " " + STANDARD_OUTPUT_NAME +
                              " applies only to a split of one slot; a build writes a file "
                              "('./-' for one of that name)"};
        }
        if (list_ || verify_ || command_.output != STANDARD_OUTPUT_NAME) {
            return UsageError{output + " applies only to " + a_build()};
        }
        const std::string to_standard_output = output + " " + STANDARD_OUTPUT_NAME;
        if (!command_.parts ||
            std::count(command_.parts->begin(), command_.parts->end(), true) != 1) {
            return UsageError{to_standard_output + " takes one slot: give it with " +
                              spelled(Option::parts)};
        }
        if (command_.json || given(Option::dir)) {
            return UsageError{spelled(command_.json ? Option::json : Option::dir) +
                              " does not apply to " + to_standard_output};
        }
        return std::nullopt;
    }

    bool given(Option option) const { return given_[static_cast<std::size_t>(option)]; }

    void fail(std::string problem) {
        if (!problem_) {
            problem_ = std::move(problem);
        }
    }

    int argc_;
    const char* const* argv_;
    int next_ = 1;
    Command command_;
    bool list_ = false;
    bool verify_ = false;
    // The options given, by Option; one given without its value has failed.
    std::array<bool, static_cast<std::size_t>(Option::end_of_options) + 1> given_{};
    bool options_ended_ = false;
    bool build_ = false;
    std::optional<std::string_view> positional_;
    std::optional<CommandKind> information_;  // --help or --version, the first given
    std::optional<std::string> problem_;      // the first one found
};

}  // namespace

bool is_long_option(const OptionRow& row) {
    return is_option(row) && row.name.size() > 2 && row.name.substr(0, 2) == "--";
}

OptionTable option_table() {
    return {std::begin(rows), std::end(rows)};
}

// Wider than the test parse_arguments makes on its first argument: it also takes /b and near
// misses such as "--frob", so plan_explorer_run treats neither as a dropped path.
bool is_option_argument(std::string_view argument) {
    return is_build_switch(argument) || starts_forms_with_options(argument) ||
           looks_like_option(argument);
}

std::variant<Command, UsageError> parse_arguments(int argc, const char* const* argv,
                                                  const NamesFile& names_file) {
    Command command;
    if (argc < 2) {
        return command;
    }
    std::string_view first = argv[1];
    // Short options together are options only where no file has that name,
    // which is then the image as ever: "-odd.pim" splits -odd.pim if there
    // is one, and is "-o dd.pim" if not.
    const bool names_a_file = !looks_like_option(first) || !names_file || names_file(first);
    if (starts_forms_with_options(first) ||
        (!names_a_file && !match_short_options(first).empty())) {
        return Parser(argc, argv).parse();
    }
    if (!names_a_file) {
        command.near_option = nearest_option(first);
    }
    bool build = is_build_switch(first);
    if (std::optional<UsageError> error = option_after_original_form(argc, argv, build)) {
        return *error;
    }
    command.kind = build ? CommandKind::build : CommandKind::split;
    if (!build) {
        command.image = first;
    }
    return command;
}

}  // namespace pim2nb0
