// The network side of the resolver on POSIX systems, through libcurl: a plain
// GET whose body is the resource, whatever the status. Redirects are
// followed only within the scheme of the original URL, so a web address can
// never be turned into a local file or another protocol.
//
// libcurl is loaded when a URL is first handled, not when the program
// starts: it brings a TLS stack and a dozen other libraries, which would add
// megabytes and start-up work to every run, most of which read local files
// only. Without libcurl, URLs are taken as written and fetching them fails.
#include <curl/curl.h>
#include <dlfcn.h>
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

// The functions of libcurl the resolver calls.
struct TCurl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_global_cleanup) global_cleanup;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

template <class F>
bool Bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

// libcurl, loaded and initialised once per process; nil when it cannot be.
const TCurl* Curl() {
  struct Global {
    TCurl Api{};
    bool Ready = false;
    Global() {
      void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
      if (!library) library = dlopen("libcurl.so", RTLD_NOW | RTLD_LOCAL);
      if (!library) return;
      TCurl& c = Api;
      Ready = Bind(library, "curl_global_init", c.global_init) &&
              Bind(library, "curl_global_cleanup", c.global_cleanup) &&
              Bind(library, "curl_easy_init", c.easy_init) && Bind(library, "curl_easy_setopt", c.easy_setopt) &&
              Bind(library, "curl_easy_perform", c.easy_perform) &&
              Bind(library, "curl_easy_cleanup", c.easy_cleanup) && Bind(library, "curl_url", c.url) &&
              Bind(library, "curl_url_set", c.url_set) && Bind(library, "curl_url_get", c.url_get) &&
              Bind(library, "curl_url_cleanup", c.url_cleanup) && Bind(library, "curl_free", c.free) &&
              c.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }
    ~Global() {
      if (Ready) Api.global_cleanup();
    }
  };
  static Global global;
  return global.Ready ? &global.Api : nullptr;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { Curl()->easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { Curl()->url_cleanup(handle); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { Curl()->free(text); }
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
  const TCurl* curl = Curl();
  if (!curl) return false;
  std::unique_ptr<CURLU, UrlDeleter> handle(curl->url());
  if (!handle) return false;
  if (curl->url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return false;
  }
  char* raw = nullptr;
  if (curl->url_get(handle.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK || raw == nullptr) return false;
  std::unique_ptr<char, CurlStringDeleter> canonical(raw);
  if (std::strlen(canonical.get()) >= CanonicalBufferSize) return false;
  buffer = canonical.get();
  return true;
}

bool PlatformFetchURL(const std::string& url, rtl::TStream& stream) {
  const TCurl* curl = Curl();
  if (!curl) return false;
  std::unique_ptr<CURL, EasyDeleter> easy(curl->easy_init());
  if (!easy) return false;

  std::string canonical;
  const std::string& target = TIcExternalNode::CanonicalURL(url, canonical) ? canonical : url;
  const char* scheme = SchemeOf(target);
  if (*scheme == '\0') return false;

  Transfer transfer{&stream};
  CURL* h = easy.get();
  curl->easy_setopt(h, CURLOPT_URL, target.c_str());
  curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme);
  curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme);
  curl->easy_setopt(h, CURLOPT_MAXREDIRS, MaxRedirects);
  curl->easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl->easy_setopt(h, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
  curl->easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl->easy_setopt(h, CURLOPT_LOW_SPEED_TIME, StallTimeoutSeconds);
  curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl->easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  CURLcode result = curl->easy_perform(h);
  return result == CURLE_OK && !transfer.WriteFailed;
}

}  // namespace icxml::detail
