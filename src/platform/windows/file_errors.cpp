/*
 * Maps Windows failures onto the few errno values the file layer uses. A Win32 code goes straight
 * through one table; an NT status is first compared with two exact values, then turned into a
 * Win32 code by the system and sent through the same table.
 */
#include "platform/windows/file_errors.h"

#include <cerrno>

namespace qel::platform::windows {

int errno_from_win32(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_DELETE_PENDING: return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY: return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK: return EINVAL;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME:
        case ERROR_REPARSE_TAG_INVALID: return ELOOP;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        // An unlisted failure reads as EIO, never as 0 or as a raw Win32 number.
        default: return EIO;
    }
}

int errno_from_status(NTSTATUS status) {
    // A name that names a file where a folder is needed.
    if (status == static_cast<NTSTATUS>(0xC0000103L)) return ENOTDIR;  // STATUS_NOT_A_DIRECTORY
    // The system's translation would turn this status into ERROR_ACCESS_DENIED and so into EACCES,
    // which is why it is caught before the general path.
    if (status == static_cast<NTSTATUS>(0xC00000BAL)) return EISDIR;   // STATUS_FILE_IS_A_DIRECTORY
    return errno_from_win32(::RtlNtStatusToDosError(status));
}

}  // namespace qel::platform::windows
