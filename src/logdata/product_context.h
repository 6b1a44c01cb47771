// What a product maker is given by the processing control: where to write, the stop request,
// the shared document and the window services it reports through. A caller without a window
// leaves the services out and gets the null ones.
#pragma once

#include <string>

#include "logdata/base_doc.h"
#include "platform/caption_sink.h"
#include "platform/message_pump.h"
#include "platform/message_sink.h"
#include "platform/status_bar.h"
#include "platform/time_zone.h"

namespace cg {

// The stateless stand-ins for the window services nobody supplied: one of each, shared.
namespace no_window {
inline MessageSink& Messages() {
  static NullMessageSink sink;
  return sink;
}
inline StatusBar& Status() {
  static NullStatusBar bar;
  return bar;
}
inline MessagePump& Pump() {
  static NullMessagePump pump;
  return pump;
}
inline CaptionSink& Caption() {
  static NullCaptionSink caption;
  return caption;
}
inline const bool kNeverStop = false;
}  // namespace no_window

struct ProductContext {
  std::string output_dir;  // ends with '/'
  // Where the program's own files lie (ProgramDataDirectory: logos, map layers), no '/'.
  std::string program_dir;
  // Set by a "Stop" post handled inside a progress step.
  const bool& stop_requested = no_window::kNeverStop;
  CCindralBaseDoc& doc;
  MessageSink& messages = no_window::Messages();  // modal message boxes
  StatusBar& status_bar = no_window::Status();    // where progress bars are shown
  MessagePump& pump = no_window::Pump();  // lets one pending UI message through per progress step
  CaptionSink& caption = no_window::Caption();  // the main window's caption
  // The zone whose clocks the logs' names read: the mission's, or the machine's.
  TimeZone time_zone = TimeZone::Machine();

  bool StopRequested() const { return stop_requested; }
};

}  // namespace cg
