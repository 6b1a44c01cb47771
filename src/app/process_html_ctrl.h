// CProcessHtmlCtrl: the processing control. It owns the job table, the directories, the run
// loop with its stop request, the document shared by the product makers and the kept ortho
// result, and it makes the pages and handles their form posts. Everything runs on one thread;
// a form post may arrive inside a running product (through the message pump), which is how
// "Stop Processing" reaches it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/folder_dialog.h"
#include "app/log_job.h"
#include "app/page_host.h"
#include "app/product_makers.h"
#include "logdata/base_doc.h"
#include "logdata/product_context.h"
#include "platform/caption_sink.h"
#include "platform/message_pump.h"
#include "platform/message_sink.h"
#include "platform/settings_store.h"
#include "platform/status_bar.h"

namespace cg {

// The window services the control works through. The references must outlive the control.
struct ProcessHost {
  SettingsStore& settings;                      // the per-user profile
  PageHost& pages;                              // the browser the pages are written into
  FolderDialog& folders;                        // behind the "Browse ..." buttons
  MessagePump& pump;                            // lets one pending UI message through
  MessageSink& messages;                        // modal message boxes
  CaptionSink& caption;                         // the main window's caption
  StatusBar& status_bar = no_window::Status();  // where progress bars are shown
  std::string program_path;  // full path of the executable; the input directory and the
                             // program directory derive from it
};

class CProcessHtmlCtrl {
 public:
  // Reads the settings, derives the directories, scans the input directory and makes the help
  // page, in that order. The options page is made when the host first shows it
  // (ShowNewOptionsPage).
  CProcessHtmlCtrl(ProcessHost host, ProductMakers makers);
  CProcessHtmlCtrl(const CProcessHtmlCtrl&) = delete;
  CProcessHtmlCtrl& operator=(const CProcessHtmlCtrl&) = delete;

  // ---- state ----
  const std::string& InputDir() const { return input_dir_; }    // ends with '/'
  const std::string& OutputDir() const { return output_dir_; }  // ends with '/'
  std::span<const LogJob> Jobs() const { return jobs_; }
  int JobCount() const { return static_cast<int>(jobs_.size()); }
  int CurrentJob() const { return current_job_; }
  bool Busy() const { return busy_; }
  bool StopRequested() const { return stop_requested_; }
  int Datum() const { return datum_; }
  // The mission's time zone as set ([Mission] TimeZone, an IANA name; empty: the machine's).
  const std::string& MissionTimeZone() const { return time_zone_; }
  // Sets it for the products to come (not stored); false with `error` for an unknown zone.
  bool SetMissionTimeZone(std::string_view name, std::string& error);
  int Projection() const { return projection_; }
  // How the products are made and the incident they are for ([Processing], [Export] and
  // [Incident] of the profile, as the options page last set them).
  const ProductSettings& Settings() const { return settings_; }
  // Makes the makers anew whenever the options page changes the settings; none: the makers
  // given at creation stay as they are.
  using MakersFactory = std::function<ProductMakers(const ProductSettings&)>;
  void SetMakersFactory(MakersFactory factory) { makers_factory_ = std::move(factory); }
  // The context the products are made in, for work the processing thread does between runs;
  // its messages go to `messages` (the window's message boxes when none is given).
  ProductContext MakeContext();
  ProductContext MakeContext(MessageSink& messages);
  CCindralBaseDoc& Document() { return doc_; }
  OrthoResult* KeptOrtho() const { return kept_ortho_.get(); }
  // What the last product made left out of what it was asked to include (MakerInput::left_out).
  const std::vector<std::string>& LastLeftOut() const { return last_left_out_; }
  const std::string& OptionsPage() const { return options_page_; }
  const std::string& HelpPage() const { return help_page_; }

  // Sets a directory (a trailing '/' is added when missing) without rescanning; the command
  // line uses these before its RescanInputs.
  void SetInputDir(std::string_view dir);
  void SetOutputDir(std::string_view dir);
  // Replaces the job table (CurrentJob -1, not Busy), for a host that builds it itself.
  void SetJobs(std::vector<LogJob> jobs);
  // Selects `products` on the row with that file name (products already selected stay so);
  // false when no row has that name.
  bool SelectProducts(std::string_view file_name, const ProductSet& products);

