#pragma once
// Standard and URL-safe Base64 on OpenSSL's encoder.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::string base64_encode(std::string_view bytes);
// Strict: only the standard alphabet, padded to a multiple of four.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace velmora
