/*
 * Checks the verdicts AccessGuard gives on requests described as plain structs, with no server
 * running. A guard is built from a listen address, a port, a start token and a session secret;
 * Check then weighs the Host header, the session cookie, the token and the origin of a request.
 * Two tables cover the verdicts, one on port 8000 and one mostly on port 80, where the port may be
 * left out. The remaining tests cover the cookie and start address a guard hands out, and the
 * random and comparison helpers.
 */
#include <gtest/gtest.h>

#include <string>

#include "web/access_guard.h"

namespace cg::web {
namespace {

// The wrong values in the tests are near misses of these two: "sess45" is one character short and
// "tok124" differs in its last character, so a comparison by prefix or by length would be caught.
constexpr const char* kToken = "tok123";
constexpr const char* kSession = "sess456";

// One row of the verdict table. Request members a row leaves out keep their defaults, which stand
// for a header or parameter that was not sent.
struct GuardCase {
  const char* name;
  const char* listen;
  AccessRequest request;
  AccessVerdict expected;
};

// Some rows also fix the order of the checks: the foreign DNS name comes with a valid cookie and
// the right token and is still kForeignHost, so neither can make up for a wrong Host.
TEST(WebAccessGuard, VerdictsForHostCookieTokenAndOrigin) {
  // The session cookie comes second here, so the guard has to look past an unrelated cookie to
  // find it.
  const std::string cookie = std::string("other=1; cg_session_8000=") + kSession;
  const std::string wrong_cookie = "cg_session_8000=sess45";
  // Cookies another program on this host set for it: they come first, and may share the name.
  const std::string tossed = std::string("cg_session_8000=x; cg_session_8000=; cg_session_8000=") +
                             kSession + "; cg_session_8000=y";
  // Browsers do not keep cookies apart by port, so the port is part of the cookie's name. The
  // right secret under 8001, or under no port, must not open the guard on 8000.
  const std::string other_port = std::string("cg_session_8001=") + kSession;
  const std::string unported = std::string("cg_session=") + kSession;
  const GuardCase cases[] = {
      {"session cookie",
       "127.0.0.1",
       {.method = "GET", .path = "/", .host = "127.0.0.1:8000", .cookie = cookie},
       AccessVerdict::kAllow},
      {"localhost name on loopback",
       "127.0.0.1",
       {.method = "GET", .path = "/_cg/state", .host = "localhost:8000", .cookie = cookie},
       AccessVerdict::kAllow},
      {"no cookie",
       "127.0.0.1",
       {.method = "GET", .path = "/_cg/state", .host = "127.0.0.1:8000"},
       AccessVerdict::kNoSession},
      {"cookie one character short",
       "127.0.0.1",
       {.method = "GET", .path = "/", .host = "127.0.0.1:8000", .cookie = wrong_cookie},
       AccessVerdict::kNoSession},
      {"right token",
       "127.0.0.1",
       {.method = "GET", .path = "/", .host = "127.0.0.1:8000", .token = kToken},
       AccessVerdict::kExchangeToken},
      {"a tossed cookie of the same name before the session's",
       "127.0.0.1",
       {.method = "GET", .path = "/_cg/state", .host = "127.0.0.1:8000", .cookie = tossed},
       AccessVerdict::kAllow},
      {"the session of another port",
       "127.0.0.1",
       {.method = "GET", .path = "/_cg/state", .host = "127.0.0.1:8000", .cookie = other_port},
       AccessVerdict::kNoSession},
      {"the session under a name without the port",
       "127.0.0.1",
       {.method = "GET", .path = "/_cg/state", .host = "127.0.0.1:8000", .cookie = unported},
       AccessVerdict::kNoSession},
      {"token elsewhere than /",
       "127.0.0.1",
       {.method = "GET", .path = "/_cg/state", .host = "127.0.0.1:8000", .token = kToken},
       AccessVerdict::kNoSession},
      {"wrong token",
       "127.0.0.1",
       {.method = "GET", .path = "/", .host = "127.0.0.1:8000", .token = "tok124"},
       AccessVerdict::kNoSession},
      {"rebound DNS name",
       "127.0.0.1",
       {.method = "GET",
        .path = "/",
        .host = "evil.example:8000",
        .cookie = cookie,
        .token = kToken},
       AccessVerdict::kForeignHost},
      {"wrong port",
       "127.0.0.1",
       {.method = "GET", .path = "/", .host = "127.0.0.1:8001", .cookie = cookie},
       AccessVerdict::kForeignHost},
      {"no Host header",
       "127.0.0.1",
       {.method = "GET", .path = "/", .cookie = cookie},
       AccessVerdict::kForeignHost},
      {"post from own origin",
       "127.0.0.1",
       {.method = "POST",
        .path = "/_cg/page",
        .host = "127.0.0.1:8000",
        .cookie = cookie,
        .origin = "http://127.0.0.1:8000",
        .fetch_site = "same-origin"},
       AccessVerdict::kAllow},
      {"post from another origin",
       "127.0.0.1",
       {.method = "POST",
        .path = "/_cg/page",
        .host = "127.0.0.1:8000",
        .cookie = cookie,
        .origin = "http://evil.example"},
       AccessVerdict::kForeignOrigin},
      {"post with opaque origin",
       "127.0.0.1",
       {.method = "POST",
        .path = "/_cg/page",
        .host = "127.0.0.1:8000",
        .cookie = cookie,
        .origin = "null"},
       AccessVerdict::kForeignOrigin},
      {"post from a sibling site",
       "127.0.0.1",
       {.method = "POST",
        .path = "/_cg/page",
        .host = "127.0.0.1:8000",
        .cookie = cookie,
        .fetch_site = "same-site"},
       AccessVerdict::kForeignOrigin},
      {"post without browser headers",
       "127.0.0.1",
       {.method = "POST", .path = "/_cg/page", .host = "127.0.0.1:8000", .cookie = cookie},
       AccessVerdict::kAllow},
      {"IPv6 loopback",
       "::1",
       {.method = "GET", .path = "/", .host = "[::1]:8000", .cookie = cookie},
       AccessVerdict::kAllow},
      {"given address",
       "192.168.4.7",
       {.method = "GET", .path = "/", .host = "192.168.4.7:8000", .cookie = cookie},
       AccessVerdict::kAllow},
      {"localhost when not on loopback",
       "192.168.4.7",
       {.method = "GET", .path = "/", .host = "localhost:8000", .cookie = cookie},
       AccessVerdict::kForeignHost},
      {"any address: address literal",
       "0.0.0.0",
       {.method = "GET", .path = "/", .host = "10.1.2.3:8000", .cookie = cookie},
       AccessVerdict::kAllow},
      {"any address: DNS name",
       "0.0.0.0",
       {.method = "GET", .path = "/", .host = "evil.example:8000", .cookie = cookie},
       AccessVerdict::kForeignHost},
  };
  for (const GuardCase& c : cases) {
    // The port stays 8000 for each row, so the cookie name cg_session_8000 fits whatever the
    // listen address is.
    const AccessGuard guard(c.listen, 8000, kToken, kSession);
    EXPECT_EQ(guard.Check(c.request), c.expected) << c.name;
  }
}

TEST(WebAccessGuard, OnPort80TheHostMayLeaveThePortOut) {
  const struct {
    const char* listen;
    int port;
    const char* host;
    // Empty stands for a request without an Origin header.
    const char* origin;
    AccessVerdict expected;
  } cases[] = {
      {"127.0.0.1", 80, "127.0.0.1", "", AccessVerdict::kAllow},
      {"127.0.0.1", 80, "localhost", "", AccessVerdict::kAllow},
      {"127.0.0.1", 80, "127.0.0.1:80", "", AccessVerdict::kAllow},
      {"0.0.0.0", 80, "192.0.2.7", "", AccessVerdict::kAllow},
      {"0.0.0.0", 80, "evil.example", "", AccessVerdict::kForeignHost},
      {"127.0.0.1", 8000, "127.0.0.1", "", AccessVerdict::kForeignHost},
      {"127.0.0.1", 80, "127.0.0.1", "http://127.0.0.1", AccessVerdict::kAllow},
      {"127.0.0.1", 80, "127.0.0.1:80", "http://127.0.0.1", AccessVerdict::kAllow},
      {"127.0.0.1", 80, "127.0.0.1", "http://127.0.0.1:80", AccessVerdict::kAllow},
      {"127.0.0.1", 80, "127.0.0.1", "http://evil.example", AccessVerdict::kForeignOrigin},
      {"127.0.0.1", 8000, "127.0.0.1:8000", "http://127.0.0.1", AccessVerdict::kForeignOrigin},
  };
  for (const auto& c : cases) {
    // The cookie is named after the row's port, for example cg_session_80, so the session is valid
    // in each row and the verdict rests on Host and Origin.
    const std::string cookie = "cg_session_" + std::to_string(c.port) + "=" + kSession;
    const AccessGuard guard(c.listen, c.port, kToken, kSession);
    // A POST, because the table also expects kForeignOrigin verdicts.
    const AccessRequest request{.method = "POST",
                                .path = "/_cg/page",
                                .host = c.host,
                                .cookie = cookie,
                                .origin = c.origin};
    EXPECT_EQ(guard.Check(request), c.expected) << c.listen << " " << c.host << " " << c.origin;
  }
}

TEST(WebAccessGuard, CookieAndAddress) {
  const AccessGuard guard("127.0.0.1", 8123, kToken, kSession);
  const std::string cookie = guard.SessionCookieHeader();
  // The semicolon in the expected prefix makes sure that the value ends right after the secret.
  EXPECT_TRUE(cookie.starts_with("cg_session_8123=sess456;")) << cookie;
  // HttpOnly keeps page scripts from reading the session; SameSite=Strict, checked next, keeps
  // browsers from sending it along with requests that other sites start.
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(guard.StartAddress(), "http://127.0.0.1:8123/?token=tok123");
  // An IPv6 address needs brackets in a URL, or its colons would run into the one before the port.
  EXPECT_EQ(AccessGuard("::1", 8123, kToken, kSession).StartAddress(),
            "http://[::1]:8123/?token=tok123");
}

// The argument counts bytes and each byte gives two lowercase hex digits, so 24 bytes make 48
// characters.
TEST(WebAccessGuard, RandomTokensDiffer) {
  const std::string a = RandomHex(24);
  const std::string b = RandomHex(24);
  EXPECT_EQ(a.size(), 48u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(SecretEquals("abc", "abc"));
  EXPECT_FALSE(SecretEquals("abc", "abd"));
  // An equal beginning is not enough; the lengths must match as well.
  EXPECT_FALSE(SecretEquals("abc", "abcd"));
}

}  // namespace
}  // namespace cg::web
