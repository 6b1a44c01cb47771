/*
 * Writes small ESRI header texts to a temporary directory, parses them with read_hdr and checks
 * the resulting BilHeader together with the messages collected on the way. Most cases go through
 * the fixture's Read, which rewrites dem.hdr and empties the message list, so each call is judged
 * on its own text. World files are separate: a test puts dem.blw or dem.bilw beside the header
 * before calling Read, and they stay there for later reads in that test. Failures are checked by
 * the order of messages, with the specific reason first and the summary from read_hdr second.
 */
#include <gtest/gtest.h>

#include <string>

#include "bil/bil.h"
#include "platform/message_sink.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

// The directory, header and sink are new for each test but shared by the Read calls within one
// test.
class BilReadHdr : public testing::Test {
 protected:
  // Writes dem.hdr and reads it back through read_hdr.
  bool Read(const std::string& text) {
    dir_.WriteFile("dem.hdr", text);
    // Only the messages are emptied here. hdr_ keeps the fields of the previous call, so read_hdr
    // itself has to reset what the new text does not mention.
    findings_.messages.clear();
    return read_hdr(dir_.path(), "dem", kBilHdrEsri, hdr_, &findings_);
  }
  std::string HdrPath() const { return dir_ / "dem.hdr"; }

  test::TempDir dir_;
  BilHeader hdr_;
  RecordingMessageSink findings_;
};

// The smallest valid header: 3 columns by 2 rows, with one band of 8-bit pixels by default, so a
// row takes 3 bytes. Cases append their lines to it, which makes their first line number 3.
constexpr const char* kBase = "ncols 3\nnrows 2\n";

TEST_F(BilReadHdr, SixteenBitMostSignificantFirst) {
  ASSERT_TRUE(Read("nbits 16\nbyteorder M\nncols 3\nnrows 2\n"));
  EXPECT_EQ(hdr_.data_type, kBilInt16);
  EXPECT_EQ(hdr_.bytes_per_pix, 2);
  // 3 columns x 2 rows x 1 band x 2 bytes give 12. Without skipbytes the file needs no more than
  // the data.
  EXPECT_EQ(hdr_.data_bytes, 12);
  EXPECT_EQ(hdr_.file_bytes, 12);
  EXPECT_EQ(hdr_.byte_order, kBilMsbFirst);
  EXPECT_EQ(hdr_.b, 1);
  EXPECT_EQ(hdr_.registration, 0);
  EXPECT_EQ(hdr_.coord_type, 2);
  EXPECT_TRUE(findings_.messages.empty());
  // Pixel (2, 1) is number 1 * 3 + 2 = 5, so it starts at byte 10. Read with the high byte first,
  // 01 02 is 0x0102; the other order would give 0x0201.
  const std::uint8_t data[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02};
  std::int16_t v = 0;
  ASSERT_TRUE(get_pix(data, hdr_, 2, 1, 0, v));
  EXPECT_EQ(v, 0x0102);
}

TEST_F(BilReadHdr, UsgsStyleHeaderWithGeoreference) {
  // The lines end in CR LF, and the CR must not become part of a value such as BIL or the last
  // YDIM number.
  ASSERT_TRUE(
      Read("BYTEORDER      I\r\nLAYOUT         BIL\r\nNROWS          4\r\nNCOLS          5\r\n"
           "NBANDS         1\r\nNBITS          16\r\nBANDROWBYTES   10\r\nTOTALROWBYTES  10\r\n"
           "BANDGAPBYTES   0\r\nULXMAP         -120.99972222\r\nULYMAP         38.9997222\r\n"
           "XDIM           0.00055555555556\r\nYDIM           0.00055555555556\r\n"));
  EXPECT_EQ(hdr_.byte_order, kBilLsbFirst);
  EXPECT_EQ(hdr_.x, 5);
  EXPECT_EQ(hdr_.y, 4);
  EXPECT_DOUBLE_EQ(hdr_.reg_x, -120.99972222);
  EXPECT_DOUBLE_EQ(hdr_.pix_siz_y, 0.00055555555556);
  // ULXMAP and ULYMAP give the centre of the upper-left pixel, so the outer edges lie half a pixel
  // further west and north.
  EXPECT_DOUBLE_EQ(hdr_.x_min, -120.99972222 - 0.5 * 0.00055555555556);
  EXPECT_DOUBLE_EQ(hdr_.y_max, 38.9997222 + 0.5 * 0.00055555555556);
}

