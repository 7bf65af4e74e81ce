#pragma once
// A service known by its namespace that offers no command yet; calls to it
// end as "not found" after the authority check.

#include "shell/shell_builder.h"

namespace qel {

class NamespaceOnlyService : public ShellService {
public:
    explicit NamespaceOnlyService(std::string_view ns) : ns_(ns) {}
    std::string_view name_space() const override { return ns_; }
    bool handle(ServiceCall&) override { return false; }

private:
    std::string_view ns_;
};

}  // namespace qel
