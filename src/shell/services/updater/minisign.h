#pragma once
// Checking minisign signatures: Ed25519 over the file itself (legacy form,
// algorithm "Ed") or over its BLAKE2b-512 hash (prehashed form, "ED"), plus
// the global signature that binds the trusted comment to the signature.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace qel::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The text of a minisign public-key file: an untrusted comment line, then the
// base64 of "Ed", the key id and the Ed25519 key.
std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text);
// The same file as the settings carry it: standard base64 of the whole file.
std::expected<PublicKey, std::string> public_key_from_base64(std::string_view base64);

// Checks a minisign signature file (its text) for `data`: the key id must be
// the key's, and both the signature and the global signature must verify.
// Anything else (another algorithm, extra or missing lines, bad base64) is
// refused.
std::expected<void, std::string> verify(const PublicKey& key, std::string_view signature_file,
                                        std::span<const std::uint8_t> data);

// Standard base64 decoding of a whole text; nothing when it is not base64.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace qel::minisign
