// The work on one output: what a worker holds for a range that a table declares.
#include "batch/output_job.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/file_io.h"
#include "testing/temp_dir.h"

namespace crx {
namespace {

// A PCK table can declare nearly 4 GiB for an entry of a 5-byte file: the worker holds the
// bytes that are there, not a block of the declared size (a few such entries in flight
// would otherwise take gigabytes, or fail as out of memory where hoardrift writes them).
TEST(OutputJob, ARangePastTheEndTakesMemoryOnlyForTheBytesThere) {
  const test::TempDir dir;
  const std::string archive = dir.file("a.pck");
  test::write_bytes(archive, test::bytes_of("xxhello"));
  Result<FileDescriptor> opened = open_file(archive, kReadFlags, 0);
  ASSERT_TRUE(opened);
  const auto file = std::make_shared<const FileDescriptor>(std::move(*opened));

  struct Case {
    std::uint64_t offset;
    std::uint32_t declared;
    std::uint64_t there;
  };
  for (const Case c : {Case{2, 0xfffffff0u, 5}, Case{2, 3, 3}, Case{100, 0xfffffff0u, 0}}) {
    SCOPED_TRACE(c.offset);
    OutputJob job;
    job.action = JobAction::kWriteBytes;
    job.path = dir.file("a+big");
    job.source = JobSource{file, archive, c.offset, c.declared, false};
    BlockPool pool;
    work_on_job(job, pool);
    ASSERT_FALSE(job.load_error) << error_message(*job.load_error);
    EXPECT_EQ(job.bytes_held, c.there);
    EXPECT_EQ(job.bytes.size(), c.there);
    EXPECT_LE(job.loaded.capacity, std::max<std::uint64_t>(c.there, 1));
  }
}

}  // namespace
}  // namespace crx
