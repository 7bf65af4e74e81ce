#pragma once
// What the application hands the shell before it runs: the shell's services,
// the shared state and the command handler.

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "app_settings.h"
#include "shell/call_scopes.h"
#include "shell/close_request.h"
#include "commands/command_call.h"
#include "commands/state_store.h"

namespace qel {

// One allowed call of a service command, with what the service needs to
// carry it out: the scopes the authority selected and the configuration the
// shell runs with (a service's own settings are under its name in
// `settings.services`).
struct ServiceCall {
    std::string_view command;
    CommandCall& call;
    const CallScopes& scopes;
    const AppSettings& settings;
};

// A standard service of the shell, reached by the page as
// "plugin:<namespace>|<command>" once the command authority allows the call.
class ShellService {
public:
    virtual ~ShellService() = default;
    virtual std::string_view name_space() const = 0;
    // True when the service has the command (and answers the call, now or
    // later, from any thread).
    virtual bool handle(ServiceCall& call) = 0;
};

class ShellBuilder {
public:
    ShellBuilder() : state_(std::make_shared<StateStore>()) {}

    void register_service(std::unique_ptr<ShellService> service) { services_.push_back(std::move(service)); }

    // False when a value of the same type is already kept.
    template <class T>
    bool manage(std::unique_ptr<T> value) {
        return state_->manage(std::move(value));
    }

    void set_command_handler(CommandHandler handler) { handler_ = handler; }

    // How long a normal close of a window waits for its page to end the
    // program (see shell/close_request.h).
    void set_close_wait(std::chrono::milliseconds wait) { close_wait_ = wait; }

    const std::vector<std::unique_ptr<ShellService>>& services() const { return services_; }
    std::shared_ptr<StateStore> state() const { return state_; }
    CommandHandler command_handler() const { return handler_; }
    std::chrono::milliseconds close_wait() const { return close_wait_; }

private:
    std::vector<std::unique_ptr<ShellService>> services_;
    std::shared_ptr<StateStore> state_;
    CommandHandler handler_ = [](CommandCall&&) { return false; };  // handles nothing
    std::chrono::milliseconds close_wait_ = kDefaultCloseWait;
};

}  // namespace qel
