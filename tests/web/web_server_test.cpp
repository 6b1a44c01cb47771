#include "web/web_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace cg::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server on a free loopback port, with a browser-like client that has been admitted.
class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Bind("127.0.0.1", 0, &error)) << error;
    server.Start();
    host = "127.0.0.1:" + std::to_string(server.Port());
    const std::string address = server.StartAddress();
    token = address.substr(address.find("token=") + 6);
    client_holder = std::make_unique<httplib::Client>("127.0.0.1", server.Port());
    httplib::Client& client = *client_holder;
    client.set_connection_timeout(5s);
    client.set_read_timeout(10s);
    const auto admitted = client.Get("/?token=" + token);
    ASSERT_TRUE(admitted);
    ASSERT_EQ(admitted->status, 303);
    const std::string set_cookie = admitted->get_header_value("Set-Cookie");
    cookie = set_cookie.substr(0, set_cookie.find(';'));
  }
  void TearDown() override { server.Stop(); }

  httplib::Headers Admitted(httplib::Headers extra = {}) const {
    extra.emplace("Cookie", cookie);
    return extra;
  }

  WindowState state;
  PostQueue queue;
  WebServer server{state, queue, std::string(CG_SOURCE_DIR) + "/resources", "v2.9"};
  std::unique_ptr<httplib::Client> client_holder;
  std::string host;
  std::string token;
  std::string cookie;
};

TEST_F(WebServerTest, TokenExchangeCookieAndRefusals) {
  httplib::Client c("127.0.0.1", server.Port());
  const auto no_token = c.Get("/");
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->status, 403);
  const auto wrong = c.Get("/?token=" + token.substr(1) + "0");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);

  const auto admitted = c.Get("/?token=" + token);
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->status, 303);
  EXPECT_EQ(admitted->get_header_value("Location"), "/");
  const std::string set_cookie = admitted->get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
  const httplib::Headers with_cookie = {{"Cookie", set_cookie.substr(0, set_cookie.find(';'))}};

  const auto window = c.Get("/", with_cookie);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->status, 200);
  EXPECT_NE(window->body.find("<title>CindralGroundHtml</title>"), std::string::npos);
  EXPECT_EQ(window->get_header_value("X-Frame-Options"), "SAMEORIGIN");

  const auto state_without = c.Get("/_cg/state");
  ASSERT_TRUE(state_without);
  EXPECT_EQ(state_without->status, 403);
  httplib::Headers rebound = with_cookie;
  rebound.emplace("Host", "attacker.example:" + std::to_string(server.Port()));
  const auto foreign_host = c.Get("/_cg/state", rebound);
  ASSERT_TRUE(foreign_host);
  EXPECT_EQ(foreign_host->status, 403);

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
  state.WritePage("<img src=\"res://CindralGroundHtml.exe/GIF/#134\">idle");
  std::string received;
  std::thread processing([&] {
    const std::optional<UiMessage> message = queue.WaitTake(10s);
    ASSERT_TRUE(message.has_value());
    received = message->body;
    queue.Answer(message->id, state.WritePage("answer page"));
    state.WritePage("a later page");
  });
  httplib::Headers headers = Admitted({{"Origin", "http://" + host}});
  const auto posted = client.Post("/_cg/page?v=2", headers, "C1=on&Datum=84&Proj=T&x=%41%2",
                                  "application/x-www-form-urlencoded");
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
  for (const char* missing : {"/_cg/nothing.js", "/_cg/.hidden", "/_cg/..%2Fweb_server.h"}) {
    const auto refused = client.Get(missing, Admitted());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404) << missing;
  }
}

TEST_F(WebServerTest, FolderPathsWithControlCharactersAreRefused) {
  httplib::Client& client = *client_holder;
  const std::int64_t dialog = state.OpenFolderDialog("/");
  const auto plain = client.Get("/_cg/folders?path=%2Ftmp", Admitted());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  for (const char* path : {"%2Fetc%00x", "%2Ftmp%0Ajunk", "%2Ftmp%00"}) {
    const auto listing = client.Get(std::string("/_cg/folders?path=") + path, Admitted());
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 404) << path;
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
  dir.WriteFile("elsewhere.jpg", "secret");
  state.SetDirectories(dir / "in/", dir / "out/");

  const auto tiff = client.Get(dir / "out/run_1_clean.tif", Admitted());
  ASSERT_TRUE(tiff);
  EXPECT_EQ(tiff->status, 200);
  EXPECT_EQ(tiff->get_header_value("Content-Type"), "image/tiff");
  EXPECT_NE(tiff->get_header_value("Content-Disposition").find("filename=\"run_1_clean.tif\""),
            std::string::npos);
  const auto jpeg = client.Get(dir / "out/jpeg/run_1_clean.jpg", Admitted());
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->status, 200);
  EXPECT_EQ(jpeg->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(jpeg->get_header_value("Content-Disposition"), "");
  EXPECT_EQ(jpeg->body, "\xFF\xD8jpeg");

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

}  // namespace
}  // namespace cg::web
