// The texts the web jobs read from and send to units, and the page files.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>

#include "core/base64.hpp"
#include "web/auto_login_page.hpp"
#include "web/browser_access.hpp"
#include "web/netlinx_choice.hpp"
#include "web/netlinx_page.hpp"
#include "web/page_file_remover.hpp"
#include "web/r2600_token.hpp"
#include "web/unit_address.hpp"

namespace velmora {
namespace {

// The parser goes by literal text, not by HTML rules: the blank before ">" and the two blanks
// before value= are part of what it looks for. When two options are selected the first one counts,
// so the second row gives Auto and not URL.
TEST(NetlinxPage, ValuesFromTheExactMarkup) {
  struct Case {
    const char* page;
    const char* mode;    // nullptr: parse fails
    // An empty string is a valid result, a unit with no number set, and differs from a failed
    // parse, which a row marks by a null mode.
    const char* device;
  } cases[] = {
      {"<option value='url' selected='selected' >URL</option><input id=\"devicenumber\"  value=\"12\">", "URL", "12"},
      {"<option selected='selected' >Auto</option>x<option selected='selected' >URL</option>"
       "<input id=\"devicenumber\"  value=\"\">", "Auto", ""},
      // one blank, three blanks, single quotes, letters: no device number
      {"<option selected='selected' >URL</option><input id=\"devicenumber\" value=\"12\">", nullptr, nullptr},
      {"<option selected='selected' >URL</option><input id=\"devicenumber\"   value=\"12\">", nullptr, nullptr},
      {"<option selected='selected' >URL</option><input id='devicenumber'  value='12'>", nullptr, nullptr},
      {"<option selected='selected' >URL</option><input id=\"devicenumber\"  value=\"1a\">", nullptr, nullptr},
      // no blank before ">": no master mode
      {"<option selected='selected'>URL</option><input id=\"devicenumber\"  value=\"12\">", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // One missing value fails the whole parse, even when the other was found, so a caller gets
    // both values or an exception.
    if (!c.mode) {
      EXPECT_THROW(parse_netlinx_page(c.page), std::runtime_error) << c.page;
      continue;
    }
    NetlinxPageValues v = parse_netlinx_page(c.page);
    EXPECT_EQ(v.master_mode, c.mode) << c.page;
    EXPECT_EQ(v.netlinx_device, c.device) << c.page;
  }
}

// A unit's page is outside input: odd sizes and markup give a value or the
// missing value's text, never a crash or a long wait.
TEST(NetlinxPage, HostilePages) {
  const std::string mode = "<option selected='selected' >URL</option>";
  // The value is left open on purpose: each row adds its own digits and closing quote, or stops
  // short of them.
  const std::string field = "<input id=\"devicenumber\"  value=\"";
  // Far more digits than an integer holds. They come back unchanged, which shows that the parser
  // hands on text and converts nothing.
  const std::string digits(30000, '7');
  struct Case {
    const char* what;
    std::string page;
    std::string device;  // empty with `error`: the parse fails
    const char* error;
  } cases[] = {
      {"30,000 digits are taken as they are", mode + field + digits + "\">", digits, nullptr},
      {"30,000 digits without a closing quote", mode + field + digits, "", "device number not found"},
      {"many broken fields, then a good one", mode + [&] {
         // Each broken field matches up to its digits and then fails at the x. The search has to
         // go on past all 5,000 of them to reach 34, without the time growing out of hand.
         std::string s;
         for (int i = 0; i < 5000; ++i) s += field + "12x\">";
         return s + field + "34\">";
       }(), "34", nullptr},
      {"CRLF lines", mode + "\r\n" + field + "5\">\r\n", "5", nullptr},
      {"a field cut at the page's end", mode + field, "", "device number not found"},
      {"no master mode", field + "5\">", "", "master mode not found"},
  };
  for (const auto& c : cases) {
    try {
      NetlinxPageValues v = parse_netlinx_page(c.page);
      // Getting here means that nothing was thrown, so a row that expects an error fails at this
      // check.
      EXPECT_FALSE(c.error) << c.what;
      EXPECT_EQ(v.master_mode, "URL") << c.what;
      EXPECT_EQ(v.netlinx_device, c.device) << c.what;
    } catch (const std::runtime_error& e) {
      // A row that expects no error compares against an empty string, so an unexpected exception
      // shows its text as the mismatch.
      EXPECT_STREQ(e.what(), c.error ? c.error : "") << c.what;
    }
  }
}

// The form is an ordered list of pairs, and both the names and their order are fixed here. A
// change in the order of the fields breaks this test even if the values stay right.
TEST(NetlinxPage, FormOrderAndEnableOnlyWhenTicked) {
  NetlinxSettings s{"url", "10.0.0.1", "1319", "7", "u", "p&=", true};
  FormFields f = netlinx_form(s);
  std::vector<std::string> names;
  for (auto& [k, v] : f) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"mastermode", "ipurl", "port", "devicenumber", "username", "password",
                                             "changenetlinx", "enable"}));
  s.enable = false;
  // As with an unticked checkbox in a browser's form, the pair is left out altogether and not sent
  // with a false value, so the list ends one name earlier.
  EXPECT_EQ(netlinx_form(s).back().first, "changenetlinx");
  HttpSession session;
  // A blank becomes %20 and a plus sign %2B, so a plus in a password cannot be read back as a
  // blank. A field with an empty value keeps its name and equals sign.
  EXPECT_EQ(session.encode_form({{"a b", "p&=+/"}, {"x", ""}}), "a%20b=p%26%3D%2B%2F&x=");
}

