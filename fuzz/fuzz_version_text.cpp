// Version texts come from units and from firmware files. The input is two
// texts split at the first line feed: every pair gets a verdict, the rule
// is antisymmetric, and a refusal names a text that fails alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "firmware/version_rule.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::firmware;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t cut = bytes.find('\n');
  std::string_view a = bytes.substr(0, cut);
  std::string_view b = cut == std::string_view::npos ? std::string_view("1.0") : bytes.substr(cut + 1);

  VersionVerdict ab = compare_versions(a, b), ba = compare_versions(b, a);
  auto mirrored = [](VersionStanding s) {
    return s == VersionStanding::older ? VersionStanding::newer
                                       : (s == VersionStanding::newer ? VersionStanding::older : s);
  };
  if (ba.standing != mirrored(ab.standing)) std::abort();
  if ((ab.standing == VersionStanding::incomparable) == ab.error.empty()) std::abort();
  if (ab.standing == VersionStanding::incomparable) {
    if (ab.error.rfind("Invalid version: '", 0) != 0) std::abort();
    if (ab.error.size() > max_version_text + 22) std::abort();
  }
  auto version = read_release_version(a);
  if (version && a.size() > max_version_text) std::abort();
  if (version && compare_release_versions(*version, *version) != 0) std::abort();
  if (compare_versions(a, a).standing == VersionStanding::equal) {
    if (!version && !read_version_date(a)) std::abort();
  }
  return 0;
}
