/*
 * Runs the server on a loopback port and checks it through HTTP clients and plain sockets: who is
 * admitted, how form posts reach the processing, which files are served, and how sizes, ranges and
 * connections are limited. The tests play the processing side themselves: a thread takes the post
 * from the queue, writes a page into the shared WindowState and answers with its version, which
 * the server turns into a redirect. That thread must run alongside the request, which waits for
 * the answer. The fixture's client has already exchanged its token, but each request must still
 * carry the cookie, which Admitted() adds.
 */
#include "web/web_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "web/web_server_fixture.h"

namespace cg::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(WebServerTest, TokenExchangeCookieAndRefusals) {
  // A client of its own, because the fixture has already been through the token exchange; this one
  // starts without a cookie.
  httplib::Client c("127.0.0.1", server.Port());
  const auto no_token = c.Get("/");
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->status, 403);
  // Dropping the first character and adding a 0 keeps the length, so the token is refused for its
  // content and not for its size.
  const auto wrong = c.Get("/?token=" + token.substr(1) + "0");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);

  // The fixture has used this token once already, so it must remain valid for further exchanges.
  const auto admitted = c.Get("/?token=" + token);
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->status, 303);
  EXPECT_EQ(admitted->get_header_value("Location"), "/");
  const std::string set_cookie = admitted->get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
  // A browser sends back just name=value, so everything from the first semicolon on, such as
  // HttpOnly, is cut off.
  const httplib::Headers with_cookie = {{"Cookie", set_cookie.substr(0, set_cookie.find(';'))}};

  const auto window = c.Get("/", with_cookie);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->status, 200);
  EXPECT_NE(window->body.find("<title>CindralGroundHtml</title>"), std::string::npos);
  EXPECT_EQ(window->get_header_value("X-Frame-Options"), "SAMEORIGIN");

  const auto state_without = c.Get("/_cg/state");
  ASSERT_TRUE(state_without);
  EXPECT_EQ(state_without->status, 403);
  // The cookie and the port are right and just the host name is foreign, as when another site's
  // name resolves to the loopback address. The cookie alone must not be enough.
  httplib::Headers rebound = with_cookie;
  rebound.emplace("Host", "attacker.example:" + std::to_string(server.Port()));
  const auto foreign_host = c.Get("/_cg/state", rebound);
  ASSERT_TRUE(foreign_host);
  EXPECT_EQ(foreign_host->status, 403);

  // Again a valid cookie, this time with a post that another site's page would have caused; the
  // Origin header gives it away.
  httplib::Headers cross_site = with_cookie;
  cross_site.emplace("Origin", "http://attacker.example");
  const auto foreign_post =
      c.Post("/_cg/page", cross_site, "C1=on", "application/x-www-form-urlencoded");
  ASSERT_TRUE(foreign_post);
  EXPECT_EQ(foreign_post->status, 403);
  EXPECT_EQ(queue.Pending(), 0u) << "a refused post never reaches the processing";
}

TEST_F(WebServerTest, PostGoesThroughTheQueueAndRedirectsToItsPage) {
  httplib::Client& client = *client_holder;
  // This becomes version 2, the answer below version 3 and the later page version 4, the numbers
  // that the checks further down expect.
  state.WritePage("<img src=\"res://CindralGroundHtml.exe/GIF/#134\">idle");
  std::string received;
  std::thread processing([&] {
    const std::optional<UiMessage> message = queue.WaitTake(10s);
    ASSERT_TRUE(message.has_value());
    received = message->body;
    queue.Answer(message->id, state.WritePage("answer page"));
    // Written after the answer, so the redirect has to name the answered version 3 rather than
    // whatever page is newest.
    state.WritePage("a later page");
  });
  httplib::Headers headers = Admitted({{"Origin", "http://" + host}});
  // The body holds an escaped letter, %41, and a broken escape, %2; any decoding on the way would
  // change it.
  const auto posted = client.Post("/_cg/page?v=2", headers, "C1=on&Datum=84&Proj=T&x=%41%2",
                                  "application/x-www-form-urlencoded");
  // Joined before received is read, since the other thread writes it.
  processing.join();
  ASSERT_TRUE(posted);
  EXPECT_EQ(received, "C1=on&Datum=84&Proj=T&x=%41%2") << "raw, not decoded";
  EXPECT_EQ(posted->status, 303);
  const std::string location = posted->get_header_value("Location");
  EXPECT_EQ(location, "/_cg/page?v=3");
  const auto page = client.Get(location, Admitted());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "answer page");
  const auto older = client.Get("/_cg/page?v=2", Admitted());
  ASSERT_TRUE(older);
  EXPECT_EQ(older->body, "<img src=\"/_cg/res/done.svg\">idle") << "pictures rewritten";
  const auto picture = client.Get("/_cg/res/done.svg", Admitted());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/svg+xml");

  const auto json = client.Get("/_cg/state", Admitted());
  ASSERT_TRUE(json);
  EXPECT_NE(json->body.find("\"page_version\":4"), std::string::npos);
  EXPECT_NE(json->body.find("\"caption\":\"CindralGroundHtml\""), std::string::npos);
}