TEST(UnitAddress, OnlyDottedIpv4) {
  for (const char* good : {"198.51.100.10", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(is_dotted_ipv4(good)) << good;
  for (const char* bad : {"", "198.51.100", "198.51.100.10:80", "evil.example", "198.51.100.010", "1.2.3.4/x",
                          "1.2.3.4\"><script>", " 1.2.3.4", "::1", "256.1.1.1"})
    EXPECT_FALSE(is_dotted_ipv4(bad)) << bad;
}

// A key pair made here, so the test can read back what was encrypted.
struct TestKey {
  // 1024 bits make a modulus of 128 bytes. The limits of 117 and 118 bytes and the ciphertext size
  // of 128 in the tests below follow from it, so a different key size means changing them too.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pair{EVP_RSA_gen(1024), EVP_PKEY_free};
  std::string public_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), pair.get());
    char* data = nullptr;
    // The pointer leads into the buffer owned by the BIO, so the text is copied into a string
    // before the BIO is freed on return.
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, n);
  }
  std::string decrypt(const std::string& c) const {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pair.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY_decrypt_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    std::size_t n = 0;
    auto* in = reinterpret_cast<const unsigned char*>(c.data());
    // With a null output OpenSSL only reports in n how large the buffer must be. That is an upper
    // bound; the second call puts the real length into n, and the string is then cut to it.
    EVP_PKEY_decrypt(ctx.get(), nullptr, &n, in, c.size());
    std::string out(n, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, in, c.size()) <= 0) return "";
    out.resize(n);
    return out;
  }
};

// The token is unwrapped in the reverse order of its making: outer base64, then the user name in
// clear up to the colon, then inner base64, then RSA, which yields password, colon and nonce.
TEST(R2600Token, DecryptsToUserPasswordAndNonce) {
  TestKey k;
  RsaPublicKey key = RsaPublicKey::from_pem(k.public_pem());
  std::string nonce = make_login_nonce(1700000000123);
  EXPECT_TRUE(std::regex_match(nonce, std::regex("[A-Za-z0-9]{10}1700000000123")));
  // Both calls get the same number, so a difference in the first ten characters can come only from
  // their random part.
  EXPECT_NE(make_login_nonce(1).substr(0, 10), make_login_nonce(1).substr(0, 10));

  std::string token = make_login_token("admin", "pä:ss", nonce, key);
  auto outer = base64_decode(token);
  ASSERT_TRUE(outer);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The six characters of the prefix are skipped below.
  ASSERT_EQ(outer->rfind("admin:", 0), 0u);
  auto cipher = base64_decode(outer->substr(6));
  ASSERT_TRUE(cipher);
  // The password holds a colon and a non-ASCII letter. Both come through as the same bytes, so the
  // nonce cannot be found by splitting at the first colon.
  EXPECT_EQ(k.decrypt(*cipher), "pä:ss:" + nonce);

  // PKCS #1 v1.5 padding takes at least 11 bytes of the block, which leaves 117 of 128. The length
  // counts bytes, not characters: a UTF-8 ä uses two.
  EXPECT_EQ(key.max_plaintext(), 128u - 11u);
  EXPECT_NO_THROW(key.encrypt_pkcs1(std::string(117, 'x')));
  try {
    key.encrypt_pkcs1(std::string(118, 'x'));
    ADD_FAILURE() << "no error for a password the key cannot take";
  } catch (const PlaintextTooLong& e) {
    EXPECT_NE(std::string(e.what()).find("117"), std::string::npos) << e.what();
  }
  EXPECT_THROW(RsaPublicKey::from_pem("<html>not a key</html>"), std::runtime_error);
}

