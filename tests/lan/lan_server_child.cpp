// A LAN server with the command's own default limits in a process of its
// own, so that a test can read the server's peak memory apart from its
// clients'. Prints the bound port on a line, then serves until its standard
// input ends. Requests to "/rpc" get 500: there is no front end.

#include <unistd.h>

#include <cstdio>

#include "lan/lan_server.h"

namespace {

class NoFrontEnd : public qel::AppHandle {
public:
    std::expected<void, std::string> emit(const std::string&, const nlohmann::json&) override {
        return std::unexpected("no front end");
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PC_TOKEN\n", argv[0]);
        return 2;
    }
    qel::LanState state;
    auto port = qel::lan_start(std::make_shared<NoFrontEnd>(), state, 0, argv[1], std::nullopt);
    if (!port) {
        std::fprintf(stderr, "%s\n", port.error().text.c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(*port));
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    (void)qel::lan_stop(state);
    return 0;
}
