// velmora-cli and the stored configuration under stress: every state of the
// key and what each command does to the stored password tokens; many
// writers at once; a file that cannot be read at start; passwords from
// standard input; a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "core/config_file.hpp"
#include "core/fernet.hpp"
#include "core/preferences.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using testing::CliResult;
using testing::read_file;
using testing::shell_quote;
using testing::TempDir;
using testing::write_file;

// Runs velmora-cli through the shell with a temporary folder as HOME, and checks its exit status,
// its output and the files it leaves behind. command() builds the shell text, cli() runs it, and
// parse() splits what comes back into status, output and errors. A test that needs two commands in
// one shell line joins two command() texts itself and reads the raw output. The commands of a test
// share the folder under home_, so their order matters: a key or setting made by one is found by
// the next.
class ConfigSharing : public ::testing::Test {
 protected:
  fs::path folder() const { return home_ / "Documents" / "Velmora"; }
  fs::path config_file() const { return folder() / "Velmora.json"; }
  fs::path key_file() const { return folder() / "velmora.key"; }

  // The CLI with this HOME, no key in the environment unless `env` sets one,
  // and `input` on standard input.
  std::string command(const std::string& args, const std::string& env = "", const std::string& input = "") {
    // Gives each run a standard error file of its own, also when two commands go into one shell
    // line, so that parse() reads the messages of the right run.
    static std::atomic<int> runs{0};
    const std::string err = (home_ / ("stderr-" + std::to_string(runs++))).string();
    // A pipe ends with the status of its last program, so $? belongs to velmora-cli and not to
    // printf. env drops the two variables before it sets the given ones, so a key in the env
    // argument still takes effect. args is not quoted, so a caller may put a redirection in it.
    return "printf %s " + shell_quote(input) + " | env -u LOG_LEVEL -u VELMORA_ENCRYPTION_KEY HOME=" +
           shell_quote(home_.path().string()) + " VELMORA_DEFAULT_PASSWORD=factory " + env + " " +
           shell_quote(VELMORA_BINARY_DIR "/velmora-cli") + " " + args + " 2>" + shell_quote(err) +
           "; echo \"exit=$? err=" + err + "\"";
  }
  CliResult cli(const std::string& args, const std::string& env = "", const std::string& input = "") {
    auto result = testing::run_command(command(args, env, input));
    return parse(result.out);
  }
  static CliResult parse(const std::string& output) {
    std::smatch m;
    // Anchored at the end, so that similar text in the program's own output is left alone. The
    // output "ruze secret", a line end and "exit=0 err=P" gives status 0, the secret with its line
    // end as out, and the content of P as err.
    static const std::regex tail("exit=(\\d+) err=(\\S+)\n$");
    // Without the closing line the status is -1, which no program can exit with, and the raw text
    // stays in out for the failure message.
    if (!std::regex_search(output, m, tail)) return {-1, output, ""};
    return {std::stoi(m[1]), output.substr(0, m.position(0)), read_file(m[2].str())};
  }
  // The stored password tokens as the file holds them.
  std::pair<std::string, std::string> tokens() const {
    // Needs no key, so the tokens can be compared even when nothing can decrypt them. A missing
    // setting throws in the conversion to a string and fails the test.
    auto doc = nlohmann::json::parse(read_file(config_file()));
    return {doc["ruze_password"], doc["netlinx_password"]};
  }

  TempDir home_;
};

