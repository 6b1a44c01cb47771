/*
 * Builds a small tree of files, links and a pipe, and checks what can be opened below a base
 * directory. The same checks run once per resolution mode, because the suite is instantiated with
 * both. The two modes must agree except on a link that stays inside the base. A refusal comes back
 * as an empty optional with a message in the error string.
 */
#include "platform/beneath_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace cg {
namespace {

namespace fs = std::filesystem;

// Reads at most 64 bytes from offset 0 without moving the descriptor's position; a failed read
// gives an empty string.
std::string ReadAll(const UniqueFd& fd) {
  std::string bytes(64, '\0');
  const ssize_t got = pread(fd.Get(), bytes.data(), bytes.size(), 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// Both resolutions: the kernel's, and the link-free walk used where the kernel has none.
class OpenBeneathTest : public ::testing::TestWithParam<BeneathResolution> {
 protected:
  void SetUp() override {
    fs::create_directories(root / "base/sub");
    fs::create_directories(root / "outside");
    root.WriteFile("base/sub/file.txt", "inside");
    root.WriteFile("outside/secret.txt", "secret");
    // A relative link target is resolved from the folder holding the link, so this one stays in
    // base while ../outside leaves it.
    fs::create_symlink("sub/file.txt", root / "base/inner_link");
    fs::create_symlink(root / "outside/secret.txt", root / "base/absolute_out");
    fs::create_symlink("../outside/secret.txt", root / "base/relative_out");
    fs::create_directory_symlink(root / "outside", root / "base/folder_out");
    fs::create_directory_symlink("/proc/self/root/etc", root / "base/magic");
    fs::create_directory_symlink(root / "base", root / "base_link");
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test.
    mkfifo((root / "base/pipe").c_str(), 0600);
  }
  test::TempDir root;
};

TEST_P(OpenBeneathTest, OpensFilesBelowAndNothingALinkLeadsOutTo) {
  const BeneathResolution resolution = GetParam();
  std::string error;
  const std::string base = root / "base";
  std::optional<BeneathFile> file = OpenBeneath(base, "sub/file.txt", error, resolution);
  ASSERT_TRUE(file.has_value()) << error;
  EXPECT_TRUE(file->regular);
  EXPECT_EQ(file->bytes, 6u);
  // The expected path is made canonical too, because the temporary directory may itself be reached
  // through a link.
  EXPECT_EQ(file->real_path, fs::canonical(root / "base/sub/file.txt").string());
  EXPECT_EQ(ReadAll(file->fd), "inside");

  // The directory itself may be reached through a link.
  file = OpenBeneath(root / "base_link", "sub/file.txt", error, resolution);
  ASSERT_TRUE(file.has_value()) << error;
  EXPECT_EQ(file->real_path, fs::canonical(root / "base/sub/file.txt").string());

  // A link that stays below is followed by the kernel's rule; the walk follows none.
  file = OpenBeneath(base, "inner_link", error, resolution);
  EXPECT_EQ(file.has_value(), resolution == BeneathResolution::kKernel) << error;
  if (file) {
    EXPECT_EQ(file->real_path, fs::canonical(root / "base/sub/file.txt").string());
  }

  for (const char* out :
       {"absolute_out", "relative_out", "folder_out/secret.txt", "../outside/secret.txt",
        "sub/../../outside/secret.txt", "magic/passwd", "missing.txt"}) {
    // Clearing first proves that each refusal writes its own message. The last name leads nowhere
    // rather than out, and must fail the same way.
    error.clear();
    EXPECT_FALSE(OpenBeneath(base, out, error, resolution).has_value()) << out;
    EXPECT_FALSE(error.empty()) << out;
  }
  EXPECT_FALSE(OpenBeneath(root / "missing", "file.txt", error, resolution).has_value());

  // A folder or a pipe opens, without waiting, and says it is no regular file.
  file = OpenBeneath(base, "pipe", error, resolution);
  ASSERT_TRUE(file.has_value()) << error;
  EXPECT_FALSE(file->regular);
  file = OpenBeneath(base, "sub", error, resolution);
  ASSERT_TRUE(file.has_value()) << error;
  EXPECT_FALSE(file->regular);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, OpenBeneathTest,
                         ::testing::Values(BeneathResolution::kKernel, BeneathResolution::kNoLinks),
                         [](const ::testing::TestParamInfo<BeneathResolution>& param) {
                           return param.param == BeneathResolution::kKernel ? "Kernel" : "NoLinks";
                         });

}  // namespace
}  // namespace cg
