/*
 * Lays out the job table as aligned text columns. JobTableText first collects the cells of all
 * rows, header included, then measures the widest cell of each column, and after that FormatLine
 * pads the lines to those widths. File and group names pass through PrintableText before they are
 * measured; it swaps one byte for one byte, so lengths stay the same. OneLineMessage does a
 * similar job for messages, folding line breaks into spaces first.
 */
#include "app/job_table_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "util/paths.h"

namespace cg {
namespace {

constexpr std::string_view kNone = "-";

// The words of the flags that are set, or "-".
template <typename Items, typename IsSet, typename Word>
std::string Marks(const Items& items, IsSet is_set, Word word) {
  std::string out;
  for (const auto& item : items) {
    if (!is_set(item)) continue;
    if (!out.empty()) out += ' ';
    out += word(item);
  }
  return out.empty() ? std::string(kNone) : out;
}

// GroupJobs puts the size on the first row of a group, so that row reads like "name (3 logs)" and
// the rows after it show the bare name.
std::string Group(const LogJob& job) {
  const std::string name = GroupName(job.FileName);
  std::string out = name.empty() ? std::string(kNone) : PrintableText(name);
  if (job.MosaicGroupSize > 0) {
    out += " (" + std::to_string(job.MosaicGroupSize) +
           (job.MosaicGroupSize == 1 ? " log)" : " logs)");
  }
  return out;
}

enum class Align { kLeft, kRight };

struct Column {
  std::string_view title;
  Align align;
};

using Cells = std::vector<std::string>;

std::string FormatLine(const std::vector<Column>& columns, const Cells& cells,
                       const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Sizes are unsigned, so widths[c] must be at least the cell's length or the pad would wrap to
    // a huge number. JobTableText ensures it by measuring the same cells it prints.
    const std::size_t pad = widths[c] - cells[c].size();
    const bool last = c + 1 == columns.size();
    if (c > 0) line += "  ";
    if (columns[c].align == Align::kRight) line.append(pad, ' ');
    line += cells[c];
    // A left-aligned last column gets no padding, which keeps filler spaces off the end of the
    // line.
    if (columns[c].align == Align::kLeft && !last) line.append(pad, ' ');
  }
  return line + '\n';
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Seen as unsigned, bytes from 0x80 up stay as they are, so UTF-8 names survive; as negative
    // char values they would fall below 0x20 and become '?'.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

std::string OneLineMessage(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skipping the carriage return of a pair turns "a\r\nb" into "a b". A carriage return on its
    // own is kept here and becomes '?' in PrintableText.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i] == '\n' ? ' ' : text[i];
  }
  return PrintableText(line);
}

std::string JobTableText(std::span<const LogJob> jobs) {
  if (jobs.empty()) return std::string(kNoLogFilesMessage) + '\n';

  const bool selections =
      std::any_of(jobs.begin(), jobs.end(), [](const LogJob& j) { return j.Want.Any(); });
  // The column order here and the cell order in the row loop must agree, optional Selected column
  // included, since FormatLine pairs them by index.
  std::vector<Column> columns = {{"Row", Align::kRight},
                                 {"Log file", Align::kLeft},
                                 {"Records", Align::kRight},
                                 {"Strip", Align::kLeft},
                                 {"NED", Align::kLeft}};
  for (const ProductInfo& info : Products()) columns.push_back({info.name, Align::kLeft});
  if (selections) columns.push_back({"Selected", Align::kLeft});
  columns.push_back({"Group", Align::kLeft});

  std::vector<Cells> rows;
  rows.reserve(jobs.size() + 1);
  Cells header;
  for (const Column& column : columns) header.emplace_back(column.title);
  rows.push_back(std::move(header));
  int groups = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const LogJob& j = jobs[i];
    // One row per group carries a size, so counting those rows counts the groups.
    if (j.MosaicGroupSize > 0) ++groups;
    Cells cells = {std::to_string(i + 1), PrintableText(j.FileName), std::to_string(j.NumRecords),
                   j.HasOrigStrip ? "yes" : "no", j.HasNed ? "yes" : "no"};
    for (const ProductInfo& info : Products()) {
      cells.push_back(Marks(
          info.files, [&](const ProductFileInfo& f) { return j.Has[f.file]; },
          [](const ProductFileInfo& f) { return f.mark; }));
    }
    if (selections) {
      cells.push_back(Marks(
          Products(), [&](const ProductInfo& p) { return j.Want[p.product]; },
          [](const ProductInfo& p) { return p.option; }));
    }
    cells.push_back(Group(j));
    rows.push_back(std::move(cells));
  }

  std::vector<std::size_t> widths(columns.size(), 0);
  for (const Cells& cells : rows) {
    for (std::size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], cells[c].size());
  }
  std::string text;
  for (const Cells& cells : rows) text += FormatLine(columns, cells, widths);
  text +=
      "\nStrip: the aircraft's strip chart image <log>.tif is in the input directory.\n"
      "NED: the mission's elevation data <group>.bil, .hdr and .blw are in the input "
      "directory.\n";
  text += std::to_string(jobs.size()) + (jobs.size() == 1 ? " log file, " : " log files, ") +
          std::to_string(groups) + (groups == 1 ? " mission group.\n" : " mission groups.\n");
  return text;
}

}  // namespace cg
