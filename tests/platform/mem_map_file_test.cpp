/*
 * Checks that a file is mapped read-only, whole or as a leading part of the requested size, and
 * that unsuitable files and sizes are refused without leaving a mapping behind.
 */
#include "platform/mem_map_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/temp_dir.h"

namespace cg {
namespace {

TEST(MemMapFile, MapsTheWholeFileOrTheRequestedSize) {
  test::TempDir dir;
  const std::string path = dir.WriteFile("f.bin", "0123456789");
  CMemMapFile map;
  EXPECT_EQ(map.GetData(), nullptr);  // nothing mapped yet
  ASSERT_TRUE(map.MapFile(path));
  EXPECT_EQ(map.MappedSize(), 10u);
  EXPECT_TRUE(map.IsReadOnly());
  EXPECT_FALSE(map.IsLocked());
  const std::uint8_t* data = map.GetData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, "0123456789", 10), 0);
  EXPECT_TRUE(map.Flush());
  // The old view goes away here, so data must not be used afterwards.
  ASSERT_TRUE(map.MapFile(path, 4));  // remaps, closing the first map
  EXPECT_EQ(map.MappedSize(), 4u);
  EXPECT_FALSE(map.IsLocked());
  map.Close();
  EXPECT_FALSE(map.IsMapped());
  EXPECT_EQ(map.GetData(), nullptr);
}

TEST(MemMapFile, RefusesFilesItCannotMapWhole) {
  test::TempDir dir;
  const std::string ten = dir.WriteFile("ten.bin", "0123456789");
  const std::string empty = dir.WriteFile("empty.bin", "");
  // The limit applies to the file's own size and is exclusive: a file of exactly kMaxFileBytes is
  // refused even when 16 bytes are asked for.
  const std::string huge = dir.WriteSizedFile("huge.bin", CMemMapFile::kMaxFileBytes);
  CMemMapFile map;
  EXPECT_FALSE(map.MapFile(ten, 11));  // would reach past the end of the file
  EXPECT_FALSE(map.MapFile(empty));
  EXPECT_FALSE(map.MapFile(huge, 16));
  EXPECT_FALSE(map.MapFile(dir / "absent.bin"));
  EXPECT_FALSE(map.MapFile(dir.path()));  // a directory
  EXPECT_FALSE(map.IsMapped());
}

}  // namespace
}  // namespace cg
