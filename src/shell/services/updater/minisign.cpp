/*
 * Reads minisign key and signature files and checks a signature over a block of data with
 * libsodium. Text is split into lines, the line count and comment prefixes are checked, and each
 * base64 line is decoded to an exact size before its bytes are cut into algorithm, key id and
 * payload. A key parsed here is then passed to verify, which compares key ids and checks two
 * signatures. Errors come back as text, and nothing is kept between calls.
 */
#include "shell/services/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qel::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::array<std::uint8_t, 2> kLegacyAlgorithm = {'E', 'd'};
constexpr std::array<std::uint8_t, 2> kPrehashedAlgorithm = {'E', 'D'};

// Both blobs start with a 2-byte algorithm tag and an 8-byte key id: 2 + 8 + 32 = 42 bytes for a
// key, 2 + 8 + 64 = 74 for a signature.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;

// The lines of a file, without their line ends ("\n" or "\r\n"); the empty
// lines at the end are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into `text`, which must outlive them. An empty line between others stays
    // in the list and so counts in the callers' line checks.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Exactly `size` bytes of standard base64, or nothing.
std::expected<std::vector<std::uint8_t>, std::string> decode_exact(std::string_view text, std::size_t size,
                                                                   std::string_view what) {
    std::vector<std::uint8_t> out(size + 1);  // one spare byte reveals a longer value
    std::size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, sodium stops at the first character it cannot use instead of
    // failing, so only an end just past the last character proves that the whole text was base64.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size)
        return std::unexpected(std::string(what) + " is malformed");
    out.resize(size);
    return out;
}

// The key id as minisign shows it: the little-endian number in hexadecimal.
std::string key_id_text(const KeyId& id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    // Walks from the last byte to the first: an id stored as 01 02 03 04 05 06 07 08 is shown as
    // 0807060504030201.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        text += kHex[*it >> 4];
        text += kHex[*it & 0xF];
    }
    return text;
}

template <std::size_t N>
bool starts_with(const std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, N>& prefix) {
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    // Room for 3 bytes per group of 4 characters, plus 3 for an incomplete group: 8 characters
    // reserve 9 bytes and decode to at most 6. The real length is set after decoding.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::unexpected("not base64");
    out.resize(length);
    return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
        return std::unexpected("the public key is not a minisign public-key file");
    auto bytes = decode_exact(lines[1], kPublicKeyBytes, "the public key");
    if (!bytes) return std::unexpected(bytes.error());
    if (!starts_with(*bytes, kLegacyAlgorithm)) return std::unexpected("the public key is not an Ed25519 key");
    PublicKey key;
    // Bytes 0 and 1 are the tag, 2 to 9 the key id and 10 to 41 the key; decode_exact has fixed
    // the size, so both copies stay inside.
    std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(bytes->begin() + 2 + key.key_id.size(), key.key.size(), key.key.begin());
    return key;
}

std::expected<PublicKey, std::string> public_key_from_base64(std::string_view base64) {
    auto file = decode_base64(base64);
    if (!file) return std::unexpected("the public key setting is not base64");
    return parse_public_key(*file);
}

std::expected<void, std::string> verify(const PublicKey& key, std::string_view signature_file,
                                        std::span<const std::uint8_t> data) {
    const auto lines = lines_of(signature_file);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return std::unexpected("the signature is not a minisign signature file");
    auto signature = decode_exact(lines[1], kSignatureBytes, "the signature");
    if (!signature) return std::unexpected(signature.error());
    auto global = decode_exact(lines[3], crypto_sign_BYTES, "the signature's global signature");
    if (!global) return std::unexpected(global.error());

    // The tag decides what was signed: the data or its hash. A key file carries the same tag for
    // both forms, so the choice comes from the signature alone.
    const bool prehashed = starts_with(*signature, kPrehashedAlgorithm);
    if (!prehashed && !starts_with(*signature, kLegacyAlgorithm))
        return std::unexpected("the signature uses an unknown algorithm");
    KeyId signed_by;
    std::copy_n(signature->begin() + 2, signed_by.size(), signed_by.begin());
    // Comparing ids first lets the message name the wrong key; whether the key really fits is
    // decided by the signature checks below.
    if (signed_by != key.key_id)
        return std::unexpected("the signature was made with key " + key_id_text(signed_by) + ", not with key " +
                               key_id_text(key.key_id));
    const std::uint8_t* sig = signature->data() + 2 + signed_by.size();

    int verified = -1;
    if (prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(sig, hash.data(), hash.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(sig, data.data(), data.size(), key.key.data());
    }
    if (verified != 0) return std::unexpected("the signature does not verify with the public key");

    // The global signature covers the signature and the trusted comment, so
    // neither can be swapped without the secret key.
    const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
    // The 64 signature bytes without tag and key id, followed by the comment text without its
    // prefix or line end; one byte more or less makes the check fail.
    std::vector<std::uint8_t> covered(sig, sig + crypto_sign_BYTES);
    covered.insert(covered.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global->data(), covered.data(), covered.size(), key.key.data()) != 0)
        return std::unexpected("the trusted comment does not verify with the public key");
    return {};
}

}  // namespace qel::minisign
