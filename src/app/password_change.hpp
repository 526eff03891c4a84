#pragma once
// The web password change for both front ends: the front end's answer (the
// dialog in the window, three lines of input on the command line), the
// refusals before any request, then one set_password job per unit.
#include <optional>
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora {

class AppCore;

struct PasswordChoice {
  std::string current;
  std::string fresh;
  std::string confirm;
};

class PasswordDecisions {
 public:
  virtual ~PasswordDecisions() = default;
  // Empty when the user gave up (nothing is sent).
  virtual std::optional<PasswordChoice> choose() = 0;
};

struct PasswordChangeResult {
  enum class Ended { queued, declined, refused };
  Ended ended = Ended::declined;
  std::string refusal;  // with refused: why, before any request
};

// "the new password is empty" or "the new password and its confirmation
// differ"; empty when the choice may be sent.
std::optional<std::string> password_refusal(const PasswordChoice& choice);

PasswordChangeResult change_password(AppCore& core, const std::vector<UnitPtr>& units, PasswordDecisions& decisions);

}  // namespace velmora
