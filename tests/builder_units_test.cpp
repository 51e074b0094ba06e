// tarvex-build's building blocks on their own: the name rules the stub
// depends on, code-page conversion, DOS time stamps, the configuration
// block and the encrypting cipher, checked against the stub's own
// decryption.
#include <gtest/gtest.h>

#include <string.h>

#include "archive.h"
#include "configblock.h"
#include "names.h"
#include "state.h"
#include "zipformat.h"

namespace {

struct NameCase {
  const char* label;
  std::string name;
  bool allowBackslash;
  const char* problem;  // fragment of the refusal, or nullptr when accepted
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

class NameRules : public testing::TestWithParam<NameCase> {};

TEST_P(NameRules, RefuseWhatTheStubCannotExtractSafely) {
  const NameCase& c = GetParam();
  std::string problem = NameProblem(c.name, c.allowBackslash);
  if (!c.problem) {
    EXPECT_EQ(problem, "") << c.name;
  } else {
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << " -> " << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameRules,
    testing::ValuesIn(std::vector<NameCase>{
        {"plain", "readme.txt", false, nullptr},
        {"nested", "a/b/c.txt", false, nullptr},
        {"directory", "a/b/", false, nullptr},
        {"dots_inside", "a..b/c...d.txt", false, nullptr},
        {"device_lookalike", "console.txt", false, nullptr},
        {"com_zero", "COM0", false, nullptr},
        {"backslash_from_zip", "a\\b.txt", true, nullptr},
        {"empty", "", false, "empty"},
        {"nul_byte", std::string("a\0b", 3), false, "NUL"},
        {"max_length", std::string(255, 'x'), false, nullptr},
        {"too_long", std::string(256, 'x'), false, "1 over the limit of 255"},
        {"absolute", "/etc/passwd", false, "absolute"},
        {"absolute_backslash", "\\windows\\x", true, "absolute"},
        {"drive", "C:/x.txt", false, "colon"},
        {"stream_colon", "a.txt:stream", false, "colon"},
        {"dotdot_first", "../x", false, "\"..\""},
        {"dotdot_inside", "a/../../x", false, "\"..\""},
        {"dotdot_backslash", "a\\..\\x", true, "\"..\""},
        {"dotdot_alone", "..", false, "\"..\""},
        {"dot_component", "a/./b", false, "\".\""},
        {"empty_component", "a//b", false, "empty component"},
        {"con", "CON", false, "device"},
        {"nul_with_extension", "sub/nul.txt", false, "device"},
        {"aux_two_extensions", "Aux.tar.gz", false, "device"},
        {"prn_trailing_space", "prn .txt", false, "device"},
        {"com9", "com9", false, "device"},
        {"lpt1_dir", "LPT1/x", false, "device"},
        {"com_superscript", "COM\xB9", false, "device"},
        {"trailing_dot", "name.", false, "dot or a space"},
        {"trailing_space", "dir /x", false, "dot or a space"},
        {"question_mark", "why?.txt", false, "\"?\""},
        {"pipe", "a|b", false, "\"|\""},
        {"control", "a\tb", false, "control"},
        {"backslash_from_folder", "a\\b", false, "backslash"},
    }),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

struct CodecCase {
  const char* label;
  int codePage;
  std::string utf8;
  std::string ansi;  // expected bytes; empty: refused
  friend void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.label; }
};

class CodePages : public testing::TestWithParam<CodecCase> {};

TEST_P(CodePages, ConvertOrRefuseWithoutTransliterating) {
  const CodecCase& c = GetParam();
  TextCodec codec(c.codePage);
  ASSERT_EQ(codec.Error(), "");
  std::string out, why;
  bool ok = codec.ToAnsi(c.utf8, out, &why, true);
  if (c.ansi.empty()) {
    EXPECT_FALSE(ok) << out;
    EXPECT_NE(why.find("cannot be represented"), std::string::npos) << why;
  } else {
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(out, c.ansi);
    EXPECT_EQ(codec.ToUtf8(out), c.utf8);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CodePages,
    testing::ValuesIn(std::vector<CodecCase>{
        {"ascii", 1252, "setup.exe", "setup.exe"},
        {"latin_1252", 1252, "Caf\xC3\xA9", "Caf\xE9"},
        {"euro_1252", 1252, "\xE2\x82\xAC", "\x80"},
        {"cyrillic_1251", 1251, "\xD0\x96", "\xC6"},
        {"oem_437", 437, "\xC3\xA9", "\x82"},
        {"japanese_in_1252", 1252, "\xE6\x97\xA5", ""},
        {"cyrillic_in_1252", 1252, "\xD0\x96", ""},
        {"emoji_in_1252", 1252, "\xF0\x9F\x98\x80", ""},
    }),
    [](const testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.label); });

TEST(CodePages, UnknownCodePageIsReported) {
  TextCodec codec(99999);
  EXPECT_NE(codec.Error().find("99999"), std::string::npos);
}

TEST(DosTime, ClampsToTheRangeDosCanHold) {
  // 1980-01-01 00:00:00 is the smallest DOS stamp.
  EXPECT_EQ(Zip::DosTime(0, true), (0u << 25 | 1u << 21 | 1u << 16));
  // 2000-02-29 13:45:58 UTC = 951831958.
  uint32_t t = Zip::DosTime(951831958, true);
  EXPECT_EQ(t >> 25, 20u);
  EXPECT_EQ((t >> 21) & 15, 2u);
  EXPECT_EQ((t >> 16) & 31, 29u);
  EXPECT_EQ((t >> 11) & 31, 13u);
  EXPECT_EQ((t >> 5) & 63, 45u);
  EXPECT_EQ((t & 31) * 2, 58u);
  // 2200 lies beyond 2107: the largest stamp.
  EXPECT_EQ(Zip::DosTime(time_t(7258118400LL), true) >> 25, 127u);
}

TEST(ConfigBlock, RefusesTextsThatDoNotFitAndSaysByHowMuch) {
  TextCodec codec(1252);
  std::vector<uint8_t> block;
  std::string error;
  BlockOptions single;
  single.caption = std::string(249, 'c');
  EXPECT_TRUE(BuildConfigBlock(single, codec, block, error)) << error;
  single.caption = std::string(255, 'c');  // fits its length byte, not the block
  EXPECT_FALSE(BuildConfigBlock(single, codec, block, error));
  EXPECT_NE(error.find("6 over the limit of 249"), std::string::npos) << error;
  single.caption = std::string(258, 'c');
  EXPECT_FALSE(BuildConfigBlock(single, codec, block, error));
  EXPECT_NE(error.find("caption is 258 bytes"), std::string::npos) << error;
  EXPECT_NE(error.find("3 over the limit of 255"), std::string::npos) << error;

  BlockOptions together;
  together.caption = std::string(100, 'c');
  together.defaultDir = std::string(100, 'd');
  together.command = std::string(49, 'k');
  EXPECT_TRUE(BuildConfigBlock(together, codec, block, error)) << error;
  ASSERT_EQ(block.size(), 256u);
  EXPECT_EQ(block[255], 'k');  // the texts end exactly at the end of the block
  together.command = std::string(50, 'k');
  EXPECT_FALSE(BuildConfigBlock(together, codec, block, error));
  EXPECT_NE(error.find("250 bytes"), std::string::npos) << error;
  EXPECT_NE(error.find("1 over the limit of 249"), std::string::npos) << error;

  // Characters, not bytes of UTF-8, count: 200 e-acute are 200 bytes in 1252.
  BlockOptions accented;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\xC3\xA9";
  accented.caption = text;
  EXPECT_TRUE(BuildConfigBlock(accented, codec, block, error)) << error;
  EXPECT_EQ(block[4], 200);
}

// The writer's cipher against the stub's password check and decryption.
TEST(Encryption, TheStubDecryptsWhatTheBuilderEncrypts) {
  ASSERT_TRUE(InitCrcTable());
  const std::string plain = "The quick brown fox jumps over the lazy dog";
  const uint32_t crc = Zip::Crc32(0, reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  for (const char* password : {"a", "secret", "p\xE4sswort with spaces"}) {
    Zip::ZipCrypto crypto(password);
    uint8_t header[12];
    ASSERT_TRUE(crypto.MakeHeader(uint8_t(crc >> 24), header));
    std::vector<uint8_t> data(plain.begin(), plain.end());
    crypto.Encrypt(data.data(), data.size());

    uint8_t block[24];
    memcpy(block + 12, header, 12);
    // A wrong password passes the one-byte check 1 time in 256 (the header
    // is random); then the data must decrypt to something else.
    if (CheckPassword(block, 12, 0, String("wrong"), 0, crc)) {
      std::vector<uint8_t> garbled = data;
      DecryptBuffer(garbled.data(), uint32_t(garbled.size()));
      EXPECT_NE(std::string(garbled.begin(), garbled.end()), plain) << password;
    }
    ASSERT_TRUE(CheckPassword(block, 12, 0, String(password), 0, crc)) << password;
    DecryptBuffer(data.data(), uint32_t(data.size()));
    EXPECT_EQ(std::string(data.begin(), data.end()), plain) << password;
  }
  FreeCrcTable();
}

}  // namespace