// The key a unit offers is outside input too: anything but a PEM RSA public
// key, a cut one included, is refused with the same text; so is a text past
// 16 KiB.
TEST(R2600Token, HostileKeys) {
  // Has to equal the limit in from_pem, since the last row and the final check sit one byte above
  // it and exactly on it.
  constexpr std::size_t max_pem = 16 * 1024;
  std::string pem = TestKey().public_pem();
  // The real key without its first line, so that the certificate row can put genuine key data
  // under the wrong label.
  std::string body = pem.substr(pem.find('\n') + 1);
  const std::string cases[] = {
      "",
      pem.substr(0, pem.size() / 2),
      "-----BEGIN PUBLIC KEY-----\n" + std::string(5000, 'A') + "\n-----END PUBLIC KEY-----\n",
      "-----BEGIN PUBLIC KEY-----\n!!!!\n-----END PUBLIC KEY-----\n",
      "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA\n-----END PUBLIC KEY-----\n",
      "-----BEGIN CERTIFICATE-----\n" + body.substr(0, body.find("-----END")) + "-----END CERTIFICATE-----\n",
      std::string(max_pem - pem.size() + 1, '\n') + pem,  // a real key, past the size limit
  };
  for (const auto& text : cases) {
    try {
      RsaPublicKey::from_pem(text);
      ADD_FAILURE() << "accepted a key of " << text.size() << " bytes";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("not a PEM RSA public key", 0), 0u) << e.what();
    }
  }
  // The same key with one newline less than in the last row, 16,384 bytes in all, is accepted. So
  // that row is refused for its size and not for the blank lines in front.
  EXPECT_NO_THROW(RsaPublicKey::from_pem(std::string(max_pem - pem.size(), '\n') + pem));
}

// The PEM of a public key with a real key's modulus and the given exponent.
std::string public_pem_with_exponent(const TestKey& k, unsigned long exponent) {
  BIGNUM* n = nullptr;
  // Since n is null, OpenSSL allocates the number and the caller owns it, hence the unique_ptr on
  // the next line.
  EVP_PKEY_get_bn_param(k.pair.get(), OSSL_PKEY_PARAM_RSA_N, &n);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> modulus(n, BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_new(), BN_free);
  BN_set_word(e.get(), exponent);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  // The builder keeps references to both numbers until OSSL_PARAM_BLD_to_param runs, so modulus
  // and e must stay alive up to that call.
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get());
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                  EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  EVP_PKEY_fromdata_init(ctx.get());
  EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get());
  // EVP_PKEY_fromdata hands over a new key through raw, and from here the unique_ptr owns it.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), key.get());
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, size);
}

// With exponent 1 the "encrypted" token is the password itself; an even
// exponent is no RSA key. Such a key is refused with a text that says why,
// before anything is encrypted under it.
TEST(R2600Token, KeyExponentMustBeOddAndAtLeastThree) {
  TestKey k;
  struct Case {
    unsigned long exponent;
    bool accepted;
  } cases[] = {{1, false}, {2, false}, {4, false}, {65536, false}, {3, true}, {65537, true}};
  for (const auto& c : cases) {
    const std::string pem = public_pem_with_exponent(k, c.exponent);
    // Tells a key that could not be built from one that was refused: without this check a failed
    // OpenSSL step would look like a fault of from_pem.
    ASSERT_NE(pem.find("BEGIN PUBLIC KEY"), std::string::npos) << c.exponent;
    if (c.accepted) {
      RsaPublicKey key = RsaPublicKey::from_pem(pem);
      // An RSA ciphertext is as long as the modulus, however short the text, so six characters
      // give 128 bytes.
      EXPECT_EQ(key.encrypt_pkcs1("secret").size(), 128u) << c.exponent;
      continue;
    }
    try {
      RsaPublicKey::from_pem(pem);
      // Only UnsafeRsaKey is caught. Any other exception leaves the loop and fails the test, so
      // the general text for unreadable keys does not pass here.
      ADD_FAILURE() << "accepted exponent " << c.exponent;
    } catch (const UnsafeRsaKey& e) {
      EXPECT_EQ(std::string(e.what()), "the unit's RSA public key is unsafe: its exponent " +
                                           std::to_string(c.exponent) + " is not an odd number of at least 3");
    }
  }
}

