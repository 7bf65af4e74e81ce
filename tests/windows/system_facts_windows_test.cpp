// The Win32 bodies that read what the system knows, under wine: the network
// adapters and the route probe, the registry's machine identifier, the
// user's Documents folder, and an owner-only scratch folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/machine_identity.h"
#include "platform/network_adapters.h"
#include "platform/scratch_folder.h"
#include "platform/user_folders.h"

namespace qel::platform {
namespace {

TEST(NetworkAdaptersWindows, LoopbackIsListedWithItsAddress) {
    const auto adapters = network_adapters();
    ASSERT_FALSE(adapters.empty());
    const bool loopback_seen = std::ranges::any_of(adapters, [](const NetworkAdapter& adapter) {
        return std::ranges::find(adapter.ipv4_addresses, Ipv4Address{127, 0, 0, 1}) != adapter.ipv4_addresses.end();
    });
    EXPECT_TRUE(loopback_seen);
    for (const NetworkAdapter& adapter : adapters) EXPECT_FALSE(adapter.friendly_name.empty());
}

TEST(NetworkAdaptersWindows, RouteProbeTowardsLoopbackComesFromLoopback) {
    const auto source = route_probe_source(ProbeTarget{{127, 0, 0, 1}, 9});
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ((*source)[0], 127);
}

TEST(MachineIdentityWindows, IdentifierIsTheRegistryGuid) {
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                             RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text, &size),
              ERROR_SUCCESS);
    GUID guid{};
    const std::wstring braced = L"{" + std::wstring(text) + L"}";
    ASSERT_EQ(::CLSIDFromString(braced.c_str(), &guid), NOERROR);
    const auto id = system_machine_identity().machine_id();
    ASSERT_TRUE(id.has_value());
    // The digits in the order written: Data1 big-endian first.
    EXPECT_EQ((*id)[0], static_cast<std::uint8_t>(guid.Data1 >> 24));
    EXPECT_EQ((*id)[3], static_cast<std::uint8_t>(guid.Data1));
    EXPECT_EQ((*id)[4], static_cast<std::uint8_t>(guid.Data2 >> 8));
    EXPECT_TRUE(std::equal(id->begin() + 8, id->end(), guid.Data4));
    // A serial, when the volume has one, is never 0.
    if (auto serial = system_machine_identity().system_volume_serial()) {
        EXPECT_NE(*serial, 0u);
    }
}

TEST(UserFoldersWindows, DocumentsIsAnAbsoluteFolderBelowTheProfile) {
    const std::filesystem::path documents = documents_folder();
    ASSERT_FALSE(documents.empty());
    EXPECT_TRUE(documents.is_absolute()) << documents.string();
    EXPECT_NE(documents.string().find(':'), std::string::npos) << documents.string();
}

// The running user's SID, kept for the whole test program.
PSID current_user_sid() {
    static std::vector<std::byte> buffer = [] {
        HANDLE token = nullptr;
        ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<std::byte> bytes(size);
        ::GetTokenInformation(token, TokenUser, bytes.data(), size, &size);
        ::CloseHandle(token);
        return bytes;
    }();
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

TEST(ScratchFolderWindows, EmptyOwnerOnlyAndRemovedWithItsContent) {
    std::filesystem::path kept;
    {
        auto scratch = ScratchFolder::create();
        ASSERT_TRUE(scratch.has_value()) << scratch.error().message;
        kept = scratch->path();
        ASSERT_TRUE(std::filesystem::is_directory(kept));
        EXPECT_TRUE(std::filesystem::is_empty(kept));
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        EXPECT_TRUE(kept.wstring().starts_with(temp)) << kept.string();

        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(::GetNamedSecurityInfoW(kept.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                          &dacl, nullptr, &descriptor),
                  ERROR_SUCCESS);
        ASSERT_NE(dacl, nullptr);
        // The user is let in and no group of other users is. (Wine does not
        // keep a folder's own access list: it shows one made from the Unix
        // mode, with SYSTEM beside the owner, so that the list holds the
        // user's entry alone is seen on Windows only.)
        bool user_allowed = false;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            ASSERT_TRUE(::GetAce(dacl, i, &ace));
            if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
            wchar_t* text = nullptr;
            ASSERT_TRUE(::ConvertSidToStringSidW(sid, &text));
            const std::wstring name(text);
            ::LocalFree(text);
            EXPECT_NE(name, L"S-1-1-0");       // Everyone
            EXPECT_NE(name, L"S-1-5-11");      // Authenticated Users
            EXPECT_NE(name, L"S-1-5-32-545");  // Users
            user_allowed = user_allowed || ::EqualSid(sid, current_user_sid());
        }
        EXPECT_TRUE(user_allowed);
        ::LocalFree(descriptor);

        std::ofstream(kept / "page.pdf") << "bytes";
        ASSERT_TRUE(std::filesystem::exists(kept / "page.pdf"));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace qel::platform
