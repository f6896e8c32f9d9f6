#include "harness.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/image_format.h"

namespace pim2nb0::testing_support {

namespace fs = std::filesystem;

namespace {

std::vector<std::string>& program_command() {
    static std::vector<std::string> command;
    return command;
}

std::string make_temporary_directory(const char* stem) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    return pattern;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the program wrote to the terminal, which it has closed by now; the
// terminal keeps it for reading.
std::string drain_terminal(int terminal, int terminal_side) {
    ::close(terminal_side);
    ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(terminal, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    return text;
}

}  // namespace

void set_program_command(std::vector<std::string> command) {
    program_command() = std::move(command);
}

bool program_runs_natively() {
    return program_command().size() == 1;
}

std::string program_file_name() {
    const std::vector<std::string>& command = program_command();
    return command.empty() ? std::string() : fs::path(command.back()).filename().string();
}

std::size_t sweep_stride() {
    const char* stride = std::getenv("PIM2NB0_SWEEP_STRIDE");
    std::size_t n = stride ? std::strtoul(stride, nullptr, 10) : 1;
    return n > 0 ? n : 1;
}

RunResult run_program(const std::string& directory, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    const std::vector<std::string>& command = program_command();
    if (command.empty()) {
        throw std::runtime_error("no program command: pass it after --");
    }
    std::vector<std::string> argv_strings = command;
    if (options.argument0) {
        if (!program_runs_natively()) {
            throw std::runtime_error("argument 0 can be chosen only for a native program");
        }
        argv_strings[0] = *options.argument0;
    }
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    std::string capture = make_temporary_directory("pim2nb0-capture");
    std::string out_path = capture + "/out";
    std::string err_path = capture + "/err";
    std::string executable = fs::absolute(command[0]).string();
    if (command[0].find('/') == std::string::npos) {
        executable = command[0];  // found on PATH
    }

    int terminal = -1;
    int terminal_side = -1;
    if (options.stdout_to_terminal &&
        ::openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        int out = options.stdout_to_dev_full   ? ::open("/dev/full", O_WRONLY)
                  : options.stdout_to_terminal ? terminal_side
                                               : ::open(out_path.c_str(), O_WRONLY | O_CREAT, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::dup2(in, 0) < 0 || ::chdir(directory.c_str()) != 0) {
            ::_exit(127);
        }
        if (options.file_size_limit) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = *options.file_size_limit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execvp(executable.c_str(), argv.data());
        ::_exit(127);
    }
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0) {
    }
    RunResult result;
    result.exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = options.stdout_to_terminal ? terminal_text(drain_terminal(terminal, terminal_side))
                                            : read_text(out_path);
    result.err = read_text(err_path);
    fs::remove_all(capture);
    return result;
}

ScratchDirectory::ScratchDirectory() : path_(make_temporary_directory("pim2nb0-test")) {}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + name);
    }
}

std::optional<Bytes> ScratchDirectory::read(const std::string& name) const {
    std::error_code error;
    if (!fs::is_regular_file(*this / name, error)) {
        return std::nullopt;
    }
    std::ifstream in(*this / name, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, Bytes> ScratchDirectory::snapshot() const {
    std::map<std::string, Bytes> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file()) {
            entries[name] = *read(name);
        } else {
            std::string kind = entry.is_directory() ? "<dir>" : "<other>";
            entries[name] = Bytes(kind.begin(), kind.end());
        }
    }
    return entries;
}

std::string terminal_text(const std::string& written) {
    std::string text;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\r') {
            continue;
        }
        if (written[i] != '\x1b' || i + 1 == written.size() || written[i + 1] != '[') {
            text += written[i];
            continue;
        }
        std::size_t end = written.find_first_of(
            "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
        if (end == std::string::npos) {
            break;
        }
        if (written[end] == 'C') {
            int count = std::atoi(written.c_str() + i + 2);
            text.append(static_cast<std::size_t>(count > 0 ? count : 1), ' ');
        }
        i = end;
    }
    return text;
}

bool same_contents(const std::string& path_a, const std::string& path_b) {
    std::ifstream a(path_a, std::ios::binary);
    std::ifstream b(path_b, std::ios::binary);
    std::vector<char> chunk_a(1 << 20);
    std::vector<char> chunk_b(chunk_a.size());
    while (a && b) {
        a.read(chunk_a.data(), static_cast<std::streamsize>(chunk_a.size()));
        b.read(chunk_b.data(), static_cast<std::streamsize>(chunk_b.size()));
        if (a.gcount() != b.gcount() ||
            !std::equal(chunk_a.begin(), chunk_a.begin() + a.gcount(), chunk_b.begin())) {
            return false;
        }
    }
    return a.eof() && b.eof();
}

Bytes pattern_bytes(std::size_t length, unsigned seed) {
    Bytes bytes(length);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

Bytes transformed(Bytes bytes) {
    transform_part_bytes({bytes.data(), bytes.size()});
    return bytes;
}

Bytes make_image(const std::vector<Bytes>& parts) {
    SlotSizes sizes{};
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        sizes[slot] = static_cast<std::uint32_t>(parts[slot].size());
    }
    IndexBlock block = encode_index_block(sizes);
    Bytes image(block.begin(), block.end());
    for (const Bytes& part : parts) {
        Bytes stored = transformed(part);
        image.insert(image.end(), stored.begin(), stored.end());
    }
    return image;
}

}  // namespace pim2nb0::testing_support