TEST(R2600Token, PasswordChangeQueryEncoding) {
  // The plus and equals signs have a meaning of their own in a query and are escaped; the slash
  // stays as it is.
  EXPECT_EQ(escape_keeping_slash("ab+/c=="), "ab%2B/c%3D%3D");
  TestKey k;
  RsaPublicKey key = RsaPublicKey::from_pem(k.public_pem());
  for (int i = 0; i < 8; ++i) {  // random padding: several ciphertexts, some with + and /
    std::string q = chg_admin_pwd_query("n3w pw", key);
    ASSERT_EQ(q.rfind("cmd=chg_admin_pwd%201%20", 0), 0u) << q;
    // The fixed prefix checked above is 24 characters long: 4 for cmd=, 13 for the command name,
    // and 7 for the digit 1 between two escaped blanks.
    std::string b64 = q.substr(24);
    EXPECT_EQ(b64.find_first_of("+= "), std::string::npos) << q;
    // Undoes the escaping before the base64 is decoded. Each escape is three characters long, and
    // no replacement contains a percent sign, so the search comes to an end.
    for (auto [from, to] : {std::pair<std::string, std::string>{"%2B", "+"}, {"%3D", "="}})
      for (auto at = b64.find(from); at != std::string::npos; at = b64.find(from)) b64.replace(at, 3, to);
    auto cipher = base64_decode(b64);
    ASSERT_TRUE(cipher) << q;
    EXPECT_EQ(k.decrypt(*cipher), "n3w pw");
  }
}

