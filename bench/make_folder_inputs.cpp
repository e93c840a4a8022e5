// make_folder_inputs <dir>: writes <dir>/game, a game's data folder of 10,000 small files
// in 100 directories two levels deep, for the folder benchmark (folder_bench.sh):
//
//   3,000 CRX images          pic_NNNN.crx, 48 x 32, 4 bytes per pixel
//   2,500 CRXB archives       scn_NNNN.crm: a 64 x 48 background, a difference over it, a
//                             second picture and a text entry
//   2,500 PCK archives        dat_NNNN.pck: a text, a CRX image and a block of bytes
//   2,000 other files         txt_NNNN.txt (a readme, say): no archive, skipped
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"

namespace crx::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& words) {
  return {words.begin(), words.end()};
}

// The directory and name of file `n` of a kind: spread over d00/e0 .. d19/e4.
std::filesystem::path place(const std::filesystem::path& game, const char* stem, int n,
                            const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "d%02d/e%d/%s_%04d%s", n % 20, (n / 20) % 5, stem, n, suffix);
  return game / name;
}

void write(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  test::write_bytes(path.string(), bytes);
}

void make_folder(const std::filesystem::path& game) {
  const test::Picture base = test::sample_artwork(64, 48, 3, 1);
  const test::Picture lit = test::sample_artwork(64, 48, 3, 2);
  const Bytes picture = test::encode_crxg(test::sample_artwork(48, 32, 4, 3));
  const std::vector<test::CrxbItem> scene = {
      {"bg", test::encode_crxg(base)},
      {"bg2", test::make_crxd("bg", test::encode_crxg(test::difference(base, lit)))},
      {"ev", test::encode_crxg(test::sample_artwork(40, 30, 3, 4))},
      {"notes.txt", text("a line of notes\n")}};
  const Bytes archive = test::build_crxb(scene).bytes;
  const std::vector<test::PckItem> items = {
      {"readme.txt", text("hello\n")}, {"title.crx", picture}, {"tables.bin", Bytes(512, 7)}};
  const Bytes pck = test::build_pck(items);
  for (int n = 0; n < 3000; ++n) write(place(game, "pic", n, ".crx"), picture);
  for (int n = 0; n < 2500; ++n) write(place(game, "scn", n, ".crm"), archive);
  for (int n = 0; n < 2500; ++n) write(place(game, "dat", n, ".pck"), pck);
  for (int n = 0; n < 2000; ++n) write(place(game, "txt", n, ".txt"), text("not an archive\n"));
}

}  // namespace
}  // namespace crx::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_folder_inputs <dir>\n", stderr);
    return 2;
  }
  try {
    crx::bench::make_folder(std::filesystem::path(argv[1]) / "game");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_folder_inputs: %s\n", error.what());
    return 1;
  }
  return 0;
}
