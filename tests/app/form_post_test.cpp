#include "app/form_post.h"

#include <gtest/gtest.h>

#include <string>

#include "app/folder_dialog.h"

namespace cg {
namespace {

TEST(FormPostDecode, Cases) {
  struct Case {
    std::string data;
    std::string decoded;
  };
  const Case cases[] = {
      {"", "\n"},
      {"C1=on&O1=on&Datum=84&Proj=T", "C1=on&O1=on&Datum=84&Proj=T\n"},
      {"Stop=Stop+Processing", "Stop=Stop Processing\n"},
      {"%41%2", "A?\n"},   // a percent sign with one character left ends the text
      {"abc%", "abc?\n"},  // ... and so does one with none
      {"%41%42%43", "ABC\n"},
      {"%2f%2F", "//\n"},              // either case of letters
      {"%4G", std::string("\x04\n")},  // only the first digit counts; both are consumed
      {"%G1x", "?x\n"},                // no leading digit: a question mark, both consumed
      {"%%41", "?1\n"},                // "%4" is consumed by the first percent sign
      {"%2B%20", "+ \n"},              // an encoded plus is a plus
      {std::string("a%00b", 5), std::string("a\0b\n", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodePostData(c.data), c.decoded) << c.data;
}

TEST(FormPostDecode, HasNoLengthLimit) {
  const std::string data(200000, '+');
  EXPECT_EQ(DecodePostData(data), std::string(200000, ' ') + "\n");
}

TEST(FormPostDispatch, FirstMatchInFixedOrderDecides) {
  struct Case {
    const char* decoded;
    PostAction action;
  };
  const Case cases[] = {
      {"BrowseSrc=Browse ...\n", PostAction::kBrowseInput},
      {"BrowseDest=Browse ...\n", PostAction::kBrowseOutput},
      {"ReturnFromHelp=Back\n", PostAction::kReturnFromHelp},  // contains "Help"
      {"Help=Help\n", PostAction::kHelp},
      {"Stop=Stop Processing\n", PostAction::kStop},
      {"C1=on&O1=on&Datum=84&Proj=T\n", PostAction::kApplySelections},
      {"\n", PostAction::kApplySelections},
      // Several names: the earlier in the order wins, wherever it stands in the text.
      {"Stop=x&Help=Help&BrowseDest=y&BrowseSrc=z\n", PostAction::kBrowseInput},
      {"Stop=x&Help=Help&BrowseDest=y\n", PostAction::kBrowseOutput},
      {"Stop=x&ReturnFromHelp=Back\n", PostAction::kReturnFromHelp},
      {"Stop=x&Help=Help\n", PostAction::kHelp},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyPost(c.decoded), c.action) << c.decoded;
}

TEST(FormPostSelections, RowNumbersDoNotMatchLongerOnes) {
  const std::string post = "C12=on&O3=on&V3=on&M10=on&Datum=84&Proj=T\n";
  for (int row = 1; row <= 12; ++row) {
    EXPECT_EQ(PostSelects(post, 'C', row), row == 12) << row;
    EXPECT_EQ(PostSelects(post, 'O', row), row == 3) << row;
    EXPECT_EQ(PostSelects(post, 'V', row), row == 3) << row;
    EXPECT_EQ(PostSelects(post, 'M', row), row == 10) << row;
  }
}

TEST(FolderDialogText, LongSelectionsAreShortened) {
  const std::string p35(35, 'a');
  EXPECT_EQ(ShortenedSelection(p35), p35);
  EXPECT_EQ(ShortenedSelection(p35 + "b"), p35 + "...");
  EXPECT_EQ(ShortenedSelection(""), "");
}

}  // namespace
}  // namespace cg
