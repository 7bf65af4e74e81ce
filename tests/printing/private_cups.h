#pragma once
// A CUPS scheduler of the test's own: every folder below a temporary one,
// listening only on a Unix socket there. CUPS clients of this process reach
// it through CUPS_SERVER; PRINTER and LPDEST are unset so that they cannot
// choose the default printer.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::testing {

class PrivateCups {
public:
    static std::expected<PrivateCups*, std::string> start();
    ~PrivateCups();

    // Runs a CUPS tool (lpadmin, cupsreject, ...) with `arguments`, never
    // through a shell; its exit status.
    int run_tool(const std::string& tool, const std::vector<std::string>& arguments) const;
    // A raw queue (no driver) whose device is a socket on the loopback port.
    bool add_socket_queue(const std::string& name, std::uint16_t port) const;
    // A queue with a driver for a printer that takes PDF: the device on the
    // loopback port gets the PDF of a job unchanged. Its papers are A4 (its
    // default) and 4 x 6 in ("PageSize=w288h432").
    bool add_pdf_driver_queue(const std::string& name, std::uint16_t port) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    PrivateCups() = default;
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

}  // namespace qel::testing
