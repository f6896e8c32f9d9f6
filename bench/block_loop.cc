// Copies a file the way the converter moves a part, at a block size given on
// the command line: read(2) a block into one buffer, invert bits 0, 1 and 5 of
// every byte in place, write(2) the block. bench/run --blocks times it at
// several block sizes against dd, to choose the converter's block size.
//
//   block_loop <block size in bytes> <input file> <output file> [<offset>]
//
// The buffer starts at a page boundary, or offset bytes past one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t LARGEST_BLOCK = std::size_t{1} << 30;

struct Free {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    [[nodiscard]] int get() const { return descriptor_; }
    [[nodiscard]] bool close() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return ::close(descriptor) == 0;
    }

private:
    int descriptor_;
};

int fail(const char* action, const char* path) {
    std::fprintf(stderr, "block_loop: cannot %s %s: %s\n", action, path, std::strerror(errno));
    return 1;
}

// Whole 64-bit words, so that this -O2 build transforms about as fast as the
// converter's vectorised -O3 build does, and the block size is what differs.
void transform(unsigned char* block, std::size_t length) {
    constexpr std::uint64_t MASK = 0x2323232323232323U;
    std::size_t offset = 0;
    for (; offset + sizeof MASK <= length; offset += sizeof MASK) {
        std::uint64_t word = 0;
        std::memcpy(&word, block + offset, sizeof word);
        word ^= MASK;
        std::memcpy(block + offset, &word, sizeof word);
    }
    for (; offset < length; ++offset) {
        block[offset] ^= 0x23U;
    }
}

bool parse_size(const char* text, std::size_t least, std::size_t& size) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < least || value > LARGEST_BLOCK) {
        return false;
    }
    size = static_cast<std::size_t>(value);
    return true;
}

bool write_all(int descriptor, const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t block_size = 0;
    std::size_t offset = 0;
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: block_loop <block size in bytes> <input file> <output file> "
                     "[<offset>]\n");
        return 2;
    }
    if (!parse_size(argv[1], 1, block_size) || (argc == 5 && !parse_size(argv[4], 0, offset))) {
        std::fprintf(stderr,
                     "block_loop: the block size must be 1 to %zu bytes, the offset 0 to %zu\n",
                     LARGEST_BLOCK, LARGEST_BLOCK);
        return 2;
    }
    const char* input_path = argv[2];
    const char* output_path = argv[3];

    Descriptor input(::open(input_path, O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) {
        return fail("open", input_path);
    }
    Descriptor output(::open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (output.get() < 0) {
        return fail("create", output_path);
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t allocated = (offset + block_size + page - 1) / page * page;
    const std::unique_ptr<unsigned char, Free> buffer(
        static_cast<unsigned char*>(std::aligned_alloc(page, allocated)));
    if (!buffer) {
        std::fprintf(stderr, "block_loop: cannot allocate %zu bytes\n", allocated);
        return 1;
    }
    std::memset(buffer.get(), 0, allocated);
    unsigned char* const block = buffer.get() + offset;
    for (;;) {
        const ssize_t got = ::read(input.get(), block, block_size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return fail("read", input_path);
        }
        if (got == 0) {
            break;
        }
        transform(block, static_cast<std::size_t>(got));
        if (!write_all(output.get(), block, static_cast<std::size_t>(got))) {
            return fail("write", output_path);
        }
    }
    if (!output.close()) {
        return fail("close", output_path);
    }
    return 0;
}
