#include <cstdio>
#include <iostream>

#include "IcxmlTool.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Standard output as a stream of bytes, written as they are.
class TStdOutStream final : public rtl::TStream {
public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (count <= 0) return 0;
    return static_cast<std::int64_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), stdout));
  }
  std::int64_t Seek(std::int64_t, rtl::SeekOrigin) override { return -1; }
  void SetSize(std::int64_t) override {}
  std::int64_t Size() override { return 0; }
};

// Standard input as a stream of bytes, read as they are.
class TStdInStream final : public rtl::TStream {
public:
  std::int64_t Read(void* buffer, std::int64_t count) override {
    if (count <= 0) return 0;
    return static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), stdin));
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t, rtl::SeekOrigin) override { return -1; }
  void SetSize(std::int64_t) override {}
  std::int64_t Size() override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Documents keep their own line breaks: no translation of "\n".
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  TStdInStream in;
  TStdOutStream out;
  int status = icxml::tool::Run(std::vector<std::string>(argv + 1, argv + argc), in, out, std::cerr);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::cerr << "icxml: cannot write to standard output\n";
    status = icxml::tool::ExitError;
  }
  return status;
}
