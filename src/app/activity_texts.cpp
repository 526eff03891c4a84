/*
 * Turns a web job into the text the activity log shows, choosing by payload type what to tell and
 * what to hide; a payload with no branch of its own gives an empty text.
 */
#include "app/activity_texts.hpp"

#include <algorithm>
#include <cctype>
#include <type_traits>
#include <variant>

namespace velmora {
namespace {

// The words match anywhere in the lowered name, so "WebPassword" is hidden and so is "monkey",
// which holds "key".
bool names_a_secret(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"pass", "token", "cookie", "secret", "key"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

std::string form_text(const FormFields& form) {
  std::string out;
  for (const auto& [name, value] : form) {
    if (!out.empty()) out += ", ";
    out += name + "=" + (names_a_secret(name) ? std::string("(not shown)") : value);
  }
  return out;
}

std::string image_text(const LocalPlayImage& image) {
  return "image " + image.path + ", scale " + image.scale + (image.keep_aspect ? ", Keep Aspect" : "");
}

}  // namespace

std::string sent_text(const WebJob& job) {
  return std::visit(
      [](const auto& p) -> std::string {
        using P = std::decay_t<decltype(p)>;
        // The tests are settled at compile time for one payload type, so p.form is compiled only
        // where it exists.
        if constexpr (std::is_same_v<P, SetNetlinx>) return form_text(p.form);
        if constexpr (std::is_same_v<P, SetPassword>) return "a new web password (not shown)";
        if constexpr (std::is_same_v<P, UpdateLocalplayImage> || std::is_same_v<P, UpdateR2600LocalplayImage>)
          return image_text(p.image);
        return {};
      },
      job.payload);
}

}  // namespace velmora
