// The mission's time zone in the window: read from the profile, typed on the options page,
// remembered, refused when unknown, and handed to every product.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/form_post.h"
#include "app/process_html_ctrl.h"
#include "support/memory_settings.h"
#include "support/recording_message_sink.h"
#include "support/recording_page_host.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

struct Window {
  test::TempDir dir;
  test::MemorySettings settings;
  test::RecordingPageHost pages;
  ScriptedFolderDialog folders;
  NullMessagePump pump;
  RecordingMessageSink messages;
  NullCaptionSink caption;
  std::vector<std::string> zones;  // the zone each product was made in
  std::unique_ptr<CProcessHtmlCtrl> ctrl;

  explicit Window(const std::string& stored_zone) {
    std::filesystem::create_directories(dir / "in");
    std::filesystem::create_directories(dir / "out");
    dir.WriteSizedFile("in/030722_2104_M_1.plf", 8560);
    settings.values["LastUsed/OutputDir"] = dir / "out/";
    if (!stored_zone.empty()) settings.values["Mission/TimeZone"] = stored_zone;
    ProductMakers makers;
    makers.clean = [this](const ProductContext& context, MakerInput&) {
      zones.push_back(context.time_zone.Name());
    };
    ctrl = std::make_unique<CProcessHtmlCtrl>(ProcessHost{.settings = settings,
                                                          .pages = pages,
                                                          .folders = folders,
                                                          .pump = pump,
                                                          .messages = messages,
                                                          .caption = caption,
                                                          .program_path = dir / "bin/cg"},
                                              makers);
    ctrl->SetInputDir(dir / "in");
    ctrl->RescanInputs();
  }
};

TEST(MissionTimeZone, FromTheProfileThePageOrTheMachine) {
  {
    Window w("  Australia/Sydney ");
    EXPECT_EQ(w.ctrl->MissionTimeZone(), "Australia/Sydney");
    w.ctrl->OnPost(DecodePostData("C1=on&TimeZone=Europe%2FAthens"));
    EXPECT_EQ(w.zones, std::vector<std::string>{"Europe/Athens"});
    EXPECT_EQ(w.settings.values["Mission/TimeZone"], "Europe/Athens");
    EXPECT_TRUE(w.messages.messages.empty());
  }
  {
    Window w("");  // none set: the machine's zone, and an empty field keeps it so
    w.ctrl->OnPost(DecodePostData("C1=on&TimeZone="));
    EXPECT_EQ(w.zones, std::vector<std::string>{TimeZone::Machine().Name()});
    EXPECT_EQ(w.settings.values.count("Mission/TimeZone"), 0u);
  }
}

TEST(MissionTimeZone, AnUnknownZoneStartsNoRunAndChangesNothing) {
  Window w("America/Denver");
  // Typed text never counts as a button: "Stop" in it does not stop, "C1=on" does not tick.
  w.ctrl->OnPost(DecodePostData("TimeZone=Mars%2FStop+C1%3Don"));
  EXPECT_TRUE(w.zones.empty());
  EXPECT_EQ(w.ctrl->MissionTimeZone(), "America/Denver");
  EXPECT_EQ(w.settings.values["Mission/TimeZone"], "America/Denver");
  ASSERT_EQ(w.messages.messages.size(), 1u);
  EXPECT_NE(w.messages.messages[0].find("Mars/Stop C1=on"), std::string::npos);
  EXPECT_NE(w.ctrl->OptionsPage().find("value=\"America/Denver\""), std::string::npos);
}

}  // namespace
}  // namespace cg
