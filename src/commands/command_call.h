#pragma once
// One call of a native command by the page, as the shell hands it over.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/reply.h"
#include "commands/resource_table.h"
#include "commands/state_store.h"

namespace qel {

// What the native side offers every command about the application: sending
// events to the page, and ending the run.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Delivers `event` with `payload` to the page's listeners; may be called
    // from any thread. The error text says why it could not be sent.
    virtual std::expected<void, std::string> emit(const std::string& event, const nlohmann::json& payload) = 0;
    // Asks the shell to end its event loop; the program then ends with
    // `code`. May be called from any thread; the error text says why the run
    // cannot be ended from here.
    virtual std::expected<void, std::string> request_exit(int code) {
        (void)code;
        return std::unexpected("this application cannot be ended by a command");
    }
};

// The window whose page made the call.
class CallingWindow {
public:
    virtual ~CallingWindow() = default;
    virtual const std::string& label() const = 0;
};

struct CommandArgs {
    // A JSON value (normally an object of named arguments) or raw bytes.
    std::variant<nlohmann::json, std::vector<std::uint8_t>> value = nlohmann::json::object();

    bool is_bytes() const { return std::holds_alternative<std::vector<std::uint8_t>>(value); }
    const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&value); }
};

struct CommandCall {
    std::string name;
    CommandArgs args;
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<CallingWindow> window;  // null when the web view has no window
    std::shared_ptr<const StateStore> state;
    std::shared_ptr<ResourceTable> resources;  // what the shell holds for the calling page
    Reply reply;
};

// The application's command handler: true when it took the call (and answers
// it, now or later); false when the name is not its own.
using CommandHandler = bool (*)(CommandCall&& call);

}  // namespace qel
