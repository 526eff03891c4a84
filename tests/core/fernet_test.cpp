// Stored passwords: Fernet tokens checked against the published vectors and
// against another implementation, and the settings' password fields.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/base64.hpp"
#include "core/fernet.hpp"
#include "core/preferences.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
using nlohmann::json;
using testing::TempDir;

// Reads one file of test vectors, which the tests walk as a list of objects. If the file cannot be
// opened, the parser meets empty input and throws, so the test fails instead of passing with no
// vectors.
json vectors(const char* name) {
  std::ifstream in(std::string(VELMORA_TESTDATA) + "/fernet/" + name);
  return json::parse(in);
}

// "1985-10-26T01:20:01-07:00" as seconds since the epoch.
std::uint64_t unix_time(const std::string& iso) {
  std::tm t{};
  // The tm structure counts years from 1900 and months from 0, so 1985 becomes 85 and October
  // becomes 9.
  t.tm_year = std::stoi(iso.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(iso.substr(5, 2)) - 1;
  t.tm_mday = std::stoi(iso.substr(8, 2));
  t.tm_hour = std::stoi(iso.substr(11, 2));
  t.tm_min = std::stoi(iso.substr(14, 2));
  t.tm_sec = std::stoi(iso.substr(17, 2));
  int sign = iso[19] == '-' ? -1 : 1;
  // For "-07:00" the offset is -25200. Subtracting it below moves 01:20:01 local time to 08:20:01
  // UTC, which gives 499162801. The text must carry a numeric offset, as a plain "Z" would not
  // parse.
  long offset = sign * (std::stol(iso.substr(20, 2)) * 3600 + std::stol(iso.substr(23, 2)) * 60);
  #ifdef _WIN32
  return static_cast<std::uint64_t>(_mkgmtime(&t) - offset);
#else
  // Like _mkgmtime above, timegm reads the fields as UTC. With mktime the result would shift with
  // the time zone of the machine running the tests.
  return static_cast<std::uint64_t>(timegm(&t) - offset);
#endif
}

// With key, time and IV all fixed by the vector, encryption has a single possible result, so whole
// tokens can be compared.
TEST(FernetVectors, Generate) {
  for (const auto& v : vectors("generate.json")) {
    std::array<unsigned char, 16> iv{};
    for (std::size_t i = 0; i < 16; ++i) iv[i] = v["iv"][i].get<unsigned char>();
    Fernet f(v["secret"].get<std::string>());
    EXPECT_EQ(f.encrypt_at(v["src"].get<std::string>(), unix_time(v["now"]), iv), v["token"]);
  }
}

TEST(FernetVectors, Verify) {
  for (const auto& v : vectors("verify.json")) {
    Fernet f(v["secret"].get<std::string>());
    auto plain = f.decrypt(v["token"].get<std::string>(), v["ttl_sec"].get<std::uint64_t>(), unix_time(v["now"]));
    // This stops the test before the next line dereferences an empty result.
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, v["src"]);
    // Stored passwords are read with no age limit.
    EXPECT_EQ(f.decrypt(v["token"].get<std::string>()), v["src"]);
  }
}

TEST(FernetVectors, EveryInvalidTokenIsRefused) {
  for (const auto& v : vectors("invalid.json")) {
    Fernet f(v["secret"].get<std::string>());
    EXPECT_FALSE(f.decrypt(v["token"].get<std::string>(), v["ttl_sec"].get<std::uint64_t>(), unix_time(v["now"])))
        << v["desc"];
  }
}

TEST(Fernet, RefusesMangledTokensAndBadKeys) {
  Fernet f(Fernet::generate_key());
  std::string token = f.encrypt("secret");
  ASSERT_EQ(f.decrypt(token), "secret");
  EXPECT_FALSE(f.decrypt(""));
  // Four characters are one whole Base64 group, so the shortened token still has a valid length
  // and must be refused for its content.
  EXPECT_FALSE(f.decrypt(token.substr(0, token.size() - 4)));
  EXPECT_FALSE(f.decrypt(token + "===="));
  std::string flipped = token;
  // The replacement always differs from the old character and stays within the alphabet. Character
  // 40 falls in byte 30, inside the encrypted text that starts at byte 25, so the signature has to
  // catch the change.
  flipped[40] = flipped[40] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(f.decrypt(flipped));
  EXPECT_FALSE(Fernet(Fernet::generate_key()).decrypt(token));
  // The third key lacks its closing "=", and the fourth has "+" and "/" where the URL-safe
  // alphabet has "-" and "_".
  for (const char* key : {"", "short", "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4", "cw/0x689RpI+jtRR7oE8h/eQsKImvJapLeSbXpwF4e4="})
    EXPECT_THROW(Fernet{key}, std::invalid_argument) << key;
}

