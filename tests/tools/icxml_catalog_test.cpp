// Where icxml takes its catalogs from: --catalog (repeatable), else
// XML_CATALOG_FILES, and what it says about a catalog it cannot read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "IcxmlTool.h"
#include "common/TempDir.h"
#include "rtl/Stream.h"

namespace {

using testing_support::TempDir;

// Sets or removes an environment variable for the life of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : Name(name) {
    // Copied before Set runs, since the pointer from getenv may not survive a change to the
    // environment. If the variable was not set, Old stays empty and the destructor removes it
    // again.
    if (const char* old = std::getenv(name)) Old = old;
    Set(value);
  }
  ~ScopedEnv() { Set(Old); }

private:
  void Set(const std::optional<std::string>& value) {
#ifdef _WIN32
    // _putenv_s removes the variable when given an empty string, so on Windows an empty value and
    // no value come to the same.
    _putenv_s(Name, value ? value->c_str() : "");
#else
    if (value)
      setenv(Name, value->c_str(), 1);
    else
      unsetenv(Name);
#endif
  }
  // Borrowed, not copied: the string must outlive the object, as the literal in the test does.
  const char* Name;
  std::optional<std::string> Old;
};

// dtd goes unescaped into a single-quoted attribute, so it must hold no quote or markup
// characters.
std::string Catalog(const std::string& dtd) {
  return "<catalog xmlns='urn:oasis:names:tc:entity:xmlns:xml:catalog'>"
         "<public publicId='-//Test//DTD List//EN' uri='" + dtd + "'/></catalog>";
}

TEST(IcxmlCatalog, CatalogsComeFromTheOptionElseTheEnvironment) {
  TempDir dir;
  dir.write("good.dtd", "<!ELEMENT list (item*)><!ELEMENT item (#PCDATA)>");
  // The document gives list an item, so the status shows which catalog won: 0 for good.xml, 1 for
  // other.xml. The third row names other.xml in the environment, and its 0 means the option
  // prevailed.
  dir.write("other.dtd", "<!ELEMENT list EMPTY>");
  const std::string good = dir.write("good.xml", Catalog("good.dtd"));
  const std::string other = dir.write("other.xml", Catalog("other.dtd"));
  const std::string doc = dir.write("doc.xml",
                                    "<!DOCTYPE list PUBLIC '-//Test//DTD List//EN' 'http://127.0.0.1:9/list.dtd'>\n"
                                    "<list><item>a</item></list>\n");
  const std::string missing = dir.file("missing.xml");

  const struct {
    std::optional<std::string> Env;  // XML_CATALOG_FILES
    std::vector<std::string> Options;
    int Status;
    // Empty means nothing at all may be written; otherwise only the first Err.size() characters
    // are compared.
    std::string Err;
  } cases[] = {
      {"", {"--catalog", good}, 0, ""},
      {"", {}, 1, doc + ":1: [DTD]: DTD \"http://127.0.0.1:9/list.dtd\" could not be loaded; the document was not validated.\n"},
      {other + "  " + good, {"--catalog", missing, "--catalog", good}, 0,
       doc + ": warning: cannot retrieve \"" + missing + "\"\n"},
      // A file: URL names a catalog too.
      {missing + " " + testing_support::FileURL(good), {}, 0, doc + ": warning: cannot retrieve \"" + missing + "\"\n"},
      {other, {}, 1, doc + ":2: [Element \"list\"]: Element declared as EMPTY can not have a content.\n"},
  };
  for (const auto& c : cases) {
    // Has to live through Run below; it ends with each pass, so no row inherits the value of the
    // one before.
    ScopedEnv env("XML_CATALOG_FILES", c.Env);
    std::vector<std::string> args{"validate"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.push_back(doc);
    rtl::TStringStream in, out;
    std::ostringstream err;
    EXPECT_EQ(icxml::tool::Run(args, in, out, err), c.Status) << c.Env.value_or("(unset)");
    // The first line of what it says (a missing DTD brings many).
    EXPECT_EQ(err.str().substr(0, c.Err.empty() ? std::string::npos : c.Err.size()), c.Err) << err.str();
  }
}

}  // namespace
