#pragma once
// The requests of an R2600 unit's web API that carry values: the status and
// playlist commands (sent as the query of the command gateway) and the image
// upload's query. Every value travels percent-encoded, so each character of
// a file name ("&", "#", "+" and "%" included) reaches the unit unchanged.
#include <string>
#include <string_view>

namespace velmora {

inline constexpr const char* r2600_command_path = "/authjs/cgi-bin/query.cgi";
inline constexpr const char* r2600_upload_path = "/cgi-bin/upload_playlist.cgi";
inline constexpr const char* r2600_status_command = "cat /usr/local/bin/lm_params_json 2>/dev/null";

// "callback=%3F&cmd=" and the escaped command.
std::string r2600_command_query(std::string_view command);
// WEBProc_SetupPlaylist with playlist 1 holding the one image.
std::string r2600_playlist_command(std::string_view base_name);
// filename, aspect, fill and scale, in this order.
std::string r2600_upload_query(std::string_view base_name);
// "image/png" for a path ending in ".png" (lower case), "image/jpeg" otherwise.
std::string r2600_image_content_type(std::string_view path);

}  // namespace velmora
