#pragma once
// The model filter of the unit table: its choice entries and its rule.
#include <optional>
#include <string>
#include <vector>

namespace velmora::gui {

inline constexpr const char* filter_all = "All";

// "All" followed by the distinct first words of the models that hold
// anything but blanks, in ascending character order.
std::vector<std::string> filter_entries(const std::vector<std::string>& models);

// The entry to select: the remembered pick when it is one of the entries
// (other than "All"), otherwise "All".
std::string filter_selection(const std::vector<std::string>& entries, const std::optional<std::string>& last_filter);

// Whether a unit of this model stays visible under the selected entry: "All"
// keeps everything, a word keeps models that contain it anywhere.
bool filter_keeps(const std::string& selected, const std::string& model);

}  // namespace velmora::gui
