// The network side of the resolver on POSIX systems, through libcurl: a plain
// GET whose body is the resource, whatever the status. Redirects are
// followed only within the scheme of the original URL, so a web address can
// never be turned into a local file or another protocol.
#include <curl/curl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "rtl/Stream.h"
#include "xml/model/Resolver.h"

namespace icxml::detail {

namespace {

// Canonical URLs are held to the size of the buffer the Windows side uses.
constexpr std::size_t CanonicalBufferSize = 1024;
constexpr long ConnectTimeoutSeconds = 30;
// A transfer slower than 1 byte a second for this long is abandoned.
constexpr long StallTimeoutSeconds = 60;
constexpr long MaxRedirects = 10;

void InitCurlOnce() {
  struct Global {
    Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~Global() { curl_global_cleanup(); }
  };
  static Global global;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

struct Transfer {
  rtl::TStream* Stream;
  bool WriteFailed = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  try {
    if (transfer->Stream->Write(data, static_cast<std::int64_t>(bytes)) == static_cast<std::int64_t>(bytes)) {
      return bytes;
    }
  } catch (...) {
    // Exceptions must not cross libcurl; the transfer ends as a failure.
  }
  transfer->WriteFailed = true;
  return 0;
}

// "http", "https" or "ftp" as libcurl names the protocols, or empty.
const char* SchemeOf(const std::string& url) {
  std::string head = AsciiLower(url.substr(0, 8));
  if (head.starts_with("http://")) return "http";
  if (head.starts_with("https://")) return "https";
  if (head.starts_with("ftp://")) return "ftp";
  return "";
}

}  // namespace

bool IsExistingFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool PlatformCanonicalizeURL(const std::string& url, std::string& buffer) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return false;
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  char* raw = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK || raw == nullptr) return false;
  std::unique_ptr<char, CurlStringDeleter> canonical(raw);
  if (std::strlen(canonical.get()) >= CanonicalBufferSize) return false;
  buffer = canonical.get();
  return true;
}

bool PlatformFetchURL(const std::string& url, rtl::TStream& stream) {
  InitCurlOnce();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return false;

  std::string canonical;
  const std::string& target = TIcExternalNode::CanonicalURL(url, canonical) ? canonical : url;
  const char* scheme = SchemeOf(target);
  if (*scheme == '\0') return false;

  Transfer transfer{&stream};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, MaxRedirects);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, StallTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  CURLcode result = curl_easy_perform(h);
  return result == CURLE_OK && !transfer.WriteFailed;
}

}  // namespace icxml::detail
