// The firewall on Linux: firewalld or ufw, whichever is active. The opening
// runs our helper program as root (pkexec asks the user); the check reads the
// firewall as the user and changes nothing.
#include "platform/linux/firewall_linux.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/firewall.h"
#include "platform/firewall_texts.h"
#include "platform/os_error_text.h"
#include "platform/linux/firewall_helper.h"
#include "platform/linux/firewall_tools.h"
#include "platform/process_runner.h"
#include "platform/program_path.h"
#include "support/utf8_text.h"

namespace qel::platform {
namespace {

namespace tools = firewall_tools;

// pkexec's own exit codes: the user dismissed the password prompt; the user
// may not run the program as root (or no agent could ask).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;
constexpr std::string_view kPkexecNotAuthorisedReason = "not authorised to change the firewall";

std::string time_limit_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return "timed out after " + std::to_string(limit.count() / 1000) + " s";
    return "timed out after " + std::to_string(limit.count()) + " ms";
}

// A code the page is told for a program that did not end with 0.
std::uint32_t reported_code(const ProcessResult& ran) {
    if (ran.end == ProcessEnd::signalled) return 128 + static_cast<std::uint32_t>(ran.code);
    if (ran.code == kFirewallHelperTimedOut) return kFirewallStillRunningCode;
    return static_cast<std::uint32_t>(ran.code);
}

bool succeeded(const ProcessResult& ran) { return ran.end == ProcessEnd::exited && ran.code == 0; }

// One run of a firewall reader: its result, nothing when it is not installed,
// or the text the page is told.
std::expected<std::optional<ProcessResult>, std::string> read_with(std::string_view tool,
                                                                   std::vector<std::string> arguments,
                                                                   std::chrono::milliseconds time_limit) {
    auto ran = run_process(tool, arguments, tools::tool_options(time_limit, OnTimeLimit::kill));
    if (!ran) {
        if (ran.error().not_found()) return std::optional<ProcessResult>();
        return std::unexpected(firewall_reader_failed_text(std::string(tool) + ": " + ran.error().text));
    }
    if (ran->end == ProcessEnd::timed_out)
        return std::unexpected(firewall_reader_failed_text(std::string(tool) + ": " + time_limit_text(time_limit)));
    return std::optional<ProcessResult>(std::move(*ran));
}

// Like read_with, for a tool that was there a moment ago.
std::expected<ProcessResult, std::string> read_installed(std::string_view tool, std::vector<std::string> arguments,
                                                         std::chrono::milliseconds time_limit) {
    auto ran = read_with(tool, std::move(arguments), time_limit);
    if (!ran) return std::unexpected(std::move(ran.error()));
    if (!*ran) return std::unexpected(firewall_reader_failed_text(std::string(tool) + ": " + std::string(kProgramNotFoundText)));
    return std::move(**ran);
}

// The check's failure for a reader that ran but did not answer as it should:
// what it said on standard error, else on standard output.
std::expected<std::string, std::string> reader_refused(const ProcessResult& ran) {
    const bool quiet = trim_white_space(ran.standard_error).empty();
    return firewall_check_outcome({}, quiet ? ran.standard_output : ran.standard_error);
}

std::expected<std::string, std::string> answer(const std::string& text) { return firewall_check_outcome(text, {}); }

std::expected<std::string, std::string> check_firewalld(std::chrono::milliseconds time_limit) {
    const auto active = read_installed(tools::kFirewallCmd, {"--get-active-zones"}, time_limit);
    if (!active) return std::unexpected(active.error());
    if (!succeeded(*active)) return reader_refused(*active);
    const std::vector<std::string> zones = tools::firewalld_active_zones(active->standard_output);
    std::vector<std::string> admitting;
    for (const std::string& zone : zones) {
        const auto services = read_installed(tools::kFirewallCmd, {"--zone=" + zone, "--list-services"}, time_limit);
        if (!services) return std::unexpected(services.error());
        if (!succeeded(*services)) return reader_refused(*services);
        const std::vector<std::string> names = tools::firewalld_words(services->standard_output);
        if (std::ranges::find(names, tools::kFirewalldService) != names.end()) admitting.push_back("Allow|" + zone);
    }
    return answer(tools::check_text("firewalld=True", zones, {}, admitting));
}

}  // namespace

