/*
 * Compares the lines DumpRegistryKey appends to a vector with exact expectations, so order,
 * headers and blank lines count. One test lets the function use its own store, the other fills a
 * RegistryStore and passes it in, once with the subkey walk and once without.
 */
#include "toolkit/registry_dump.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace korvalis {
namespace {

class ToolkitRegistryDump : public test::PlatformFixture {};

TEST_F(ToolkitRegistryDump, MissingKeyGivesOneErrorLine) {
  std::vector<std::string> lines = {"kept"};
  DumpRegistryKey("HKEY_LOCAL_MACHINE", "hardware\\devicemap\\serialcomm\\", lines, true);
  const std::vector<std::string> expected = {"kept", "\xB0\xB0^^TError: hardware\\devicemap\\serialcomm"};
  EXPECT_EQ(lines, expected);
}

TEST_F(ToolkitRegistryDump, ListsBreadthFirstWithHeadersOnlyForKeysWithValues) {
  RegistryStore store;
  const std::string base = "HKEY_LOCAL_MACHINE\\hardware\\devicemap\\serialcomm";
  ASSERT_TRUE(store.WriteString(base, "/dev/ttyUSB0", "COM3"));
  ASSERT_TRUE(store.WriteString(base, "/dev/ttyS0", "COM1"));
  ASSERT_TRUE(store.CreateKey(base + "\\empty"));
  ASSERT_TRUE(store.WriteString(base + "\\empty\\deep", "x", "1"));
  ASSERT_TRUE(store.WriteString(base + "\\more", "y", "2"));

  std::vector<std::string> lines;
  DumpRegistryKey(store, "HKEY_LOCAL_MACHINE", "hardware\\devicemap\\serialcomm", lines, true);
  const std::string dashes(60, '-');
  // The key "empty" holds no values and gets no header, yet its child "deep" is still reached. It
  // comes after "more" because that key lies one level higher.
  const std::vector<std::string> expected = {
      "", "hardware\\devicemap\\serialcomm", dashes, "/dev/ttyS0=COM1", "/dev/ttyUSB0=COM3",
      "", "hardware\\devicemap\\serialcomm\\more", dashes, "y=2",
      "", "hardware\\devicemap\\serialcomm\\empty\\deep", dashes, "x=1",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_GE(pump.calls, 4);  // pumped after every key

  std::vector<std::string> flat;
  DumpRegistryKey(store, "HKEY_LOCAL_MACHINE", "hardware\\devicemap\\serialcomm", flat, false);
  // Five lines make up the base key's block: blank, name, dashes and two values.
  EXPECT_EQ(flat, std::vector<std::string>(expected.begin(), expected.begin() + 5));
}

}  // namespace
}  // namespace korvalis