TEST_F(BilReadHdr, KeywordAndValueRules) {
  // Each entry is appended to kBase, so row sizes follow from 3 columns: 16 bits need bandrowbytes
  // 6 and refuse 3, while two 8-bit bands need totalrowbytes 6 and refuse 3. The nbits and nbands
  // lines come before the sizes that depend on them.
  const struct {
    std::string lines;
    bool valid;
    std::string finding;  // first finding, if any
  } cases[] = {
      {"layout bsq\n", false, "bil/read_AI_hdr: invalid layout of 'bsq' in file "},
      {"LAYOUT BIL\n", true, ""},
      {"Layout\tbil\n", true, ""},
      {"byteorder LSBFIRST\n", true, ""},  // contains 'i'... and no 'm'
      {"byteorder x\n", false, "bil/read_AI_hdr: invalid byteorder of 'x' in file "},
      {"byteorder\n", false, "bil/read_AI_hdr: invalid byteorder of '' in file "},
      {"nbits 12\n", false, "bil/read_AI_hdr: invalid nbits=12 in file "},
      {"nbits 16\nbandrowbytes 6\ntotalrowbytes 6\n", true, ""},
      {"nbits 16\nbandrowbytes 3\n", false, "bil/read_AI_hdr: invalid bandrowbytes=3 in file "},
      {"nbands 2\ntotalrowbytes 3\n", false, "bil/read_AI_hdr: invalid totalrowbytes=3 in file "},
      {"nbands 2\ntotalrowbytes 6\n", true, ""},
      {" ncols 99\n", true, ""},  // no keyword before the blank: ignored
      {"myncols 4\n", true, ""},  // keywords are found inside longer words
      {"bandgapbytes 7\nnodata -9999\n", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(Read(kBase + c.lines), c.valid);
    if (c.finding.empty()) {
      EXPECT_TRUE(findings_.messages.empty());
    } else {
      // A refused header leaves exactly two messages. The assertion stops the test before the
      // indexing below could run past a shorter list.
      ASSERT_EQ(findings_.messages.size(), 2u);
      EXPECT_EQ(findings_.messages[0], c.finding + HdrPath());
      EXPECT_EQ(findings_.messages[1], "bil/read_hdr: error reading header file " + HdrPath());
    }
  }
  // The loop only checks validity. Here the later myncols line is shown to replace the 3 columns
  // from kBase.
  ASSERT_TRUE(Read(std::string(kBase) + "myncols 4\n"));
  EXPECT_EQ(hdr_.x, 4);
  ASSERT_TRUE(Read(std::string(kBase) + "byteorder LSBFIRST\n"));
  EXPECT_EQ(hdr_.byte_order, kBilLsbFirst);  // 'm' is not in it
  // MSBFIRST contains both an M and an I, so the M has to decide.
  ASSERT_TRUE(Read(std::string(kBase) + "byteorder MSBFIRST\n"));
  EXPECT_EQ(hdr_.byte_order, kBilMsbFirst);
}

TEST_F(BilReadHdr, NbitsSetTheDataType) {
  const struct {
    int nbits, type;
  } cases[] = {{8, kBilInt8}, {16, kBilInt16}, {32, kBilInt32}, {64, kBilFloat64}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Read(kBase + std::string("nbits ") + std::to_string(c.nbits) + "\n"));
    EXPECT_EQ(hdr_.data_type, c.type);
  }
  // hdr_ still holds the 64-bit type from the last round, so getting kBilInt8 shows that the
  // defaults are restored on each read.
  ASSERT_TRUE(Read(kBase));
  EXPECT_EQ(hdr_.data_type, kBilInt8);
  EXPECT_EQ(hdr_.byte_order, kBilMsbFirst);
}

TEST_F(BilReadHdr, TextsAndAtMostTwentyFiveComments) {
  // The title has two blanks after its keyword: leading blanks are dropped, while those between
  // words stay.
  std::string text = std::string(kBase) + "title  Mission 7 terrain\ncommand make dem\n";
  // Thirty comments are offered, numbered 0 to 29. The first 25 are kept and the rest dropped
  // without failing the read, so the last one kept is number 24.
  for (int i = 0; i < 30; ++i) text += "comment line " + std::to_string(i) + "\n";
  ASSERT_TRUE(Read(text));
  EXPECT_EQ(hdr_.title, "Mission 7 terrain");
  EXPECT_EQ(hdr_.command, "make dem");
  ASSERT_EQ(hdr_.comment.size(), kBilMaxComments);
  EXPECT_EQ(hdr_.comment.back(), "line 24");
}

