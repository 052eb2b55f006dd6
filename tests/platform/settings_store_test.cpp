/*
 * Tests WriteSetting, ReadSetting and ReadNumberSetting in both char16_t and char forms. Values
 * are kept through host::Registry under the current user's key Software\Brindle\<program>, in the
 * fixture's temporary folders. The calls return 0 on success and 1 when a value is absent, too
 * long or cannot be stored.
 */
#include "platform/settings_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include "host/registry.h"
#include "platform_fixture.h"

namespace platform {
namespace {

using SettingsStore = TemporaryXdg;

// 255 characters plus a terminator make 512 bytes, the longest value tried that must read back
// whole.
TEST_F(SettingsStore, EveryValueThatFitsTheBufferReadsBackWhole) {
  for (std::size_t length :
       {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128}, std::size_t{255}}) {
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(u'a' + i % 26);
    EXPECT_EQ(WriteSetting(u"background", text, u"Melodeck"), 0);
    // The preset shows that a read really overwrites the string, even with an empty value.
    std::u16string read = u"untouched";
    EXPECT_EQ(ReadSetting(u"background", read, u"Melodeck"), 0) << length;
    EXPECT_EQ(read, text) << length;
  }
}

TEST_F(SettingsStore, TooLongMissingAndOtherKeysCountAsAbsent) {
  std::u16string read = u"untouched";
  EXPECT_EQ(ReadSetting(u"tune", read, u"Melodeck"), 1);  // first run: nothing there

  // 256 characters exceed the buffer, so the read reports absent and leaves read as it was.
  WriteSetting(u"background", std::u16string(256, u'x'),
               u"Melodeck");  // 514 bytes with its terminator
  EXPECT_EQ(ReadSetting(u"background", read, u"Melodeck"), 1);
  EXPECT_EQ(read, u"untouched");

  // A setting stored under one program's name cannot be read under another's.
  WriteSetting(u"tune", u"3", u"Other");
  EXPECT_EQ(ReadSetting(u"tune", read, u"Melodeck"), 1);
  EXPECT_EQ(ReadSetting(u"tune", read, u"Other"), 0);
  EXPECT_EQ(read, u"3");
  // Stored where other programs look for it.
  EXPECT_TRUE(host::RegistryQueryValue(host::RegistryRoot::CurrentUser, "Software\\Brindle\\Other",
                                       "tune"));
}

// A setting that cannot be stored says so: 1, and the stored value unchanged.
TEST_F(SettingsStore, AWriteThatFailsReturnsOne) {
  ASSERT_EQ(WriteSetting("tune", "3", "Melodeck"), 0);
  const std::string file = host::RegistryFilePath(host::RegistryRoot::CurrentUser);
  // With the registry file replaced by a link to /dev/zero, both forms of write fail and report
  // "not a regular file" on stderr. Once the link is gone, writing succeeds again.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", file.c_str()), 0);  // a file never to be read
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WriteSetting("tune", "4", "Melodeck"), 1);
  EXPECT_EQ(WriteSetting(u"tune", u"4", u"Melodeck"), 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
  ::unlink(file.c_str());
  EXPECT_EQ(WriteSetting("tune", "5", "Melodeck"), 0);
}

TEST_F(SettingsStore, NumbersAreDecimalTextReadAsScanfReadsThem) {
  WriteSetting("tune", std::to_string(-5), "Melodeck");
  std::string text;
  ASSERT_EQ(ReadSetting("tune", text, "Melodeck"), 0);
  EXPECT_EQ(text, "-5");

  struct Case {
    const char* stored;
    int expected;
  };
  // Leading spaces and a sign are accepted and digits stop at the first other character. Text with
  // no digits gives the default, and an overflow clamps to 2147483647.
  const Case cases[] = {{"-5", -5},
                        {"  12", 12},
                        {"+7", 7},
                        {"3abc", 3},
                        {"abc", 99},
                        {"", 99},
                        {"99999999999", 2147483647}};
  for (const Case& c : cases) {
    WriteSetting("DisplayMode", c.stored, "Melodeck");
    EXPECT_EQ(ReadNumberSetting("DisplayMode", 99, "Melodeck"), c.expected) << c.stored;
  }
  EXPECT_EQ(ReadNumberSetting("missing", 1, "Melodeck"), 1);
}

TEST_F(SettingsStore, Utf8TextRoundTrips) {
  const std::string path = "/home/m\u00e9lodie/fonds d'\u00e9cran/\u65e5\u672c.gif";
  WriteSetting("background", path, "Melodeck");
  std::string read;
  ASSERT_EQ(ReadSetting("background", read, "Melodeck"), 0);
  EXPECT_EQ(read, path);
}

TEST_F(SettingsStore, AValueOfAnotherTypeGivesItsRawBytes) {
  // The DWORD 0x00410042 comes back as "BA", because its bytes are read as UTF-16 units with
  // 0x0042 first.
  host::RegistrySetDword(host::RegistryRoot::CurrentUser, "Software\\Brindle\\Melodeck", "tune",
                         0x00410042);
  std::u16string read;
  ASSERT_EQ(ReadSetting(u"tune", read, u"Melodeck"), 0);
  EXPECT_EQ(read, u"BA");

  // Three binary bytes, an odd count, are expected back as "xy".
  const std::uint8_t odd[] = {'x', 0, 'y'};
  host::RegistrySetValue(host::RegistryRoot::CurrentUser, "Software\\Brindle\\Melodeck", "blob",
                         host::REG_BINARY, odd);
  ASSERT_EQ(ReadSetting(u"blob", read, u"Melodeck"), 0);
  EXPECT_EQ(read, u"xy");
}

}  // namespace
}  // namespace platform
