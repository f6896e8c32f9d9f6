// Hashes a file held in memory with the program's SHA-256, in pieces of the
// transfer chunk and of 128 KiB, and prints the digest and the best rate of
// three runs for each: what a listing's hashing costs beside its reading.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "convert/sha256.h"
#include "convert/transfer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sha256_speed <file>\n");
        return 1;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        bytes.insert(bytes.end(), block, block + got);
    }
    std::fclose(file);

    for (std::size_t chunk : {pim2nb0::TYPE_PROBE_WINDOW, std::size_t{128} * 1024}) {
        double best = 0;
        std::string digest;
        for (int run = 0; run < 3; ++run) {
            auto started = std::chrono::steady_clock::now();
            pim2nb0::Sha256 sha;
            for (std::size_t done = 0; done < bytes.size(); done += chunk) {
                sha.update({bytes.data() + done, std::min(chunk, bytes.size() - done)});
            }
            digest = pim2nb0::to_hex(sha.finish());
            std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
            best = std::max(best, static_cast<double>(bytes.size()) / seconds.count() / 1e6);
        }
        std::printf("%s  pieces of %zu bytes: %.0f MB/s\n", digest.c_str(), chunk, best);
    }
    return 0;
}