FirewallAllowSetup default_firewall_allow_setup() {
    FirewallAllowSetup setup;
    const std::string program = program_path_text();
    if (const std::size_t slash = program.rfind('/'); slash != std::string::npos)
        setup.helper_path = program.substr(0, slash + 1) + std::string(kFirewallHelperName);
    setup.running_as_root = ::geteuid() == 0;
    return setup;
}

std::expected<std::uint16_t, std::string> run_firewall_allow(std::uint16_t port, const FirewallAllowSetup& setup) {
    if (setup.helper_path.empty()) return std::unexpected(firewall_start_failed_text(kProgramNotFoundText));
    const std::vector<std::string> helper_arguments{"allow", std::to_string(port)};

    std::expected<ProcessResult, ProcessFailure> ran;
    if (setup.running_as_root) {
        ran = run_process(setup.helper_path, helper_arguments);
    } else {
        // A missing helper is told without asking the user for a password in vain.
        if (::access(setup.helper_path.c_str(), X_OK) != 0) {
            const int error = errno;
            return std::unexpected(
                firewall_start_failed_text(error == ENOENT ? std::string(kProgramNotFoundText) : os_error_text(error)));
        }
        std::vector<std::string> arguments{setup.helper_path};
        arguments.insert(arguments.end(), helper_arguments.begin(), helper_arguments.end());
        ran = run_process("pkexec", arguments);
    }
    if (!ran) return std::unexpected(firewall_start_failed_text(ran.error().text));

    if (succeeded(*ran)) return port;
    if (!setup.running_as_root && ran->end == ProcessEnd::exited) {
        if (ran->code == kPkexecDismissed) return std::unexpected(std::string(kFirewallConsentDeclined));
        if (ran->code == kPkexecNotAuthorised) {
            const std::string reason = repair_utf8(ran->standard_error);
            const std::string_view trimmed = trim_white_space(reason);
            return std::unexpected(firewall_start_failed_text(trimmed.empty() ? kPkexecNotAuthorisedReason : trimmed));
        }
    }
    return std::unexpected(firewall_exit_code_text(reported_code(*ran)));
}

// The port plays no part: the rules are found by this program's rule names,
// whatever port they admit.
std::expected<std::string, std::string> run_firewall_check(std::uint16_t, std::chrono::milliseconds time_limit) {
    // firewall-cmd answers --state with 0 only while firewalld runs.
    const auto firewalld = read_with(tools::kFirewallCmd, {"--state"}, time_limit);
    if (!firewalld) return std::unexpected(firewalld.error());
    if (*firewalld && succeeded(**firewalld)) return check_firewalld(time_limit);

    const auto ufw = read_with(tools::kUfw, {"status", "verbose"}, time_limit);
    if (!ufw) return std::unexpected(ufw.error());
    if (*ufw) {
        const ProcessResult& status = **ufw;
        // ufw lets only root read its rules; that refusal is the check's failure.
        if (!succeeded(status)) return reader_refused(status);
        const std::optional<bool> active = tools::ufw_status_active(status.standard_output);
        if (!active) return reader_refused(status);
        if (!*active) return answer(tools::check_text("ufw=False", {}, {}, {}));
        return answer(tools::check_text("ufw=True", {}, {}, tools::ufw_lan_rule_entries(status.standard_output)));
    }
    // firewalld installed but stopped, or no firewall at all: nothing blocks.
    return answer(tools::check_text(*firewalld ? "firewalld=False" : "", {}, {}, {}));
}

std::expected<std::uint16_t, std::string> run_firewall_allow(std::uint16_t port) {
    return run_firewall_allow(port, default_firewall_allow_setup());
}

std::expected<std::string, std::string> run_firewall_check(std::uint16_t port) {
    return run_firewall_check(port, kFirewallCheckTimeLimit);
}

}  // namespace qel::platform
