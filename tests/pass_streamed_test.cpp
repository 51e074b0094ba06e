// Entries whose writer streamed them (flag bit 3): the sizes and CRC follow
// the data in a data descriptor, in one of its forms, and the local header
// may hold zeros. The listing pass must find every entry behind them, and
// the extraction pass must judge each by its descriptor: one table of
// hand-made archives, each row a sentence about one form or one fault.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "deflate_support.h"
#include "platform_host.h"
#include "state.h"
#include "zipfix.h"

namespace {

using ZipFix::Bytes;
using ZipFix::Captions;
using ZipFix::Entry;
using ZipFix::Le16;
using ZipFix::Le32;
using ZipFix::LocalEntry;
using Tree = std::map<std::string, Bytes>;

Bytes Le64(uint32_t v) { return Le32(v) + Le32(0); }

const Bytes Text = "streamed text, streamed text, streamed text and a little more\n";
const Bytes Stored = "stored bytes of a streamed entry";

enum class Sizes { Zero, Zip64Zero, Given };

// A local header with flag bit 3. Zero: CRC and sizes 0, as streaming
// writers leave them; Zip64Zero: sizes 0xFFFFFFFF and a Zip64 field of zero
// sizes; Given: the real sizes (but CRC 0, as some writers leave it).
Bytes StreamedHeader(const std::string& name, uint16_t method, Sizes sizes, uint32_t compressed = 0,
                     uint32_t uncompressed = 0) {
  Bytes extra = sizes == Sizes::Zip64Zero ? Le16(0x0001) + Le16(16) + Le64(0) + Le64(0) : Bytes();
  uint32_t c = sizes == Sizes::Given ? compressed : sizes == Sizes::Zip64Zero ? 0xFFFFFFFFu : 0;
  uint32_t u = sizes == Sizes::Given ? uncompressed : sizes == Sizes::Zip64Zero ? 0xFFFFFFFFu : 0;
  return Le32(0x04034B50u) + Le16(20) + Le16(0x08) + Le16(method) + Le16(0x6000) + Le16(0x5A21) + Le32(0) + Le32(c) +
         Le32(u) + Le16(uint32_t(name.size())) + Le16(uint32_t(extra.size())) + name + extra;
}

enum class Form { Signed, Unsigned, Signed64, Unsigned64 };

Bytes DescriptorOf(Form form, uint32_t crc, uint32_t compressed, uint32_t uncompressed) {
  bool wide = form == Form::Signed64 || form == Form::Unsigned64;
  bool signature = form == Form::Signed || form == Form::Signed64;
  return (signature ? Le32(0x08074B50u) : Bytes()) + Le32(crc) +
         (wide ? Le64(compressed) + Le64(uncompressed) : Le32(compressed) + Le32(uncompressed));
}

Bytes Deflated(const Bytes& data) { return DeflateFix::ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY); }
uint32_t Crc(const Bytes& data) { return DeflateFix::ZlibCrc(data); }

// A streamed deflated entry named a.txt holding Text, with its descriptor.
Bytes StreamedDeflated(Form form, Sizes sizes = Sizes::Zero) {
  Bytes z = Deflated(Text);
  return StreamedHeader("a.txt", 8, sizes) + z + DescriptorOf(form, Crc(Text), uint32_t(z.size()), uint32_t(Text.size()));
}

const Bytes Next = LocalEntry(Entry{"z.txt", "zulu"});

struct StreamedCase {
  const char* name;
  std::function<Bytes()> archive;
  std::vector<std::string> listed;    // in the list's order
  std::vector<std::string> captions;  // of the listing and extraction passes
  Tree out;                           // below C:\out afterwards
};
void PrintTo(const StreamedCase& c, std::ostream* out) { *out << c.name; }

