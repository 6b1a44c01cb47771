// Who may talk to the window's server. The server answers only requests that name its own
// address in the Host header (so a web page cannot reach it through a rebound DNS name) and
// that carry the session cookie, which the browser gets once by presenting the random token of
// the printed address. Posts must come from the window's own origin.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cg::web {

// The session cookie's name is this followed by the port: a program on another port of the
// same host cannot shadow it by chance with a cookie of its own.
inline constexpr std::string_view kSessionCookiePrefix = "cg_session_";

struct AccessRequest {
  std::string_view method = {};      // "GET", "POST", ...
  std::string_view path = {};        // decoded path
  std::string_view host = {};        // Host header ("" when absent)
  std::string_view cookie = {};      // Cookie header
  std::string_view origin = {};      // Origin header
  std::string_view fetch_site = {};  // Sec-Fetch-Site header
  std::string_view token = {};       // the "token" query parameter
};

enum class AccessVerdict {
  kAllow,
  kExchangeToken,  // a right token: set the session cookie and send the browser to "/"
  kForeignHost,    // the Host header does not name the listening address
  kNoSession,      // no (right) session cookie and no right token
  kForeignOrigin,  // a post from another origin
};

// n random bytes from the system's generator, as 2n lower-case hexadecimal digits.
std::string RandomHex(std::size_t bytes);

class AccessGuard {
 public:
  // listen_address: as given to the server ("127.0.0.1", "::1", "0.0.0.0", a host's address).
  AccessGuard(std::string listen_address, int port, std::string token, std::string session);

  AccessVerdict Check(const AccessRequest& request) const;

  // True when the Host header names the server: its listening address with its port, or
  // "localhost" with the port when it listens on a loopback address. When it listens on every
  // address, any address literal with the port (never a DNS name). On port 80 the port may be
  // left out, as browsers do.
  bool HostAllowed(std::string_view host) const;
  // True when an Origin header names the same server as the (allowed) Host header.
  bool OriginMatches(std::string_view origin, std::string_view host) const;
  // The Set-Cookie header value for the session.
  std::string SessionCookieHeader() const;
  // "cg_session_<port>".
  std::string SessionCookieName() const;
  const std::string& Token() const { return token_; }
  // The address to print and open: http://host:port/?token=...
  std::string StartAddress() const;

 private:
  // True when any cookie of the session's name carries the session: a page on another port of
  // this host can set cookies of the same name for this host (cookies do not keep ports
  // apart), and the browser sends them all, theirs possibly first.
  bool HasSession(std::string_view cookie_header) const;

  std::string listen_address_;
  int port_;
  std::string token_;
  std::string session_;
  bool any_address_;
  std::vector<std::string> allowed_hosts_;
};

// Equal texts, compared in time that does not depend on where they differ.
bool SecretEquals(std::string_view a, std::string_view b);

}  // namespace cg::web
