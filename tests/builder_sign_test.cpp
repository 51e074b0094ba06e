// Authenticode signing appends a certificate table behind the end record;
// the self-extractor must stay a ZIP that other tools and the stub's engine
// read. The stub itself reads from StubSize forward and never reaches the
// signature. Uses a real PE stub (mingw-w64), a throw-away certificate from
// openssl, and osslsigncode.
#include <gtest/gtest.h>

#include "builder_support.h"
#include "state.h"

namespace {

using namespace BuilderTest;

class Signing : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"openssl", "osslsigncode", "i686-w64-mingw32-gcc"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    stub_ = PeStub(dir_);
    ASSERT_FALSE(stub_.empty());
    RunResult cert = Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Throwaway Test Signer' -keyout " +
                           Quote(dir_ / "key.pem") + " -out " + Quote(dir_ / "cert.pem"));
    ASSERT_EQ(cert.status, 0) << cert.err;
    MakeTree(dir_ / "src");
  }
  // Builds with the given options, signs, and checks the signature.
  void BuildAndSign(std::vector<std::string> options) {
    options.push_back("-q");
    RunResult made = Make(stub_, dir_ / "src", dir_ / "plain.exe", options);
    ASSERT_EQ(made.status, 0) << made.err;
    fs::remove(signed_);  // osslsigncode does not replace an existing output
    RunResult sign = Shell("osslsigncode sign -certs " + Quote(dir_ / "cert.pem") + " -key " + Quote(dir_ / "key.pem") +
                           " -n 'Tarvex test' -in " + Quote(dir_ / "plain.exe") + " -out " + Quote(signed_));
    ASSERT_EQ(sign.status, 0) << sign.out << sign.err;
    RunResult check = Shell("osslsigncode verify -CAfile " + Quote(dir_ / "cert.pem") + " -in " + Quote(signed_));
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    ASSERT_GT(fs::file_size(signed_), fs::file_size(dir_ / "plain.exe"));
  }
  TempDir dir_;
  std::string stub_, signed_ = dir_ / "signed.exe";
};

TEST_F(Signing, SignedSelfExtractorStillListsAndVerifies) {
  for (bool withPassword : {false, true}) {
    SCOPED_TRACE(withPassword ? "caption and password" : "no options");
    BuildAndSign(withPassword ? std::vector<std::string>{"--caption", "Signed", "--password", "pw"} : std::vector<std::string>{});
    std::string password = withPassword ? "--password pw " : "";
    RunResult verify = Builder("verify " + password + Quote(signed_));
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_EQ(Lines(Builder("list " + Quote(signed_)).out), Lines(Builder("list " + Quote(dir_ / "plain.exe")).out));
    std::string unzipPassword = password.empty() ? "" : "-P pw ";
    EXPECT_EQ(Shell("unzip -tq " + unzipPassword + Quote(signed_)).status, 0);
    EXPECT_EQ(Lines(Shell("unzip -Z1 " + Quote(signed_)).out), Lines(Shell("unzip -Z1 " + Quote(dir_ / "plain.exe")).out));
    EXPECT_EQ(Shell("bsdtar -tf " + Quote(signed_) + " >/dev/null").status, 0);
    EXPECT_EQ(Shell("python3 -c 'import sys,zipfile; zipfile.ZipFile(sys.argv[1]).namelist()' " + Quote(signed_)).status, 0);
    // 7z notes the certificate behind the end record as a warning but tests every entry.
    RunResult seven = Shell("7z t -tzip " + std::string(password.empty() ? "" : "-ppw ") + Quote(signed_));
    EXPECT_EQ(seven.status, 0) << seven.out;
  }
}

TEST_F(Signing, TheSignatureCoversTheArchive) {
  BuildAndSign({});
  // Changing one byte of the appended entries must break the signature.
  std::string bytes = ReadFile(signed_);
  bytes[StubSize + 40] ^= 0x01;
  WriteFile(dir_ / "tampered.exe", bytes);
  EXPECT_NE(Shell("osslsigncode verify -CAfile " + Quote(dir_ / "cert.pem") + " -in " + Quote(dir_ / "tampered.exe")).status, 0);
}

}  // namespace
