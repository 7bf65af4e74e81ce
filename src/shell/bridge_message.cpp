/*
 * Turns the page's JSON call text into a request, builds the JSON answer, and makes and compares
 * the key a call carries. Parsing gives one and the same error text for each refused shape. It
 * only copies the key out; judging it is left to bridge_keys_equal.
 */
#include "shell/bridge_message.h"

#include <sodium.h>

namespace qel {

std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text) {
    // With exceptions switched off, bad JSON comes back as a discarded value, which the next line
    // tests.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::unexpected("malformed bridge message");
    auto key = message.find("key");
    auto cmd = message.find("cmd");
    if (key == message.end() || !key->is_string() || cmd == message.end() || !cmd->is_string())
        return std::unexpected("malformed bridge message");
    BridgeRequest request;
    request.key = key->get<std::string>();
    request.name = cmd->get<std::string>();
    // When both are present, "bytes" wins and "args" is ignored; with neither, the arguments keep
    // their default.
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        if (!bytes->is_string()) return std::unexpected("malformed bridge message");
        const std::string& b64 = bytes->get_ref<const std::string&>();
        // Room for the longest result: 8 characters hold at most 6 bytes and get 9. The extra 3
        // also keep the buffer non-empty for an empty text.
        std::vector<std::uint8_t> decoded(b64.size() / 4 * 3 + 3);
        std::size_t length = 0;
        if (sodium_base642bin(decoded.data(), decoded.size(), b64.data(), b64.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0)
            return std::unexpected("malformed bridge message");
        // Padding makes the result shorter than the buffer, so it is cut to the decoded length.
        decoded.resize(length);
        request.args.value = std::move(decoded);
    } else if (auto args = message.find("args"); args != message.end()) {
        request.args.value = std::move(*args);
    }
    return request;
}

std::string bridge_reply_envelope(bool ok, const nlohmann::json& value) {
    nlohmann::json envelope = {{"ok", ok}, {ok ? "value" : "error", value}};
    // Invalid UTF-8 in a text must not make the answer unsendable.
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool bridge_keys_equal(std::string_view a, std::string_view b) {
    // sodium_memcmp reads the same number of bytes from both, so the lengths must match first.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string new_bridge_key() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits per byte and the closing zero: 32 bytes need 65 characters.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

}  // namespace qel
