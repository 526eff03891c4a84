// The configuration text: any input gives settings or an error, never a
// crash; settings that were read are written and read again unchanged, and
// stored passwords of any shape decrypt or read as empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "core/fernet.hpp"
#include "core/preferences.hpp"

namespace {
velmora::Preferences base() {
  velmora::Preferences p;
  p.cipher = std::make_shared<const velmora::Fernet>("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
  p.firmware_directory = "/nonexistent/firmware";
  p.tmp_directory = "/nonexistent/tmp";
  return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  static const Preferences defaults = base();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Preferences p;
  try {
    p = Preferences::from_json(text, defaults);
  } catch (const std::runtime_error&) {
    return 0;
  }
  (void)p.get_ruze_password();
  (void)p.get_password();
  std::string stored = p.to_json();
  Preferences again = Preferences::from_json(stored, defaults);
  if (again.to_json() != stored) std::abort();
  if (again.main_list != p.main_list || again.ruze_password != p.ruze_password ||
      again.netlinx_password != p.netlinx_password || again.last_filter != p.last_filter ||
      again.cols_selected != p.cols_selected)
    std::abort();
  return 0;
}
