// The campaign journal as found in the program folder: whatever the file
// holds, reading it gives a verdict, never a crash, and only a journal read
// as ok yields units. The first byte chooses the file: even, the rest of the
// input as it is (the seal and the line rules); odd, a header sealed with
// the installation's key, then each line of the rest that is an object
// numbered in its place and sealed as the journal seals it, so the rules
// behind the seal are fuzzed too (bits 1-2 give the header's unit count).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/campaign_journal.hpp"
#include "app/journal_seal.hpp"
#include "core/logging.hpp"

namespace {
std::string sandbox;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  sandbox = pattern + "/";
  velmora::set_log_threshold(1000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  static const Fernet key("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
  static const JournalSeal seal(key);
  static const std::string campaign = "0123456789abcdef0123456789abcdef";
  static const std::filesystem::path file = sandbox + campaign_journal_name;
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string text;
  if ((data[0] & 1) == 0) {
    text = rest;
  } else {
    const unsigned units = (data[0] >> 1) & 3;
    text = seal.seal(campaign, R"({"seq":0,"velmora_campaign_journal":2,"program":"v1.0","campaign":")" + campaign +
                                   R"(","units":)" + std::to_string(units) + R"(,"retries":2})") +
           "\n";
    std::size_t seq = 1;
    for (std::size_t nl; (nl = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(nl + 1), ++seq) {
      const std::string_view line = rest.substr(0, nl);
      if (line.size() >= 3 && line.front() == '{' && line[1] == '"' && line.back() == '}')
        text += seal.seal(campaign, "{\"seq\":" + std::to_string(seq) + "," + std::string(line.substr(1)));
      else
        text += line;
      text += '\n';
    }
    text += rest;  // a last line without its end, as a crash leaves it
  }
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) std::abort();
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size()) std::abort();
  std::fclose(out);
  const JournalRead read = read_campaign_journal(file, "v1.0", &key);
  if (read.verdict == JournalRead::Verdict::none) std::abort();  // the file is there
  if (read.verdict != JournalRead::Verdict::ok && !read.rows.empty()) std::abort();
  if (read.verdict == JournalRead::Verdict::ok && (!read.message.empty() || read.rows.size() > 10000)) std::abort();
  for (const auto& row : read.rows)
    if (row.ip.empty() || row.release.empty() || row.ip.size() > 15) std::abort();
  return 0;
}
