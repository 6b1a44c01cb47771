// Logs that are damaged, foreign or random never crash the replay: it yields the whole records
// it has, and reports a size it cannot read.
#include <gtest/gtest.h>

#include <random>

#include "logdata/cindral_dsp_log.h"
#include "logdata/log_codec.h"
#include "logdata/log_file.h"
#include "logdata/log_summary.h"
#include "support/log_fixtures.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

using test::MakeLine;
using test::TempDir;

// Indices run on without gaps: Lines(100, 6) gives 100 to 105.
std::vector<LogRec> Lines(std::uint32_t first, int count) {
  std::vector<LogRec> lines;
  for (int i = 0; i < count; ++i) lines.push_back(MakeLine(first + static_cast<std::uint32_t>(i)));
  return lines;
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(BadInput, DamagedAndForeignFiles) {
  TempDir dir;
  // Three version 1 records take 3 * 8560 = 25680 bytes; dropping 48 of them leaves 25632, an
  // exact multiple of version 3's 8544.
  const std::string good = test::EncodeRecords(Lines(1, 3), 1);
  // 1070 records of 8552 bytes are also exactly 1069 records of 8560, so the size fits version 1
  // and the file is read that way.
  const std::string v2 = test::EncodeRecords(Lines(1, 1070), 2);  // 9,150,640 bytes
  const struct {
    const char* name;
    std::string bytes;
    int version;
    long long lines;  // -1: whatever the misread records give
    bool message;
  } cases[] = {
      {"empty", "", 1, 0, false},
      {"one byte", "x", 0, 0, true},
      {"cut inside the last record", good.substr(0, good.size() - 1), 1, 2, true},
      {"cut to a version 3 size", good.substr(0, 8544 * 3), 3, -1, false},
      {"version 2 records of a version 1 size", v2, 1, -1, false},
      {"whole records", good, 1, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMessageSink messages;
    const LogSummary summary = SummarizeLog(dir.WriteFile("f.plf", c.bytes), messages);
    EXPECT_TRUE(summary.opened);
    EXPECT_EQ(summary.file_version, c.version);
    EXPECT_EQ(!messages.messages.empty(), c.message);
    // Repeats and short-timed skip records are dropped, so lines can be fewer than records, never
    // more.
    EXPECT_LE(summary.image_lines, summary.records);
    if (c.lines >= 0) {
      EXPECT_EQ(summary.image_lines, static_cast<std::uint64_t>(c.lines));
    }
  }
}

TEST(BadInput, LogAboveFourGibibytesOpens) {
  TempDir dir;
  RecordingMessageSink messages;
  NullCaptionSink caption;
  CindralDspLog log(messages, caption);
  // The ull suffix matters: 8560 * 600000 is 5,136,000,000, which does not fit in 32 bits.
  log.OnFileOpen(dir.WriteSizedFile("big.plf", 8560ull * 600000));  // 5.1 GB, sparse zeros
  EXPECT_TRUE(log.IsOpen);
  EXPECT_EQ(log.FileVersion(), 1);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(log.DoNextFwdCycle(0));
  EXPECT_TRUE(messages.messages.empty());
}

// Exercises every operation a product uses on whatever the file holds.
void ReplayEverything(const std::string& path, std::mt19937& random) {
  NullMessageSink messages;
  NullCaptionSink caption;
  CindralDspLog log(messages, caption);
  log.OnFileOpen(path);
  LogRec line{};
  // The second pass replays after a Rewind from the end, with the first pass still in the history.
  for (int pass = 0; pass < 2; ++pass) {
    // The bound keeps a replay that never reports its end from hanging the test.
    for (int advances = 0; advances < 100000; ++advances) {
      const int n = log.GetNumNewImageLines();
      // With n in this range, each age from n - 1 down to 0 names a slot of the ring. A failed
      // ASSERT leaves only this helper; the calling test goes on.
      ASSERT_GE(n, 0);
      ASSERT_LT(n, CImageLineHistory::kSlots);
      for (int age = n - 1; age >= 0; --age) log.GetPriorImageLine(age, line);
      // Arbitrary arguments must be tolerated: the second runs from -100 to 9899, and the age in
      // the next call can be negative or far past the ring.
      log.GetNumNewLinesUsingVh(static_cast<unsigned>(random()),
                                static_cast<int>(random() % 10000) - 100);
      log.GetPriorImageLine(static_cast<int>(random()), line);
      if (log.DoNextFwdCycle(0)) break;
    }
    log.GetTrack();
    log.GetLineIndex();
    float a = 0, b = 0;
    log.GetScanRates(a, b);
    log.GetLogStartTime();
    log.HasCurrentBil();
    log.Rewind();
  }
}

TEST(BadInput, SeededRandomFilesNeverCrashTheReplay) {
  TempDir dir;
  // One seeded generator feeds both the file contents and the replay calls, so a run repeats
  // exactly, but adding or removing a draw changes the rounds after it.
  std::mt19937 random(20260315);
  const std::string valid = test::EncodeRecords(Lines(100, 6), 2);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::string bytes;
    switch (round % 4) {
      case 0:  // random bytes of a readable size
        // Case 0 falls on rounds 0, 4, 8 and so on, where 1 + round % 3 gives versions 1, 2, 3 in
        // turn.
        bytes = RandomBytes(random, LogRecordSize(1 + round % 3) * (1 + random() % 6));
        break;
      case 1:  // random bytes of any size
        bytes = RandomBytes(random, random() % 40000);
        break;
      case 2: {  // a valid log with bytes flipped
        bytes = valid;
        for (int i = 0; i < 200; ++i) bytes[random() % bytes.size()] ^= static_cast<char>(random());
        break;
      }
      default:  // a valid log cut anywhere
        bytes = valid.substr(0, random() % valid.size());
        break;
    }
    const std::string path = dir.WriteFile("r_" + std::to_string(round) + ".plf", bytes);
    ReplayEverything(path, random);
    RecordingMessageSink messages;
    const LogSummary summary = SummarizeLog(path, messages);
    EXPECT_EQ(summary.file_bytes, bytes.size());
    // Bytes after the whole records are at most a partial record, and always said.
    if (summary.file_version != 0) {
      EXPECT_LT(summary.partial_bytes, LogRecordSize(summary.file_version));
    }
    EXPECT_TRUE(summary.partial_bytes == 0 || !messages.messages.empty());
  }
}

TEST(BadInput, SeededRandomRecordsNeverCrashTheReader) {
  TempDir dir;
  std::mt19937 random(7);
  for (int round = 0; round < 120; ++round) {
    const int version = static_cast<int>(random() % 5);  // 0 and 4 are not versions
    const std::string bytes = RandomBytes(random, random() % (2 * kMaxRecordBytes + 1));
    LogRec rec{};
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    const bool decoded = DecodeLogRec(span, version, rec);
    // Decoding needs a known version and at least one full record; extra bytes are no obstacle.
    EXPECT_EQ(decoded, LogRecordSize(version) != 0 && bytes.size() >= LogRecordSize(version));
    ApplyPlausibilityCheck(rec);

    LogFile file;
    ASSERT_TRUE(file.Open(dir.WriteFile("rec.plf", bytes)));
    int records = 0;
    while (ReadLogRec(rec, file, version)) ++records;
    const std::size_t size = LogRecordSize(version);
    // A trailing partial record is not counted: 10000 bytes at version 1 give 10000 / 8560 = 1.
    // Unknown versions have size 0 and are kept out of the division.
    EXPECT_EQ(records, size == 0 ? 0 : static_cast<int>(bytes.size() / size));
  }
}

}  // namespace
}  // namespace cg
