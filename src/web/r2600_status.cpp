#include "web/r2600_status.hpp"

#include <nlohmann/json.hpp>

namespace velmora {
namespace {
using nlohmann::json;

// A member's text: "" when absent or null; other JSON values as written.
std::string text_of(const json& object, const char* member) {
  auto it = object.find(member);
  if (it == object.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

bool flag_of(const json& object, const char* member) {
  auto it = object.find(member);
  return it != object.end() && it->is_string() && it->get<std::string>() == "y";
}

std::vector<std::map<std::string, std::string>> images_of(const json& params) {
  std::vector<std::map<std::string, std::string>> out;
  std::string table = "[]";
  if (auto it = params.find("PLAYLIST_IMG_INFO_TABLE"); it != params.end()) {
    if (!it->is_string()) throw std::runtime_error("PLAYLIST_IMG_INFO_TABLE is not a text");
    table = it->get<std::string>();
  }
  json list = json::parse(table, nullptr, false);
  if (list.is_discarded()) return out;  // the unit's table is unreadable: no images known
  if (!list.is_array()) throw std::runtime_error("PLAYLIST_IMG_INFO_TABLE is not a list");
  for (const auto& element : list) {
    if (!element.is_object()) throw std::runtime_error("an image entry is not an object");
    out.push_back({{"name", text_of(element, "NAME")},
                   {"aspect", text_of(element, "ASPECT")},
                   {"fill", text_of(element, "FILL")},
                   {"scale", text_of(element, "SCALE")}});
  }
  return out;
}

}  // namespace

bool R2600Status::has_image(std::string_view name) const {
  for (const auto& entry : playlist_img_info) {
    auto it = entry.find("name");
    if (it != entry.end() && it->second == name) return true;
  }
  return false;
}

R2600Status parse_r2600_status(std::string_view text) {
  if (text.substr(0, 3) == "? (") text.remove_prefix(3);
  if (text.size() >= 3 && text.substr(text.size() - 3) == ");\n") text.remove_suffix(3);
  json params;
  try {
    params = json::parse(text);
  } catch (const json::exception& e) {
    throw std::invalid_argument(std::string("Invalid JSON response: ") + e.what());
  }
  try {
    if (!params.is_object()) throw std::runtime_error("the parameter set is not an object");
    R2600Status s;
    s.is_host = flag_of(params, "IS_HOST");
    s.state = text_of(params, "STATE");
    s.access_on = flag_of(params, "ACCESS_ON");
    s.ip_address = text_of(params, "MY_IP");
    s.netmask = text_of(params, "MY_NETMASK");
    s.gateway = text_of(params, "MY_GATEWAYIP");
    s.mac_address = text_of(params, "MY_MAC");
    s.hostname = text_of(params, "IP_HOSTNAME");
    s.model = text_of(params, "PRODUCT_NAME");
    s.serial_number = text_of(params, "SN");
    s.firmware_version = text_of(params, "FW_VER");
    s.web_version = text_of(params, "WEB_VER");
    s.hdcp_status = text_of(params, "CUR_HDCP");
    s.audio_status = text_of(params, "AUDIO_STATUS");
    s.lan_status = text_of(params, "LAN_P0_STATUS");
    s.dante_enabled = flag_of(params, "ENABLE_DANTE_AUDIO");
    s.dante_mode = text_of(params, "DANTE_OP_MODE");
    s.playlist_img_info = images_of(params);
    return s;
  } catch (const std::exception& e) {
    throw std::invalid_argument(std::string("Error parsing status: ") + e.what());
  }
}

std::string r2600_status_json(const R2600Status& s) {
  json images = json::array();
  for (const auto& entry : s.playlist_img_info) images.push_back(entry);
  nlohmann::ordered_json out = {
      {"is_host", s.is_host},
      {"state", s.state},
      {"access_on", s.access_on},
      {"ip_address", s.ip_address},
      {"netmask", s.netmask},
      {"gateway", s.gateway},
      {"mac_address", s.mac_address},
      {"hostname", s.hostname},
      {"model", s.model},
      {"serial_number", s.serial_number},
      {"firmware_version", s.firmware_version},
      {"web_version", s.web_version},
      {"hdcp_status", s.hdcp_status},
      {"audio_status", s.audio_status},
      {"lan_status", s.lan_status},
      {"dante_enabled", s.dante_enabled},
      {"dante_mode", s.dante_mode},
      {"playlist_img_info", images},
  };
  // A unit's texts need not be UTF-8; they are shown, not refused.
  return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velmora