TEST_F(WebServerTest, TheWindowFilesAreTheOnesInResourcesWeb) {
  httplib::Client& client = *client_holder;
  for (const char* name : {"main.js", "main.css"}) {
    // Opened in binary mode, so that the comparison is made byte for byte.
    std::ifstream file(std::string(CG_SOURCE_DIR) + "/resources/web/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const auto served = client.Get(std::string("/_cg/") + name, Admitted());
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200) << name;
    EXPECT_EQ(served->body, bytes.str()) << name;
  }
  const auto window = client.Get("/", Admitted());
  ASSERT_TRUE(window);
  EXPECT_NE(window->body.find("<script src=\"/_cg/main.js\"></script>"), std::string::npos);
  const auto script = client.Get("/_cg/main.js", Admitted());
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // A name that does not exist, a hidden one, and one whose encoded slash would lead up out of the
  // folder.
  for (const char* missing : {"/_cg/nothing.js", "/_cg/.hidden", "/_cg/..%2Fweb_server.h"}) {
    const auto refused = client.Get(missing, Admitted());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404) << missing;
  }
}

TEST_F(WebServerTest, FolderPathsWithControlCharactersAreRefused) {
  httplib::Client& client = *client_holder;
  // Listings are refused with 409 while no folder dialog is open, so one is opened first; its id
  // is needed for the answers below.
  const std::int64_t dialog = state.OpenFolderDialog("/");
  const auto plain = client.Get("/_cg/folders?path=%2Ftmp", Admitted());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  // The encoded characters are NUL and line feed. A path cut at its NUL would turn the last of
  // them into plain /tmp, which exists, so it must be refused before it is used as a C string.
  for (const char* path : {"%2Fetc%00x", "%2Ftmp%0Ajunk", "%2Ftmp%00"}) {
    const auto listing = client.Get(std::string("/_cg/folders?path=") + path, Admitted());
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 404) << path;
    // The id and the choice are valid, so the path is the one reason for the refusal, and a
    // refused answer must not close the dialog.
    const auto answer = client.Post("/_cg/folder-answer", Admitted({{"Origin", "http://" + host}}),
                                    "id=" + std::to_string(dialog) + "&choice=ok&path=" + path,
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << path;
  }
  EXPECT_EQ(state.OpenFolderDialogId(), dialog) << "still waiting for a real answer";
}

TEST_F(WebServerTest, ProductFilesFromTheTwoDirectoriesOnly) {
  httplib::Client& client = *client_holder;
  test::TempDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out/jpeg");
  dir.WriteFile("out/run_1_clean.tif", "II*\0tiff");
  dir.WriteFile("out/jpeg/run_1_clean.jpg", "\xFF\xD8jpeg");
  // Lies beside the output directory, not in it; the loop below asks for it directly and by way of
  // out/.. as well.
  dir.WriteFile("elsewhere.jpg", "secret");
  state.SetDirectories(dir / "in/", dir / "out/");
  state.SetLinkedNames({"run_1"}, {"run"});

  const auto tiff = client.Get(dir / "out/run_1_clean.tif", Admitted());
  ASSERT_TRUE(tiff);
  EXPECT_EQ(tiff->status, 200);
  EXPECT_EQ(tiff->get_header_value("Content-Type"), "image/tiff");
  // The TIFF is sent with a file name to save it under, while the JPEG below has no such header
  // and can be shown in the browser.
  EXPECT_NE(tiff->get_header_value("Content-Disposition").find("filename=\"run_1_clean.tif\""),
            std::string::npos);
  const auto jpeg = client.Get(dir / "out/jpeg/run_1_clean.jpg", Admitted());
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->status, 200);
  EXPECT_EQ(jpeg->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(jpeg->get_header_value("Content-Disposition"), "");
  EXPECT_EQ(jpeg->body, "\xFF\xD8jpeg");

  // The last path is a folder inside the output directory: being in the right place is not enough,
  // it has to be a file.
  for (const std::string& path : {dir / "elsewhere.jpg", dir / "out/../elsewhere.jpg",
                                  std::string("/etc/passwd"), dir / "out/jpeg"}) {
    const auto refused = client.Get(path, Admitted());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404) << path;
  }
  // Folder listings exist only while the folder dialog is open.
  const auto listing = client.Get("/_cg/folders?path=%2F", Admitted());
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->status, 409);
}

