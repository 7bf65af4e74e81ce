#pragma once
// A downloaded program file whose minisign signature has verified with the
// configured public key. Only verify_artifact() makes one, so nothing else
// can reach the installer.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/services/updater/minisign.h"

namespace qel {

class VerifiedArtifact {
public:
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    explicit VerifiedArtifact(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    friend std::expected<VerifiedArtifact, std::string> verify_artifact(std::vector<std::uint8_t>,
                                                                        std::string_view,
                                                                        const minisign::PublicKey&);
    std::vector<std::uint8_t> bytes_;
};

// `signature_base64` is the manifest's signature: the base64 of the minisign
// signature file.
std::expected<VerifiedArtifact, std::string> verify_artifact(std::vector<std::uint8_t> bytes,
                                                             std::string_view signature_base64,
                                                             const minisign::PublicKey& key);

}  // namespace qel
