#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "image/byte_view.h"

namespace pim2nb0 {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes given to update() since construction or the last finish().
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(ByteView bytes);
    // The digest of everything given so far; then starts over.
    Sha256Digest finish();

private:
    // The library's own state: libcrypto's on Linux, the system's CNG on Windows,
    // each known to one file alone.
    struct State;
    std::unique_ptr<State> state_;
};

// Lowercase, two digits a byte.
std::string to_hex(const Sha256Digest& digest);

}  // namespace pim2nb0
