# Sourced by the other scripts: makes sure Debian packages are installed.
# As root the missing ones are installed; otherwise the exact command is printed.

# need_packages PACKAGE...
need_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}" >&2
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; then
      apt-get update -q >/dev/null && \
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
    fi
  else
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}

# The packages every build needs: the tools (libdeflate for the fast inflater and the PNG
# writer, libspng for reading PNG bases), crxtools (CLI11 for its options, nlohmann-json for
# its listings), and testing/ with make_samples.
BUILD_PACKAGES=(cmake make g++ zlib1g-dev libdeflate-dev libspng-dev libcli11-dev
  nlohmann-json3-dev)
# The test suite only: GoogleTest, and Pillow and ImageMagick as outside readers of the BMP
# files written.
TEST_PACKAGES=(libgtest-dev python3 python3-pil imagemagick)
# The benchmarks only: Google Benchmark, hyperfine and time for the whole-tool runs, and
# ISA-L's compressor, which png_filter_choice weighs against libdeflate's.
BENCH_PACKAGES=(libbenchmark-dev hyperfine time libisal-dev)

# How many compile and test jobs to run at once: the cores, at most 4.
build_jobs() { nproc 2>/dev/null | awk '{ print ($1 > 4) ? 4 : $1 }'; }
