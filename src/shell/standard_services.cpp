#include "shell/standard_services.h"

namespace qel {
namespace {

// A service known by its namespace that offers no command yet; calls to it
// end as "not found" after the authority check.
class NamespaceOnlyService : public ShellService {
public:
    explicit NamespaceOnlyService(std::string_view ns) : ns_(ns) {}
    std::string_view name_space() const override { return ns_; }
    bool handle(std::string_view, CommandCall&) override { return false; }

private:
    std::string_view ns_;
};

}  // namespace

std::unique_ptr<ShellService> make_updater_service() { return std::make_unique<NamespaceOnlyService>("updater"); }
std::unique_ptr<ShellService> make_process_service() { return std::make_unique<NamespaceOnlyService>("process"); }
std::unique_ptr<ShellService> make_file_access_service() { return std::make_unique<NamespaceOnlyService>("fs"); }
std::unique_ptr<ShellService> make_link_opener_service() { return std::make_unique<NamespaceOnlyService>("opener"); }

}  // namespace qel
