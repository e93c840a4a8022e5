// How naming files scales with threads: unnamed files (O_TMPFILE) written first, then
// linked into place from several threads at once, into one directory or one directory per
// thread. Prints the wall time per link, median of the passes: whether giving outputs their
// names on the workers instead of in order could shorten a run.
//
//   link_bench DIR [FILES [BYTES [THREADS...]]]   (defaults: 400 files of 262,198 bytes, the
//                                                  BMP of a 256x256x4 sprite; 1 4 15 threads)
// DIR must be on the filesystem in question and empty; it is left empty. Passes:
// LINK_BENCH_PASSES (default 5).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Setup {
  std::string root;
  int files = 400;
  std::size_t bytes = 262198;
};

// An owned descriptor.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

// The directories the links go into: the root itself, or one below it per thread.
std::vector<std::string> link_directories(const Setup& setup, int threads, bool apart) {
  if (!apart) return {setup.root};
  std::vector<std::string> directories;
  for (int t = 0; t < threads; ++t) {
    directories.push_back(setup.root + "/d" + std::to_string(t));
    if (::mkdir(directories.back().c_str(), 0777) != 0) fail(directories.back());
  }
  return directories;
}

// The name of the i-th file ("f0", "f1", ...).
std::string file_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%d", i);
  return name;
}

// One pass: the files written unnamed (not timed), then linked by `threads` threads;
// microseconds of wall time per link. Everything is removed afterwards.
double link_pass(const Setup& setup, int threads, bool apart) {
  const std::vector<std::string> paths = link_directories(setup, threads, apart);
  std::vector<Descriptor> directories;
  for (const std::string& path : paths) {
    directories.emplace_back(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directories.back().fd < 0) fail(path);
  }
  const std::vector<char> data(setup.bytes, 'x');
  std::vector<Descriptor> files;
  for (int i = 0; i < setup.files; ++i) {
    files.emplace_back(
        ::openat(directories.front().fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (files.back().fd < 0) fail("O_TMPFILE");
    if (::write(files.back().fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
      fail("write");
  }
  ::sync();

  std::atomic<int> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      const int directory = directories[static_cast<std::size_t>(t) % directories.size()].fd;
      for (int i; (i = next.fetch_add(1)) < setup.files;) {
        const std::string name = file_name(i);
        if (::linkat(files[static_cast<std::size_t>(i)].fd, "", directory, name.c_str(),
                     AT_EMPTY_PATH) != 0)
          fail("linkat (AT_EMPTY_PATH needs a kernel that allows it unprivileged)");
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const double micros =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();

  files.clear();
  for (int i = 0; i < setup.files; ++i) {
    const std::string name = file_name(i);
    for (const Descriptor& directory : directories) ::unlinkat(directory.fd, name.c_str(), 0);
  }
  directories.clear();
  if (apart)
    for (const std::string& path : paths) ::rmdir(path.c_str());
  return micros / setup.files;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: link_bench DIR [FILES [BYTES [THREADS...]]]\n");
    return 2;
  }
  Setup setup;
  setup.root = argv[1];
  if (argc > 2) setup.files = std::max(1, std::atoi(argv[2]));
  if (argc > 3) setup.bytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[3])));
  std::vector<int> thread_counts;
  for (int i = 4; i < argc; ++i) thread_counts.push_back(std::max(1, std::atoi(argv[i])));
  if (thread_counts.empty()) thread_counts = {1, 4, 15};
  const char* passes_text = std::getenv("LINK_BENCH_PASSES");
  const int passes = passes_text != nullptr ? std::max(1, std::atoi(passes_text)) : 5;

  std::printf("%d files of %zu bytes, microseconds of wall time per link, median of %d\n",
              setup.files, setup.bytes, passes);
  std::printf("%8s %16s %22s\n", "threads", "one directory", "a directory a thread");
  for (const int threads : thread_counts) {
    std::vector<double> shared, apart;
    for (int pass = 0; pass < passes; ++pass) {
      shared.push_back(link_pass(setup, threads, false));
      apart.push_back(link_pass(setup, threads, true));
    }
    std::printf("%8d %16.1f %22.1f\n", threads, median(shared), median(apart));
  }
  return 0;
}
