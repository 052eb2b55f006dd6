/*
 * Checks two byte-level helpers: ReadVarLength, which takes bytes one at a time from a callback
 * that answers -1 past the end, and EnterRmidData, which steps from just after the "RIFF" tag to
 * the body of the "data" chunk. The RMID images come from smf::Rmid, so the offsets used here
 * follow its layout: size, form type, an odd-length padded "LIST", then "data".
 */
#include "song/midi_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/smf_builder.h"

namespace song {
namespace {

TEST(MidiBytesTest, VariableLengthNumbers) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t maxBytes;
    VarLength expected;
  };
  // All bits set, so maxBytes never stops these cases; only the end of the bytes or saturation
  // does.
  const std::uint64_t any = ~std::uint64_t{0};
  // Worked numbers: four 0x81 bytes each add a 7-bit group of 1, giving 1<<21 | 1<<14 | 1<<7 | 1 =
  // 0x204081, and the limit of 4 stops before the fifth; 0x81 0x82 gives 1<<7 | 2 = 0x82 with no
  // closing byte.
  const Case cases[] = {
      {"one byte", {0x40}, any, {0x40, 1, true}},
      {"largest MIDI quantity", {0xFF, 0xFF, 0xFF, 0x7F}, 4, {0x0FFFFFFF, 4, true}},
      {"fifth byte over the limit", {0x81, 0x81, 0x81, 0x81, 0x01}, 4, {0x204081, 4, false}},
      {"cut off by the end", {0x81, 0x82}, any, {0x82, 2, false}},
      {"saturates instead of wrapping",
       std::vector<std::uint8_t>(12, 0xFF),
       any,
       {kMaxVarLength, 12, false}},
  };
  for (const Case& c : cases) {
    std::size_t at = 0;
    // The callback hands out each byte as an int and -1 once at passes the end.
    const VarLength got =
        ReadVarLength([&] { return at < c.bytes.size() ? int{c.bytes[at++]} : -1; }, c.maxBytes);
    EXPECT_EQ(got.value, c.expected.value) << c.name;
    EXPECT_EQ(got.bytes, c.expected.bytes) << c.name;
    EXPECT_EQ(got.complete, c.expected.complete) << c.name;
  }
}

TEST(MidiBytesTest, RmidEntryStopsAtTheDataChunkBody) {
  const smf::Bytes inner = {'M', 'T', 'h', 'd'};
  const smf::Bytes file = smf::Rmid(inner);
  ByteSource source = ByteSource::FromMemory(file);
  // EnterRmidData expects the source to be already past the four-byte tag.
  source.Skip(4);  // "RIFF"
  std::uint32_t length = 0;
  ASSERT_EQ(EnterRmidData(source, &length), RmidEntry::Entered);
  EXPECT_EQ(length, inner.size());
  // The data body is the tail of the file, so the position after entry is the file size minus the
  // inner size.
  EXPECT_EQ(source.Position(), file.size() - inner.size());

  smf::Bytes notRmid = file;
  // Byte 8 is the first byte of the form type, after "RIFF" and the 32-bit size.
  notRmid[8] = 'W';  // "WMID"
  ByteSource other = ByteSource::FromMemory(notRmid);
  other.Skip(4);
  EXPECT_EQ(EnterRmidData(other), RmidEntry::NotRmid);

  // Dropping the inner body and the 8-byte "data" header leaves only the padded "LIST" chunk, so
  // no data chunk is found.
  const smf::Bytes cut(file.begin(), file.end() - static_cast<std::ptrdiff_t>(inner.size()) - 8);
  ByteSource shorter = ByteSource::FromMemory(cut);
  shorter.Skip(4);
  EXPECT_EQ(EnterRmidData(shorter), RmidEntry::NoDataChunk);
}

}  // namespace
}  // namespace song
