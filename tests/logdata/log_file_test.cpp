/*
 * Checks how a log file's version and age are found and how its records are read one after
 * another. TestLogVersion takes the version from the file and reports trouble to a message sink;
 * the caller then passes that version to ReadLogRec, which needs it to know the record length.
 * ReadLogRec advances through an open LogFile and applies the plausibility shift to what it reads.
 * Each test that needs files writes them into its own temporary folder.
 */
#include "logdata/log_file.h"

#include <gtest/gtest.h>

#include <bit>

#include "logdata/log_codec.h"
#include "support/log_fixtures.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

using test::MakeLine;
using test::TempDir;

// A size fits a version when it is a multiple of its record length. Versions are tried from 1
// upward, so a size that fits both 1 and 2, as 9,150,640 does, counts as 1, and so does an empty
// file. The sizes above 4 GiB would give wrong remainders if cut to 32 bits.
TEST(LogFile, VersionFromFileSize) {
  const struct {
    std::uint64_t size;
    int version;
  } cases[] = {
      {0, 1},
      {8560, 1},
      {9150640, 1},  // 9,150,640 = 1069 x 8560 = 1070 x 8552
      {8552, 2},
      {8552 * 7, 2},
      {8544, 3},
      {8544 * 1000, 3},
      {8553, 0},
      {8560 + 1, 0},
      {4, 0},
      {8560ull * 700000, 1},  // above 4 GiB
      {8552ull * 700001, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(FileVersionForSize(c.size), c.version) << c.size;
}

// Builds 11:59:59 and adds a second, which gives the threshold without repeating its own
// calculation. The threshold itself is no longer early.
TEST(LogFile, EarlyLogThresholdIsNoonOf22September2003LocalTime) {
  std::tm before{};
  // std::tm counts years from 1900 and months from 0, so 103 and 8 mean September 2003.
  before.tm_year = 103;
  before.tm_mon = 8;
  before.tm_mday = 22;
  before.tm_hour = 11;
  before.tm_min = 59;
  before.tm_sec = 59;
  // A negative value lets mktime find out whether daylight saving time applies on that day.
  before.tm_isdst = -1;
  const std::time_t one_second_before = std::mktime(&before);
  EXPECT_EQ(EarlyLogThreshold(), one_second_before + 1);
  EXPECT_TRUE(IsEarlyLogTime(one_second_before));
  EXPECT_FALSE(IsEarlyLogTime(EarlyLogThreshold()));
  EXPECT_TRUE(IsEarlyLogTime(0));
}

TEST(LogFile, VersionTestOfFiles) {
  TempDir dir;
  RecordingMessageSink messages;
  // A log written today is no early log; only version 1 logs can be early at all.
  const LogVersion v1 = TestLogVersion(dir.WriteSizedFile("a.plf", 9150640), messages);
  EXPECT_EQ(v1.FileVersion, 1);
  EXPECT_FALSE(v1.EarlyLogFlag);
  EXPECT_EQ(TestLogVersion(dir.WriteSizedFile("b.plf", 8552 * 3), messages).FileVersion, 2);
  EXPECT_EQ(TestLogVersion(dir.WriteSizedFile("c.plf", 8544 * 3), messages).FileVersion, 3);
  // The sink is shared by all calls here, so it must still be empty for the count of one below to
  // belong to the unsupported file.
  EXPECT_TRUE(messages.messages.empty());

  const LogVersion unsupported = TestLogVersion(dir.WriteSizedFile("d.plf", 8553), messages);
  EXPECT_EQ(unsupported.FileVersion, 0);
  EXPECT_FALSE(unsupported.EarlyLogFlag);
  ASSERT_EQ(messages.messages.size(), 1u);
  // The message names the file and its size after the historic text.
  EXPECT_EQ(messages.messages[0].find("This file has a record size that Cindral no longer "
                                      "supports.\n" +
                                      (dir / "d.plf") + ": 8553 bytes"),
            0u)
      << messages.messages[0];
}

// None of these sizes is a multiple of a record length, yet the version must still be found, with
// one message. For version 3 cut by 17 bytes, 5 x 8544 - 17 = 42703 bytes leave four whole
// records.
TEST(LogFile, LogWithAPartialLastRecordKeepsItsWholeRecords) {
  const struct {
    int version;
    std::size_t cut;  // bytes missing from the last of five records
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {1, 4000}, {2, 8000}, {3, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.cut << " bytes short");
    TempDir dir;
    const LogRec lines[] = {MakeLine(10), MakeLine(11), MakeLine(12), MakeLine(13), MakeLine(14)};
    std::string bytes = test::EncodeRecords(lines, c.version);
    bytes.resize(bytes.size() - c.cut);
    const std::string path = dir.WriteFile("x.plf", bytes);
    RecordingMessageSink messages;
    EXPECT_EQ(TestLogVersion(path, messages).FileVersion, c.version);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].find("The last record of " + path + " is partial"),
              std::string::npos)
        << messages.messages[0];
    EXPECT_NE(messages.messages[0].find("the 4 whole records"), std::string::npos)
        << messages.messages[0];
    LogFile file;
    ASSERT_TRUE(file.Open(path));
    LogRec rec{};
    for (std::uint32_t line = 10; line < 14; ++line) {
      ASSERT_TRUE(ReadLogRec(rec, file, c.version));
      EXPECT_EQ(rec.LineIndex, line);
    }
    // The fifth record is incomplete and must read as the end of the log.
    EXPECT_FALSE(ReadLogRec(rec, file, c.version));
  }
}

