// The data folder's lock: one holder at a time, free again once the holder
// is gone, made with its folder, never through a symbolic link.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/instance_lock.h"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;
using Failure = InstanceLock::Failure;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("qel-instance-lock-" + std::to_string(getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(InstanceLockTest, OneHolderAtATimeAndFreeOnceItIsGone) {
    const fs::path file = root_ / "data" / "quelvane" / "running.lock";
    std::optional<InstanceLock> first;
    {
        auto taken = InstanceLock::take(file);
        ASSERT_TRUE(taken.has_value()) << taken.error().message;
        first.emplace(std::move(*taken));  // a moved lock keeps holding
    }
    EXPECT_TRUE(fs::exists(file));
    auto second = InstanceLock::take(file);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().failure, Failure::held_elsewhere);
    EXPECT_NE(second.error().message.find("running.lock"), std::string::npos) << second.error().message;
    first.reset();
    EXPECT_TRUE(InstanceLock::take(file).has_value());
}

TEST_F(InstanceLockTest, ALinkOrAFolderInThePlaceOfTheFileIsNoLock) {
#ifndef _WIN32  // wine makes no symbolic link for create_symlink, and says it did
    fs::create_directories(root_ / "elsewhere");
    fs::create_symlink(root_ / "elsewhere" / "target", root_ / "link.lock");
    auto through_link = InstanceLock::take(root_ / "link.lock");
    ASSERT_FALSE(through_link.has_value());
    EXPECT_EQ(through_link.error().failure, Failure::cannot_lock);
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "target"));
#endif
    fs::create_directories(root_ / "folder.lock");
    auto folder = InstanceLock::take(root_ / "folder.lock");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().failure, Failure::cannot_lock);
}

}  // namespace
}  // namespace qel::platform