TEST_F(BilReadHdr, BadHeadersAreInvalidNotFatal) {
  // This line is 6 + 300 + 8 = 314 characters long. It must be refused as a whole, not cut into
  // pieces that are parsed separately.
  const std::string long_title = "title " + std::string(300, 'x') + " nrows 5\n";
  // Several sizes are chosen to overflow 32-bit arithmetic: 65536 x 65536 is 2^32, 40000 x 40000 x
  // 2 bytes is 3.2 billion, and skipbytes 2147483647 leaves no room for the 6 data bytes. 1e999
  // exceeds the range of a double. The binary entry passes its length, 16 + 3 = 19, because a
  // plain C string would end at the zero byte.
  const struct {
    std::string text;
    std::string finding;
  } cases[] = {
      {"nrows 2\n", "bil/read_AI_hdr: invalid dimensions ncols=0 nrows=2 nbands=1 skipbytes=0"},
      {"ncols -3\nnrows 2\n", "bil/read_AI_hdr: invalid dimensions ncols=-3 nrows=2"},
      {"ncols 3\nnrows 2\nnbands 0\n", "bil/read_AI_hdr: invalid dimensions ncols=3 nrows=2"},
      {"ncols 65536\nnrows 65536\n", "bil/read_AI_hdr: invalid dimensions ncols=65536"},
      {"ncols 40000\nnrows 40000\nnbits 16\n", "bil/read_AI_hdr: invalid dimensions"},
      {"ncols 3\nnrows 2\nskipbytes -4\n", "bil/read_AI_hdr: invalid dimensions"},
      {"ncols 3\nnrows 2\nskipbytes 2147483647\n", "bil/read_AI_hdr: invalid dimensions"},
      {"ncols\nnrows 2\n", "bil/read_AI_hdr: invalid ncols value '' in file"},
      {"ncols three\nnrows 2\n", "bil/read_AI_hdr: invalid ncols value 'three' in file"},
      {"ncols 3x\nnrows 2\n", "bil/read_AI_hdr: invalid ncols value '3x' in file"},
      {"ncols 99999999999\nnrows 2\n", "bil/read_AI_hdr: invalid ncols value '99999999999'"},
      {"ncols 3\nnrows 2\nxdim nan\n", "bil/read_AI_hdr: invalid xdim value 'nan' in file"},
      {"ncols 3\nnrows 2\nulymap 1e999\n", "bil/read_AI_hdr: invalid ulymap value '1e999'"},
      {"ncols 3\nnrows 2\nnbits sixteen\n", "bil/read_AI_hdr: invalid nbits value 'sixteen'"},
      {kBase + long_title, "bil/read_AI_hdr: line 3 longer than 249 characters in file"},
      {std::string("ncols 3\nnrows 2\n\0\xff\xfe", 19) + "\n", ""},  // binary junk is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const bool valid = Read(c.text);
    if (c.finding.empty()) {
      EXPECT_TRUE(valid);
      continue;
    }
    EXPECT_FALSE(valid);
    ASSERT_FALSE(findings_.messages.empty());
    // rfind with position 0 matches only at the start, so a finding may be just the beginning of
    // the message.
    EXPECT_EQ(findings_.messages[0].rfind(c.finding, 0), 0u) << findings_.messages[0];
  }
  // A line of 249 characters is still whole.
  EXPECT_TRUE(Read(kBase + ("title " + std::string(243, 'y')) + "\r\n"));
  // 6 characters of keyword and blank plus 243 make 249; the CR LF is not counted against the
  // limit.
  EXPECT_EQ(hdr_.title.size(), 243u);
}

TEST_F(BilReadHdr, MissingHeaderFails) {
  EXPECT_FALSE(read_hdr(dir_.path(), "absent", kBilHdrEsri, hdr_, &findings_));
  // The reason first, then what it meant for the header.
  ASSERT_EQ(findings_.messages.size(), 2u);
  EXPECT_EQ(findings_.messages[0], "bil/read_AI_hdr: cannot open file " + (dir_ / "absent.hdr") +
                                       ": No such file or directory");
  EXPECT_EQ(findings_.messages[1],
            "bil/read_hdr: error reading header file " + (dir_ / "absent.hdr"));
  EXPECT_FALSE(read_hdr(dir_.path(), "dem", 2, hdr_));  // no other header kinds
}

