/*
 * Turns downloaded bytes into an installable artifact once the decoded minisign signature verifies
 * over them; either failure returns a message instead.
 */
#include "shell/services/updater/verified_artifact.h"

namespace qel {

std::expected<VerifiedArtifact, std::string> verify_artifact(std::vector<std::uint8_t> bytes,
                                                             std::string_view signature_base64,
                                                             const minisign::PublicKey& key) {
    auto signature_file = minisign::decode_base64(signature_base64);
    if (!signature_file) return std::unexpected("the update's signature is not base64");
    // The check reads `bytes` in place, so they must not be moved before it passes.
    if (auto verified = minisign::verify(key, *signature_file, bytes); !verified)
        return std::unexpected("the update was refused: " + verified.error());
    return VerifiedArtifact(std::move(bytes));
}

}  // namespace qel
