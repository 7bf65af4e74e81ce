// The updater's signature check under wine, against a key and signatures
// made once with minisign (which does not run under wine): both signature
// forms verify over the signed file, and an altered file, comment or key id
// is refused.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shell/services/updater/minisign.h"

namespace qel::minisign {
namespace {

constexpr std::string_view kPublicKey = R"(untrusted comment: minisign public key 701A9AB367ADC2F
RWQv3Ho2q6kBB55gB/8lrKZuNC/LQMugia8APKYKvbSOfTithwkTe0Ij
)";
constexpr std::string_view kPrehashedSignature = R"(untrusted comment: signature from minisign secret key
RUQv3Ho2q6kBB2H8apNKDdWl0oGiw1ZXfA8HstJUGZbHMQGIFc1xQnyQM0UmYJup/RuP31wFMik1Mgrz1t+i2qqF6P0C63QljQ0=
trusted comment: file:payload.bin
1iqrbm4A+0nf23YIl4zGzhLLANAsHgQp+K4l6Ji0A7Qah5oCIb/0r1SDzrcZ7xj1llM9TgIQ1SUTyypeEL4GCA==
)";
// The second signature form over the same file, with its own trusted comment, so one key has to
// accept both forms.
constexpr std::string_view kLegacySignature = R"(untrusted comment: signature from minisign secret key
RWQv3Ho2q6kBB2HURU2PuEgXBIUnuQ/QNEn5Rs2nT4PkN1QwE1Q/+VZPH4NUAhm4Cla8/tadU+HO8VaCpo1o4J9ae4GWYvkZDAU=
trusted comment: legacy
os+HdxEblf4yFQ8UHxKg0FKUXE0xSAksxh0NYKcYE/jMWv4HJQsDSgYig+/+/evd7uUnNF8AwLBrULvHldR1AA==
)";
// The signed bytes exactly, final newline included: a changed byte here makes both signatures
// above fail.
constexpr std::string_view kSignedFile = "Quelvane 0.21.0 for Windows\n";

// Only a view: the text has to outlive the call that reads the span, as the constants and local
// strings below do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(MinisignWindows, BothFormsVerifyAndAlterationsAreRefused) {
    auto key = parse_public_key(kPublicKey);
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_TRUE(verify(*key, kPrehashedSignature, bytes_of(kSignedFile)).has_value());
    EXPECT_TRUE(verify(*key, kLegacySignature, bytes_of(kSignedFile)).has_value());

    // One digit differs and the length stays the same, so only a check of the content can refuse
    // it.
    const std::string altered_file = "Quelvane 0.21.1 for Windows\n";
    EXPECT_FALSE(verify(*key, kPrehashedSignature, bytes_of(altered_file)).has_value());
    EXPECT_FALSE(verify(*key, kLegacySignature, bytes_of(altered_file)).has_value());

    // The file is untouched here. Both names are 16 characters long, so the layout stays valid and
    // the refusal has to come from the signature that covers the trusted comment.
    std::string altered_comment(kPrehashedSignature);
    altered_comment.replace(altered_comment.find("file:payload.bin"), 16, "file:payload.exe");
    EXPECT_FALSE(verify(*key, altered_comment, bytes_of(kSignedFile)).has_value());

    // The key itself stays right; flipping the lowest bit of one id byte always changes it, so the
    // refusal rests on the id alone.
    PublicKey other_id = *key;
    other_id.key_id[0] ^= 1;
    EXPECT_FALSE(verify(other_id, kPrehashedSignature, bytes_of(kSignedFile)).has_value());
}

}  // namespace
}  // namespace qel::minisign
