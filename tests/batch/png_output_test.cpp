// PNG outputs in the batch engine: a picture without a base is encoded by the worker that
// decoded it, a difference only once it is composed, a test run's never; the ordered stage
// writes the worker's bytes as they are.
#include "batch/png_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/png_reader.h"
#include "crx/png_writer.h"
#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PngOutputJob, WorkersEncodeOnlyPicturesWithoutABaseInRunsThatWrite) {
  const test::TempDir dir;
  const test::Picture picture = test::sample_artwork(9, 5, 4, 7);
  const Bytes crx = test::encode_crxg(picture);
  PngEncoder encoder;
  Result<Buffer> expected_file = encoder.encode("x.png", test::bottom_up_canvas(picture));
  ASSERT_TRUE(expected_file);
  const Bytes expected(expected_file->data(), expected_file->data() + expected_file->size);
  const struct {
    const char* label;
    bool encode_png;
    const char* base;
    bool write_aside;  // the worker writes the file from its encoder's pieces
    bool encoded_by_worker;
  } cases[] = {{"picture", true, "", false, true},
               {"picture written aside", true, "", true, true},
               {"difference", true, "base.png", false, false},
               {"test run", false, "", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(dir.file("x.png"));
    OutputJob job;
    job.action = JobAction::kDecode;
    job.name = "x";
    job.path = dir.file("x.png");
    job.format = PictureFormat::kPng;
    job.encode_png = c.encode_png;
    job.base_path = c.base;
    job.bytes = crx;
    BlockPool pool;
    // A thread of its own, which encodes once more before the ordered stage: the file kept
    // for the job's turn must not be its encoder's pieces.
    std::thread worker([&] {
      work_on_job(job, pool, c.write_aside);
      OutputJob next;
      next.path = dir.file("next.png");
      next.format = PictureFormat::kPng;
      next.encode_png = true;
      next.decoded.status = CrxgStatus::kDecoded;
      next.canvas = test::bottom_up_canvas(test::sample_artwork(31, 17, 4, 9));
      EXPECT_TRUE(encode_png_on_worker(next));
    });
    worker.join();
    ASSERT_EQ(job.decoded.status, CrxgStatus::kDecoded);
    ASSERT_EQ(job.encoded_size != 0, c.encoded_by_worker);
    // Kept whole only when the file is written at the job's turn.
    EXPECT_EQ(job.encoded.data() != nullptr, c.encoded_by_worker && !c.write_aside);
    EXPECT_EQ(job.aside.has_value(), c.write_aside);
    if (!c.encoded_by_worker) continue;
    PixelBuffer read;
    ASSERT_FALSE(decode_png(job.path, expected, read));
    EXPECT_EQ(Bytes(read.pixels.data(), read.pixels.data() + read.pixels.size),
              Bytes(job.canvas.pixels.data(), job.canvas.pixels.data() + job.canvas.pixels.size));
    if (!c.write_aside) {
      EXPECT_EQ(Bytes(job.encoded.data(), job.encoded.data() + job.encoded.size), expected);
    }

    // The ordered stage writes (or names) those bytes, not an encoding of its own.
    JobWriter writer;
    writer.pool = &pool;
    writer.options.stop_when_not_created = false;
    ASSERT_TRUE(finish_job(writer, job));
    EXPECT_FALSE(writer.failed);
    EXPECT_EQ(test::read_bytes(dir.file("x.png")), expected);
    EXPECT_EQ(writer.bytes_written, expected.size());
  }
}

// A picture of no pixels cannot be a PNG file: nothing is written, and the run counts a
// problem with the data, not a failure; a test run counts it as well.
TEST(PngOutputJob, APictureWithoutPixelsIsAProblemNotAFailure) {
  for (const bool write_files : {true, false}) {
    SCOPED_TRACE(write_files);
    const test::TempDir dir;
    OutputJob job;
    job.action = JobAction::kDecode;
    job.path = dir.file("empty.png");
    job.format = PictureFormat::kPng;
    job.encode_png = write_files;
    job.decoded.status = CrxgStatus::kDecoded;
    job.canvas.width = 0;
    job.canvas.height = 3;
    job.canvas.bpp = 4;
    ASSERT_TRUE(allocate_zeroed(job.canvas.pixels, 0));
    EXPECT_FALSE(encode_png_on_worker(job));
    std::vector<std::string> lines;
    JobWriter writer;
    writer.options.write_files = write_files;
    writer.options.stop_when_not_created = false;
    writer.emit = [&lines](const Message& message) { lines.push_back(message.text); };
    ASSERT_TRUE(finish_job(writer, job));
    EXPECT_FALSE(writer.failed);
    EXPECT_EQ(writer.problems, 1u);
    EXPECT_EQ(lines, std::vector<std::string>{
                         job.path + ": a picture without pixels cannot be written as PNG"});
    EXPECT_FALSE(std::filesystem::exists(job.path));
  }
}

}  // namespace
}  // namespace crx