TEST_F(WebServerTest, LargeFormPostsReachTheProcessingAndOversizedOnesAreRefusedInWords) {
  httplib::Client& client = *client_holder;
  // 300 logs with every box ticked, and more.
  std::string body = "Datum=84&Proj=T";
  for (int n = 1; n <= 6000; ++n) body += "&C" + std::to_string(n) + "=on";
  // Keeps the test meaningful if the loop is changed: the body, about 52 KB now, must stay above
  // 8192 bytes.
  ASSERT_GT(body.size(), 8192u);
  std::string received;
  std::thread processing([&] {
    const std::optional<UiMessage> message = queue.WaitTake(10s);
    ASSERT_TRUE(message.has_value());
    received = message->body;
    queue.Answer(message->id, state.WritePage("answer"));
  });
  const auto posted = client.Post("/_cg/page", Admitted({{"Origin", "http://" + host}}), body,
                                  "application/x-www-form-urlencoded");
  processing.join();
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 303);
  EXPECT_EQ(received, body);

  // One byte more than 4 MB, the smallest size that is over the limit. No thread stands ready to
  // answer, because the post must be refused before it is queued.
  const std::string huge(4 * 1024 * 1024 + 1, 'x');
  const auto refused = client.Post("/_cg/page", Admitted({{"Origin", "http://" + host}}), huge,
                                   "application/x-www-form-urlencoded");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_NE(refused->body.find("larger than 4 MB"), std::string::npos) << refused->body;
  EXPECT_EQ(queue.Pending(), 0u);
}

TEST_F(WebServerTest, SingleRangesAnsweredMultiRangesGetTheWholeFile) {
  httplib::Client& client = *client_holder;
  test::TempDir dir;
  fs::create_directories(dir / "out/jpeg");
  std::string bytes;
  // The digits repeat every ten bytes, so the body alone cannot tell offset 50 from offset 90; the
  // Content-Range check does.
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>('0' + i % 10);
  dir.WriteFile("out/jpeg/run_1_clean.jpg", bytes);
  state.SetDirectories(dir / "in/", dir / "out/");
  state.SetLinkedNames({"run_1"}, {"run"});
  // The first and length fields cut the expected body out of bytes. With 100 bytes the last offset
  // is 99: -5 asks for the last five, 95 to 99, an end of 1000 is clipped to 99, and a start of
  // 100 is past the end and gives 416. Lists of ranges get the whole file with 200.
  const struct {
    const char* range;
    int status;
    const char* content_range;
    std::size_t first;
    std::size_t length;
  } cases[] = {
      {"", 200, "", 0, 100},
      {"bytes=0-9", 206, "bytes 0-9/100", 0, 10},
      {"bytes=90-", 206, "bytes 90-99/100", 90, 10},
      {"bytes=-5", 206, "bytes 95-99/100", 95, 5},
      {"bytes=50-1000", 206, "bytes 50-99/100", 50, 50},
      {"bytes=0-9,20-29", 200, "", 0, 100},
      {"bytes=0-0,-1", 200, "", 0, 100},
      {"bytes=100-", 416, "bytes */100", 0, 0},
      {"bytes=100-200", 416, "bytes */100", 0, 0},
  };
  for (const auto& c : cases) {
    httplib::Headers headers = Admitted();
    // The empty entry stands for a request without a Range header.
    if (*c.range != '\0') headers.emplace("Range", c.range);
    const auto reply = client.Get(dir / "out/jpeg/run_1_clean.jpg", headers);
    ASSERT_TRUE(reply) << c.range;
    EXPECT_EQ(reply->status, c.status) << c.range;
    // A header that is absent reads as an empty string, which is what the rows with status 200
    // expect.
    EXPECT_EQ(reply->get_header_value("Content-Range"), c.content_range) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(reply->body, bytes.substr(c.first, c.length)) << c.range;
    }
  }
}

