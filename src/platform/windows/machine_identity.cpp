#include "platform/machine_identity.h"

#include <windows.h>

#include <sodium.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace qel::platform {
namespace {

// The identifier Windows gives the installation at set-up, a GUID text in
// the registry. The 64-bit view: a 32-bit reader would otherwise be sent to
// a redirected key that holds none.
class WindowsMachineIdentity final : public MachineIdentity {
public:
    std::optional<MachineId> machine_id() const override {
        wchar_t text[64] = {};
        DWORD size = sizeof text;
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                           RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return parse_guid(windows::utf8_from_wide(text));
    }

    std::optional<std::uint32_t> system_volume_serial() const override {
        wchar_t folder[MAX_PATH] = {};
        const UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH);
        if (length < 3 || length >= MAX_PATH) return std::nullopt;
        const std::wstring root(folder, 3);  // "C:\"
        DWORD serial = 0;
        if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) || serial == 0)
            return std::nullopt;
        return serial;
    }

private:
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx": its 32 digits in the order
    // written, as the 16 bytes.
    static std::optional<MachineId> parse_guid(const std::string& text) {
        if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
            return std::nullopt;
        MachineId id{};
        std::size_t decoded = 0;
        const char* end = nullptr;
        if (sodium_hex2bin(id.data(), id.size(), text.data(), text.size(), "-", &decoded, &end) != 0 ||
            decoded != id.size() || end != text.data() + text.size())
            return std::nullopt;
        return id;
    }
};

}  // namespace

const MachineIdentity& system_machine_identity() {
    static const WindowsMachineIdentity identity;
    return identity;
}

}  // namespace qel::platform