TEST(AutoLoginPage, EscapedValuesSchemeAndFile) {
  RUZEUnitData u;
  u.ip_address = "198.51.100.13";
  u.mac_address = "00:19:0B:80:12:34";
  u.https = "1";
  std::string page = create_temp_html(u, "ad\"min", "p\"&<'>");
  EXPECT_NE(page.find("action=\"https://198.51.100.13/login.php\""), std::string::npos);
  EXPECT_NE(page.find("value=\"ad&quot;min\""), std::string::npos);
  EXPECT_NE(page.find("value=\"p&quot;&amp;&lt;&#x27;&gt;\""), std::string::npos);
  EXPECT_EQ(page.find("##"), std::string::npos);
  // Only the value "1" selects https; zero, an empty string and any other word give a plain http
  // address.
  for (const char* https : {"0", "", "yes"}) {
    u.https = https;
    EXPECT_NE(create_temp_html(u, "a", "b").find("action=\"http://198.51.100.13/"), std::string::npos);
  }
  EXPECT_EQ(page_file_name(u), "00190B801234.html");

  auto dir = std::filesystem::temp_directory_path() / ("vlm-page-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = write_auto_login_page(dir / page_file_name(u), u, "admin", "first");
  // Writing to the same path replaces the page: the text read back is the second one, and the
  // directory count of one shows that no helper file stays behind.
  auto again = write_auto_login_page(dir / page_file_name(u), u, "admin", "second");
  EXPECT_EQ(path, again);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The page holds a password, so only its owner may read it. The mask removes the file type bits
  // from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("second"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  const PagePlace in_dir = [&dir](const std::string& name) { return dir / name; };
  u.model = "R2600 Decoder";
  // For this model the expected address below still starts with http, although https is set to
  // "1".
  u.https = "1";
  BrowserTarget t = prepare_browser_target(u, "ad min", "p&w=d/", in_dir);
  // The browser gets only the page's address; the credentials are inside.
  ASSERT_TRUE(t.page);
  EXPECT_EQ(t.url, file_url(*t.page));
  EXPECT_EQ(t.url.find("p%26w"), std::string::npos);
  std::ifstream forward(*t.page);
  std::string forward_text((std::istreambuf_iterator<char>(forward)), {});
  // Two encodings are stacked. Each credential is percent-encoded for the query, so p&w=d/ becomes
  // p%26w%3Dd%2F, and then the address is escaped for HTML, which turns the & between the
  // parameters into &amp;.
  EXPECT_NE(forward_text.find("url=http://198.51.100.13/ncmd.html?username=ad%20min&amp;password=p%26w%3Dd%2F\""),
            std::string::npos)
      << forward_text;
  ASSERT_EQ(::stat(t.page->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The address is checked before a page is made from it: anything but a dotted IPv4 address
  // throws.
  u.ip_address = "198.51.100.13\"><script>";
  EXPECT_THROW(prepare_browser_target(u, "a", "b", in_dir), std::runtime_error);
  std::filesystem::remove_all(dir);
}

TEST(AutoLoginPage, OneFilePerRow) {
  auto with = [](const char* ip, const char* mac) {
    RUZEUnitData u;
    u.ip_address = ip;
    u.mac_address = mac;
    return page_file_name(u);
  };
  EXPECT_EQ(with("198.51.100.13", ""), "198.51.100.13.html");
  // Rows known by address alone, and a row with a MAC, each get their own.
  std::set<std::string> names = {with("198.51.100.13", ""), with("198.51.100.14", ""),
                                 with("198.51.100.13", "00:19:0b:80:12:34"), with("198.51.100.13", "--")};
  // Four calls give three names, because the first and the last both fall back to the address. A
  // MAC with digits gives a name of its own even where the address is the same.
  EXPECT_EQ(names.size(), 3u);  // the MAC without hex digits counts as none
}

TEST(PageFileRemover, RemovesAfterDelayAndAtClose) {
  auto dir = std::filesystem::temp_directory_path() / ("vlm-rm-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto a = dir / "a.html", b = dir / "b.html";
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before it is scheduled.
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  {
    PageFileRemover soon(std::chrono::milliseconds(200));
    soon.schedule(a);
    // Scheduling must not delete at once: the browser still has to read the page. This relies on
    // the check running within the 200 milliseconds.
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_TRUE(soon.wait_empty(std::chrono::seconds(5)));
    EXPECT_FALSE(std::filesystem::exists(a));
    // With a delay of an hour, the file can be gone in time only through remove_all, which has
    // deleted it by the time it returns.
    PageFileRemover late(std::chrono::hours(1));
    late.schedule(b);
    late.remove_all();
    EXPECT_FALSE(std::filesystem::exists(b));
  }
  std::filesystem::remove_all(dir);
}

// A unit's number above zero proposes the next one, read as a number, so "05" gives 6. For an
// empty or unreadable one the last accepted number decides in the same way: 0 stays 0, while 10
// gives 11.
TEST(NetlinxChoice, DeviceNumberProposals) {
  Preferences prefs;
  prefs.cipher = std::make_shared<const Fernet>("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
  prefs.last_netlinx_device = "0";
  struct Step {
    const char* unit_device;
    const char* proposed;
  } steps[] = {{"5", "6"}, {"05", "6"}, {"0", "0"}, {"", "0"}, {"x", "0"}};
  for (const auto& s : steps) EXPECT_EQ(propose_device_number(prefs, s.unit_device), s.proposed) << s.unit_device;
  // "Ok" with 10 for a unit without a device number: the next such unit gets 11.
  RUZEUnitData unit;
  NetlinxDialogValues v = netlinx_dialog_values(unit, prefs, propose_device_number(prefs, ""));
  v.device = "10";
  accept_netlinx_values(v, prefs);
  EXPECT_EQ(propose_device_number(prefs, ""), "11");
  // What is stored is the accepted number itself; the one is added when the next proposal is made.
  EXPECT_EQ(prefs.last_netlinx_device, "10");
  prefs.last_netlinx_device = "abc";
  EXPECT_EQ(propose_device_number(prefs, ""), "0");
  // Proposing also repairs the preferences: a stored number that cannot be read is reset to "0",
  // so the call may change prefs.
  EXPECT_EQ(prefs.last_netlinx_device, "0");
}

TEST(NetlinxChoice, OkKeepsEveryValueOrNone) {
  // With an unusable key the password cannot be stored, and then neither is
  // anything else of the dialog's values.
  struct Case {
    bool usable_key;
    bool kept;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    Preferences prefs;
    if (c.usable_key) prefs.cipher = std::make_shared<const Fernet>("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
    prefs.last_master_ip = "198.51.100.1";
    prefs.last_netlinx_device = "3";
    prefs.netlinx_username = "old";
    const Preferences before = prefs;
    NetlinxDialogValues v;
    v.ipurl = "198.51.100.9";
    v.device = "12";
    v.username = "new";
    v.password = "secret";
    if (c.usable_key) {
      EXPECT_EQ(accept_netlinx_values(v, prefs).password, "secret");
    } else {
      EXPECT_THROW(accept_netlinx_values(v, prefs), std::exception);
    }
    // One changed field is enough to count, so a partly written set is noticed when the call
    // throws. In the other case the checks below make sure that all four values arrived.
    const bool changed = prefs.last_master_ip != before.last_master_ip ||
                         prefs.last_netlinx_device != before.last_netlinx_device ||
                         prefs.netlinx_username != before.netlinx_username ||
                         prefs.netlinx_password != before.netlinx_password;
    EXPECT_EQ(changed, c.kept) << "usable key: " << c.usable_key;
    if (c.kept) {
      EXPECT_EQ(prefs.last_master_ip, "198.51.100.9");
      EXPECT_EQ(prefs.last_netlinx_device, "12");
      EXPECT_EQ(prefs.netlinx_username, "new");
      EXPECT_EQ(prefs.get_password(), "secret");
    }
  }
}

}  // namespace
}  // namespace velmora
