// Prints what program_path_text gives for this program, nothing else.
#include <cstdio>

#include "platform/program_path.h"

int main() {
    const std::string path = qel::platform::program_path_text();
    std::fwrite(path.data(), 1, path.size(), stdout);
    return path.empty() ? 1 : 0;
}
