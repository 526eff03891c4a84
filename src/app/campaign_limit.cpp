/*
 * Works out an upper time for a campaign from unit count, image size, units at once and retries,
 * and looks up on disk the image size that estimate needs.
 */
#include "app/campaign_limit.hpp"

#include <algorithm>

#include "core/utf8_path.hpp"

namespace velmora {

std::chrono::minutes default_campaign_limit(std::size_t units, std::uint64_t largest_image, std::size_t at_once,
                                            int retries) {
  using namespace std::chrono;
  // Zero at once counts as one, which keeps the division below defined.
  const std::size_t per_round = std::max<std::size_t>(at_once, 1);
  const std::uint64_t rounds = (units + per_round - 1) / per_round;
  const seconds round_time = seconds(largest_image / (256 * 1024)) + minutes(3);
  seconds total = round_time * static_cast<long long>(rounds) * (1 + retries);
  for (int r = 0; r < retries; ++r) total += seconds(10LL << r);  // the pauses
  // Rounds up to whole minutes: 10 units, 4 at once, 30 MiB, 2 retries give 3 rounds of 300 s,
  // three times over, plus pauses of 10 and 20 s: 2730 s, so 46 minutes.
  const auto whole = duration_cast<minutes>(total + minutes(1) - seconds(1));
  return std::max(whole, minutes(10));
}

std::uint64_t release_image_size(const firmware::FirmwareMap& map, const std::string& release) {
  const firmware::FirmwareEntry* entry = map.find(release);
  if (!entry) return 0;
  for (const char* ext : {".bin", ".ruzeupdate"}) {
    // The error code form makes a missing file move on to the next extension instead of throwing.
    std::error_code ec;
    const auto size = std::filesystem::file_size(entry->path / path_from_utf8(release + ext), ec);
    if (!ec) return size;
  }
  return 0;
}

}  // namespace velmora
