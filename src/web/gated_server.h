// The HTTP library's server behind the connection gate: the gate hands a worker a connection
// with a whole request head, and the server answers that one request on it. What the library
// would get wrong is settled on the head first: a second Host header, a body without a stated
// length, a Range header the library would answer before the access check.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include "web/connection_gate.h"

namespace cg::web {

// A request head as it arrived, corrected before the library reads it.
struct PreparedHead {
  std::string bytes;                 // the head (with its blank line) and what followed it
  std::optional<std::string> range;  // the Range header, taken out: the file handler answers it
  int refusal = 0;                   // a status to answer at once instead (400), or 0
};
// `buffered` starts with a whole request head. A request without Content-Length and without
// Transfer-Encoding has no body: it gets "Content-Length: 0", so the library never waits for
// one. Two Host headers are refused.
PreparedHead PrepareHead(std::string buffered);

class GatedServer final : public httplib::Server {
 public:
  GatedServer();
  void SetGate(ConnectionGate* gate) { gate_ = gate; }

  // The library listens with a backlog of 5: a burst of connections on a busy machine would
  // have its connects dropped and retried a second later. The gate takes them all at once.
  void WidenBacklog();

  // Serves the next request of the connection.
  ServeOutcome ServeRequest(GateConnection& connection);

  // Marks the request being answered on this thread as one after which the connection must
  // close, and says so in the answer: it was refused before it was read whole, so its
  // remaining bytes have no framing.
  static void CloseAfterReply(httplib::Response& res);

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionGate* gate_ = nullptr;
};

}  // namespace cg::web
