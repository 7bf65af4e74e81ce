/*
 * Routes the page's file calls to their handlers. A call's name is looked up in a fixed table, the
 * scope entries are built with the documents folder filled in, and the handler gets them in one
 * request with the arguments. Its value or error text becomes the reply, and a thrown standard
 * exception becomes a rejection. The service itself keeps only the folder and the resolution mode.
 */
#include "shell/services/file_access/file_access_service.h"

#include <array>
#include <exception>
#include <utility>

#include "command_authority.h"
#include "shell/services/file_access/commands.h"

namespace qel {
namespace fs_access {

FsCommand find_command(std::string_view name) {
    // The size is written out: a row more than 24 fails to compile, while a row fewer leaves an
    // empty name with a null handler at the end.
    static constexpr std::array<std::pair<std::string_view, FsCommand>, 24> kCommands{{
        {"copy_file", &copy_file},
        {"create", &create},
        {"exists", &exists},
        {"fstat", &fstat},
        {"ftruncate", &ftruncate},
        {"lstat", &lstat},
        {"mkdir", &mkdir},
        {"open", &open},
        {"read", &read},
        {"read_dir", &read_dir},
        {"read_file", &read_file},
        {"read_text_file", &read_text_file},
        {"read_text_file_lines", &read_text_file_lines},
        {"read_text_file_lines_next", &read_text_file_lines_next},
        {"remove", &remove},
        {"rename", &rename},
        {"seek", &seek},
        {"stat", &stat},
        {"truncate", &truncate},
        {"unwatch", &unwatch},
        {"watch", &watch},
        {"write", &write},
        {"write_file", &write_file},
        {"write_text_file", &write_text_file},
    }};
    for (const auto& [known, command] : kCommands)
        if (known == name) return command;
    return nullptr;
}

namespace {

class FileAccessService : public ShellService {
public:
    FileAccessService(std::filesystem::path documents, Resolution resolution)
        : documents_(std::move(documents)), resolution_(resolution) {}

    std::string_view name_space() const override { return kFileAccessNamespace; }

    bool handle(ServiceCall& call) override {
        FsCommand command = find_command(call.command);
        // False goes back with the reply untouched; from here on each path that returns gives
        // true, rejected calls included.
        if (!command) return false;
        const Reply& reply = call.call.reply;
        try {
            const nlohmann::json* args = call.call.args.json();
            if (!args || !args->is_object()) {
                reply.reject("the arguments of fs|" + std::string(call.command) + " must be a JSON object");
                return true;
            }
            // Built anew for each call, since the scopes come with the call and not with the
            // service.
            auto entries = scope_entries<PathEntry>(call.scopes, kFileAccessNamespace, [this](const nlohmann::json& v) {
                return path_entry(v, documents_);
            });
            FsRequest request{*args, call, entries, resolution_};
            FsResult result = command(request);
            if (result) reply.resolve(*result);
            else reply.reject(result.error());
        } catch (const std::exception& e) {
            // An exception from the scope parsing or the handler still gives the page an answer.
            reply.reject("fs|" + std::string(call.command) + " failed: " + e.what());
        }
        return true;
    }

private:
    std::filesystem::path documents_;
    Resolution resolution_;
};

}  // namespace
}  // namespace fs_access

std::unique_ptr<ShellService> make_file_access_service(std::filesystem::path documents,
                                                       fs_access::Resolution resolution) {
    return std::make_unique<fs_access::FileAccessService>(std::move(documents), resolution);
}

}  // namespace qel
