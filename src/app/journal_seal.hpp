#pragma once
// The seal on each line of the campaign journal: an HMAC-SHA256 under a key
// derived from the installation's stored-password key, over the campaign's
// id and the line's own text (which holds its sequence number). So a line
// that was edited, moved, or taken from another campaign's journal, or one
// written without this installation's key, does not open.
//
// A sealed line is the flat JSON object of its body with one more member,
// "seal", last: {...,"seal":"<64 hex digits>"}. The seal is checked on the
// line's bytes before anything parses them.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/fernet.hpp"

namespace velmora {

class JournalSeal {
 public:
  explicit JournalSeal(const Fernet& key);
  ~JournalSeal();
  JournalSeal(const JournalSeal&) = delete;
  JournalSeal& operator=(const JournalSeal&) = delete;

  // The line of `body` (a JSON object's text, "{...}" with at least one
  // member) with its seal, without a line end. Throws std::invalid_argument
  // for a body that is no such text.
  std::string seal(std::string_view campaign, std::string_view body) const;
  // The body of a sealed line when its seal holds for `campaign`; empty
  // otherwise.
  std::optional<std::string> open(std::string_view campaign, std::string_view line) const;

  // A fresh campaign id: 32 hex digits from the random generator.
  static std::string new_campaign_id();

 private:
  std::string mac_hex(std::string_view campaign, std::string_view body) const;
  std::array<unsigned char, 32> key_{};
};

}  // namespace velmora