// Each state of the key, made after passwords were stored with a good key,
// and what `config get`, a plain save and `config set` of a password do.
TEST_F(ConfigSharing, KeyStatesNeverLoseAStoredPassword) {
  struct Case {
    const char* state;
    std::function<void(const fs::path& key)> make;
    std::string env;
    const char* problem;  // in every run's standard error; empty for none
    bool readable;        // the stored passwords still read back
    bool can_set;         // a new password can be stored
  };
  // The two flags differ for the missing key: the old tokens cannot be read, but a new password
  // can be stored and read back. A key that is present but unusable refuses both.
  const Case cases[] = {
      {"good, mode 600", [](const fs::path&) {}, "", "", true, true},
      {"readable by others", [](const fs::path& k) { ::chmod(k.c_str(), 0644); }, "",
       "can be read by other users", true, true},
      {"missing (stored passwords)", [](const fs::path& k) { fs::remove(k); }, "", "", false, true},
      {"unreadable", [](const fs::path& k) {
         // The file has to go first, since create_directories does not turn an existing file into
         // a folder.
         fs::remove(k);
         fs::create_directories(k);  // root reads any mode; a folder it cannot read as a key
       }, "", "cannot be read", false, false},
      {"empty", [](const fs::path& k) { write_file(k, ""); }, "", "is empty", false, false},
      {"garbled", [](const fs::path& k) { write_file(k, "not a key at all\n"); }, "", "does not hold a usable key",
       false, false},
      {"bad environment value", [](const fs::path&) {}, "VELMORA_ENCRYPTION_KEY=c2hvcnQ=",
       "VELMORA_ENCRYPTION_KEY does not hold a usable key", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    fs::remove_all(home_ / "Documents");
    ASSERT_EQ(cli("config set ruze_password", "", "ruze secret\n").status, 0);
    ASSERT_EQ(cli("config set netlinx_password", "", "nl secret\n").status, 0);
    // Taken while the key is still good; the later comparisons go back to these tokens.
    const auto stored = tokens();
    c.make(key_file());
    // False for a missing key, because a new password can be stored then. Together with c.env it
    // tells whether the key file itself is at fault and must be named in the message.
    const bool key_problem = !c.readable && !c.can_set;

    CliResult get = cli("config get ruze_password", c.env);
    if (c.readable) {
      EXPECT_EQ(get.status, 0) << get.err;
      EXPECT_EQ(get.out, "ruze secret\n");
    } else {
      EXPECT_EQ(get.status, 1);
      EXPECT_EQ(get.out, "");
      EXPECT_NE(get.err.find("stored passwords cannot be read with this key"), std::string::npos) << get.err;
    }
    if (*c.problem) {
      EXPECT_NE(get.err.find(c.problem), std::string::npos) << get.err;
    }
    if (key_problem && c.env.empty()) {
      EXPECT_NE(get.err.find(key_file().string()), std::string::npos) << get.err;
    }

    CliResult show = cli("config show", c.env);
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find(c.readable ? "ruze_password = (set)" : "ruze_password = (cannot be read with this key)"),
              std::string::npos) << show.out;

    CliResult plain = cli("config set start_ip 10.0.0.1", c.env);
    EXPECT_EQ(plain.status, 0) << plain.err;
    // Fernet puts the time and a random block into each token, so encrypting the same password
    // again would give other bytes. Equal tokens show that the save carried them over as they
    // were.
    EXPECT_EQ(tokens(), stored) << "a plain save keeps both tokens byte for byte";

    CliResult set = cli("config set ruze_password", c.env, "new secret\n");
    EXPECT_EQ(set.status, c.can_set ? 0 : 1) << set.err;
    if (c.can_set) {
      EXPECT_NE(tokens().first, stored.first);
      EXPECT_EQ(cli("config get ruze_password", c.env).out, "new secret\n");
    } else {
      EXPECT_NE(set.err.find("the password was not stored"), std::string::npos) << set.err;
      EXPECT_EQ(tokens(), stored);
    }
    EXPECT_EQ(tokens().second, stored.second) << "the other token is never touched";
  }
}

