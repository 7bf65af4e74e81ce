/*
 * Handles the page's "exit" and "restart" commands. Both first check what they need, then ask the
 * application or restart_program to act, and resolve the reply with null only when that succeeded;
 * otherwise the page gets the error text. ProcessServiceParts, fixed at construction, supplies the
 * program and launcher and is used by restart alone.
 */
#include "shell/services/process/process_service.h"

#include <limits>

namespace qel {
namespace {

// The "code" argument: absent or null means 0; otherwise an integer that
// fits an int (the system keeps its low eight bits as the exit status).
std::expected<int, std::string> exit_code_of(const CommandArgs& args) {
    const nlohmann::json* json = args.json();
    if (!json || !json->is_object()) return std::unexpected("exit takes an object of arguments");
    auto it = json->find("code");
    if (it == json->end() || it->is_null()) return 0;
    // The unsigned case must come first, because is_number_integer is true for unsigned values
    // too, and reading 18446744073709551615 as a signed 64-bit number would turn it into -1.
    if (it->is_number_unsigned()) {
        if (const auto value = it->get<std::uint64_t>(); value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return static_cast<int>(value);
    } else if (it->is_number_integer()) {
        // Negative numbers arrive here: -1 is accepted, while -2147483649 is below the int range
        // and falls through to the error.
        if (const auto value = it->get<std::int64_t>();
            value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return static_cast<int>(value);
    }
    // Also reached by texts, by fractions and by 3.0, which JSON parsing stores as a
    // floating-point number.
    return std::unexpected("the exit code must be an integer");
}

class ProcessService : public ShellService {
public:
    explicit ProcessService(ProcessServiceParts parts) : parts_(std::move(parts)) {}
    std::string_view name_space() const override { return "process"; }

    bool handle(ServiceCall& service_call) override {
        CommandCall& call = service_call.call;
        if (service_call.command == "exit") {
            exit(call);
            return true;
        }
        if (service_call.command == "restart") {
            restart(call);
            return true;
        }
        return false;
    }

private:
    static void exit(CommandCall& call) {
        // The code is checked before the application is touched, so a bad argument never ends the
        // run.
        auto code = exit_code_of(call.args);
        if (!code) {
            call.reply.reject(code.error());
            return;
        }
        if (!call.app) {
            call.reply.reject("this application cannot be ended by a command");
            return;
        }
        if (auto ended = call.app->request_exit(*code); !ended) {
            call.reply.reject(ended.error());
            return;
        }
        call.reply.resolve(nullptr);
    }

    void restart(CommandCall& call) const {
        // `program` holds either the image or the reason it is unknown, and that reason goes to
        // the page as it is; the dereference further down relies on this test.
        if (!parts_.program) {
            call.reply.reject(parts_.program.error());
            return;
        }
        // Both pointers may be null and are dereferenced below, so this test has to stay ahead of
        // restart_program.
        if (!call.app || !parts_.launcher) {
            call.reply.reject("this application cannot be restarted by a command");
            return;
        }
        if (auto restarted = restart_program(*parts_.launcher, *parts_.program, *call.app); !restarted) {
            call.reply.reject(restarted.error());
            return;
        }
        call.reply.resolve(nullptr);
    }

    ProcessServiceParts parts_;
};

}  // namespace

std::unique_ptr<ShellService> make_process_service(ProcessServiceParts parts) {
    return std::make_unique<ProcessService>(std::move(parts));
}

}  // namespace qel
