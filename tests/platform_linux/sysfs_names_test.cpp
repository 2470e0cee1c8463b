// The sysfs names the backend accepts before it builds a path from them.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/sysfs_names.h"
#include "tests/platform_linux/sysfs_tree.h"

namespace {

using linuxplatform::ParseUsbName;

// The loop checks the round trip, so a parsed name has to format back to the same text. The
// accepted names sit at the limits: bus 255 and a chain of seven ports pass, while bus 256 and an
// eighth port are refused below.
TEST(SysfsNames, UsbDeviceNamesAreParsedAndRebuiltExactly) {
  for (const char* name : {"usb1", "usb255", "1-1", "3-10", "2-3.1", "1-1.2.3.4.5.6.7"}) {
    std::optional<linuxplatform::UsbName> parsed = ParseUsbName(name);
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(linuxplatform::FormatUsbName(*parsed), name);
  }
  // The ports are kept in order from the root hub outwards, without the bus number.
  EXPECT_EQ(ParseUsbName("2-3.1")->ports, (std::vector<unsigned>{3, 1}));
  // Near misses include interface names, zero or zero-padded numbers, empty parts, trailing text
  // and a path that climbs out of the folder.
  for (const char* name : {"", "usb", "usb0", "usb256", "usb01", "1-0:1.0", "2-3:1.0", "0-1", "1-", "1-0", "1-01",
                           "1.2", "1-1..2", "1-1.2.3.4.5.6.7.8", "1-256", "x-1", "1-1/..", "usb1 ", "99999-1"})
    EXPECT_FALSE(ParseUsbName(name)) << name;
  // Numbers compare by value, not as text, where 1-10 would come before 1-9. A hub sorts before
  // the devices behind it.
  EXPECT_TRUE(linuxplatform::UsbNameLess(*ParseUsbName("1-9"), *ParseUsbName("1-10")));
  EXPECT_TRUE(linuxplatform::UsbNameLess(*ParseUsbName("usb2"), *ParseUsbName("usb10")));
  EXPECT_TRUE(linuxplatform::UsbNameLess(*ParseUsbName("1-3"), *ParseUsbName("1-3.1")));
}

TEST(SysfsNames, OtherNames) {
  EXPECT_TRUE(linuxplatform::IsPciName("0000:00:14.0"));
  for (const char* name : {"0000:00:14", "0000:00:14.0 ", "pci0000:00", "0000:0G:14.0", "0000:00:14.0/x"})
    EXPECT_FALSE(linuxplatform::IsPciName(name)) << name;
  // The LUN is the last of exactly four numbers.
  EXPECT_EQ(linuxplatform::ScsiLun("6:0:0:3"), 3u);
  for (const char* name : {"6:0:0", "6:0:0:0:0", "target6:0:0", "6:0:0:x", "6:0:0:3 "})
    EXPECT_FALSE(linuxplatform::ScsiLun(name)) << name;
  for (const char* name : {"sda", "sdz", "sdaa", "sdzzz"}) EXPECT_TRUE(linuxplatform::IsScsiDiskName(name)) << name;
  // One to three lower-case letters must follow sd, so partitions and four-letter names fail.
  for (const char* name : {"sd", "sda1", "sdA", "sdaaaa", "sr0", "vda"})
    EXPECT_FALSE(linuxplatform::IsScsiDiskName(name)) << name;
  EXPECT_TRUE(linuxplatform::IsNvmeDiskName("nvme0n1"));
  EXPECT_TRUE(linuxplatform::IsNvmeDiskName("nvme12n3"));
  for (const char* name : {"nvme0", "nvme0n1p1", "nvme0c0n1", "nvmen1", "nvme0n"})
    EXPECT_FALSE(linuxplatform::IsNvmeDiskName(name)) << name;
}

TEST(SysfsNames, DisksAreOrderedAsTheKernelNamesThem) {
  std::vector<std::string> names;
  // Indexes 25, 26 and 702 are where the name wraps or grows: sdz, sdaa, sdaaa. Plain text order
  // would put sdaa before sdb.
  for (unsigned i : {27u, 0u, 25u, 26u, 1u, 702u}) names.push_back(sysfstest::SdName(i));
  names.push_back("nvme0n1");
  std::sort(names.begin(), names.end(), linuxplatform::DiskNameLess);
  EXPECT_EQ(names, (std::vector<std::string>{"sda", "sdb", "sdz", "sdaa", "sdab", "sdaaa", "nvme0n1"}));
}

}  // namespace
