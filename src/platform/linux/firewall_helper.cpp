/*
 * Opens one TCP port by running the firewall's own command-line tools one after another, and turns
 * the outcome into an exit code. Once the arguments are accepted, open_port asks firewalld and
 * then ufw whether it is active and hands over to the function for the one that is. The tools all
 * run through one BoundedTools, which holds the shared deadline and the error stream. A failing
 * step returns its exit code as the unexpected value, which the callers pass up unchanged, so
 * later steps do not run.
 */
#include "platform/linux/firewall_helper.h"

#include <algorithm>
#include <charconv>
#include <expected>
#include <optional>
#include <vector>

#include "platform/firewall.h"
#include "platform/linux/firewall_tools.h"
#include "platform/process_runner.h"

namespace qel::platform {
namespace {

namespace tools = firewall_tools;
using Clock = std::chrono::steady_clock;

// A tool that could not be started, or that answered what cannot be read.
constexpr int kToolStartFailed = 1;

// "1".."65535" written plainly: digits only, no sign, no leading zero.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    // Five characters at most keep the value below 100000, so the conversion cannot overflow. "0"
    // and "080" both fall to the leading zero test.
    if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit, so "80a" ends early and is refused;
    // "70000" parses whole and fails the range test.
    if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Runs the tools within one shared time limit. An unexpected value is the
// code the helper ends with.
class BoundedTools {
public:
    // The clock starts here, not at the first tool. `errors` is held by reference and must outlive
    // this object.
    BoundedTools(std::chrono::milliseconds time_limit, std::ostream& errors)
        : time_limit_(time_limit), deadline_(Clock::now() + time_limit), errors_(errors) {}

    // The tool's result, or nothing when it is not installed.
    std::expected<std::optional<ProcessResult>, int> run(std::string_view tool, std::vector<std::string> arguments) {
        // Each tool gets only what the earlier ones left: with 30 s in all and 12 s spent, 18 s.
        // Rounding up keeps a last fraction of a millisecond from counting as no time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (left.count() <= 0) return still_running(tool);
        // A tool past the limit is not killed and may still finish its change after the helper has
        // ended.
        auto result = run_process(tool, arguments, tools::tool_options(left, OnTimeLimit::leave_running));
        if (!result) {
            if (result.error().not_found()) return std::optional<ProcessResult>();
            errors_ << tool << ": " << result.error().text << '\n';
            return std::unexpected(kToolStartFailed);
        }
        if (result->end == ProcessEnd::timed_out) return still_running(tool);
        return std::optional<ProcessResult>(std::move(*result));
    }

    // Like run, but the tool must be there and succeed.
    std::expected<ProcessResult, int> must_run(std::string_view tool, std::vector<std::string> arguments) {
        auto result = run(tool, std::move(arguments));
        if (!result) return std::unexpected(result.error());
        // The outer value is missing on a failure, the inner one when the tool is not installed;
        // here both end the work.
        if (!*result) {
            errors_ << tool << ": " << kProgramNotFoundText << '\n';
            return std::unexpected(kToolStartFailed);
        }
        ProcessResult& ran = **result;
        if (ran.end != ProcessEnd::exited || ran.code != 0) return failed(tool, ran);
        return std::move(ran);
    }

    // The code the helper ends with for a tool that ran and failed.
    std::unexpected<int> failed(std::string_view tool, const ProcessResult& ran) {
        if (ran.end == ProcessEnd::signalled) {
            errors_ << tool << ": ended by signal " << ran.code << '\n';
            // Signal 9 gives 137, as a shell reports it.
            return std::unexpected(128 + ran.code);
        }
        errors_ << ran.standard_error;
        return std::unexpected(ran.code);
    }

    void report(std::string_view reason) { errors_ << reason << '\n'; }

private:
    std::unexpected<int> still_running(std::string_view tool) {
        errors_ << tool << ": still running after " << time_limit_.count() << " ms\n";
        return std::unexpected(kFirewallHelperTimedOut);
    }

