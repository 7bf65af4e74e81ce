#pragma once
// Who the application says it is. Constant program data.

#include <string_view>

namespace qel::identity {

inline constexpr std::string_view kProductName = "Quelvane";
inline constexpr std::string_view kVersion = "0.20.0";
inline constexpr std::string_view kIdentifier = "com.qelnor.app";
inline constexpr std::string_view kDescription = "Quelvane - Veterinary Clinic Management System";
inline constexpr std::string_view kPackageName = "quelvane";
inline constexpr std::string_view kAuthors = "";

}  // namespace qel::identity
