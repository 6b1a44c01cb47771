// The user-interface message pump. During a run the processing thread lets at most one
// pending UI message (a form post, such as "Stop Processing") through per call.
#pragma once

namespace cg {

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  // Handles at most one pending message, then the idle processing once. Handling a message
  // may re-enter the form-post handler.
  virtual void PumpOneMessage() = 0;
};

class NullMessagePump final : public MessagePump {
 public:
  void PumpOneMessage() override {}
};

}  // namespace cg