    std::chrono::milliseconds time_limit_;
    Clock::time_point deadline_;
    std::ostream& errors_;
};

bool tool_succeeded(const std::optional<ProcessResult>& result) {
    return result && result->end == ProcessEnd::exited && result->code == 0;
}

// Keeps the port in a permanent service of its own, so that the rule has one
// place to be replaced and carries the rule's name, and adds that service to
// the default zone and to every active zone.
std::expected<void, int> open_with_firewalld(BoundedTools& run, std::uint16_t port) {
    // Steps with --permanent change the saved configuration only; the running firewall takes the
    // new port at the reload, which therefore comes last.
    const std::string service(tools::kFirewalldService);
    const std::string service_option = "--service=" + service;
    const auto services = run.must_run(tools::kFirewallCmd, {"--permanent", "--get-services"});
    if (!services) return std::unexpected(services.error());
    const std::vector<std::string> known = tools::firewalld_words(services->standard_output);
    // Creating a service that already exists is an error in firewalld, so a later run skips this
    // and reuses the service.
    if (std::ranges::find(known, service) == known.end()) {
        if (auto made = run.must_run(tools::kFirewallCmd, {"--permanent", "--new-service=" + service}); !made)
            return std::unexpected(made.error());
        if (auto named = run.must_run(tools::kFirewallCmd,
                                      {"--permanent", service_option, "--set-short=" + std::string(kPortRuleName)});
            !named)
            return std::unexpected(named.error());
    }

    const auto ports = run.must_run(tools::kFirewallCmd, {"--permanent", service_option, "--get-ports"});
    if (!ports) return std::unexpected(ports.error());
    // Old ports go first so that the service admits just the new one: with 8080/tcp stored and
    // port 9000 asked for, 8080/tcp is removed and 9000/tcp added. An empty list removes nothing.
    for (const std::string& old_port : tools::firewalld_words(ports->standard_output)) {
        if (auto removed = run.must_run(tools::kFirewallCmd, {"--permanent", service_option, "--remove-port=" + old_port});
            !removed)
            return std::unexpected(removed.error());
    }
    if (auto added = run.must_run(tools::kFirewallCmd,
                                  {"--permanent", service_option, "--add-port=" + std::to_string(port) + "/tcp"});
        !added)
        return std::unexpected(added.error());

    const auto default_zone = run.must_run(tools::kFirewallCmd, {"--get-default-zone"});
    if (!default_zone) return std::unexpected(default_zone.error());
    const auto active_zones = run.must_run(tools::kFirewallCmd, {"--get-active-zones"});
    if (!active_zones) return std::unexpected(active_zones.error());
    // Default zone "public" with active zones "public" and "home" gives "public", "home". A
    // network interface may belong to a zone other than the default, where the default zone's
    // services do not apply.
    std::vector<std::string> zones = tools::firewalld_words(default_zone->standard_output);
    for (std::string& zone : tools::firewalld_active_zones(active_zones->standard_output)) {
        if (std::ranges::find(zones, zone) == zones.end()) zones.push_back(std::move(zone));
    }
    for (const std::string& zone : zones) {
        if (auto joined = run.must_run(tools::kFirewallCmd, {"--permanent", "--zone=" + zone, "--add-service=" + service});
            !joined)
            return std::unexpected(joined.error());
    }
    if (auto reloaded = run.must_run(tools::kFirewallCmd, {"--reload"}); !reloaded)
        return std::unexpected(reloaded.error());
    return {};
}

std::expected<void, int> open_with_ufw(BoundedTools& run, std::uint16_t port) {
    const auto listed = run.must_run(tools::kUfw, {"status", "numbered"});
    if (!listed) return std::unexpected(listed.error());
    // The LAN rules found go before the new one is added, so a changed port does not leave them
    // behind. --force skips ufw's yes-or-no question, which nobody is there to answer.
    for (const int number : tools::ufw_lan_rule_numbers(listed->standard_output)) {
        if (auto deleted = run.must_run(tools::kUfw, {"--force", "delete", std::to_string(number)}); !deleted)
            return std::unexpected(deleted.error());
    }
    if (auto added = run.must_run(tools::kUfw,
                                  {"allow", std::to_string(port) + "/tcp", "comment", std::string(kPortRuleName)});
        !added)
        return std::unexpected(added.error());
    return {};
}

std::expected<void, int> open_port(BoundedTools& run, std::uint16_t port) {
    // firewall-cmd answers --state with 0 only while firewalld runs.
    const auto firewalld_state = run.run(tools::kFirewallCmd, {"--state"});
    // Only a tool that could not start or ran out of time ends the work here; a missing
    // firewall-cmd or a non-zero answer leads on to ufw.
    if (!firewalld_state) return std::unexpected(firewalld_state.error());
    if (tool_succeeded(*firewalld_state)) return open_with_firewalld(run, port);

    const auto ufw_state = run.run(tools::kUfw, {"status"});
    if (!ufw_state) return std::unexpected(ufw_state.error());
    if (!*ufw_state) return {};  // neither firewall is installed: nothing blocks the port
    const ProcessResult& ufw = **ufw_state;
    // Unlike firewalld's answer, a failing ufw status ends the helper with ufw's own code.
    if (!tool_succeeded(*ufw_state)) return run.failed(tools::kUfw, ufw);
    const std::optional<bool> active = tools::ufw_status_active(ufw.standard_output);
    // Unreadable text is not taken for inactive, which would report success while ufw might still
    // block the port.
    if (!active) {
        run.report("ufw: status not recognised");
        return std::unexpected(kToolStartFailed);
    }
    if (!*active) return {};  // inactive: nothing blocks the port
    return open_with_ufw(run, port);
}

}  // namespace

int run_firewall_helper(std::span<const std::string> arguments, std::chrono::milliseconds time_limit,
                        std::ostream& errors) {
    const std::optional<std::uint16_t> port =
        arguments.size() == 2 && arguments[0] == "allow" ? parse_port(arguments[1]) : std::nullopt;
    if (!port) {
        errors << "usage: " << kFirewallHelperName << " allow <port 1-65535>\n";
        return kFirewallHelperUsage;
    }
    BoundedTools run(time_limit, errors);
    const auto opened = open_port(run, *port);
    return opened ? 0 : opened.error();
}

}  // namespace qel::platform