// A missing file counts as size 0, which fits version 1, and as the earliest time, which lies
// before the threshold.
TEST(LogFile, UnreadableStatusCountsAsEmptyAndEarliest) {
  TempDir dir;
  RecordingMessageSink messages;
  const LogVersion missing = TestLogVersion(dir / "none.plf", messages);
  EXPECT_EQ(missing.FileVersion, 1);
  EXPECT_TRUE(missing.EarlyLogFlag);
}

TEST(LogFile, ReadLogRecReadsWholeRecordsOnly) {
  TempDir dir;
  const LogRec lines[] = {MakeLine(10), MakeLine(11)};
  std::string bytes = test::EncodeRecords(lines, 2);
  bytes.resize(bytes.size() - 1);  // the second record is partial
  LogFile file;
  ASSERT_TRUE(file.Open(dir.WriteFile("x.plf", bytes)));
  LogRec rec{};
  ASSERT_TRUE(ReadLogRec(rec, file, 2));
  EXPECT_EQ(rec.LineIndex, 10u);
  EXPECT_EQ(rec.Samples[0], -100);
  EXPECT_FALSE(ReadLogRec(rec, file, 2));
  EXPECT_EQ(rec.LineIndex, 10u);  // untouched by the partial read
  // Trying again after the partial record must not return its remainder as a record.
  EXPECT_FALSE(ReadLogRec(rec, file, 2));

  // Rewinding makes records available again after the end was reached.
  ASSERT_TRUE(file.SeekToStart());
  EXPECT_FALSE(ReadLogRec(rec, file, 0));  // unsupported: nothing is read
  ASSERT_TRUE(ReadLogRec(rec, file, 2));   // so the first record is still next
  EXPECT_EQ(rec.LineIndex, 10u);
}

// The shift is not a read error: ReadLogRec still returns true, and the caller receives the
// shifted record with the old Gain bits as its line index.
TEST(LogFile, ReadLogRecAppliesThePlausibilityShift) {
  TempDir dir;
  LogRec bad = MakeLine(10);
  bad.Gain = 0.05f;
  const LogRec lines[] = {bad};
  LogFile file;
  ASSERT_TRUE(file.Open(dir.WriteFile("x.plf", test::EncodeRecords(lines, 3))));
  LogRec rec{};
  ASSERT_TRUE(ReadLogRec(rec, file, 3));
  EXPECT_EQ(rec.LineIndex, std::bit_cast<std::uint32_t>(0.05f));
  EXPECT_EQ(rec.Gain, std::bit_cast<float>(100));  // the old Level
}

TEST(LogFile, OnlyRegularFilesOpen) {
  TempDir dir;
  LogFile file;
  // A directory exists but holds no records, so Open must refuse it like a missing file.
  EXPECT_FALSE(file.Open(dir.path()));
  EXPECT_FALSE(file.Open(dir / "missing.plf"));
  EXPECT_FALSE(file.IsOpen());
  LogRec rec{};
  // Reading from a file that never opened fails and needs no check by the caller.
  EXPECT_FALSE(ReadLogRec(rec, file, 1));
}

}  // namespace
}  // namespace cg
