// Character sets of lyric bytes: the guess, the conversion to UTF-8 and the
// order Enter steps through.
#include "song/character_set.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace song {
namespace {

// UTF-8 text in another character set, for building the table's bytes.
std::string Encode(const std::string& utf8, const char* set) {
  iconv_t cd = iconv_open(set, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << set;
  std::vector<char> out(utf8.size() * 4 + 8);
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &dst, &dstLeft), static_cast<std::size_t>(-1)) << set;
  iconv_close(cd);
  return std::string(out.data(), static_cast<std::size_t>(dst - out.data()));
}

struct Lyrics {
  const char* name;
  std::string text;     // UTF-8
  const char* written;  // the set the bytes are written in
  const char* found;    // what detection must say
};

// Lyric lines of the length a song holds; the guess needs a verse or so.
const std::vector<Lyrics>& Table() {
  static const std::vector<Lyrics> table = {
      {"ascii", "Twinkle twinkle little star, how I wonder what you are", "UTF-8", "UTF-8"},
      {"russian utf-8", "В лесу родилась ёлочка, в лесу она росла", "UTF-8", "UTF-8"},
      {"russian 1251",
       "В лесу родилась ёлочка, в лесу она росла, зимой и летом стройная, зелёная была. "
       "Метель ей пела песенку: спи, ёлочка, бай-бай!",
       "WINDOWS-1251", "WINDOWS-1251"},
      {"japanese shift_jis",
       "きらきらひかる おそらのほしよ まばたきしては みんなをみてる きらきらひかる "
       "おそらのほしよ",
       "SHIFT_JIS", "SHIFT_JIS"},
      {"korean euc-kr", "반짝반짝 작은 별 아름답게 비치네 동쪽 하늘에서도 서쪽 하늘에서도 반짝반짝 작은 별",
       "EUC-KR", "EUC-KR"},
      {"chinese gbk", "一闪一闪亮晶晶，满天都是小星星，挂在天上放光明，好像许多小眼睛。一闪一闪亮晶晶，满天都是小星星",
       "GBK", "GBK"},
      {"greek 1253",
       "Κάθε μέρα σε σκέφτομαι και τραγουδώ για σένα, η θάλασσα είναι γαλάζια και ο ουρανός "
       "φωτεινός",
       "WINDOWS-1253", "WINDOWS-1253"},
      {"hebrew 1255",
       "נצנץ נצנץ כוכב קטן, מי יודע מה אתה, גבוה גבוה מעל העולם, כמו יהלום בשמיים",
       "WINDOWS-1255", "WINDOWS-1255"},
      // Pointed Hebrew (vowel points between the letters), which the
      // detector takes for Arabic.
      {"pointed hebrew 1255",
       "הָבָה נָגִילָה הָבָה נָגִילָה הָבָה נָגִילָה וְנִגְמְלָה, הָבָה נְרַנְּנָה הָבָה "
       "נְרַנְּנָה הָבָה נְרַנְּנָה וְנִגְמְלָה",
       "WINDOWS-1255", "WINDOWS-1255"},
      {"greek capitals 1253",
       "ΚΑΘΕ ΜΕΡΑ ΣΕ ΣΚΕΦΤΟΜΑΙ ΚΑΙ ΤΡΑΓΟΥΔΩ ΓΙΑ ΣΕΝΑ, Η ΘΑΛΑΣΣΑ ΕΙΝΑΙ ΓΑΛΑΖΙΑ ΚΑΙ Ο ΟΥΡΑΝΟΣ "
       "ΦΩΤΕΙΝΟΣ",
       "WINDOWS-1253", "WINDOWS-1253"},
      {"arabic 1256",
       "يا ليل يا عين، أنا أحب الموسيقى والغناء مع الأصدقاء في الليل الطويل، يا ليل يا عين",
       "WINDOWS-1256", "WINDOWS-1256"},
      {"french 1252",
       "À la claire fontaine, m'en allant promener, j'ai trouvé l'eau si belle que je m'y suis "
       "baignée. Il y a longtemps que je t'aime, jamais je ne t'oublierai.",
       "WINDOWS-1252", "WINDOWS-1252"},
  };
  return table;
}

