// Tests of opening outputs below their directory: no link is followed on the way or at the
// end, by openat2 and by the walk one component at a time alike.
#include "common/output_directory.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "testing/temp_dir.h"
#include "tests/helpers/open_ways.h"

namespace crx {
namespace {

using test::bytes_of;
using test::list_files;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// A scratch tree: "base" is the directory the outputs belong to, "out" lies beside it.
//   base/real/          a directory
//   base/real/to-file   -> ../file
//   base/real/to-tmp    -> /tmp
//   base/file           a plain file
//   base/to-out         -> ../out
//   base/to-real        -> real (a link that stays inside)
//   base/dangling       -> made
//   out/e               a file the runs must leave alone
struct Tree {
  TempDir dir;
  Tree() {
    std::filesystem::create_directories(dir.path / "base/real");
    std::filesystem::create_directories(dir.path / "out");
    write_bytes(dir.file("base/file"), bytes_of("file"));
    write_bytes(dir.file("out/e"), bytes_of("keep me"));
    link("../file", "base/real/to-file");
    link("/tmp", "base/real/to-tmp");
    link("../out", "base/to-out");
    link("real", "base/to-real");
    link("made", "base/dangling");
  }
  void link(const char* target, const char* at) const {
    if (::symlink(target, dir.file(at).c_str()) != 0) throw std::runtime_error(at);
  }
};

struct BelowCase {
  const char* label;
  const char* below;  // the output's path below "base/"
  int error;          // 0: written
};

const BelowCase kBelowCases[] = {
    {"a directory on the way", "real/e", 0},
    {"empty and dot components", "real//./e", 0},
    {"the output straight in the directory", "e", 0},
    {"a link as a middle component", "to-out/e", ELOOP},
    {"a link that stays inside the tree", "to-real/e", ELOOP},
    {"a dangling link on the way", "dangling/e", ELOOP},
    {"a link two directories down", "real/to-tmp/e", ELOOP},
    {"a link as the last component", "real/to-file", ELOOP},
    {"a link to nowhere as the last component", "dangling", ELOOP},
    {"a way back up that stays inside", "real/../e", ELOOP},
    {"a plain file on the way", "file/e", ENOTDIR},
    {"a directory that is missing", "missing/e", ENOENT},
};

class OpenBelow : public test::BothOpenWays {};

// Each case through write_file, as the extractors write: the error names the output's
// path as given, and nothing outside the tree changes.
TEST_P(OpenBelow, FollowsNoLinkBelowTheDirectory) {
  for (const BelowCase& c : kBelowCases) {
    SCOPED_TRACE(c.label);
    const Tree tree;
    const std::string prefix = tree.dir.file("base/p+");
    const OutputDirectory directory = open_output_directory(prefix);
    ASSERT_EQ(directory.open_error, 0);
    ASSERT_EQ(directory.path, tree.dir.file("base/"));
    const std::string path = tree.dir.file("base/") + c.below;
    const Status written = write_file(path, bytes_of("new"), OutputRules{.directory = &directory});
    if (c.error == 0) {
      EXPECT_FALSE(written) << error_message(*written);
      EXPECT_EQ(read_bytes(path), bytes_of("new"));
    } else {
      ASSERT_TRUE(written);
      EXPECT_EQ(written->kind, ErrorKind::kOpen);
      EXPECT_EQ(written->path, path);
      EXPECT_EQ(written->system_error, c.error) << error_message(*written);
    }
    EXPECT_EQ(read_bytes(tree.dir.file("out/e")), bytes_of("keep me"));
    EXPECT_EQ(read_bytes(tree.dir.file("base/file")), bytes_of("file"));
    EXPECT_FALSE(std::filesystem::exists(tree.dir.file("base/made")));
  }
}

// One OutputDirectory for a run's outputs in more directories than it keeps open at once:
// each lands in its own directory, a link on the way is refused however often the
// directories around it were used, and a directory missing at first is found once made.
TEST_P(OpenBelow, OneDirectoryServesOutputsInManyDirectories) {
  const Tree tree;
  const OutputDirectory directory = open_output_directory(tree.dir.file("base/p+"));
  const OutputRules rules{.directory = &directory};
  constexpr int kDirectories = 70;
  const auto below = [&](int i, const char* name) {
    return tree.dir.file("base/d" + std::to_string(i) + "/" + name);
  };
  for (int i = 0; i < kDirectories; ++i)
    std::filesystem::create_directory(tree.dir.file("base/d" + std::to_string(i)));
  for (const char* name : {"f0", "f1"}) {
    for (int i = 0; i < kDirectories; ++i) {
      const std::string content = std::to_string(i) + name;
      EXPECT_FALSE(write_file(below(i, name), bytes_of(content), rules)) << i;
      const Status through_link = write_file(tree.dir.file("base/to-out/e"), bytes_of("x"), rules);
      ASSERT_TRUE(through_link);
      EXPECT_EQ(through_link->system_error, ELOOP);
    }
  }
  for (int i = 0; i < kDirectories; ++i) {
    EXPECT_EQ(list_files(tree.dir.path / ("base/d" + std::to_string(i))),
              (std::vector<std::string>{"f0", "f1"}));
    EXPECT_EQ(read_bytes(below(i, "f1")), bytes_of(std::to_string(i) + "f1"));
  }
  const std::string late = tree.dir.file("base/missing/e");
  const Status missing = write_file(late, bytes_of("late"), rules);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->system_error, ENOENT);
  std::filesystem::create_directory(tree.dir.file("base/missing"));
  EXPECT_FALSE(write_file(late, bytes_of("late"), rules));
  EXPECT_EQ(read_bytes(late), bytes_of("late"));
  EXPECT_EQ(read_bytes(tree.dir.file("out/e")), bytes_of("keep me"));
}

// The directory itself is the user's: a link naming it is followed, as a typed path is.
TEST_P(OpenBelow, TheDirectoryItselfIsOpenedAsGiven) {
  const Tree tree;
  const OutputDirectory directory = open_output_directory(tree.dir.file("base/to-real/p+"));
  const std::string path = tree.dir.file("base/to-real/p+e");
  EXPECT_FALSE(write_file(path, bytes_of("new"), OutputRules{.directory = &directory}));
  EXPECT_EQ(read_bytes(tree.dir.file("base/real/p+e")), bytes_of("new"));
}

// A directory that cannot be opened fails every output with its own error.
TEST_P(OpenBelow, AMissingDirectoryFailsEachOutputAsAMissingPathDoes) {
  const Tree tree;
  const OutputDirectory directory = open_output_directory(tree.dir.file("none/p+"));
  EXPECT_EQ(directory.open_error, ENOENT);
  const std::string path = tree.dir.file("none/p+e");
  const Status written = write_file(path, bytes_of("new"), OutputRules{.directory = &directory});
  ASSERT_TRUE(written);
  EXPECT_EQ(error_message(*written), "Could not open " + path + " (No such file or directory)");
}

// Where a filter makes openat2 fail (EPERM under a container's seccomp profile, ENOSYS as on
// an older kernel), open_below walks the path instead and still refuses the link. The filter
// cannot be lifted, so it is set in a child process, which reports by its exit status.
int exit_status_under_filter(int openat2_errno) {
  const pid_t child = ::fork();
  if (child == 0) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(openat2_errno)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(10);
    if (::syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) != -1 || errno != openat2_errno)
      ::_exit(11);  // the filter is not in force
    const Tree tree;
    const OutputDirectory directory = open_output_directory(tree.dir.file("base/p+"));
    const OutputRules rules{.directory = &directory};
    const Status through_link = write_file(tree.dir.file("base/to-out/e"), bytes_of("new"), rules);
    if (!through_link || through_link->system_error != ELOOP) ::_exit(12);
    if (read_bytes(tree.dir.file("out/e")) != bytes_of("keep me")) ::_exit(13);
    if (write_file(tree.dir.file("base/real/e"), bytes_of("new"), rules)) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(OpenBelowUnderAFilter, WalksThePathWhenOpenat2IsForbiddenOrMissing) {
  EXPECT_EQ(exit_status_under_filter(EPERM), 0);
  EXPECT_EQ(exit_status_under_filter(ENOSYS), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenBelow, testing::Bool(), test::open_way_name);

}  // namespace
}  // namespace crx
