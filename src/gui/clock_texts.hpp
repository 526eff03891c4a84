#pragma once
// How the window writes counts and moments: "1 unit" / "2 units", a time of
// day as the Time column writes it, a date, and how long ago.
#include <chrono>
#include <cstddef>
#include <string>

#include "gui/unit_presence.hpp"

namespace velmora::gui {

std::string plural(std::size_t n, const char* one, const char* many);
// The moment in local time, written by a strftime-like pattern.
std::string clock_text(UnitPresence::Clock::time_point when, const char* pattern);
// As the Time column writes it, without the locale's AM/PM.
std::string time_of_day(UnitPresence::Clock::time_point when);
// "12 seconds", "3 minutes", "5 hours", "2 days".
std::string how_long(std::chrono::seconds age);

}  // namespace velmora::gui
