#include "web/access_guard.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cstdint>
#include <random>

namespace cg::web {

namespace {

bool IsLoopback(std::string_view address) {
  return address == "::1" || address == "localhost" || address.starts_with("127.");
}

bool IsAnyAddress(std::string_view address) {
  return address == "0.0.0.0" || address == "::" || address.empty();
}

// "[::1]" for an IPv6 address, the address itself otherwise.
std::string HostPart(std::string_view address) {
  if (address.find(':') != std::string_view::npos) {
    return std::string("[").append(address).append("]");
  }
  return std::string(address);
}

// ":<port>". Built by appending: GCC 12 at -O3 reports a false overlap (-Wrestrict) in
// "literal" + std::string, which prepends into the temporary.
std::string PortSuffix(int port) { return std::string(":").append(std::to_string(port)); }

bool IsAddressLiteral(std::string_view host) {
  std::string text(host);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1;
  }
  in_addr v4{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1;
}

// True when one of the cookies of that name in a Cookie header ("a=1; b=2; a=3") has a value
// that `accept` accepts.
template <typename Accept>
bool AnyCookie(std::string_view header, std::string_view name, Accept accept) {
  bool found = false;
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view item = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    const std::size_t eq = item.find('=');
    // Every one is compared, so the time taken does not tell which one matched.
    if (eq != std::string_view::npos && item.substr(0, eq) == name) {
      found = accept(item.substr(eq + 1)) || found;
    }
  }
  return found;
}

}  // namespace

std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = getrandom(raw.data() + filled, bytes - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled < bytes) {
    // getrandom is always there on the kernels this runs on; random_device is its fallback.
    std::random_device device;
    for (std::size_t i = filled; i < bytes; ++i) raw[i] = static_cast<char>(device() & 0xFF);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  for (const char c : raw) {
    const auto b = static_cast<std::uint8_t>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

bool SecretEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

AccessGuard::AccessGuard(std::string listen_address, int port, std::string token,
                         std::string session)
    : listen_address_(std::move(listen_address)),
      port_(port),
      token_(std::move(token)),
      session_(std::move(session)),
      any_address_(IsAnyAddress(listen_address_)) {
  std::vector<std::string> names;
  if (!any_address_) names.push_back(HostPart(listen_address_));
  if (IsLoopback(listen_address_) || any_address_) {
    names.insert(names.end(), {"localhost", "127.0.0.1", "[::1]"});
  }
  for (const std::string& name : names) {
    allowed_hosts_.push_back(name + PortSuffix(port_));
    // Browsers leave the default port out of the Host header.
    if (port_ == 80) allowed_hosts_.push_back(name);
  }
}

bool AccessGuard::HostAllowed(std::string_view host) const {
  for (const std::string& allowed : allowed_hosts_) {
    if (host == allowed) return true;
  }
  if (!any_address_) return false;
  const std::string suffix = PortSuffix(port_);
  if (host.ends_with(suffix)) return IsAddressLiteral(host.substr(0, host.size() - suffix.size()));
  return port_ == 80 && IsAddressLiteral(host);
}

bool AccessGuard::OriginMatches(std::string_view origin, std::string_view host) const {
  const std::string_view scheme = "http://";
  if (!origin.starts_with(scheme)) return false;
  origin.remove_prefix(scheme.size());
  if (origin == host) return true;
  // One of the two may name the default port and the other leave it out.
  if (port_ != 80) return false;
  const auto without_port = [](std::string_view text) {
    return text.ends_with(":80") ? text.substr(0, text.size() - 3) : text;
  };
  return without_port(origin) == without_port(host);
}

bool AccessGuard::HasSession(std::string_view cookie_header) const {
  return AnyCookie(cookie_header, SessionCookieName(), [&](std::string_view value) {
    return !value.empty() && SecretEquals(value, session_);
  });
}

AccessVerdict AccessGuard::Check(const AccessRequest& request) const {
  if (!HostAllowed(request.host)) return AccessVerdict::kForeignHost;
  if (request.method == "POST") {
    // Browsers name the origin of every post; a missing Origin is a client that is no browser,
    // which still needs the cookie below.
    if (!request.origin.empty() && !OriginMatches(request.origin, request.host)) {
      return AccessVerdict::kForeignOrigin;
    }
    if (!request.fetch_site.empty() && request.fetch_site != "same-origin") {
      return AccessVerdict::kForeignOrigin;
    }
  }
  // The token is traded for the cookie even by a browser that has one, so the address bar
  // never keeps it.
  if (request.method == "GET" && request.path == "/" && !request.token.empty() &&
      SecretEquals(request.token, token_)) {
    return AccessVerdict::kExchangeToken;
  }
  if (HasSession(request.cookie)) return AccessVerdict::kAllow;
  return AccessVerdict::kNoSession;
}

std::string AccessGuard::SessionCookieName() const {
  return std::string(kSessionCookiePrefix).append(std::to_string(port_));
}

std::string AccessGuard::SessionCookieHeader() const {
  return SessionCookieName() + "=" + session_ + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string AccessGuard::StartAddress() const {
  const std::string host = any_address_ ? "127.0.0.1" : HostPart(listen_address_);
  return "http://" + host + ":" + std::to_string(port_) + "/?token=" + token_;
}

}  // namespace cg::web
