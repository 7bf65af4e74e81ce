#include "platform/process_runner.h"

#include <windows.h>

#include <cerrno>
#include <cwctype>
#include <thread>
#include <vector>

#include "platform/os_error_text.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace qel::platform {

// ERROR_FILE_NOT_FOUND and ENOENT are both 2: the Windows code is kept.
bool ProcessFailure::not_found() const { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

namespace {

using windows::UniqueHandle;

ProcessFailure failure_from(DWORD error) {
    const int code = static_cast<int>(error);
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return ProcessFailure{missing ? ERROR_FILE_NOT_FOUND : code,
                          missing ? std::string(kProgramNotFoundText) : os_error_text(code)};
}

// The program's file: a name with a folder separator as it stands, a bare
// name looked up as Windows would (the program's folder, the system folders,
// PATH), with ".exe" added when it has no extension.
std::expected<std::wstring, ProcessFailure> program_file(std::string_view program) {
    const std::wstring name = windows::wide_from_utf8(program);
    if (name.empty()) return std::unexpected(failure_from(ERROR_FILE_NOT_FOUND));
    if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                           found.data(), nullptr);
        if (length == 0) return std::unexpected(failure_from(ERROR_FILE_NOT_FOUND));
        if (length < found.size()) {
            found.resize(length);
            return found;
        }
        found.resize(length);
    }
}

// One argument as the C runtime's parser reads it back: quoted when it holds
// blanks or quotes or is empty; backslashes doubled only before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

// This program's environment with the overrides put in (names compared as
// Windows does, without case), as a block of "NAME=value" texts.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* at = block; *at; at += std::wcslen(at) + 1) entries.emplace_back(at);
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : overrides) {
        const std::wstring wide_name = windows::wide_from_utf8(name);
        std::erase_if(entries, [&](const std::wstring& entry) {
            const std::size_t equals = entry.find(L'=', 1);  // "=C:=..." entries start with '='
            return equals != std::wstring::npos && same_name(std::wstring_view(entry).substr(0, equals), wide_name);
        });
        entries.push_back(wide_name + L"=" + windows::wide_from_utf8(value));
    }
    std::wstring block;
    for (const std::wstring& entry : entries) block += entry + L'\0';
    block += L'\0';
    return block;
}

struct Pipe {
    UniqueHandle read_end;
    UniqueHandle write_end;  // inheritable: it becomes the child's output
};

std::expected<Pipe, DWORD> make_pipe() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return std::unexpected(::GetLastError());
    Pipe pipe{UniqueHandle(read_end), UniqueHandle(write_end)};
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

// Reads a pipe to its end on a thread of its own.
class PipeReader {
public:
    explicit PipeReader(UniqueHandle pipe)
        : thread_([this, pipe = std::move(pipe)] {
              char buffer[4096];
              DWORD got = 0;
              while (::ReadFile(pipe.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text_.append(buffer, got);
          }) {}
    std::string finish() {
        thread_.join();
        return std::move(text_);
    }
    void detach() { thread_.detach(); }

private:
    std::string text_;
    std::thread thread_;
};

// The child and everything it starts: a job object that ends them all
// when it is closed.
std::expected<UniqueHandle, DWORD> make_job() {
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return std::unexpected(::GetLastError());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return std::unexpected(::GetLastError());
    return job;
}

}  // namespace

std::expected<ProcessResult, ProcessFailure> run_process(std::string_view program,
                                                         std::span<const std::string> arguments,
                                                         const ProcessOptions& options) {
    auto file = program_file(program);
    if (!file) return std::unexpected(file.error());
    std::wstring command_line;
    append_argument(command_line, *file);
    for (const std::string& argument : arguments) append_argument(command_line, windows::wide_from_utf8(argument));
    std::wstring environment = environment_block(options.environment_overrides);

    auto output = make_pipe();
    if (!output) return std::unexpected(failure_from(output.error()));
    auto error = make_pipe();
    if (!error) return std::unexpected(failure_from(error.error()));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueHandle null_input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                          OPEN_EXISTING, 0, nullptr));
    if (!null_input) return std::unexpected(failure_from(::GetLastError()));
    auto job = make_job();
    if (!job) return std::unexpected(failure_from(job.error()));

    // The child inherits these three handles and no other, whatever else of
    // this program's is inheritable at the moment (another thread may be
    // starting a program of its own).
    HANDLE inherited[] = {null_input.get(), output->write_end.get(), error->write_end.get()};
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::byte> attribute_buffer(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return std::unexpected(failure_from(::GetLastError()));
    struct AttributeListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeListEnd() { ::DeleteProcThreadAttributeList(list); }
    } attribute_list_end{attributes};
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                     nullptr, nullptr))
        return std::unexpected(failure_from(::GetLastError()));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input.get();
    startup.StartupInfo.hStdOutput = output->write_end.get();
    startup.StartupInfo.hStdError = error->write_end.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that nothing it starts escapes.
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_SUSPENDED;
    if (!::CreateProcessW(file->c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                          nullptr, &startup.StartupInfo, &started))
        return std::unexpected(failure_from(::GetLastError()));
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    if (!::AssignProcessToJobObject(job->get(), process.get())) {
        const DWORD failed = ::GetLastError();
        ::TerminateProcess(process.get(), 1);
        return std::unexpected(failure_from(failed));
    }
    ::ResumeThread(thread.get());
    // Only the child holds the write ends now: the reads end when it does.
    output->write_end.reset();
    error->write_end.reset();
    null_input.reset();

    auto output_reader = std::make_unique<PipeReader>(std::move(output->read_end));
    auto error_reader = std::make_unique<PipeReader>(std::move(error->read_end));
    const DWORD wait = options.time_limit ? static_cast<DWORD>(std::min<long long>(options.time_limit->count(), INFINITE - 1))
                                          : INFINITE;
    if (::WaitForSingleObject(process.get(), wait) == WAIT_TIMEOUT) {
        if (options.on_time_limit == OnTimeLimit::leave_running) {
            // The program goes on with what it started; its pipes are drained
            // and the job is closed once it has ended.
            std::thread([process = std::move(process), job = std::move(*job), out = std::move(output_reader),
                         err = std::move(error_reader)]() mutable {
                ::WaitForSingleObject(process.get(), INFINITE);
                out->finish();
                err->finish();
            }).detach();
            return ProcessResult{ProcessEnd::timed_out, 0, {}, {}};
        }
        ::TerminateJobObject(job->get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
        ProcessResult result{ProcessEnd::timed_out, 0, output_reader->finish(), error_reader->finish()};
        return result;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    // What the program started and left behind holds the pipes no longer.
    ::TerminateJobObject(job->get(), 0);
    return ProcessResult{ProcessEnd::exited, static_cast<int>(code), output_reader->finish(), error_reader->finish()};
}

}  // namespace qel::platform
