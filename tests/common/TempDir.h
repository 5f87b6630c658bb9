#pragma once
// A fresh, empty folder for one test, removed with everything in it when
// the test ends. Lives under the system's temporary folder.
#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return Root; }
  // Native path text of a file inside the folder.
  std::string file(const std::string& name) const { return (Root / name).string(); }
  // Writes a file inside the folder and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;

private:
  std::filesystem::path Root;
};

std::string ReadWholeFile(const std::string& path);

// The file: URL of an absolute path ("file:///tmp/a%20b", "file:///C:/x"),
// spaces and percent signs escaped.
std::string FileURL(const std::filesystem::path& path);

}  // namespace testing_support
