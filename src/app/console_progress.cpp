#include "app/console_progress.h"

#include <algorithm>

#include "app/job_table_text.h"

namespace cg {

namespace {

constexpr int kPaneWidth = 400;
constexpr int kPaneHeight = 20;
constexpr int kCharWidth = 7;
constexpr int kBarCells = 30;

int Percent(const ProgressState& state) {
  const long long span = static_cast<long long>(state.upper) - state.lower;
  if (span <= 0) return 0;
  const long long done =
      std::clamp<long long>(static_cast<long long>(state.pos) - state.lower, 0, span);
  return static_cast<int>(done * 100 / span);
}

// A phase as line mode tells them apart: a label whose counts change as the work goes on
// ("Rectifying 812 (01:10)", first shown as "Rectifying 813 (mm:ss)") stays one phase; a step
// number ("Initializing (2/2)") names a phase of its own.
std::string PhaseOf(std::string_view label) {
  const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  std::string phase;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '(') {
      // A clock in brackets, "(01:10)" or the "(mm:ss)" shown before the first estimate.
      const std::size_t close = label.find(')', i);
      const std::string_view group =
          label.substr(i, close == std::string_view::npos ? 0 : close - i);
      if (group.find(':') != std::string_view::npos && group.find('/') == std::string_view::npos) {
        i = close;
        continue;
      }
    }
    std::size_t end = i;
    while (end < label.size() && digit(label[end])) ++end;
    if (end == i) {
      phase += label[i];
      continue;
    }
    const bool step = (i > 0 && label[i - 1] == '/') || (end < label.size() && label[end] == '/');
    if (step) phase.append(label.substr(i, end - i));
    i = end - 1;
  }
  return phase;
}

}  // namespace

std::string ConsoleProgress::PaneText(int pane) const {
  const auto it = pane_text_.find(pane);
  return it == pane_text_.end() ? std::string() : it->second;
}

void ConsoleProgress::SetPaneText(int pane, std::string_view text) {
  pane_text_[pane] = std::string(text);
}

PaneRect ConsoleProgress::PaneRectangle(int pane) const {
  return {pane * kPaneWidth, 0, (pane + 1) * kPaneWidth, kPaneHeight};
}

int ConsoleProgress::TextWidth(std::string_view text) const {
  return static_cast<int>(text.size()) * kCharWidth;
}

void ConsoleProgress::PublishProgress(int id, const ProgressState& state) {
  // Labels are the products' own texts, but may carry a log's name: never let them drive the
  // terminal.
  const std::string label = PrintableText(state.label);
  if (!live_) {
    if (!state.visible || label.empty() || last_phase_[id] == PhaseOf(label)) return;
    last_phase_[id] = PhaseOf(label);
    out_ << "    " << label << '\n';
    out_.flush();
    return;
  }
  if (!state.visible) {
    EraseLiveBar();
    return;
  }
  const int percent = Percent(state);
  const int filled = percent * kBarCells / 100;
  std::string text = "    " + label + " [" + std::string(filled, '#') +
                     std::string(kBarCells - filled, '.') + "] " + std::to_string(percent) + "%";
  if (text == live_text_) return;
  live_text_ = std::move(text);
  out_ << '\r' << live_text_ << "\x1b[K";
  out_.flush();
}

void ConsoleProgress::RemoveProgress(int id) {
  last_phase_.erase(id);
  if (live_) EraseLiveBar();
}

void ConsoleProgress::Line(std::string_view text) {
  EraseLiveBar();
  out_ << text << '\n';
  out_.flush();
}

void ConsoleMessageSink::ShowMessage(std::string_view text) { progress_.Line(text); }

void ConsoleProgress::EraseLiveBar() {
  if (live_text_.empty()) return;
  out_ << "\r\x1b[K";
  out_.flush();
  live_text_.clear();
}

}  // namespace cg
