// A child for the process runner's tests under wine:
//   child_program echo OUT ERR CODE   writes OUT to standard output, ERR to
//                                     standard error, exits with CODE
//   child_program env NAME            writes the variable's value
//   child_program args A B ...        writes each argument on a line of its own
//   child_program tree                starts itself as "sleep", writes that
//                                     grandchild's process id, and sleeps
//   child_program sleep               sleeps for a minute
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // Bytes as written, without the C library's CR before each LF.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    const std::string mode = argv[1];
    if (mode == "echo" && argc == 5) {
        std::fputs(argv[2], stdout);
        std::fputs(argv[3], stderr);
        return std::atoi(argv[4]);
    }
    if (mode == "env" && argc == 3) {
        const char* value = std::getenv(argv[2]);
        std::fputs(value ? value : "<unset>", stdout);
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
        return 0;
    }
    if (mode == "tree") {
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
            return 3;
        std::printf("%lu\n", started.dwProcessId);
        std::fflush(stdout);
        ::Sleep(60000);
        return 0;
    }
    if (mode == "sleep") {
        ::Sleep(60000);
        return 0;
    }
    return 2;
}