// A client that opens connections to the server and sends a request head a byte at a time.
class Trickler {
 public:
  // The connections are all opened before the thread starts, and the list stays unchanged until it
  // has ended, so both threads can read it without a lock.
  Trickler(int port, int connections) {
    for (int i = 0; i < connections; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        // Just the connections that succeeded are kept, so Connected() tells the test whether it
        // got as many as it asked for.
        fds_.push_back(fd);
      } else {
        close(fd);
      }
    }
    thread_ = std::thread([this] {
      // The blank line that ends a head is never sent: after this text the X-Slow value merely
      // grows by one letter at a time.
      const std::string head = "GET /_cg/state HTTP/1.1\r\nHost: x\r\nX-Slow: ";
      // 400 bytes with 50 ms between them last at least 20 s, longer than the 15 s a test waits
      // for the connections to be closed.
      for (std::size_t i = 0; !stop_ && i < 400; ++i) {
        const char byte = i < head.size() ? head[i] : 'a';
        // The server may have closed some of these already: MSG_NOSIGNAL keeps such a send from
        // raising SIGPIPE, and MSG_DONTWAIT keeps one full connection from delaying the others.
        for (const int fd : fds_) send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~Trickler() {
    // The thread has to end before the descriptors are closed, or it could send to numbers that
    // have since been reused.
    stop_ = true;
    thread_.join();
    for (const int fd : fds_) close(fd);
  }
  std::size_t Connected() const { return fds_.size(); }
  // Connections the server has closed by now.
  int ClosedByServer() const {
    int closed = 0;
    for (const int fd : fds_) {
      char buffer[512];
      // Peeking leaves the bytes in place, so the count can be taken repeatedly, and a connection
      // with nothing to read yet returns at once and counts as open.
      const ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT | MSG_PEEK);
      // Closed, answered, or reset (the server's close met the bytes still being sent).
      const bool reset = got < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
      if (got == 0 || reset ||
          (got > 0 &&
           std::string(buffer, static_cast<std::size_t>(got)).starts_with("HTTP/1.1 "))) {
        ++closed;
      }
    }
    return closed;
  }

 private:
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(WebServerTest, TricklingConnectionsNeitherHoldTheWindowNorStayForever) {
  Trickler trickler(server.Port(), 100);
  ASSERT_EQ(trickler.Connected(), 100u);
  std::this_thread::sleep_for(300ms);
  // The window's polls go on while the hundred connections trickle.
  httplib::Client& client = *client_holder;
  // A poll held up behind the trickling connections fails after 3 s instead of the fixture's 10.
  client.set_read_timeout(3s);
  for (int i = 0; i < 5; ++i) {
    httplib::Client fresh("127.0.0.1", server.Port());
    fresh.set_read_timeout(3s);
    // Even polls use the fixture's client, odd ones a new connection, so both existing and new
    // connections have to get through.
    const auto polled = (i % 2 == 0 ? client : fresh).Get("/_cg/state", Admitted());
    ASSERT_TRUE(polled) << "poll " << i;
    EXPECT_EQ(polled->status, 200);
  }
  // None of them completes a head in time: each is closed with 408, while still trickling.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // Ends as soon as all hundred are closed, and otherwise gives up after 15 s, so a failure is
  // reported by the check below.
  while (trickler.ClosedByServer() < 100 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(trickler.ClosedByServer(), 100);
}

TEST_F(WebServerTest, ConnectionsBeyondTheCapsEvictTheOldestWaitingOnes) {
  // More idle connections than the server keeps: the newest always get in.
  Trickler idle(server.Port(), 300);
  // Gives the server time to take in the connections and close the surplus before the next one
  // arrives.
  std::this_thread::sleep_for(300ms);
  httplib::Client fresh("127.0.0.1", server.Port());
  fresh.set_read_timeout(3s);
  const auto polled = fresh.Get("/_cg/state", Admitted());
  ASSERT_TRUE(polled);
  EXPECT_EQ(polled->status, 200);
  // With 64 allowed to wait, at least 236 of the 300 must be closed; more may be, as the new
  // client comes from the same address and some heads may time out.
  EXPECT_GE(idle.ClosedByServer(), 300 - 64) << "at most 64 waiting per client";
}

}  // namespace
}  // namespace cg::web
