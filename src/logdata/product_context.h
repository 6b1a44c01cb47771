// What a product maker is given by the processing control: where to write, the stop request,
// the shared document and the window services it reports through.
#pragma once

#include <string>

#include "logdata/base_doc.h"
#include "platform/caption_sink.h"
#include "platform/message_pump.h"
#include "platform/message_sink.h"
#include "platform/status_bar.h"

namespace cg {

struct ProductContext {
  std::string output_dir;      // ends with '/'
  std::string program_dir;     // directory of the executable (logos, map layers), no '/'
  const bool* stop_requested;  // set by a "Stop" post handled inside a progress step
  CCindralBaseDoc* doc;
  MessageSink* messages;  // modal message boxes
  StatusBar* status_bar;  // may be null: no window to show progress in
  MessagePump* pump;      // lets one pending UI message through per progress step
  CaptionSink* caption;   // the main window's caption

  bool StopRequested() const { return stop_requested != nullptr && *stop_requested; }
};

}  // namespace cg