const StreamedCase Cases[] = {
    {"SignedDescriptor", [] { return StreamedDeflated(Form::Signed) + Next; }, {"a.txt", "z.txt"}, {"Success"},
     {{"a.txt", Text}, {"z.txt", "zulu"}}},
    {"UnsignedDescriptor", [] { return StreamedDeflated(Form::Unsigned) + Next; }, {"a.txt", "z.txt"}, {"Success"},
     {{"a.txt", Text}, {"z.txt", "zulu"}}},
    {"UnsignedDescriptorAtTheEnd", [] { return Next + StreamedDeflated(Form::Unsigned); }, {"a.txt", "z.txt"},
     {"Success"}, {{"a.txt", Text}, {"z.txt", "zulu"}}},
    {"Signed64BitDescriptorAfterZip64Zeros", [] { return StreamedDeflated(Form::Signed64, Sizes::Zip64Zero) + Next; },
     {"a.txt", "z.txt"}, {"Success"}, {{"a.txt", Text}, {"z.txt", "zulu"}}},
    {"Unsigned64BitDescriptor", [] { return StreamedDeflated(Form::Unsigned64) + Next; }, {"a.txt", "z.txt"},
     {"Success"}, {{"a.txt", Text}, {"z.txt", "zulu"}}},
    {"WrongCrcFailsThatEntryOnly",
     [] {
       Bytes z = Deflated(Text);
       return StreamedHeader("a.txt", 8, Sizes::Zero) + z +
              DescriptorOf(Form::Signed, Crc(Text) ^ 1, uint32_t(z.size()), uint32_t(Text.size())) + Next;
     },
     {"a.txt", "z.txt"}, {"Error"}, {{"a.txt", Text}, {"z.txt", "zulu"}}},
    // The descriptor does not count the bytes the stream took: the end of
    // the entry is unknown, so the walk ends there, with the failure.
    {"WrongSizeEndsTheWalk",
     [] {
       Bytes z = Deflated(Text);
       return StreamedHeader("a.txt", 8, Sizes::Zero) + z +
              DescriptorOf(Form::Signed, Crc(Text), uint32_t(z.size()) + 1, uint32_t(Text.size())) + Next;
     },
     {"a.txt"}, {"Error in archive ..", "Error"}, {{"a.txt", Text}}},
    {"CorruptStreamEndsTheWalk",
     [] {
       Bytes z = Deflated(Text);
       z.replace(0, 5, Bytes("\x01\x05\x00\x05\x00", 5));  // a stored block whose NLEN is not ~LEN
       return StreamedHeader("a.txt", 8, Sizes::Zero) + z +
              DescriptorOf(Form::Signed, Crc(Text), uint32_t(z.size()), uint32_t(Text.size())) + Next;
     },
     {"a.txt"}, {"Error in archive ..", "Error"}, {{"a.txt", ""}}},
    {"StoredWithItsDescriptor",
     [] {
       return StreamedHeader("s.bin", 0, Sizes::Zero) + Stored +
              DescriptorOf(Form::Signed, Crc(Stored), uint32_t(Stored.size()), uint32_t(Stored.size())) + Next;
     },
     {"s.bin", "z.txt"}, {"Success"}, {{"s.bin", Stored}, {"z.txt", "zulu"}}},
    // A descriptor inside the data whose size or CRC does not fit the bytes
    // before it is data; the real one follows.
    {"StoredHoldingAnotherDescriptor",
     [] {
       Bytes data = "head" + DescriptorOf(Form::Signed, 0, 4, 4) + Next + "tail";
       return StreamedHeader("s.bin", 0, Sizes::Zero) + data +
              DescriptorOf(Form::Signed, Crc(data), uint32_t(data.size()), uint32_t(data.size())) + Next;
     },
     {"s.bin", "z.txt"}, {"Success"},
     {{"s.bin", "head" + DescriptorOf(Form::Signed, 0, 4, 4) + Next + "tail"}, {"z.txt", "zulu"}}},
    {"StoredWithoutAFindableDescriptor",
     [] {
       return StreamedHeader("s.bin", 0, Sizes::Zero) + Stored +
              DescriptorOf(Form::Signed, Crc(Stored) ^ 1, uint32_t(Stored.size()), uint32_t(Stored.size())) + Next;
     },
     {"s.bin"}, {"Error in archive ..", "Can't read the archive ..", "Error"}, {}},
    // Sizes in the header, CRC 0 there and the real one in the descriptor
    // (zip -0 to a pipe, bsdtar storing): the descriptor's CRC decides.
    {"SizesGivenCrcInTheDescriptor",
     [] {
       return StreamedHeader("s.bin", 0, Sizes::Given, uint32_t(Stored.size()), uint32_t(Stored.size())) + Stored +
              DescriptorOf(Form::Signed, Crc(Stored), uint32_t(Stored.size()), uint32_t(Stored.size())) + Next;
     },
     {"s.bin", "z.txt"}, {"Success"}, {{"s.bin", Stored}, {"z.txt", "zulu"}}},
    // Sizes in the header and a descriptor without its signature: stepped
    // over, so the entry behind it is found.
    {"SizesGivenUnsignedDescriptorStepped",
     [] {
       return StreamedHeader("s.bin", 0, Sizes::Given, uint32_t(Stored.size()), uint32_t(Stored.size())) + Stored +
              DescriptorOf(Form::Unsigned, Crc(Stored), uint32_t(Stored.size()), uint32_t(Stored.size())) + Next;
     },
     {"s.bin", "z.txt"}, {"Success"}, {{"s.bin", Stored}, {"z.txt", "zulu"}}},
};

class Streamed : public testing::TestWithParam<StreamedCase> {};

TEST_P(Streamed, ListedAndJudgedByTheirDescriptors) {
  const StreamedCase& c = GetParam();
  ZipFix::Session session(ZipFix::ScratchDir(std::string("pass-streamed-") + c.name) + "/root", c.archive());
  EXPECT_EQ(session.List(), c.listed);
  session.SelectAll();
  session.Extract("C:\\out");
  EXPECT_EQ(Captions(), c.captions);
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")), c.out);
  EXPECT_EQ(AllExtracted, c.captions.back() == "Success");
}

INSTANTIATE_TEST_SUITE_P(Forms, Streamed, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Streamed entries in a real writer's archive, encrypted: the check byte is
// the high byte of the time, and the data is decrypted as it is decoded.
TEST(StreamedEncrypted, InfoZipToAPipeWithAPassword) {
  std::string dir = ZipFix::ScratchDir("pass-streamed-encrypted");
  Bytes text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of an encrypted streamed entry\n";
  ZipFix::WriteFile(dir + "/t.txt", text);
  ZipFix::Run("cd " + ZipFix::Quote(dir) + " && zip -q -P secret -fd out.zip t.txt");
  Bytes zip = ZipFix::ReadFile(dir + "/out.zip");
  ASSERT_EQ(zip[6] & 0x09, 0x09) << "encrypted, sizes in a descriptor";
  ZipFix::Session session(dir + "/root", zip);
  ASSERT_EQ(session.List(), (std::vector<std::string>{"t.txt"}));
  session.SelectAll();
  HostSeam::QueuePassword("secret");
  session.Extract("C:\\out");
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Success"}));
  EXPECT_EQ(ZipFix::Tree(HostSeam::HostPath("C:\\out")), (Tree{{"t.txt", text}}));
}

}  // namespace