TEST_F(BilReadHdr, NameEndingsAndDirectorySeparator) {
  dir_.WriteFile("dem.hdr", kBase);
  for (const std::string name :
       {"dem", "dem.bil", "dem.hdr", "dem.bil.ers", "dem.bil.bil", "dem.hdr.hdr", "dem.bil.hdr"}) {
    SCOPED_TRACE(name);
    // Taking .hdr off dem.bil.hdr leaves dem.bil, whose header would be dem.bil.hdr, and that file
    // does not exist.
    const bool expected = name != "dem.bil.hdr";  // .hdr is stripped after .bil
    EXPECT_EQ(read_hdr(dir_.path() + "/", name, kBilHdrEsri, hdr_), expected);
    EXPECT_EQ(read_hdr(dir_.path(), name, kBilHdrEsri, hdr_), expected);
  }
  // With an empty directory the name carries the whole path.
  EXPECT_TRUE(read_hdr("", dir_ / "dem.bil", kBilHdrEsri, hdr_));
}

TEST_F(BilReadHdr, WorldFileSetsTheGeoreference) {
  // The six numbers are the x pixel size, two rotation terms, the negative y pixel size, and the x
  // and y of the upper-left pixel's centre.
  dir_.WriteFile("dem.blw", "30.0\n0.0\n0.0\n-30.0\n500015.0\n4000015.0\n");
  // The header's own georeference differs in all four values, so the checks below show that the
  // world file wins.
  ASSERT_TRUE(Read(std::string(kBase) + "xdim 1\nydim 1\nulxmap 5\nulymap 6\n"));
  EXPECT_EQ(hdr_.pix_siz_x, 30.0);
  EXPECT_EQ(hdr_.pix_siz_y, 30.0);
  EXPECT_EQ(hdr_.reg_x, 500015.0);
  EXPECT_EQ(hdr_.reg_y, 4000015.0);
  // Half of a 30 unit pixel is 15: 500015 - 15 = 500000, and to the north 4000015 + 15 = 4000030.
  EXPECT_DOUBLE_EQ(hdr_.x_min, 500000.0);
  EXPECT_DOUBLE_EQ(hdr_.y_max, 4000030.0);
  // .bilw is preferred to .blw.
  dir_.WriteFile("dem.bilw", "10 0 0 -10 100 200");
  // dem.blw is still in the directory, so the 10 can only come from dem.bilw.
  ASSERT_TRUE(Read(kBase));
  EXPECT_EQ(hdr_.pix_siz_x, 10.0);
  EXPECT_EQ(hdr_.reg_y, 200.0);
}

TEST_F(BilReadHdr, BadWorldFilesMakeTheHeaderInvalid) {
  // In turn: a nonzero value in either rotation term, five numbers instead of six, a word in place
  // of a number, and six good numbers behind 5000 blanks.
  const struct {
    std::string world;
    std::string finding;
  } cases[] = {
      {"30 0.5 0 -30 1 2\n", "bil/read_AI_hdr: rotated world file "},
      {"30 0 -0.5 -30 1 2\n", "bil/read_AI_hdr: rotated world file "},
      {"30 0 0 -30 1\n", "bil/read_AI_hdr: invalid world file "},
      {"30 0 0 -30 1 north\n", "bil/read_AI_hdr: invalid world file "},
      {std::string(5000, ' ') + "30 0 0 -30 1 2", "bil/read_AI_hdr: invalid world file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.world.substr(0, 40));
    dir_.WriteFile("dem.blw", c.world);
    EXPECT_FALSE(Read(kBase));
    ASSERT_FALSE(findings_.messages.empty());
    EXPECT_EQ(findings_.messages[0].rfind(c.finding + (dir_ / "dem.blw"), 0), 0u);
  }
  // An invalid header does not look at its world file.
  EXPECT_FALSE(Read("layout bsq\n"));
  // The last bad dem.blw is still present. Two messages, the layout and the summary, leave none
  // about the world file.
  EXPECT_EQ(findings_.messages.size(), 2u);
}

}  // namespace
}  // namespace cg
