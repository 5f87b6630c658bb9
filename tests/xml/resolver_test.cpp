// The resolver: local files relative to the declaring resource, the
// not-found event, the settings that keep it off the network, canonical
// URLs, and HTTP against a server on the loopback address that the test
// starts itself (Python's http.server serving a temporary folder).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
// Checks how an identifier and a base become a location, and how the bytes at that location reach
// an entity, from temporary folders or from a child process that serves HTTP on the loopback
// address. Most entity tests go through Loaded, which declares an entity, sets its base and loads
// it, and then compare NodeValue and the events collected in NotFound. The HTTP tests add a server
// over the same folder, which is stopped before that folder goes away. The declaration here passes
// the test's own environment on to that child.
extern char** environ;
#endif

#include "common/TempDir.h"
#include "dtd_fixture.h"
#include "xml/text/XMLFileStream.h"
#include "xml/parse/XMLParser.h"

namespace {

using namespace icxml;
using dtd_testing::DTDTest;
using testing_support::TempDir;

// ---------------------------------------------------------------------------
// A local HTTP server

const char* const ServerScript = R"(import http.server, os, sys, time
root, portfile, stopfile = sys.argv[1:4]

class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def reply(self, status, headers, body):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.startswith('/echo'):
            self.reply(200, [], self.path.encode('latin-1'))
        elif self.path.startswith('/redirect/'):
            self.reply(302, [('Location', '/' + self.path[len('/redirect/'):])], b'')
        elif self.path == '/redirect-to-file':
            self.reply(302, [('Location', 'file://' + root + '/a.ent')], b'')
        else:
            super().do_GET()

server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
server.timeout = 0.2
with open(portfile + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.replace(portfile + '.tmp', portfile)
deadline = time.time() + 300
# The test ends the server with the stop file or by removing its folder
# (under Wine the test cannot wait for or kill a host process).
while not os.path.exists(stopfile) and os.path.exists(portfile) and time.time() < deadline:
    server.handle_request()
server.server_close()
)";

// The path the host system (where Python runs) knows a file by: under Wine
// the Unix path behind a Windows one.
std::string HostPath(const std::filesystem::path& path) {
#ifdef _WIN32
  using UnixName = char*(__cdecl*)(const wchar_t*);
  // The lookup gives null on plain Windows, where kernel32 has no such function; an empty path is
  // returned then.
  auto toUnix = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return std::string();
  char* unixName = toUnix(std::filesystem::absolute(path).wstring().c_str());
  if (unixName == nullptr) return std::string();
  std::string result(unixName);
  // The name was allocated on the process heap and belongs to the caller, so it is freed here,
  // after the copy into result.
  HeapFree(GetProcessHeap(), 0, unixName);
  return result;
#else
  return std::filesystem::absolute(path).string();
#endif
}

// Construction writes the script, starts Python and waits for the port file; destruction writes
// the stop file and then ends the process. The system picks the port, since the script binds to
// port 0, so it has to be read back before a URL can be built. A failed start does not throw: Port
// stays empty and Running returns false.
class LocalHttpServer {
public:
  // Serves the files of root until destroyed.
  explicit LocalHttpServer(const TempDir& root) : Root(root) {
    std::string script = Control.write("server.py", ServerScript);
    // The order is fixed by the script, which reads its arguments as root, port file and stop
    // file.
    Start({HostPath(script), HostPath(Root.path()), HostPath(Control.path() / "port"),
           HostPath(Control.path() / "stop")});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // The script writes the port under another name and then renames the file, so a read finds
      // either nothing or the whole number.
      std::string port = testing_support::ReadWholeFile(Control.file("port"));
      if (!port.empty()) {
        Port = port;
        return;
      }
      // Polls every 50 ms until the deadline of 20 seconds; after that the constructor ends with
      // Port empty.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~LocalHttpServer() {
    // Written before Stop because the Windows branch waits there for the process to end, and this
    // file is what ends the server's loop. The script looks for it after each request, or after
    // 0.2 seconds without one.
    Control.write("stop", "");
    Stop();
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  bool Running() const { return !Port.empty(); }
  // The slash after the port is added here, so path comes without one: "a.ent" asks for /a.ent.
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + Port + "/" + path; }

private:
#ifdef _WIN32
  void Start(const std::vector<std::string>& args) {
    std::string command = "/usr/bin/python3";
    for (const std::string& a : args) command += " " + a;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // CreateProcessA takes the command line as a writable buffer, hence data() on a string that is
    // not const.
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &Process)) {
      // Stop needs only the process handle, so the thread handle is closed at once.
      CloseHandle(Process.hThread);
      Started = true;
    }
  }
  void Stop() {
    if (!Started) return;
    // Gives the server ten seconds to notice the stop file before it is ended by force; the handle
    // is closed in both cases.
    if (WaitForSingleObject(Process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(Process.hProcess, 1);
    CloseHandle(Process.hProcess);
  }
  PROCESS_INFORMATION Process{};
  bool Started = false;
#else
  void Start(const std::vector<std::string>& args) {
    std::vector<std::string> all{"python3"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must not change until the spawn has returned. The
    // null pointer added after the loop marks the end of the list.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp returns its error number directly, and Pid has no defined value after a
    // failure, so it is set back to -1 for Stop.
    if (posix_spawnp(&Pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) Pid = -1;
  }
  void Stop() {
    // This guard matters: kill with 0 or a negative number signals a process group, and with -1
    // every process it may reach.
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);
    int status = 0;
    // Collects the ended child, which would otherwise remain as a zombie while the test program
    // runs.
    waitpid(Pid, &status, 0);
  }
  pid_t Pid = -1;
#endif

  // Only a reference, so the served folder must outlive the server.
  const TempDir& Root;
  TempDir Control;  // the script, the port file and the stop file
  std::string Port;
};

bool HostCanRunServer() {
#ifdef _WIN32
  // Only under Wine can a Windows test start the host's Python.
  return GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name") != nullptr;
#else
  // Does not look for Python; if it cannot be started, Port stays empty and SetUp reports that.
  return true;
#endif
}

// ---------------------------------------------------------------------------
// Fixture: a folder of resources and a record of OnFileNotFound calls.

class ResolverTest : public DTDTest {
protected:
  ResolverTest() {
    // Events are appended in the order they are raised, so tests can index NotFound by the order
    // of their loads.
    parser.OnFileNotFound = [this](TIcXMLNode* sender, std::string fileName) {
      NotFound.push_back({sender, std::move(fileName)});
    };
  }

  TIcGEntityDecl* Loaded(const std::string& name, const std::string& systemId, const std::string& baseURI = "",
                         const std::string& publicId = "") {
    TIcGEntityDecl* entity = External(name, systemId, publicId);
    // The base must be set before LoadExternal, which resolves against it. This call is made for
    // an empty base too, so the test of inherited bases calls External and LoadExternal itself.
    entity->SetBaseURI(baseURI);
    entity->LoadExternal();
    return entity;
  }

  struct Event {
    TIcXMLNode* Sender;
    std::string FileName;
  };
  std::vector<Event> NotFound;
  TempDir files;
};

// ---------------------------------------------------------------------------
// Locations

TEST(ResolveLocation, RelativeIdentifiersJoinTheFolderOfTheirBase) {
  const struct {
    const char* Base;
    const char* SystemId;
    const char* Expected;
  } cases[] = {
      {"", "a.ent", "a.ent"},
      {"doc.xml", "a.ent", "a.ent"},
      {"dir/doc.xml", "a.ent", "dir/a.ent"},
      {"dir/doc.xml", "sub/A.ent", "dir/sub/A.ent"},
      {"dir\\doc.xml", "a.ent", "dir\\a.ent"},
      {"/x/doc.xml", "/abs/a.ent", "/abs/a.ent"},
      {"C:\\x\\doc.xml", "d:\\a.ent", "d:\\a.ent"},
      {"C:\\x\\doc.xml", "\\a.ent", "\\a.ent"},
      {"dir/doc.xml", "HTTP://h/a.ent", "HTTP://h/a.ent"},
      {"http://h/d/doc.dtd", "a.ent", "http://h/d/a.ent"},
      {"http://h/d/", "../a.ent", "http://h/d/../a.ent"},
      {"http://h", "a.ent", "http://h/a.ent"},
      {"http://h:8080/d/doc.dtd", "/root.ent", "http://h:8080/root.ent"},
      {"http://h", "/root.ent", "http://h/root.ent"},
      {"ftp://h/x/y.dtd", "a.ent", "ftp://h/x/a.ent"},
      {"dir/doc.xml", "File:///a.ent", "File:///a.ent"},
      {"file:///d/doc.xml", "a.ent", "file:///d/a.ent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TIcExternalNode::ResolveLocation(c.Base, c.SystemId), c.Expected) << c.Base << " + " << c.SystemId;
  }
}

// No host, localhost in any case and the form with one slash are local; another host or a path
// without a slash is refused. %20 and %2F are decoded, while the incomplete %4 and the invalid %zz
// stay as text. On Windows the slash before a drive letter is dropped.
TEST(FileURL, LocalFormsGiveTheirPathDecoded) {
  const struct {
    const char* Url;
    bool Local;
    const char* Path;
  } cases[] = {
      {"file:///x/a%20b%2Fc.dtd", true, "/x/a b/c.dtd"},
      {"FILE://LocalHost/x/y", true, "/x/y"},
      {"file:/x/y", true, "/x/y"},
      {"file:///x/%zz%4", true, "/x/%zz%4"},
      {"file://server/x", false, ""},
      {"file:x", false, ""},
      {"http://h/x", false, ""},
#ifdef _WIN32
      {"file:///C:/x/y", true, "C:/x/y"},
#endif
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(detail::FileURLToPath(c.Url, path), c.Local) << c.Url;
    // After a refusal the content of path is left open, so it is compared only for local forms.
    if (c.Local) EXPECT_EQ(path, c.Path) << c.Url;
  }
}

// ---------------------------------------------------------------------------
// Local files

TEST_F(ResolverTest, FileURLsAreLocalFilesAlsoWithTheNetworkOff) {
  parser.RetrieveInternetURI = false;
  files.write("sub dir/a.ent", "A");
  files.write("sub dir/b.ent", "B");
  const std::string url = testing_support::FileURL(files.path() / "sub dir");
  EXPECT_EQ(Loaded("a", url + "/a.ent")->NodeValue(), "A");
  // A relative identifier under a file: URL base.
  EXPECT_EQ(Loaded("b", "b.ent", url + "/a.ent")->NodeValue(), "B");
  EXPECT_TRUE(NotFound.empty());

  // With external resources off nothing is read, and nothing is reported.
  parser.ReadExternalResources = false;
  EXPECT_EQ(Loaded("c", url + "/a.ent")->NodeValue(), "");
  EXPECT_TRUE(NotFound.empty());
}

TEST_F(ResolverTest, AnExternalEntityTakesTheBytesOfItsFileUnchanged) {
  // Holds what a later step could change: a text declaration, a reference, two spaces in a row and
  // a CR LF. Loading must leave them all to that step.
  const std::string content = "<?xml encoding='x'?>a &amp;  b\r\n";
  files.write("sub/Chapter ONE.ent", content);
  // doc.dtd is never written; only its folder counts. The file name keeps its case, although the
  // not-found event reports names in lower case.
  TIcGEntityDecl* entity = Loaded("c1", "Chapter ONE.ent", files.file("sub/doc.dtd"));
  EXPECT_EQ(entity->NodeValue(), content);
  EXPECT_EQ(entity->ResolvedLocation(), TIcExternalNode::ResolveLocation(files.file("sub/doc.dtd"), "Chapter ONE.ent"));
  EXPECT_TRUE(NotFound.empty());

  // An absolute identifier ignores the base.
  TIcGEntityDecl* absolute = Loaded("c2", files.file("sub/Chapter ONE.ent"), "elsewhere/doc.xml");
  EXPECT_EQ(absolute->NodeValue(), content);
}

TEST_F(ResolverTest, DeclarationsTakeTheDocumentsLocationAsTheirBase) {
  files.write("book/ch1.ent", "one");
  // Set before the entity and the notation are added, since they take their base from the document
  // type at that point.
  dt->SetBaseURI(files.file("book/book.xml"));
  TIcGEntityDecl* chapter = External("ch1", "ch1.ent");
  EXPECT_EQ(chapter->BaseURI(), files.file("book/book.xml"));
  chapter->LoadExternal();
  EXPECT_EQ(chapter->NodeValue(), "one");
  auto* notation = new TIcNotation("gif", &doc);
  dt->AddNotation(notation);
  EXPECT_EQ(notation->BaseURI(), files.file("book/book.xml"));
  // A base set before the declaration is added stays.
  auto own = std::make_unique<TIcGEntityDecl>("own", &doc);
  own->SetBaseURI("elsewhere/x.dtd");
  // Ownership passes on only when the declaration is accepted: until release() in the next line,
  // own would still delete it if this check failed.
  ASSERT_TRUE(dt->AddEntityDecl(own.get()));
  EXPECT_EQ(own.release()->BaseURI(), "elsewhere/x.dtd");
}

TEST(ResolverWithParser, IdentifiersResolveAgainstTheResourceThatDeclaresThem) {
  // book/book.xml names dtd/book.dtd, which names chapters/one.ent: each
  // relative to the file it is written in, wherever the process runs.
  TempDir files;
  files.write("book/dtd/chapters/one.ent", "Chapter One");
  files.write("book/dtd/book.dtd", "<!ELEMENT book (#PCDATA)>\n<!ENTITY one SYSTEM 'chapters/one.ent'>\n");
  std::string book = files.write("book/book.xml", "<!DOCTYPE book SYSTEM 'dtd/book.dtd'>\n<book>&one;</book>");
  TIcXMLParser parser;
  TIcXMLDocument* doc = nullptr;
  ASSERT_TRUE(parser.ParseFile(book, doc));
  // ParseFile hands the document back through a plain pointer, and the caller has to delete it.
  std::unique_ptr<TIcXMLDocument> owned(doc);
  ASSERT_NE(doc->DocumentElement(), nullptr);
  EXPECT_EQ(doc->DocumentElement()->ChildNodes().First()->NodeValue(), "Chapter One");

  // An entity declared in the text of an external parameter entity is
  // relative to that entity's file, also where the internal subset refers
  // to it.
  files.write("book/dtd/modules/parts.mod", "<!ENTITY two SYSTEM 'two.ent'>\n");
  files.write("book/dtd/modules/two.ent", "Chapter Two");
  // There is no two.ent beside second.xml, so "Chapter Two" can only be found relative to
  // parts.mod, although the reference %parts; stands in second.xml.
  std::string second = files.write(
      "book/second.xml",
      "<!DOCTYPE book [<!ENTITY % parts SYSTEM 'dtd/modules/parts.mod'>%parts;]>\n<book>&two;</book>");
  TIcXMLDocument* secondDoc = nullptr;
  ASSERT_TRUE(parser.ParseFile(second, secondDoc));
  std::unique_ptr<TIcXMLDocument> secondOwned(secondDoc);
  ASSERT_NE(secondDoc->DocumentElement()->ChildNodes().First(), nullptr);
  EXPECT_EQ(secondDoc->DocumentElement()->ChildNodes().First()->NodeValue(), "Chapter Two");
}

TEST_F(ResolverTest, AFileNameWithAnEightBitCharacterIsFoundAndOpened) {
  // Created through the library's own file stream, which takes names as
  // 8-bit text, as the resolver does.
  const std::string name = "caf\xE9.ent";
  {
    // The inner block destroys the stream before the entity is loaded, so the file is complete and
    // closed by then.
    std::unique_ptr<TXMLFileStream> file = TXMLFileStream::CreateForWriting(files.path().string() + "/" + name);
    file->WriteString("latin");
  }
  EXPECT_EQ(Loaded("cafe", name, files.file("doc.xml"))->NodeValue(), "latin");
  EXPECT_TRUE(NotFound.empty());
}

TEST_F(ResolverTest, WithoutABaseARelativeIdentifierIsOpenedInTheCurrentDirectory) {
  files.write("here.ent", "here");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(files.path());
  TIcGEntityDecl* entity = Loaded("h", "here.ent");
  // The current directory belongs to the whole process, so it is put back before the check and
  // before files removes the folder.
  std::filesystem::current_path(previous);
  EXPECT_EQ(entity->NodeValue(), "here");
}

TEST_F(ResolverTest, AMissingResourceRaisesTheEventWithTheLowercasedName) {
  TIcGEntityDecl* missing = External("m", "  Missing.ENT ");
  // Gives the entity a value first, to show that a failed load leaves the old text in place.
  missing->SetNodeValue("kept");
  missing->SetBaseURI(files.file("doc.xml"));
  missing->LoadExternal();
  EXPECT_EQ(missing->NodeValue(), "kept");
  // With no system identifier the event carries the public one, in lower case; with neither, as in
  // the next line, it carries an empty name. For the first entity the outer spaces are trimmed and
  // the base is left out, which gives "missing.ent".
  External("p", "", "-//ACME//Only Public")->LoadExternal();
  External("n", "")->LoadExternal();
  TIcGEntityDecl* folder = External("d", files.path().string());  // a folder is no file
  folder->LoadExternal();

  ASSERT_EQ(NotFound.size(), 4u);
  EXPECT_EQ(NotFound[0].Sender, missing);
  EXPECT_EQ(NotFound[0].FileName, "missing.ent");
  EXPECT_EQ(NotFound[1].FileName, "-//acme//only public");
  EXPECT_EQ(NotFound[2].FileName, "");
  EXPECT_EQ(NotFound[3].Sender, folder);
}

TEST_F(ResolverTest, WithoutAHandlerAMissingResourceIsJustNotLoaded) {
  // Calling an empty std::function throws, so the missing handler has to be noticed before the
  // call; the result is then a plain false and an untouched stream.
  parser.OnFileNotFound = nullptr;
  rtl::TStringStream out;
  EXPECT_FALSE(External("m", "missing.ent")->OpenExternal(out));
  EXPECT_EQ(out.Size(), 0);
}

TEST_F(ResolverTest, UnparsedEntitiesAreNeverFetched) {
  // The file does exist, so the empty value below comes from the unparsed flag and not from a
  // missing resource.
  files.write("pic.gif", "GIF89a");
  TIcGEntityDecl* picture = External("pic", files.file("pic.gif"));
  picture->SetIsUnparsed(true);
  picture->SetNotationName("gif");
  picture->LoadExternal();
  EXPECT_EQ(picture->NodeValue(), "");
}

TEST_F(ResolverTest, TheNetworkStaysOffWhenRetrieveInternetURIIsFalse) {
  parser.RetrieveInternetURI = false;
  // A prefix is set so that the public identifier below would lead to the network if the setting
  // did not forbid it.
  parser.PublicResolverPrefix = "http://127.0.0.1:1/resolve?";
  files.write("local.ent", "local");
  // The public identifier is ignored and the file is read.
  EXPECT_EQ(Loaded("l", files.file("local.ent"), "", "-//X//Y")->NodeValue(), "local");
  // A URL fails at once, without the event.
  rtl::TStringStream out;
  EXPECT_FALSE(External("u", "HTTP://127.0.0.1:1/a.ent")->OpenExternal(out));
  EXPECT_FALSE(External("r", "no-such-local.ent")->OpenExternal(out));
  TIcGEntityDecl* relative = External("rel", "a.ent");
  // The identifier alone looks like a local file; joined to this base it becomes a URL, so the
  // network check has to come after the joining.
  relative->SetBaseURI("http://127.0.0.1:1/dtd/doc.dtd");
  EXPECT_FALSE(relative->OpenExternal(out));
  ASSERT_EQ(NotFound.size(), 1u);  // only for the local file
  EXPECT_EQ(NotFound[0].FileName, "no-such-local.ent");
}

TEST_F(ResolverTest, OpeningNeedsTheDocumentsParser) {
  TIcXMLDocument orphan;
  // Built directly on a document without a parser. Opening it raises an error instead of returning
  // false, so this state is not mistaken for a missing resource.
  TIcGEntityDecl entity("e", &orphan);
  entity.SetIsInternal(false);
  entity.SetSystemId("a.ent");
  rtl::TStringStream out;
  try {
    entity.OpenExternal(out);
    FAIL() << "no error";
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), msg::ParserNotAssigned);
  }
}

// ---------------------------------------------------------------------------
// URLs

TEST(CanonicalURL, SpacesBecomeUnderscoresAndTheURLIsNormalised) {
  // Outer spaces are trimmed and a run of inner ones becomes a single underscore: "a  b c" gives
  // "a_b_c". Dot segments are folded, so "/x/../y.dtd" gives "/y.dtd", which ResolveLocation does
  // not do. An existing %20 is kept, and a blank URL succeeds with an empty result.
  const struct {
    const char* Url;
    bool Ok;
    const char* Expected;
  } cases[] = {
      {"", true, ""},
      {"   ", true, ""},
      {"  http://example.test/a  b c ", true, "http://example.test/a_b_c"},
      {"http://example.test/x/../y.dtd", true, "http://example.test/y.dtd"},
      {"http://example.test/a%20b", true, "http://example.test/a%20b"},
  };
  for (const auto& c : cases) {
    // Starts with old text, so the blank rows also show that the buffer is overwritten.
    std::string buffer = "old";
    EXPECT_EQ(TIcExternalNode::CanonicalURL(c.Url, buffer), c.Ok) << c.Url;
    EXPECT_EQ(buffer, c.Expected) << c.Url;
  }
  std::string buffer;
  // At 20 + 1100 = 1120 characters the URL is refused rather than cut short.
  EXPECT_FALSE(TIcExternalNode::CanonicalURL("http://example.test/" + std::string(1100, 'a'), buffer));
}

// Puts the HTTP server over the folder that the base fixture already has. This happens in SetUp
// and not in a constructor because GTEST_SKIP and ASSERT_TRUE return from the function they stand
// in, and a skip or fatal failure there keeps the test body from running.
class HttpResolverTest : public ResolverTest {
protected:
  void SetUp() override {
    if (!HostCanRunServer()) GTEST_SKIP() << "no host Python to serve HTTP";
    files.write("Dir/Doc.ent", "served body");
    files.write("a.ent", "entity a");
    server = std::make_unique<LocalHttpServer>(files);
    ASSERT_TRUE(server->Running()) << "the local HTTP server did not start";
  }
  // Stops the server while files, to which it holds a reference, still exists. TearDown also runs
  // after a skip, when server is null and reset does nothing.
  void TearDown() override { server.reset(); }

  // Calls FetchURL directly, without an entity, its identifiers or the not-found event. The text
  // is returned even when the fetch fails, so a caller that cares passes ok.
  static std::string Fetch(const std::string& url, bool* ok = nullptr) {
    rtl::TStringStream out;
    bool result = TIcExternalNode::FetchURL(url, out);
    if (ok != nullptr) *ok = result;
    return out.DataString();
  }

  std::unique_ptr<LocalHttpServer> server;
};

TEST_F(HttpResolverTest, ASystemIdentifierURLIsFetchedAsWritten) {
  TIcGEntityDecl* entity = Loaded("d", server->Url("Dir/Doc.ent"));
  EXPECT_EQ(entity->NodeValue(), "served body");
  EXPECT_EQ(entity->ResolvedLocation(), server->Url("Dir/Doc.ent"));
  // Relative to a DTD that was itself fetched.
  EXPECT_EQ(Loaded("r", "Doc.ent", server->Url("Dir/main.dtd"))->NodeValue(), "served body");
  EXPECT_TRUE(NotFound.empty());
}

TEST_F(HttpResolverTest, APublicIdentifierGoesToTheConfiguredResolverLowercased) {
  // The server answers /echo with the path it was asked for, so the entity's value shows the exact
  // request: lower case, with the two spaces before V1 turned into one underscore. The system
  // identifier is not used while a prefix is set.
  parser.PublicResolverPrefix = server->Url("echo?");
  TIcGEntityDecl* entity = Loaded("p", "never-read.ent", "", "-//ACME//DTD Book  V1//EN");
  EXPECT_EQ(entity->NodeValue(), "/echo?-//acme//dtd_book_v1//en");
  // No prefix, no resolving service: the system identifier is used.
  parser.PublicResolverPrefix.clear();
  EXPECT_EQ(Loaded("q", server->Url("a.ent"), "", "-//ACME//X")->NodeValue(), "entity a");
}

TEST_F(HttpResolverTest, TheBodyIsTheResourceWhateverTheStatus) {
  bool ok = false;
  std::string body = Fetch(server->Url("no-such-file"), &ok);
  // Any answer from the server counts as success, so the page sent with a 404 becomes the body; a
  // caller cannot tell it from the resource by the result.
  EXPECT_TRUE(ok);
  EXPECT_NE(body.find("404"), std::string::npos);
  // The server answers this path with a 302 to /a.ent, so the text shows that a redirect within
  // http is followed.
  EXPECT_EQ(Fetch(server->Url("redirect/a.ent"), &ok), "entity a");
  EXPECT_TRUE(ok);
}

TEST_F(HttpResolverTest, AnUnreachableServerIsAMissingResource) {
  // Starts as true so that the false below must come from Fetch.
  bool ok = true;
  Fetch("http://127.0.0.1:1/a.ent", &ok);
  EXPECT_FALSE(ok);
  TIcGEntityDecl* entity = Loaded("x", "http://127.0.0.1:1/A.ent");
  EXPECT_EQ(entity->NodeValue(), "");
  // A server that cannot be reached does raise the event, with the whole URL in lower case,
  // whereas a URL refused because the network is off raises none.
  ASSERT_EQ(NotFound.size(), 1u);
  EXPECT_EQ(NotFound[0].FileName, "http://127.0.0.1:1/a.ent");
}

#ifndef _WIN32
TEST_F(HttpResolverTest, ARedirectToAnotherSchemeIsNotFollowed) {
  bool ok = true;
  // The redirect names a.ent in the served folder, which exists and holds "entity a"; the empty
  // body shows that it was not read.
  EXPECT_EQ(Fetch(server->Url("redirect-to-file"), &ok), "");
  EXPECT_FALSE(ok);
}
#endif

}  // namespace
