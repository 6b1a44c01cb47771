// Requests as a hostile or broken local client sends them, byte for byte: malformed and
// refused requests, posts without a body length or with a short body, doubled Host headers,
// oversized heads, ranges before the access check, tossed cookies and a folder swapped for a
// link while its files are fetched. After each the window's own requests must still be served.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "web/web_server_fixture.h"

namespace cg::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One connection to the server, written and read as raw bytes.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Send(const std::string& bytes) {
    return connected_ && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(bytes.size());
  }

  // The next whole response (head and a body of its Content-Length); nothing when the server
  // closes the connection or says nothing within `limit`.
  std::optional<std::string> Response(std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::size_t head_end = unread_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::size_t length = ContentLength(unread_.substr(0, head_end));
        if (unread_.size() >= head_end + 4 + length) {
          std::string response = unread_.substr(0, head_end + 4 + length);
          unread_.erase(0, response.size());
          return response;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[16 * 1024];
      const ssize_t got = recv(fd_, chunk, sizeof(chunk), 0);
      if (got <= 0) return {};
      unread_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // True when the server has closed the connection (within `limit`), with nothing more said.
  bool ClosedByServer(std::chrono::milliseconds limit = 5s) {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char byte = 0;
    return recv(fd_, &byte, 1, MSG_PEEK) <= 0;
  }

 private:
  static std::size_t ContentLength(const std::string& head) {
    const std::size_t at = head.find("Content-Length: ");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
  }

  int fd_;
  bool connected_ = false;
  std::string unread_;
};

int StatusOf(const std::optional<std::string>& response) {
  if (!response || response->size() < 12) return 0;
  return std::stoi(response->substr(9, 3));
}

class WebRequestsTest : public WebServerTest {
 protected:
  std::string Get(const std::string& target, const std::string& extra = "") const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie + "\r\n" +
           extra + "\r\n";
  }
};

TEST_F(WebRequestsTest, RefusedRequestsCloseOnlyTheirOwnConnection) {
  // Malformed requests and methods the window has no use for, on more connections than there
  // are workers, each left open by its client after the answer.
  std::vector<std::unique_ptr<RawConnection>> refused;
  for (int i = 0; i < 40; ++i) {
    auto connection = std::make_unique<RawConnection>(server.Port());
    ASSERT_TRUE(connection->Send(i % 2 == 0 ? std::string("HELLO\r\n\r\n")
                                            : Get("/").replace(0, 3, "TRACE")));
    EXPECT_EQ(StatusOf(connection->Response()), 400) << i;
    refused.push_back(std::move(connection));
  }
  // Every worker still keeps the window's connections open between its requests, and none is
  // held by the refused connections, whose clients have not closed them.
  for (int i = 0; i < 24; ++i) {
    RawConnection window(server.Port());
    for (int request = 0; request < 2; ++request) {
      ASSERT_TRUE(window.Send(Get("/_cg/state"))) << i;
      const std::optional<std::string> response = window.Response(1500ms);
      ASSERT_EQ(StatusOf(response), 200) << "connection " << i << ", request " << request;
      EXPECT_EQ(response->find("Connection: close"), std::string::npos);
    }
  }
}

TEST_F(WebRequestsTest, BodiesWithoutLengthAreEmptyAndShortOnesTimeOut) {
  // curl -X POST: no Content-Length, no body. Answered at once, and the connection goes on.
  RawConnection post(server.Port());
  ASSERT_TRUE(post.Send("POST /_cg/refresh HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie +
                        "\r\n\r\n"));
  EXPECT_EQ(StatusOf(post.Response(3s)), 202);
  ASSERT_TRUE(post.Send(Get("/_cg/state")));
  EXPECT_EQ(StatusOf(post.Response(3s)), 200);
  EXPECT_EQ(queue.Pending(), 1u) << "the refresh reached the processing";

  // A body that stops short of its length: refused when it pauses too long, never as too large.
  RawConnection short_body(server.Port());
  ASSERT_TRUE(short_body.Send("POST /_cg/refresh HTTP/1.1\r\nHost: " + host +
                              "\r\nCookie: " + cookie + "\r\nContent-Length: 100\r\n\r\nforce=1"));
  const std::optional<std::string> response = short_body.Response(20s);
  EXPECT_EQ(StatusOf(response), 408) << response.value_or("(none)");
  EXPECT_TRUE(short_body.ClosedByServer());
  EXPECT_EQ(queue.Pending(), 1u);
}

