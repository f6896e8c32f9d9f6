#include "cli/shown_name.h"

#include "fileio/names.h"

namespace pim2nb0 {

namespace {

// A position past the end is no continuation, so a character cut short gets length 0 without a
// read out of bounds.
bool continues(std::string_view text, std::size_t at, unsigned char low = 0x80,
               unsigned char high = 0xbf) {
    if (at >= text.size()) {
        return false;
    }
    const auto c = static_cast<unsigned char>(text[at]);
    return c >= low && c <= high;
}

// The length of the UTF-8 character that starts at `at`, or 0 where none
// does: no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        return continues(text, at + 1) ? 2 : 0;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        // The second byte settles it: E0 80 8A, an overlong line feed, fails as 80 is below A0; ED
        // A0 80, a surrogate, fails as A0 is above 9F.
        const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
        const unsigned char high = lead == 0xed ? 0x9f : 0xbf;
        return continues(text, at + 1, low, high) && continues(text, at + 2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        const unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
        return continues(text, at + 1, low, high) && continues(text, at + 2) &&
                       continues(text, at + 3)
                   ? 4
                   : 0;
    }
    return 0;
}

// Where a backslash is no separator, a name may hold one anywhere, and it is
// escaped too: else "a\\nb", the name, would show as "a\nb" does, a newline.
constexpr bool BACKSLASH_IS_ESCAPED =
    std::string_view(FOLDER_SEPARATORS).find('\\') == std::string_view::npos;

void append_escaped(std::string& shown, unsigned char c) {
    switch (c) {
        case '\a': shown += "\\a"; return;
        case '\b': shown += "\\b"; return;
        case '\t': shown += "\\t"; return;
        case '\n': shown += "\\n"; return;
        case '\v': shown += "\\v"; return;
        case '\f': shown += "\\f"; return;
        case '\r': shown += "\\r"; return;
        default: break;
    }
    constexpr char digits[] = "0123456789abcdef";
    shown += "\\x";
    // High four bits first: 0x1B gives digits 1 and b.
    shown += digits[c >> 4];
    shown += digits[c & 0xf];
}

}  // namespace

std::string shown_name(std::string_view name, Backslash backslash) {
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto c = static_cast<unsigned char>(name[at]);
        const std::size_t length = utf8_length(name, at);
        const bool c1_in_utf8 = length == 2 && c == 0xc2 && continues(name, at + 1, 0x80, 0x9f);
        if (c == '\\' && BACKSLASH_IS_ESCAPED && backslash == Backslash::escaped) {
            shown += "\\\\";
            ++at;
        } else if (c < 0x20 || c == 0x7f || (length == 0 && c < 0xa0)) {
            append_escaped(shown, c);
            ++at;
        } else if (c1_in_utf8) {
            append_escaped(shown, c);
            append_escaped(shown, static_cast<unsigned char>(name[at + 1]));
            at += 2;
        } else {
            const std::size_t taken = length == 0 ? 1 : length;
            shown.append(name.substr(at, taken));
            at += taken;
        }
    }
    return shown;
}

}  // namespace pim2nb0
