#pragma once
// The file layer's errors cross the platform interface as errno values (see
// folder_root.h), so the page reads the same texts on both systems: the
// Win32 and NT codes of the Windows bodies are mapped onto them here.

#include <windows.h>
#include <winternl.h>

namespace qel::platform::windows {

int errno_from_win32(DWORD error);
int errno_from_status(NTSTATUS status);

}  // namespace qel::platform::windows
