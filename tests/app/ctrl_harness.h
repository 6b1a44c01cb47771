// A processing control driven by recording makers, for the control's tests: the makers record
// their calls and let one message through each, as a product's progress step does.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/process_html_ctrl.h"
#include "support/memory_settings.h"
#include "support/recording_message_sink.h"
#include "support/recording_page_host.h"
#include "support/recording_status_bar.h"
#include "support/stub_ortho_result.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace cg::ctrl_test {

using test::MemorySettings;
using test::RecordingPageHost;

// A message queue holding form posts; each pump hands one of them to the control, as the
// browser host does with a click that arrives while a product runs.
class PostQueuePump final : public MessagePump {
 public:
  void PumpOneMessage() override {
    ++calls;
    if (pending.empty() || ctrl == nullptr) return;
    const std::string post = pending.front();
    pending.pop_front();
    ctrl->BeforeNavigate("about:blank", "", post, "");
  }
  CProcessHtmlCtrl* ctrl = nullptr;
  std::deque<std::string> pending;
  int calls = 0;
};

class FakeOrtho final : public test::StubOrthoResult {
 public:
  FakeOrtho(std::string log, bool* aborted) : log_(std::move(log)), aborted_(aborted) {
    product_path = log_ + "_ortho.tif";
  }
  void RequestAbort() override { *aborted_ = true; }
  const std::string& log() const { return log_; }

 private:
  std::string log_;
  bool* aborted_;
};

// Makers that record their calls. Each lets one message through, like a product's progress
// step; `post_at_call` queues a post just before that call's step.
struct RecordingMakers {
  std::vector<std::string> calls;
  std::map<int, std::string> post_at_call;
  PostQueuePump* pump = nullptr;
  // StopProcessing called directly inside that call, for steps driven outside a run.
  int stop_at_call = -1;
  CProcessHtmlCtrl* stop_ctrl = nullptr;
  bool ortho_aborted = false;

  std::function<void()> on_call;

  void Step(const ProductContext& context) {
    if (on_call) on_call();
    const int call = static_cast<int>(calls.size()) - 1;
    if (call == stop_at_call) stop_ctrl->StopProcessing();
    if (const auto it = post_at_call.find(call); it != post_at_call.end()) {
      pump->pending.push_back(it->second);
    }
    context.pump.PumpOneMessage();
  }

  ProductMakers Makers() {
    ProductMakers makers;
    makers.clean = [this](const ProductContext& context, MakerInput& input) {
      calls.push_back("Clean " + FileNamePart(input.log_path));
      Step(context);
    };
    makers.ortho = [this](const ProductContext& context, MakerInput& input) {
      calls.push_back("Ortho " + FileNamePart(input.log_path));
      input.kept_ortho = std::make_unique<FakeOrtho>(FileNamePart(input.log_path), &ortho_aborted);
      Step(context);
    };
    makers.vrml = [this](const ProductContext& context, MakerInput& input) {
      calls.push_back("Vrml " + static_cast<FakeOrtho&>(*input.kept_ortho).log());
      Step(context);
    };
    makers.mosaic = [this](const ProductContext& context, MakerInput& input) {
      std::string call = "Mosaic " + input.group.group_name + ":";
      for (const std::string& path : input.group.ortho_paths) call += " " + FileNamePart(path);
      calls.push_back(call);
      Step(context);
    };
    return makers;
  }
};

struct Harness {
  test::TempDir dir;
  MemorySettings settings;
  RecordingPageHost pages;
  ScriptedFolderDialog folders;
  PostQueuePump pump;
  RecordingMessageSink messages;
  NullCaptionSink caption;
  RecordingMakers makers;
  test::RecordingStatusBar status_bar;
  std::unique_ptr<CProcessHtmlCtrl> ctrl;

  // `edit` may take makers away before the control gets them.
  explicit Harness(bool with_makers = true, const std::function<void(ProductMakers&)>& edit = {}) {
    ProductMakers product_makers = with_makers ? makers.Makers() : ProductMakers{};
    if (edit) edit(product_makers);
    std::filesystem::create_directories(dir / "in");
    std::filesystem::create_directories(dir / "out");
    settings.values["LastUsed/OutputDir"] = dir / "out/";
    makers.pump = &pump;
    ctrl =
        std::make_unique<CProcessHtmlCtrl>(ProcessHost{.settings = settings,
                                                       .pages = pages,
                                                       .folders = folders,
                                                       .pump = pump,
                                                       .messages = messages,
                                                       .caption = caption,
                                                       .status_bar = status_bar,
                                                       .program_path = dir / "bin/cindral-ground"},
                                           product_makers);
    pump.ctrl = ctrl.get();
    makers.stop_ctrl = ctrl.get();
    ctrl->SetInputDir(dir / "in");
    ctrl->RescanInputs();
  }
  // A log of `records` records, with its elevation files.
  void AddLog(const std::string& name, int records) {
    dir.WriteSizedFile("in/" + name, static_cast<std::uint64_t>(records) * 8560);
    const std::string group = GroupName(name);
    for (const char* ext : {".bil", ".hdr", ".blw"}) dir.WriteFile("in/" + group + ext, "");
  }
};

inline LogJob Row(const std::string& name, const std::string& flags, int step = -1) {
  // flags: C O V M = wanted (the check boxes' letters); t = ortho TIFF present; m = mosaic TIFF
  // present; n = NED present
  LogJob job;
  job.FileName = name;
  for (const char f : flags) {
    if (const ProductInfo* product = ProductWithLetter(f)) {
      job.Want[product->product] = true;
    } else if (f == 't' || f == 'm') {
      job.Has[f == 't' ? ProductFile::kOrthoTif : ProductFile::kMosaicTif] = true;
    } else {
      EXPECT_EQ(f, 'n') << "unknown flag";
      job.HasNed = true;
    }
  }
  job.Step = step;
  return job;
}

}  // namespace cg::ctrl_test
