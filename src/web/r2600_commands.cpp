#include "web/r2600_commands.hpp"

#include "web/http_session.hpp"
#include "web/localplay_scales.hpp"

namespace velmora {

std::string r2600_command_query(std::string_view command) {
  return "callback=" + url_escape("?") + "&cmd=" + url_escape(command);
}

std::string r2600_playlist_command(std::string_view base_name) {
  // The argument is a JSON object inside double quotes, its quotes escaped
  // for the unit's command line.
  std::string out = R"(WEBProc_SetupPlaylist "{\"INDEX\":\"0\",\"NAME\":\"Default Playlist 1\",)";
  out += R"(\"OUTPUT_RES\":\"1080p60\",\"IMG_CONTENT\":\"{)";
  out += base_name;
  out += R"(}\",\"IMG_DELAY\":\"{1}\"}")";
  return out;
}

std::string r2600_upload_query(std::string_view base_name) {
  return "filename=" + url_escape(base_name) + "&aspect=y&fill=65565&scale=" + r2600_localplay_scale;
}

std::string r2600_image_content_type(std::string_view path) {
  return path.size() >= 4 && path.substr(path.size() - 4) == ".png" ? "image/png" : "image/jpeg";
}

}  // namespace velmora
