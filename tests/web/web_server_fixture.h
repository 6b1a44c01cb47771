// The window's server on a free loopback port, with a browser-like client that has been
// admitted, for the server's tests.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>

#include "web/post_queue.h"
#include "web/web_server.h"
#include "web/window_state.h"

namespace cg::web {

// The server on a free loopback port, with a browser-like client that has been admitted.
class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Bind("127.0.0.1", 0, error)) << error;
    server.Start();
    host = "127.0.0.1:" + std::to_string(server.Port());
    const std::string address = server.StartAddress();
    token = address.substr(address.find("token=") + 6);
    client_holder = std::make_unique<httplib::Client>("127.0.0.1", server.Port());
    httplib::Client& client = *client_holder;
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(10));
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

}  // namespace cg::web
