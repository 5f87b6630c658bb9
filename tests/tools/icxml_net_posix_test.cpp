// The tool fetches nothing over the network unless --net is given: a local
// HTTP server counts the requests that a document's external entity causes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "IcxmlTool.h"
#include "common/TempDir.h"
#include "rtl/Stream.h"

namespace {

// Answers every request on a loopback port with a fixed body until stopped.
class TinyHttpServer {
public:
  TinyHttpServer() {
    Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 has the system pick a free port; getsockname below reads back the one chosen.
    address.sin_port = 0;
    bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(Listener, 4);
    socklen_t length = sizeof address;
    getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length);
    Port = ntohs(address.sin_port);
    // Started last, because Serve uses Listener. A client that connects before the thread runs
    // waits in the listen queue.
    Worker = std::thread([this] { Serve(); });
  }
  ~TinyHttpServer() {
    // The worker has to end before the socket is closed, or it could poll a descriptor number
    // already reused. When idle it sees Stop within one 50 ms wait.
    Stop = true;
    Worker.join();
    close(Listener);
  }

  int Port = 0;
  // Raised on the worker thread and read by the test thread, hence atomic.
  std::atomic<int> Requests{0};

private:
  void Serve() {
    while (!Stop) {
      pollfd waiting{Listener, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int connection = accept(Listener, nullptr, nullptr);
      if (connection < 0) continue;
      // Counted before the reply goes out, so a client that has its answer finds its request in
      // the count.
      ++Requests;
      char request[2048];
      static_cast<void>(read(connection, request, sizeof request));
      // Content-Length must match the body: "fetched" is 7 bytes.
      const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nfetched";
      static_cast<void>(write(connection, reply.data(), reply.size()));
      close(connection);
    }
  }

  int Listener = -1;
  std::atomic<bool> Stop{false};
  std::thread Worker;
};

TEST(IcxmlNet, ExternalEntitiesComeOverTheNetworkOnlyWithNet) {
  TinyHttpServer server;
  testing_support::TempDir dir;
  const std::string file =
      dir.write("net.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM 'http://127.0.0.1:" + std::to_string(server.Port) +
                               "/e.txt'>]><r>&e;</r>");

  auto formatted = [&](std::vector<std::string> args) {
    rtl::TStringStream in, out;
    std::ostringstream err;
    EXPECT_EQ(icxml::tool::Run(args, in, out, err), icxml::tool::ExitOk) << err.str();
    return out.DataString();
  };

  const std::string offline = formatted({"format", "--no-indent", file});
  // Checked before the second run, as both runs share one counter: 0 here, then exactly 1 with
  // --net. The entity left out empties r, yet the status is still ExitOk.
  EXPECT_EQ(server.Requests, 0);
  EXPECT_NE(offline.find("<r/>"), std::string::npos) << offline;

  const std::string online = formatted({"format", "--no-indent", "--net", file});
  EXPECT_EQ(server.Requests, 1);
  EXPECT_NE(online.find("<r>fetched</r>"), std::string::npos) << online;
}

}  // namespace
