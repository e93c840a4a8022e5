// The status line of a batch run: its text, how often it is drawn, and how messages pass it.
#include "crxtools/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace crx {
namespace {

using std::chrono::duration;

TEST(ProgressTextTest, SaysWhatIsDoneOfWhatAndWhatIsLeft) {
  EXPECT_EQ(progress_text({1, 4, 25, 100, 50'000'000}, duration<double>(10)),
            "files 1/4, entries 25/100, 50.0 MB written, 5.0 MB/s, 0:30 left");
  // A test run writes nothing: its rate is in entries.
  EXPECT_EQ(progress_text({0, 2, 300, 400, 0}, duration<double>(3)),
            "files 0/2, entries 300/400, 100 entries/s, 0:01 left");
  // No rate and no time left before a second has passed, or before anything is done.
  EXPECT_EQ(progress_text({0, 3, 0, 0, 0}, duration<double>(0.2)), "files 0/3, entries 0/0");
  EXPECT_EQ(progress_text({0, 3, 0, 9, 0}, duration<double>(5)),
            "files 0/3, entries 0/9, 0 entries/s");
  EXPECT_EQ(progress_text({10, 40, 1, 7200, 1'000'000}, duration<double>(4)),
            "files 10/40, entries 1/7200, 1.0 MB written, 0.2 MB/s, 7:59:56 left");
}

// What a Console wrote on its two streams, each an in-memory file.
struct Captured {
  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  Captured() = default;
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  ~Captured() {
    std::fclose(out);
    std::fclose(err);
    std::free(out_text);
    std::free(err_text);
  }
  std::string out_so_far() {
    std::fflush(out);
    return {out_text, out_size};
  }
  std::string err_so_far() {
    std::fflush(err);
    return {err_text, err_size};
  }
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

TEST(ConsoleTest, DrawsAtMostTenTimesASecondAndKeepsMessagesWhole) {
  Captured streams;
  const auto start = std::chrono::steady_clock::now();
  {
    Console console(streams.out, streams.err, true);
    for (std::uint64_t i = 0; i < 2000; ++i) console.progress({0, 1, i, 2000, 0});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto allowed = 1 + elapsed / std::chrono::milliseconds(100);
    const std::string drawn = streams.err_so_far();
    EXPECT_GE(count(drawn, "\rfiles "), 1u);
    EXPECT_LE(count(drawn, "\rfiles "), static_cast<std::size_t>(allowed));

    console.message({Channel::kStandardError, "p+bg\x1b[2J: picture incomplete"});
    console.message({Channel::kStandardOutput, "out/p+bg.bmp"});
    const std::string after = streams.err_so_far().substr(drawn.size());
    // The line is erased before the message, which is escaped and whole.
    EXPECT_EQ(after.rfind("\r\x1b[Kp+bg\\x1b[2J: picture incomplete\n", 0), 0u) << after;
    EXPECT_EQ(streams.out_so_far(), "out/p+bg.bmp\n");

    // Once the interval has passed the line comes back below the messages.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    console.progress({1, 1, 2000, 2000, 0});
    EXPECT_NE(streams.err_so_far().find("\n\rfiles 1/1"), std::string::npos);
  }
  // Erased at the end: the last thing on standard error.
  const std::string all = streams.err_so_far();
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all.substr(all.size() - 4), "\r\x1b[K");
}

TEST(ConsoleTest, WithoutAProgressLineOnlyTheMessages) {
  Captured streams;
  {
    Console console(streams.out, streams.err, false);
    console.progress({0, 1, 0, 1, 0});
    console.message({Channel::kStandardError, "a\tb"});
    console.progress({1, 1, 1, 1, 0});
  }
  EXPECT_EQ(streams.err_so_far(), "a\\x09b\n");
  EXPECT_EQ(streams.out_so_far(), "");
}

TEST(ConsoleTest, TwoStreamsIntoOneFileKeepTheOrderOfTheMessages) {
  // As `crxtools extract -v ... >log 2>&1` makes them: two buffered streams, one file.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::FILE* out = fdopen(dup(fileno(file)), "w");
  std::FILE* err = fdopen(dup(fileno(file)), "w");
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  {
    Console console(out, err, false);
    console.message({Channel::kStandardOutput, "o/a.bmp"});
    console.message({Channel::kStandardError, "junk: not a CRX image"});
    console.message({Channel::kStandardOutput, "o/b.bmp"});
  }
  std::fclose(out);
  std::fclose(err);
  std::string all(256, '\0');
  const ssize_t got = ::pread(fileno(file), all.data(), all.size(), 0);
  std::fclose(file);
  ASSERT_GE(got, 0);
  all.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(all, "o/a.bmp\njunk: not a CRX image\no/b.bmp\n");
}

// What a child wrote to its standard error file before the signal ended it.
std::string text_of(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

// What the console has done when the signal comes.
enum class Before : std::uint8_t { kLineDrawn, kMessagePrinted, kFinished, kSignalIgnored };

struct SignalCase {
  const char* label;
  Before before;
  int signal_number;
  std::function<bool(int)> ends;  // how the child process ends
  const char* written;            // on its standard error
};

// In the child: a console on the file at `path` draws its line, does what `before` says,
// and the signal is raised. Status 3 if the process lives on, 4 if it then finds the
// dispositions back at their defaults.
[[noreturn]] void draw_then_raise(const std::string& path, const SignalCase& c) {
  if (c.before == Before::kSignalIgnored) (void)std::signal(c.signal_number, SIG_IGN);
  std::FILE* err = std::fopen(path.c_str(), "w");
  Console console(stdout, err, true);
  console.progress({0, 2, 1, 10, 0});
  if (c.before == Before::kMessagePrinted) console.message({Channel::kStandardError, "a message"});
  if (c.before == Before::kFinished) {
    console.finish();
    struct sigaction interrupt {
    }, terminate{};
    (void)::sigaction(SIGINT, nullptr, &interrupt);
    (void)::sigaction(SIGTERM, nullptr, &terminate);
    std::_Exit(interrupt.sa_handler == SIG_DFL && terminate.sa_handler == SIG_DFL ? 4 : 5);
  }
  std::raise(c.signal_number);
  std::_Exit(3);
}

// SIGINT or SIGTERM with the line drawn: the line is erased before the process ends, and it
// still ends by the signal, as the shell expects of it. With the line already erased no more
// is written; a finished console leaves the dispositions as it found them; an ignored signal
// stays ignored.
TEST(ConsoleSignals, EraseTheLineBeforeTheSignalEndsTheProcess) {
  const std::string line = "\rfiles 0/2, entries 1/10\x1b[K";
  const std::string erased = line + "\r\x1b[K";
  const std::string message = erased + "a message\n";
  const std::vector<SignalCase> cases = {
      {"SIGINT", Before::kLineDrawn, SIGINT, testing::KilledBySignal(SIGINT), erased.c_str()},
      {"SIGTERM", Before::kLineDrawn, SIGTERM, testing::KilledBySignal(SIGTERM), erased.c_str()},
      {"after a message", Before::kMessagePrinted, SIGINT, testing::KilledBySignal(SIGINT),
       message.c_str()},
      {"finished", Before::kFinished, SIGINT, testing::ExitedWithCode(4), erased.c_str()},
      {"ignored", Before::kSignalIgnored, SIGINT, testing::ExitedWithCode(3), line.c_str()},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const std::string path = dir.file("err");
    EXPECT_EXIT(draw_then_raise(path, c), c.ends, "");
    EXPECT_EQ(text_of(path), c.written);
  }
}

}  // namespace
}  // namespace crx