  // ---- processing ----
  // Moves CurrentJob and its row's Step to the next product to make (in the order of Product
  // within a log; one log after the other) and sets Busy.
  void SetNextProcessStep();
  // Makes the product named by the current row's Step and records the result in the row.
  void CreateProduct();
  // True when no row of the current row's mosaic group wants the group's product without having
  // its ortho TIFF, and the group's product is not there complete (MissingFiles).
  bool IsMosaicGroupReady(Product product = Product::kMosaic) const;
  // Marks the group's product of file_name's group as made: all its files on every row of the
  // group, its selection kept on the group's first row only.
  void MarkMosaicDone(std::string_view file_name, Product product = Product::kMosaic);
  // The run loop: makes every selected product, then rebuilds the table from the disk and
  // shows the new page. Returns at once when a run is already in progress.
  void RunQueue();
  // Asks the running product and the run loop to stop at their next checkpoints.
  void StopProcessing();
  // Lets one pending UI message through, then the idle processing once.
  void PumpOneMessage();
  // Rebuilds the job table from the disk: not Busy, CurrentJob -1, all selections dropped.
  void RescanInputs();
  // Removes the temporaries a killed program left in the output directory (not those another
  // running program is writing). Done at the start of every run; a host calls it at its start.
  void ClearLeftTemporaries();
  // Between runs: looks at the disk again and, when the table changed (or `force`), makes a
  // new options page; it is shown unless the help page is showing (then Back shows it).
  // Returns whether a new page was made. Does nothing during a run.
  bool RefreshFromDisk(bool force);
  bool InRun() const { return in_run_; }
  bool HelpShowing() const { return help_showing_; }
  // Where the run is: the product being made (1-based; 0 before the first) of how many, and
  // the log records behind the products already made, the current one and all of them (the
  // work is roughly proportional to them).
  struct RunPosition {
    int index = 0;
    int count = 0;
    std::int64_t done_records = 0;
    std::int64_t current_records = 0;
    std::int64_t total_records = 0;
  };
  RunPosition Position() const;

  // ---- pages and posts ----
  // Regenerates the options page from the current state, stores it and writes it.
  void ShowNewOptionsPage();
  // Writes the stored options page again, unchanged.
  void ShowStoredOptionsPage();
  // The navigation hook: called by the browser host before every navigation. Post data of one
  // byte or more is decoded and handled (OnPost); the navigation itself is not cancelled here.
  void BeforeNavigate(std::string_view url, std::string_view target_frame,
                      std::string_view post_data, std::string_view headers);
  // Handles a decoded form post: browse, help, back from help, stop, or apply the selections
  // and run.
  void OnPost(std::string_view decoded);
  // Sets the selection flags posted for each row ("C3=on" ticks Clean of row 3), then runs;
  // products no maker of this program makes are left out, with one message.
  void ApplySelections(std::string_view decoded);

 private:
  TimeZone MissionZone() const;
  // Takes the time zone typed on the page (stored when it changed); false after a message
  // when it is unknown. Returns the post without the field.
  bool TakePostedTimeZone(std::string_view decoded, std::string& rest);
  // Takes the settings fields of the page (stored, and the makers made anew, when they
  // changed); false after a message when the CRS is not one the GIS files can be in (it is
  // left as it was, the others are taken). Returns the post without the fields.
  bool TakePostedSettings(std::string_view decoded, std::string& rest);
  // A group's incident package asked for on one row is made of every ortho of the group, and
  // made again when it exists.
  void SelectWholeGroupsForPackage();
  // Regenerates the options page from the current state and stores it.
  void MakeOptionsPage();
  const ProductMaker& MakerOf(const ProductInfo& info) const { return makers_.*info.maker; }
  // Clears the selections no maker of this program can make, and says so in one message.
  void DropSelectionsWithoutMaker();
  // At the start of a run: the ortho for each product selected that is made from it, and the
  // files of each log's product selected shown as not made until they are.
  void PrepareSelectedRows();
  // Says so, and returns true, when a file of the product would have the name of a file of
  // another log's products.
  bool RefusedForNameClash(const ProductInfo& info, const std::string& file_name);
  // Creates the output directory when it is missing; false (after a message) when it cannot.
  bool PrepareOutputDirectory();
  void SetRunPane(std::string_view text);
  void WritePage(std::string_view html);
  // Behind a "Browse ..." button: `dir` is input_dir_ or output_dir_.
  void BrowseFor(std::string& dir);
  // For the current row's group product: the ortho TIFFs of the rows of its group that want
  // the product and have one, in table order.
  GroupRequest GroupRequestForCurrentRow(Product product) const;

  ProcessHost host_;
  ProductMakers makers_;
  ProductSettings settings_;
  MakersFactory makers_factory_;

  std::string options_page_;
  std::string help_page_;
  std::vector<LogJob> jobs_;
  int datum_ = 0;
  int projection_ = 0;
  std::string time_zone_;
  std::string input_dir_;
  std::string output_dir_;
  int current_job_ = -1;
  bool busy_ = false;
  bool stop_requested_ = false;
  // True from the start to the end of RunQueue; posts that would start a second run or change
  // the table under a running one are not honoured meanwhile.
  bool in_run_ = false;
  CCindralBaseDoc doc_;
  std::unique_ptr<OrthoResult> kept_ortho_;
  std::string kept_ortho_log_;  // the log the kept ortho result was made from
  bool help_showing_ = false;   // the help page is the one written last
  int run_index_ = 0;           // products started in this run
  int run_count_ = 0;           // products selected for this run
  std::string run_notice_;      // shown in the status bar's second pane when the run ends
  std::vector<std::string> last_left_out_;
};

}  // namespace cg
