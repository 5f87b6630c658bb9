/*
 * Gives each test its own folder on disk, and helpers that write, read and address files there.
 * Names join a clock stamp with a process-wide counter, so folders made within one clock tick
 * still differ.
 */
#include "common/TempDir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("ic-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    // False means the folder already exists; it is not adopted, and the next counter value is
    // tried.
    if (std::filesystem::create_directory(candidate)) {
      Root = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(Root, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  auto p = Root / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string FileURL(const std::filesystem::path& path) {
  const std::string generic = path.generic_string();
  std::string url = generic.starts_with('/') ? "file://" : "file:///";
  for (char c : generic) {
    // Escaping the percent sign too turns "a%20b" into "a%2520b", which decodes to the original
    // name.
    if (c == ' ')
      url += "%20";
    else if (c == '%')
      url += "%25";
    else
      url += c;
  }
  return url;
}

}  // namespace testing_support
