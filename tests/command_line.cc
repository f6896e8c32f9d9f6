#include "command_line.h"

#include <filesystem>
#include <vector>

namespace pim2nb0::testing_support {

namespace fs = std::filesystem;

namespace {

std::string byte_count(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

bool is_windows_program() {
    std::string name = program_file_name();
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0;
}

std::string in_folder(const std::string& folder, const std::string& name) {
    char last = folder.back();
    if (last == '/' || last == '\\') {
        return folder + name;
    }
    return folder + (is_windows_program() ? "\\" : "/") + name;
}

std::map<std::string, Bytes> tree(const ScratchDirectory& dir) {
    std::map<std::string, Bytes> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
        std::string name = fs::relative(entry.path(), dir.path()).generic_string();
        entries[name] = entry.is_directory() ? bytes_of("<dir>") : *dir.read(name);
    }
    return entries;
}

const std::array<KnownPart, PART_SLOT_COUNT>& known_parts() {
    static const std::array<KnownPart, PART_SLOT_COUNT> parts = {{
        {"\xE9\xFD\xFF EBOOT", "MSFLSH50", 0x1000,
         "2c7ee60a0d1bc268c1e3278d0dd6914b4ac894c2ea1a5ce3ecd590059123015f"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "Unknown", 0x1009,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "Unknown", 0x1041,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"", nullptr, 0, nullptr},
        {"Ffs#", "TrueFFS", 0xf5281,
         "1262850f16b54b90d7469ad597e569d093c3d1ae516ad8cc58704098557ff80d"},
    }};
    return parts;
}

Bytes known_part(std::size_t slot) {
    return bytes_of(known_parts()[slot].plain);
}

Bytes known_image() {
    std::vector<Bytes> parts;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        parts.push_back(known_part(slot));
    }
    return make_image(parts);
}

std::string known_split_listing(const std::string& image) {
    std::string text = BANNER + "Input file (PIM): " + image + "\n";
    for (const std::string& row : KNOWN_SPLIT_ROWS) {
        text += row;
    }
    return text;
}

std::string known_listing(const std::string& image, const Slots& shown, Leftovers leftovers) {
    std::string text = BANNER + "Input file (PIM): " + image + "\n";
    for (std::size_t slot : shown) {
        text += KNOWN_LIST_ROWS[slot - 1];
    }
    return text + "Index block: " + byte_count(leftovers.index_tail_nonzero) +
           " not zero after the sizes, which a build writes as zeros\n" +
           "After part 5: " + byte_count(leftovers.trailer) +
           " from offset 0xf5285, which a build leaves out\n";
}

Bytes dirty_known_image(const std::vector<std::size_t>& tail, std::size_t trailer) {
    Bytes image = known_image();
    for (std::size_t offset : tail) {
        image[offset] = static_cast<std::uint8_t>(offset | 1);
    }
    Bytes after = pattern_bytes(trailer, 9);
    image.insert(image.end(), after.begin(), after.end());
    return image;
}

void split_known_parts(const ScratchDirectory& dir, const std::string& folder) {
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!known_parts()[slot].plain.empty()) {
            dir.write(folder + part_file_names[slot], known_part(slot));
        }
    }
}

Json parsed(const std::string& out) {
    Json document = Json::parse(out, nullptr, false);
    return document.is_discarded() ? Json("not one JSON document: " + out) : document;
}

RunOptions fed(const Bytes& image, std::size_t piece) {
    RunOptions options;
    options.standard_input = image;
    options.standard_input_piece = piece;
    return options;
}

std::string file_digest(const Bytes& bytes) {
    ScratchDirectory dir;
    RunResult r = run_program(dir.path(), {"--list", "--json", "-"}, fed(make_image({bytes})));
    return parsed(r.out)["parts"][0]["sha256"].get<std::string>();
}

}  // namespace pim2nb0::testing_support
