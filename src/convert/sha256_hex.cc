/*
 * Writes a digest as text, high half of each byte first: 0x0a becomes "0a", and 32 bytes give 64
 * digits.
 */
#include "convert/sha256.h"

namespace pim2nb0 {

std::string to_hex(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

}  // namespace pim2nb0
