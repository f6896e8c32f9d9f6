/*
 * Checks the hash against known digests, fed whole and in uneven pieces, and checks that finishing
 * leaves the object ready for a new message. Digests are compared as hex text through to_hex,
 * which has its own test at the end on a digest filled in by hand.
 */
#include "convert/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pim2nb0 {
namespace {

ByteView view(const std::string& text) {
    // The view borrows the string's bytes, so the string must outlive it. A temporary made in a
    // call below lasts until that whole statement ends, which is long enough for the update.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string digest_of(const std::string& text) {
    Sha256 sha;
    sha.update(view(text));
    return to_hex(sha.finish());
}

TEST(Sha256, KnownDigests) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block's padding.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(digest_of(text), expected) << "'" << text << "'";
    }
}

TEST(Sha256, AMillionLettersFedInOddPieces) {
    const std::vector<std::uint8_t> letters(1000000, 'a');
    // The sizes sit around the 64-byte block and the 56-byte padding edge, and the 0 is an empty
    // update that must change nothing. One round adds up to 6460 bytes, 60 past a block boundary,
    // so the next round meets the blocks at other places.
    const std::size_t pieces[] = {1, 0, 63, 64, 65, 997, 3, 1000, 4099, 55, 56, 57};
    Sha256 sha;
    std::size_t done = 0;
    for (std::size_t i = 0; done < letters.size(); ++i) {
        std::size_t n = std::min(pieces[i % std::size(pieces)], letters.size() - done);
        sha.update({letters.data() + done, n});
        done += n;
    }
    EXPECT_EQ(to_hex(sha.finish()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, FinishStartsOver) {
    Sha256 sha;
    sha.update(view("some earlier part"));
    sha.finish();
    sha.update(view("abc"));
    EXPECT_EQ(to_hex(sha.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Finishing again with no update in between gives the digest of the empty message.
    EXPECT_EQ(to_hex(sha.finish()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ToHex, TwoLowercaseDigitsPerByteInOrder) {
    Sha256Digest digest{};
    digest[0] = 0x00;
    digest[1] = 0x0f;
    digest[2] = 0xf0;
    digest[3] = 0xab;
    digest[31] = 0xff;
    EXPECT_EQ(to_hex(digest), "000ff0ab" + std::string(54, '0') + "ff");
}

}  // namespace
}  // namespace pim2nb0