TEST_F(ConfigSharing, AFirstRunMakesAWholePrivateKey) {
  ASSERT_EQ(cli("config set ruze_password", "", "first\n").status, 0);
  struct stat info {};
  ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A Fernet key is 32 bytes, which base64 writes as 44 characters; the file holds one more.
  EXPECT_EQ(read_file(key_file()).size(), 45u);
  EXPECT_EQ(cli("config get ruze_password").out, "first\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
  // A directory_iterator gives no fixed order, so the names are sorted first. The exact list also
  // shows that no temporary file stays in the folder.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Velmora.json", "firmware", "tmp", "velmora.key"}));
}

TEST_F(ConfigSharing, PasswordsComeFromStandardInputAndAnArgumentWarns) {
  CliResult typed = cli("config set netlinx_password", "", "from stdin\n");
  EXPECT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(typed.err.find("warning"), std::string::npos) << typed.err;
  EXPECT_EQ(cli("config get netlinx_password").out, "from stdin\n");

  CliResult argument = cli("config set netlinx_password visible");
  EXPECT_EQ(argument.status, 0);
  EXPECT_NE(argument.err.find("can be seen by other users"), std::string::npos) << argument.err;
  EXPECT_EQ(cli("config get netlinx_password").out, "visible\n");

  // The redirection in the arguments takes the place of the pipe, and the program meets the end of
  // its input at once. That is a usage error, not an empty password.
  CliResult nothing = cli("config set ruze_password </dev/null");
  EXPECT_EQ(nothing.status, 2) << nothing.err;
  CliResult other = cli("config set start_ip");
  EXPECT_EQ(other.status, 2) << "only passwords may leave the value out";
}

// 100 pairs of writers started together, each pair changing two different
// settings, while a reader keeps reading the file: no update is lost, no
// writer fails, the reader never sees a file that is not whole JSON.
TEST_F(ConfigSharing, ParallelWritersLoseNothingAndNeverLeaveAPartialFile) {
  Preferences p;
  p.cipher = std::make_shared<const Fernet>(Fernet::generate_key());
  p.firmware_directory = (folder() / "firmware").string();
  p.tmp_directory = (folder() / "tmp").string();
  // The names alone come to 400 times 600, or 240,000 characters, so a save has much to write and
  // the reader has a better chance to meet a file in the middle of a change.
  for (int i = 0; i < 400; ++i) {
    RUZEUnitData u;
    u.mac_address = "02:00:00:00:" + std::to_string(10 + i / 100) + ":" + std::to_string(10 + i % 90);
    u.ip_address = "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200);
    u.name = std::string(600, 'n');
    p.main_list.push_back(u);
  }
  fs::create_directories(folder());
  ASSERT_TRUE(ConfigFile(config_file()).write(p.to_json()));
  ASSERT_EQ(cli("config set master_mode URL").status, 0);  // makes the key before the crowd

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, bad_reads{0};
  std::thread reader([&] {
    while (!done) {
      std::string text;
      // An exception that left the thread function would end the whole test program, so a failed
      // read is counted instead.
      try {
        text = read_file(config_file());
      } catch (...) {
        ++bad_reads;
        continue;
      }
      if (!nlohmann::json::accept(text)) ++bad_reads;
      ++reads;
    }
  });
  const std::pair<const char*, const char*> pairs[] = {
      {"start_ip", "end_ip"}, {"last_master_ip", "last_netlinx_device"}, {"last_aes_67_address", "last_aes_67_port"}};
  int lost = 0, failed = 0;
  for (int i = 0; i < 100; ++i) {
    const auto& [a, b] = pairs[i % 3];
    // The round number keeps a value left by an earlier round from passing for this one. Round 4
    // takes pair 1 and writes a4 to last_master_ip and b4 to last_netlinx_device.
    const std::string va = "a" + std::to_string(i), vb = "b" + std::to_string(i);
    auto both = testing::run_command("{ " + command(std::string("config set ") + a + " " + va) + " & " +
                                     command(std::string("config set ") + b + " " + vb) + " & wait; }");
    // Checks each closing line in the joined output; ++at steps past the match so that find moves
    // on to the next.
    for (std::size_t at = 0; (at = both.out.find("exit=", at)) != std::string::npos; ++at)
      failed += both.out.compare(at, 7, "exit=0 ") != 0;
    auto doc = nlohmann::json::parse(read_file(config_file()));
    lost += (doc[a] != va) + (doc[b] != vb);
    ASSERT_EQ(doc["main_list"].size(), 400u);
  }
  // Has to come before the join, because the reader loops until it sees this flag.
  done = true;
  reader.join();
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads";
  for (const auto& e : fs::directory_iterator(folder()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ConfigSharing, AnUnreadableFileFailsTheCommandAndIsKeptWhole) {
  fs::create_directories(folder());
  const std::string broken = "{\"main_list\": [\"unit one\", ";
  write_file(config_file(), broken);
  // Two processes start together on it: one keeps it aside and fails; the
  // other either fails the same way or starts after the move on no file;
  // neither overwrites the kept copy.
  auto both = testing::run_command("{ " + command("config show") + " & " + command("config set start_ip 1.2.3.4") +
                                   " & wait; }");
  EXPECT_NE(both.out.find("exit=1 "), std::string::npos) << both.out;
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(folder()))
    if (e.path().filename().string().find(".bad-") != std::string::npos) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), broken);

  // Valid JSON but not an object, so this file is refused for its shape and not for its syntax.
  write_file(config_file(), "[]");
  CliResult units = cli("units --json");
  EXPECT_EQ(units.status, 1);
  EXPECT_EQ(units.out.find('['), std::string::npos) << "no table of defaults: " << units.out;
  EXPECT_NE(units.err.find("Unable to read the configuration " + config_file().string()), std::string::npos)
      << units.err;
  EXPECT_NE(units.err.find("kept as " + config_file().string() + ".bad-"), std::string::npos) << units.err;
}

TEST_F(ConfigSharing, AFullDiskIsAnErrorWithTheReasonAndTheFileStaysWhole) {
  fs::create_directories(folder());
  // The mount covers just the settings folder. The standard error files lie above it in home_, so
  // messages can still be written when the small disk is full.
  if (::mount("tmpfs", folder().c_str(), "tmpfs", 0, "size=128k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  // Takes the mount off also when an ASSERT leaves the test early, and before home_ is destroyed,
  // since locals go before the members of the fixture.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{folder()};
  ASSERT_EQ(cli("config set start_ip 10.0.0.1").status, 0);
  const std::string before = read_file(config_file());
  {
    // Fill the disk to the last block.
    std::ofstream filler(folder() / "filler", std::ios::binary);
    std::string block(4096, 'x');
    // The flush passes each block on at once, so the loop ends at the first block that no longer
    // fits.
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  CliResult full = cli("config set last_filter " + std::string(3000, 'f'));
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("Unable to save the configuration to " + config_file().string()), std::string::npos)
      << full.err;
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  EXPECT_EQ(read_file(config_file()), before);

  fs::remove(folder() / "filler");
  EXPECT_EQ(cli("config set last_filter f").status, 0);
  EXPECT_EQ(cli("config get start_ip").out, "10.0.0.1\n");
}

}  // namespace
}  // namespace velmora
