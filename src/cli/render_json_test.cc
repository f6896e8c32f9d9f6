#include "cli/render_list.h"
#include "cli/render_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "list_report_sample.h"

namespace pim2nb0 {
namespace {

using testing_support::sample_list_report;

TEST(ListJson, ReadsBackAsTheReport) {
    const ListReport report = sample_list_report();
    const std::string text = list_json("old.pim", report);
    // Stops the test here on empty text, since back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const nlohmann::json listing = nlohmann::json::parse(text);

    EXPECT_EQ(listing.at("image"), "old.pim");
    // Read as 64 bits because the sample goes past 32: the size is 4294974977, while a 32-bit
    // value ends at 4294967295.
    EXPECT_EQ(listing.at("image_size").get<std::uint64_t>(), report.image_size);
    EXPECT_EQ(listing.at("index_tail_nonzero_bytes").get<std::uint64_t>(), 4076u);
    EXPECT_EQ(listing.at("trailer").at("offset").get<std::uint64_t>(), report.trailer_offset);
    EXPECT_EQ(listing.at("trailer").at("size").get<std::uint64_t>(), 1u);
    const nlohmann::json& parts = listing.at("parts");
    // The loop below takes one entry for each slot, so a wrong count ends the test before at() can
    // throw on a bad index.
    ASSERT_EQ(parts.size(), PART_SLOT_COUNT);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        const nlohmann::json& part = parts.at(slot);
        const ListedPart& listed = report.parts[slot];
        SCOPED_TRACE(slot);
        EXPECT_EQ(part.at("slot").get<std::size_t>(), slot + 1);
        EXPECT_EQ(part.at("label"), part_slot_labels[slot]);
        EXPECT_EQ(part.at("file"), part_file_names[slot]);
        EXPECT_EQ(part.at("size").get<std::uint32_t>(), listed.size);
        if (listed.size == 0) {
            EXPECT_TRUE(part.at("offset").is_null());
            EXPECT_TRUE(part.at("type").is_null());
            EXPECT_TRUE(part.at("sha256").is_null());
        } else {
            EXPECT_EQ(part.at("offset").get<std::uint64_t>(), listed.offset);
            EXPECT_EQ(part.at("type"), part_type_name(listed.type));
            EXPECT_EQ(part.at("sha256"), to_hex(listed.sha256));
        }
    }
}

TEST(ListJson, TwoSpaceIndentKeysInOrderOnlyTheChosenSlots) {
    ListReport report = sample_list_report();
    report.chosen = {false, false, false, true, true};
    EXPECT_EQ(list_json("old.pim", report),
              R"({
  "format": 1,
  "image": "old.pim",
  "image_size": 4294974977,
  "parts": [
    {
      "slot": 4,
      "label": "GSM",
      "file": "part4.nb0",
      "size": 0,
      "offset": null,
      "type": null,
      "sha256": null
    },
    {
      "slot": 5,
      "label": "ExtROM",
      "file": "part5.nb0",
      "size": 4294967295,
      "offset": 7681,
      "type": "TrueFFS",
      "sha256": "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
    }
  ],
  "index_tail_nonzero_bytes": 4076,
  "trailer": {
    "offset": 4294974976,
    "size": 1
  }
}
)");
}

// The "parts" key has to be there even with nothing chosen; at() would throw if it were left out.
TEST(ListJson, NoSlotsShownIsAnEmptyArray) {
    ListReport report = sample_list_report();
    report.chosen = {};
    EXPECT_TRUE(nlohmann::json::parse(list_json("old.pim", report)).at("parts").empty());
}

TEST(ListJson, ANameThatIsNotUtf8ComesOutWithReplacementCharacters) {
    // A Latin-1 "é", a lone continuation byte, and a truncated three-byte sequence.
    const std::string name = "caf\xe9-\x80-\xe2\x82.pim";
    std::string text;
    // The dump would throw on this name under the library's default error handling.
    ASSERT_NO_THROW(text = list_json(name, sample_list_report()));
    const std::string replacement = "\xef\xbf\xbd";
    // Each broken sequence becomes one U+FFFD, the truncated one too although it has two bytes,
    // and the characters after it survive.
    EXPECT_EQ(nlohmann::json::parse(text).at("image"),
              "caf" + replacement + "-" + replacement + "-" + replacement + ".pim");
}

// Compares the parsed name, not the text, so it holds whichever way the writer escapes a
// character, as long as the name comes back byte for byte.
TEST(ListJson, NamesInAnyAlphabetAndCharactersJsonMustEscape) {
    const std::string name =
        "\xd0\xbf\xd1\x80\xd0\xbe\xd1\x88\xd0\xb8\xd0\xb2\xd0\xba\xd0\xb0 "
        "\"quoted\"\\back\tslash.pim";
    EXPECT_EQ(nlohmann::json::parse(list_json(name, sample_list_report())).at("image"), name);
}

// Each folder where the recovery found anything, as the text lines tell it:
// a build with -o in another folder sweeps two; a folder with nothing in
// it is no entry.
TEST(RunJson, TellsWhatTheRecoveryOfEachFolderDid) {
    // No progress line is given, which the listener must accept.
    JsonListener told(nullptr);
    Listener& listener = told;
    SweepResult parts;
    parts.folder = "parts";
    parts.recoveries = {Recovery::rolled_back, Recovery::finished};
    parts.removed = {"parts/.pim2nb0-4-0.part3.nb0.tmp"};
    // Has a folder name but neither commits nor removed files, so the listener should drop it.
    SweepResult nothing;
    nothing.folder = ".";
    SweepResult out;
    out.folder = "out/";
    // Files were removed here but no commit was recovered, so the entry is kept with an empty
    // "commits" array.
    out.removed = {"out/.pim2nb0-5-0.v.pim.tmp", "out/.pim2nb0-6-0.v.pim.tmp"};
    for (const SweepResult& sweep : {parts, nothing, out}) {
        listener.swept(sweep);
    }
    Request request;
    request.folder = "parts";
    const nlohmann::json expected = nlohmann::json::parse(R"([
      {"folder": "parts", "commits": ["rolled_back", "finished"],
       "removed": ["parts/.pim2nb0-4-0.part3.nb0.tmp"]},
      {"folder": "out/", "commits": [],
       "removed": ["out/.pim2nb0-5-0.v.pim.tmp", "out/.pim2nb0-6-0.v.pim.tmp"]}
    ])");
    EXPECT_EQ(nlohmann::json::parse(build_json(request, Report{}, told)).at("recovery"), expected);
    EXPECT_EQ(nlohmann::json::parse(split_json("a.pim", request, Report{}, told)).at("recovery"),
              expected);
    // A listener that was told of no sweep still gives the key, with an empty array.
    EXPECT_TRUE(nlohmann::json::parse(split_json("a.pim", request, Report{}, JsonListener(nullptr)))
                    .at("recovery")
                    .empty());
}

}  // namespace
}  // namespace pim2nb0