TEST(Fernet, InteroperatesWithAnotherImplementation) {
  TempDir dir;
  const std::string key = Fernet::generate_key();
  const std::string plain = "p\xc3\xa4sswort \xf0\x9f\x94\x91";
  Fernet f(key);
  json request = {{"key", key}, {"token", f.encrypt(plain)}, {"plain", plain}};
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // Python script opens it.
  std::ofstream(dir / "request.json") << request.dump();
  auto result = testing::run_command("python3 " + testing::shell_quote(VELMORA_SOURCE_DIR "/tests/core/fernet_peer.py") +
                                     " " + (dir / "request.json").string() + " " + (dir / "reply.json").string());
  // Status 77 is taken as a missing package and skips the test. Other nonzero results fail it.
  if (result.status == 77) GTEST_SKIP() << "python3 has no cryptography package";
  ASSERT_EQ(result.status, 0);
  json reply = json::parse(testing::read_file(dir / "reply.json"));
  EXPECT_EQ(reply["decrypted"], plain);                          // ours, read by theirs
  EXPECT_EQ(f.decrypt(reply["token"].get<std::string>()), plain);  // theirs, read by ours
}

TEST(Base64, StrictStandardAlphabetWithPadding) {
  EXPECT_EQ(base64_encode(""), "");
  // The bits of FB FF split into 62, 63 and 60, which are "+", "/" and "8", and one "=" fills the
  // group. These bytes hit both characters in which the two alphabets differ.
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8=");
  EXPECT_EQ(base64_decode("+/8="), std::string("\xfb\xff"));
  EXPECT_EQ(base64_decode("YWJj"), "abc");
  // Empty text decodes to an empty value, which is a success and distinct from the refusals below.
  EXPECT_EQ(base64_decode(""), "");
  for (const char* bad : {"YWJ", "YW=j", "Y===", "-_8=", "YW Jj", "YWJj\n", "=YWJ"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

class Passwords : public ::testing::Test {
 protected:
  // Only the cipher is set, so both password fields start out empty. Two settings can read each
  // other's tokens only if they were made with the same key.
  Preferences with_key(const std::string& key) {
    Preferences p;
    p.cipher = std::make_shared<const Fernet>(key);
    return p;
  }
  std::string key_ = Fernet::generate_key();
};

TEST_F(Passwords, StoredEncryptedAndReadBack) {
  Preferences p = with_key(key_);
  p.set_ruze_password("admin \xc3\xa9");
  p.set_password("netlinx");
  EXPECT_EQ(p.get_ruze_password(), "admin \xc3\xa9");
  EXPECT_EQ(p.get_password(), "netlinx");
  EXPECT_EQ(p.ruze_password.find("admin"), std::string::npos);
  // A token starts with the byte 80 hex and then a big-endian 64-bit time whose top bytes are
  // zero, and 80 00 00 encodes as "gAAA".
  EXPECT_EQ(p.ruze_password.substr(0, 4), "gAAA");  // a token, not the text
  // Each encryption takes a fresh IV.
  std::string first = p.netlinx_password;
  p.set_password("netlinx");
  EXPECT_NE(p.netlinx_password, first);
}

// A token that cannot be read gives an empty password and no exception, whether the key, the
// decrypted bytes or the token's form is at fault.
TEST_F(Passwords, UnreadableTokensReadAsEmpty) {
  Preferences p = with_key(key_);
  p.set_ruze_password("secret");
  Preferences other = with_key(Fernet::generate_key());
  other.ruze_password = p.ruze_password;  // made under another installation's key
  EXPECT_EQ(other.get_ruze_password(), "");
  Preferences q = with_key(key_);
  q.netlinx_password = Fernet(key_).encrypt("\xff\xfe");  // decrypts, but not to UTF-8
  EXPECT_EQ(q.get_password(), "");
  q.netlinx_password = "not a token";
  EXPECT_EQ(q.get_password(), "");
}

TEST_F(Passwords, EmptyPasswordIsStoredAsEmptyText) {
  Preferences p = with_key(key_);
  EXPECT_EQ(p.get_password(), "");
  std::string text = p.to_json();
  EXPECT_NE(text.find("\"netlinx_password\": \"\""), std::string::npos);
  // The token goes into the file as standard Base64 of its bytes.
  p.set_ruze_password("x");
  auto doc = json::parse(p.to_json());
  // The token is already URL-safe Base64 text, and the file holds that text encoded once more, so
  // a reader has to decode it before decrypting.
  EXPECT_EQ(base64_decode(doc["ruze_password"].get<std::string>()), p.ruze_password);
  // The second argument supplies the cipher, which is not part of the JSON text. It has to hold
  // the same key for the password to be readable.
  Preferences back = Preferences::from_json(p.to_json(), with_key(key_));
  EXPECT_EQ(back.get_ruze_password(), "x");
  EXPECT_EQ(back.get_password(), "");
}

}  // namespace
}  // namespace velmora
