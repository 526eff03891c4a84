#pragma once
// "Add host/localplay image" for both front ends: the selection checked
// (one model), the front end's choice of image (and, except for R2600
// units, scale and Keep Aspect), then one local-play job per unit.
#include <optional>
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"
#include "web/web_job.hpp"

namespace velmora {

class LocalPlayDecisions {
 public:
  virtual ~LocalPlayDecisions() = default;
  // A notice that ends the action (units of different models, a refused scale).
  virtual void notice(const std::string& message, const std::string& caption) = 0;
  // The image; for R2600 units its scale and Keep Aspect are not asked (the
  // plan fixes them). Empty: nothing is sent.
  virtual std::optional<LocalPlayImage> choose_image(bool r2600) = 0;
};

// The jobs to queue, one per unit; empty when the action ended.
std::vector<WebJob> plan_localplay(const std::vector<UnitPtr>& units, LocalPlayDecisions& decisions);

}  // namespace velmora
