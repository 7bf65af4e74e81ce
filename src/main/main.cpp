// Quelvane: a desktop application for veterinary clinics.

#include <cstdio>
#include <cstdlib>
#include <new>

#include <sodium.h>

#include "main/startup.h"

namespace {

// Out of memory: say so and stop at once, without unwinding.
void out_of_memory() {
    std::fputs("memory allocation failed\n", stderr);
    std::abort();
}

}  // namespace

int main() {
    std::set_new_handler(out_of_memory);
    if (sodium_init() < 0) {
        std::fputs("error while running Quelvane: the random source is not available\n", stderr);
        return qel::kFatalStartupExit;
    }
    return qel::run_application(qel::embedded_asset_table());
}
