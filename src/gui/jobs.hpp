/*
 * Builds job objects with the name, the unit and, for API jobs, a text or switch value set; other
 * fields keep their defaults, and nothing is queued here.
 */
#pragma once
// Short-hands for the jobs the window queues.
#include <string>

#include "unit/api_job.hpp"
#include "web/web_job.hpp"

namespace velmora::gui {

inline ApiJob api_job(std::string name, UnitPtr unit, std::string text = {}) {
  ApiJob job;
  job.name = std::move(name);
  job.unit = std::move(unit);
  job.text = std::move(text);
  return job;
}

// The job's text stays empty; only the flag is added.
inline ApiJob switch_job(std::string name, UnitPtr unit, bool enable) {
  ApiJob job = api_job(std::move(name), std::move(unit));
  job.enable = enable;
  return job;
}

inline WebJob web_job(std::string name, UnitPtr unit) {
  WebJob job;
  job.name = std::move(name);
  job.unit = std::move(unit);
  return job;
}

}  // namespace velmora::gui
