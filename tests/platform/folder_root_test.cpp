// Files beneath a folder on Linux: a new file never takes the place of one
// that came meanwhile, and a refusal of the kernel's resolution beneath a
// folder is remembered only when the kernel lacks it altogether.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>

#include "platform/folder_root.h"
#include "platform/linux/folder_root_linux.h"
#include "tests/support/temp_folder.h"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;

std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RenameWithoutReplacing, TakesOnlyAFreeName) {
    for (const bool kernel_flag : {true, false}) {
        SCOPED_TRACE(kernel_flag ? "in one step" : "by a link, as where the flag is refused");
        testing::TempFolder folder("qel-rename");
        put(folder.path() / "new", "new");
        put(folder.path() / "taken", "old");
        UniqueFd dir(::open(folder.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(dir.valid());

        EXPECT_EQ(rename_without_replacing(dir.get(), "new", "taken", kernel_flag), EEXIST);
        EXPECT_EQ(content_of(folder.path() / "taken"), "old");
        EXPECT_EQ(content_of(folder.path() / "new"), "new") << "the new file is left for its owner to remove";

        EXPECT_EQ(rename_without_replacing(dir.get(), "new", "free", kernel_flag), 0);
        EXPECT_EQ(content_of(folder.path() / "free"), "new");
        EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"free", "taken"}));
    }
}

TEST(WholeFileWrite, AFileThatCameMeanwhileIsReplacedOnlyWhenTheWriteMayReplace) {
    ASSERT_GE(sodium_init(), 0);
    const struct {
        bool create_new;
        int error;
        const char* left;
    } cases[] = {{true, EEXIST, "someone else's"}, {false, 0, "ours"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.create_new ? "must create" : "may replace");
        testing::TempFolder folder("qel-whole-file");
        auto root = FolderRoot::open(folder.path(), Resolution::kernel_first);
        ASSERT_TRUE(root);
        // The other writer comes while our content is being written, after
        // the name was seen free.
        auto fill = [&](OpenFile& file) {
            put(folder.path() / "report.txt", "someone else's");
            auto written = file.write_all("ours");
            return written ? 0 : written.error();
        };
        auto written = root->write_whole_file("report.txt", fill, {.create = true, .create_new = c.create_new});
        EXPECT_EQ(written ? 0 : written.error(), c.error);
        EXPECT_EQ(content_of(folder.path() / "report.txt"), c.left);
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"report.txt"}) << "no temporary file is left";
    }
}

// A filter that refuses openat2 from the folder descriptor `refused_fd` with
// `error`, and answers every open that refuses to follow a link (what the
// walk does, never the kernel's resolution) with ENOTUNIQ, so the test sees
// which way a path was opened.
bool install_filter(int refused_fd, int error) {
    constexpr std::uint32_t kArgLow0 = offsetof(seccomp_data, args[0]);
    constexpr std::uint32_t kArgLow2 = offsetof(seccomp_data, args[2]);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 9),  // other architectures: allow
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgLow0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(refused_fd), 0, 5),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgLow2),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_NOFOLLOW, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOTUNIQ),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog fprog{static_cast<unsigned short>(std::size(program)), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0;
}

#if defined(__x86_64__)
TEST(KernelResolution, OnlyAMissingSystemCallSwitchesItOffForTheProcess) {
    testing::TempFolder folder("qel-openat2");
    put(folder.path() / "first/clinic/a.txt", "a");
    put(folder.path() / "second/clinic/a.txt", "a");
    const struct {
        int refusal;
        bool second_by_kernel;  // the next folder's open still goes to the kernel
    } cases[] = {{EPERM, true}, {ENOSYS, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        // In a child: the filter and the remembered choice stay with it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            close(lowest_free);
            auto first = FolderRoot::open(folder.path() / "first", Resolution::kernel_first);
            auto second = FolderRoot::open(folder.path() / "second", Resolution::kernel_first);
            if (!first || !second || !install_filter(lowest_free, c.refusal)) _exit(10);
            // The refused folder is walked, whatever the refusal was.
            auto refused = first->open_file("clinic/a.txt", {.read = true});
            if (refused || refused.error() != ENOTUNIQ) _exit(11);
            auto next = second->open_file("clinic/a.txt", {.read = true});
            const bool by_kernel = next.has_value();
            const bool walked = !next && next.error() == ENOTUNIQ;
            if (!by_kernel && !walked) _exit(12);
            _exit(by_kernel == c.second_by_kernel ? 0 : 13);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: set-up, 11: the refused folder was not walked, 12: other error, "
                                             "13: the wrong choice for the next folder";
    }
}
#endif

}  // namespace
}  // namespace qel::platform
