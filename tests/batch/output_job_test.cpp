// The work on one output: what a worker holds for a range that a table declares, and the
// pooled blocks its input and its picture are read and decoded into.
#include "batch/output_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "crx/crxg_header.h"
#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/bmp_check.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes copy_of(std::span<const std::uint8_t> span) {
  return {span.begin(), span.end()};
}

// "xxhello" written at `path` and open for reading; null when it cannot be.
std::shared_ptr<const FileDescriptor> open_hello_file(const std::string& path) {
  test::write_bytes(path, test::bytes_of("xxhello"));
  Result<FileDescriptor> opened = open_file(path, kReadFlags, 0);
  if (!opened) return nullptr;
  return std::make_shared<const FileDescriptor>(std::move(*opened));
}

// A PCK table can declare nearly 4 GiB for an entry of a 5-byte file: the worker holds the
// bytes that are there, not a block of the declared size (a few such entries in flight
// would otherwise take gigabytes, or fail as out of memory where hoardrift writes them).
TEST(OutputJob, ARangePastTheEndTakesMemoryOnlyForTheBytesThere) {
  const test::TempDir dir;
  const std::string archive = dir.file("a.pck");
  const std::shared_ptr<const FileDescriptor> file = open_hello_file(archive);
  ASSERT_NE(file, nullptr);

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

// A kept block that held an earlier, longer input: the job's bytes are the file's and no
// more, whether the read is of a whole file or of a range the file holds part of.
TEST(OutputJob, AnInputReadIntoAKeptBlockIsOnlyTheFilesBytes) {
  const test::TempDir dir;
  const std::string file = dir.file("a.pck");
  const std::shared_ptr<const FileDescriptor> descriptor = open_hello_file(file);
  ASSERT_NE(descriptor, nullptr);
  struct Case {
    const char* label;
    JobSource source;
    const char* expected;
  };
  const Case cases[] = {{"whole file", {nullptr, file, 0, 0, true}, "xxhello"},
                        {"whole open file", {descriptor, file, 0, 0, true}, "xxhello"},
                        {"range", {descriptor, file, 2, 3, false}, "hel"},
                        {"range past the end", {descriptor, file, 4, 60, false}, "llo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BlockPool pool;
    Buffer earlier;
    ASSERT_TRUE(allocate_uninitialized(earlier, 64));
    std::memset(earlier.data(), 'Z', 64);
    const std::uint8_t* kept = earlier.data();
    pool.give(std::move(earlier));
    OutputJob job;
    job.action = JobAction::kWriteBytes;
    job.path = dir.file("out");
    job.source = c.source;
    work_on_job(job, pool);
    ASSERT_FALSE(job.load_error) << error_message(*job.load_error);
    EXPECT_EQ(job.loaded.data(), kept);
    EXPECT_EQ(copy_of(job.bytes), test::bytes_of(c.expected));
  }
}

// The job of the picture file `crx`, written as `path`.
OutputJob picture_job(const std::string& crx, std::string path) {
  OutputJob job;
  job.action = JobAction::kDecode;
  job.name = "p";
  job.path = std::move(path);
  job.source = JobSource{nullptr, crx, 0, 0, true};
  return job;
}

// The canvas comes from a kept block that fits and goes back for the next job; the input,
// read into a kept block too, is freed once decoded. (A run that holds its pictures: one that
// writes BMP files decodes a picture over no base into its file, without a canvas.)
TEST(OutputJob, APicturesCanvasGoesBackToThePoolForTheNextJob) {
  const test::TempDir dir;
  const test::Picture picture = test::sample_artwork(64, 48, 4, 3);
  const std::string crx = dir.file("p.crx");
  test::write_bytes(crx, test::encode_crxg(picture));
  const PixelBuffer expected = test::bottom_up_canvas(picture);
  const std::uint64_t file_size = std::filesystem::file_size(crx);
  ASSERT_LT(file_size + 1, expected.pixels.size);

  BlockPool pool(4);
  const auto give = [&pool](std::uint64_t size) {
    Buffer block;
    EXPECT_TRUE(allocate_uninitialized(block, size));
    const std::uint8_t* where = block.data();
    pool.give(std::move(block));
    return where;
  };
  const std::uint8_t* canvas_block = give(expected.pixels.size);
  give(file_size);  // the input is read into this one, then freed
  const std::uint8_t* short_block = give(expected.pixels.size - 1);
  OutputJob job = picture_job(crx, dir.file("p.bmp"));
  work_on_job(job, pool, false);
  ASSERT_EQ(job.decoded.status, CrxgStatus::kDecoded);
  EXPECT_EQ(job.canvas.pixels.data(), canvas_block);
  EXPECT_EQ(copy_of(job.canvas.pixels.span()), copy_of(expected.pixels.span()));
  EXPECT_TRUE(job.bytes.empty());

  JobWriter writer;
  writer.options.write_files = false;
  writer.pool = &pool;
  ASSERT_TRUE(finish_job(writer, job));
  EXPECT_EQ(pool.take(file_size).data(), short_block);  // the input's block is gone
  EXPECT_EQ(pool.take(expected.pixels.size).data(), canvas_block);
  EXPECT_EQ(pool.take(1).data(), nullptr);
}

// A BMP picture over no base is written by its worker as its rows are rebuilt: no canvas is
// filled, the rows' window goes back to the pool, and the file named at the job's turn is
// the picture's.
TEST(OutputJob, APictureOverNoBaseIsWrittenAsItIsDecoded) {
  const test::TempDir dir;
  const test::Picture picture = test::sample_artwork(700, 400, 4, 8);  // several strips
  const std::string crx = dir.file("p.crx");
  test::write_bytes(crx, test::encode_crxg(picture));
  const PixelBuffer expected = test::bottom_up_canvas(picture);

  BlockPool pool(4);
  OutputJob job = picture_job(crx, dir.file("p.bmp"));
  work_on_job(job, pool, true);
  ASSERT_EQ(job.decoded.status, CrxgStatus::kDecoded);
  EXPECT_TRUE(job.streamed);
  EXPECT_EQ(job.canvas.pixels.data(), nullptr);
  ASSERT_TRUE(job.aside);
  EXPECT_FALSE(std::filesystem::exists(job.path));  // named at its turn only

  JobWriter writer;
  writer.pool = &pool;
  ASSERT_TRUE(finish_job(writer, job));
  EXPECT_EQ(test::bmp_pixels(job.path, picture), copy_of(expected.pixels.span()));
  EXPECT_EQ(std::filesystem::file_size(job.path), kBmpHeadersSize + expected.pixels.size);
  EXPECT_EQ(writer.bytes_written, kBmpHeadersSize + expected.pixels.size);
  const Buffer window = pool.take(strip_window_size(*parse_crxg(test::encode_crxg(picture))));
  EXPECT_NE(window.data(), nullptr);
  EXPECT_LT(window.capacity, expected.pixels.size);
}

}  // namespace
}  // namespace crx