// Header lines of about 1 KB, `kilobytes` of them.
std::string Padding(int kilobytes) {
  std::string lines;
  for (int i = 0; i < kilobytes; ++i)
    lines += "X-Padding-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  return lines;
}

TEST_F(WebRequestsTest, HeadsWithTwoHostsOrOver16KBAreRefused) {
  const struct {
    std::string extra;
    int status;
  } cases[] = {
      {"Host: " + host + "\r\n", 400},
      {"Host: attacker.example\r\n", 400},
      {Padding(15), 200},
      {Padding(20), 431},
  };
  for (const auto& c : cases) {
    RawConnection connection(server.Port());
    ASSERT_TRUE(connection.Send(Get("/_cg/state", c.extra)));
    EXPECT_EQ(StatusOf(connection.Response()), c.status) << c.extra.substr(0, 40);
  }
}

TEST_F(WebRequestsTest, TheAccessCheckComesBeforeTheRange) {
  test::TempDir dir;
  fs::create_directories(dir / "out");
  dir.WriteFile("out/run_1_clean.tif", "0123456789");
  state.SetDirectories(dir / "in/", dir / "out/");
  state.SetLinkedNames({"run_1"}, {"run"});
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"GET /etc/passwd HTTP/1.1\r\nHost: " + host + "\r\nRange: items=0-1\r\n\r\n", 403},
      {"GET /etc/passwd HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=5-1\r\n\r\n", 403},
      {"GET /etc/passwd HTTP/1.1\r\nHost: evil.example\r\nCookie: " + cookie +
           "\r\nRange: items=0-1\r\n\r\n",
       403},
      {Get("/etc/passwd", "Range: items=0-1\r\n"), 404},
      {Get(dir / "out/run_1_clean.tif", "Range: items=0-1\r\n"), 200},
      {Get(dir / "out/run_1_clean.tif", "Range: bytes=2-3\r\n"), 206},
      {Get(dir / "out/run_1_clean.tif", "Range: bytes=20-\r\n"), 416},
  };
  for (const auto& c : cases) {
    RawConnection connection(server.Port());
    ASSERT_TRUE(connection.Send(c.request));
    const std::optional<std::string> response = connection.Response();
    EXPECT_EQ(StatusOf(response), c.status) << c.request;
    if (c.status == 200) {
      EXPECT_TRUE(response->ends_with("\r\n\r\n0123456789")) << *response;
    }
  }
}

TEST_F(WebRequestsTest, ACookieTossedByAnotherPortDoesNotLockTheWindowOut) {
  const std::string name = cookie.substr(0, cookie.find('='));
  EXPECT_EQ(name, "cg_session_" + std::to_string(server.Port()));
  for (const std::string& cookies :
       {name + "=x; " + cookie, "cg_session=x; " + name + "=; " + cookie + "; " + name + "=y"}) {
    const auto state_reply = client_holder->Get("/_cg/state", {{"Cookie", cookies}});
    ASSERT_TRUE(state_reply);
    EXPECT_EQ(state_reply->status, 200) << cookies;
  }
}

// While a folder of the output directory is swapped for a link to /etc and back as fast as
// possible, fetching a file "in" it never sends a file of /etc.
TEST_F(WebRequestsTest, AFolderSwappedForALinkNeverLeadsOut) {
  test::TempDir dir;
  fs::create_directories(dir / "out/vrml/run_1");
  dir.WriteFile("out/vrml/run_1/passwd", "a tile");
  state.SetDirectories(dir / "in/", dir / "out/");
  state.SetLinkedNames({"run_1"}, {"run"});
  const std::string folder = dir / "out/vrml/run_1";
  const std::string link = dir / "out/vrml/run_1.link";
  fs::create_directory_symlink("/etc", link);
  std::atomic<bool> stop{false};
  // The folder and the link trade names, atomically, as often as the machine can.
  std::thread swapper([&] {
    while (!stop) {
      syscall(SYS_renameat2, AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    }
  });
  int served = 0;
  int leaked = 0;
  for (int i = 0; i < 400; ++i) {
    const auto reply = client_holder->Get(folder + "/passwd", Admitted());
    if (!reply || reply->status != 200) continue;
    ++served;
    if (reply->body != "a tile") ++leaked;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0) << "of " << served << " files served";
}

}  // namespace
}  // namespace cg::web
