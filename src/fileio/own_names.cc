#include "fileio/own_names.h"

#include <algorithm>
#include <cctype>

#include "fileio/names.h"

namespace pim2nb0 {

namespace {

constexpr const char OWN_PREFIX[] = ".pim2nb0-";

}  // namespace

bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool all_digits(const std::string& text, std::size_t begin, std::size_t end) {
    // Twenty digits hold the largest 64-bit number; an empty range is refused.
    return begin < end && end - begin <= 20 &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                       text.begin() + static_cast<std::ptrdiff_t>(end),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string own_identity(unsigned long process, unsigned attempt) {
    return OWN_PREFIX + std::to_string(process) + "-" + std::to_string(attempt);
}

std::string own_file_name(const std::string& identity, const std::string& final_name,
                          const std::string& suffix, bool short_form) {
    std::size_t kept = final_name.size();
    // With identity ".pim2nb0-12-0" (13 bytes) and suffix ".tmp", 18 characters go, so the result
    // is no longer than the final name.
    if (short_form) {
        // Each character left out is a byte or more, and a UTF-16 unit or more.
        for (std::size_t cut = 0; cut < identity.size() + 1 + suffix.size(); ++cut) {
            // Steps back over UTF-8 continuation bytes, so that a cut never splits a character.
            while (kept > 0 && (static_cast<unsigned char>(final_name[kept - 1]) & 0xc0) == 0x80) {
                --kept;
            }
            // At least one byte must stay; an empty result tells the caller there is no short
            // form.
            if (kept <= 1) {
                return {};
            }
            --kept;
        }
    }
    return identity + "." + final_name.substr(0, kept) + suffix;
}

std::string backup_name_for(const std::string& temporary) {
    // Drops the suffix by length alone, so the argument must be a temporary's name.
    return temporary.substr(0, temporary.size() - std::string(TEMPORARY_SUFFIX).size()) +
           BACKUP_SUFFIX;
}

// POSIX takes every byte in a name but the separator and NUL; Windows no
// control character, and a ':' names a stream of a file.
bool is_name_in_folder(const std::string& name) {
#ifdef _WIN32
    const bool taken =
        name.find(':') == std::string::npos &&
        std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20; });
#else
    const bool taken = name.find('\0') == std::string::npos;
#endif
    return taken && !name.empty() && name != "." && name != ".." &&
           name.find_first_of(FOLDER_SEPARATORS) == std::string::npos;
}

// Returns the index of the first dot after the dash, 13 for ".pim2nb0-12-0.a.txt", so dots in the
// final name do no harm; 0 means no identity.
std::size_t identity_length(const std::string& name) {
    const std::string prefix = OWN_PREFIX;
    if (!starts_with(name, prefix)) {
        return 0;
    }
    std::size_t dash = name.find('-', prefix.size());
    std::size_t dot = dash == std::string::npos ? std::string::npos : name.find('.', dash);
    if (dot == std::string::npos || !all_digits(name, prefix.size(), dash) ||
        !all_digits(name, dash + 1, dot)) {
        return 0;
    }
    return dot;
}

bool is_own_name(const std::string& name) {
    return identity_length(name) != 0;
}

bool is_own_file_of(const std::string& name, const std::string& final_name,
                    const std::string& suffix) {
    const std::string identity = name.substr(0, identity_length(name));
    // The short form has lost its tail, so both forms are rebuilt and compared.
    return !identity.empty() && (name == own_file_name(identity, final_name, suffix, false) ||
                                 name == own_file_name(identity, final_name, suffix, true));
}

namespace {

// The final name of ".pim2nb0-<digits>-<digits>.<final name><suffix>", or "".
std::string own_file_for(const std::string& name, const std::string& suffix) {
    std::size_t identity = identity_length(name);
    // The size test stops the suffix from sharing the identity's dot, as in ".pim2nb0-12-0.tmp".
    if (identity == 0 || !ends_with(name, suffix) || name.size() < identity + 1 + suffix.size()) {
        return {};
    }
    std::string final_name = name.substr(identity + 1, name.size() - identity - 1 - suffix.size());
    return is_name_in_folder(final_name) ? final_name : std::string();
}

}  // namespace

bool is_leftover_name(const std::string& name) {
    return !own_file_for(name, TEMPORARY_SUFFIX).empty();
}

bool is_record_name(const std::string& name, const std::string& suffix) {
    std::size_t identity = identity_length(name);
    // Here the suffix follows the identity directly, with no final name between.
    return identity != 0 && name.size() == identity + suffix.size() && ends_with(name, suffix);
}

}  // namespace pim2nb0