TEST(CharacterSet, DetectsTheSetAndDecodesTheText) {
  for (const Lyrics& row : Table()) {
    const std::string bytes = std::string(row.written) == "UTF-8" ? row.text
                                                                  : Encode(row.text, row.written);
    const std::string found = DetectCharacterSet(bytes);
    EXPECT_EQ(found, row.found) << row.name;
    EXPECT_EQ(ToUtf8(bytes, found), row.text) << row.name;
  }
}

// Pointed Hebrew the detector takes for Greek. (iconv gives vav with a point
// back as one presentation form, so only the guess is compared here.)
TEST(CharacterSet, PointedHebrewIsNotTakenForGreek) {
  const std::string bytes = Encode(
      "הֵבֵנוּ שָׁלוֹם עֲלֵיכֶם, הֵבֵנוּ שָׁלוֹם עֲלֵיכֶם, הֵבֵנוּ שָׁלוֹם עֲלֵיכֶם, הֵבֵנוּ "
      "שָׁלוֹם, שָׁלוֹם, שָׁלוֹם עֲלֵיכֶם",
      "WINDOWS-1255");
  EXPECT_EQ(DetectCharacterSet(bytes), "WINDOWS-1255");
}

TEST(CharacterSet, Utf8RulesAsATable) {
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"byte-order mark and text", "\xEF\xBB\xBFhi \xC3\xA9", true},
      {"four-byte character", "\xF0\x9F\x8E\xA4", true},
      {"lone continuation byte", "a\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut short at the end", "ab\xE3\x81", false},
      {"a 1252 e acute", "caf\xE9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
  // The mark is not part of the text.
  EXPECT_EQ(ToUtf8("\xEF\xBB\xBFhi", "UTF-8"), "hi");
  EXPECT_EQ(DetectCharacterSet("\xEF\xBB\xBF\xD0\x94"), "UTF-8");
}

TEST(CharacterSet, BytesThatDoNotConvertBecomeReplacementMarks) {
  // 0x81 is undefined in Windows-1252; a Shift_JIS lead byte without its
  // second byte at the end; an unknown set reads as Windows-1252.
  EXPECT_EQ(ToUtf8("a\x81z", "WINDOWS-1252"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(ToUtf8("\x82\xA0\x82", "SHIFT_JIS"), "\xE3\x81\x82\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf8("caf\xE9", "NO-SUCH-SET"), "caf\xC3\xA9");
  // Invalid UTF-8 read as UTF-8 keeps what is valid.
  EXPECT_EQ(ToUtf8("a\xFFz", "UTF-8"), "a\xEF\xBF\xBDz");
}

TEST(CharacterSet, EnterStepsThroughTheCycleAndBack) {
  const auto walk = [](const std::string& detected) {
    std::vector<std::string> seen;
    std::string set = detected;
    for (int i = 0; i < 9; ++i) {
      set = NextCharacterSet(set, detected);
      seen.push_back(set);
    }
    return seen;
  };
  EXPECT_EQ(walk("UTF-8"),
            (std::vector<std::string>{"WINDOWS-1252", "WINDOWS-1251", "SHIFT_JIS", "GBK", "EUC-KR",
                                      "WINDOWS-1253", "WINDOWS-1255", "UTF-8", "WINDOWS-1252"}));
  // A detected set of the cycle is not offered twice.
  EXPECT_EQ(walk("WINDOWS-1251"),
            (std::vector<std::string>{"WINDOWS-1252", "SHIFT_JIS", "GBK", "EUC-KR", "WINDOWS-1253",
                                      "WINDOWS-1255", "WINDOWS-1251", "WINDOWS-1252", "SHIFT_JIS"}));
  EXPECT_EQ(CharacterSetLabel("WINDOWS-1251"), "Windows-1251");
  EXPECT_EQ(CharacterSetLabel("SHIFT_JIS"), "Shift_JIS");
}

}  // namespace
}  // namespace song
