#include "web/r2600_status.hpp"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <limits>

#include "web/r2600_limits.hpp"

namespace velmora {
namespace {
using nlohmann::json;

// A reply the parse refuses before it is read whole; the caller adds the
// message's prefix.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a JSON text a unit sent: nesting deeper than max_r2600_depth is
// refused, members of the outermost object (or, with `element_keys`, of its
// elements) outside the given keys are dropped as they are read, and more
// than `max_elements` elements of an outermost list are refused. The parser
// itself keeps its place without recursion; these limits bound what it
// builds and what later code walks.
json parse_bounded(std::string_view text, std::initializer_list<std::string_view> keys, bool element_keys,
                   std::size_t max_elements) {
  std::size_t elements = 0;
  std::size_t keys_depth = element_keys ? 2 : 1;
  auto check = [&](int depth, json::parse_event_t event, json& parsed) {
    auto level = static_cast<std::size_t>(depth);
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        if (level >= max_r2600_depth)
          throw Refused("nested deeper than " + std::to_string(max_r2600_depth) + " levels");
        [[fallthrough]];
      case json::parse_event_t::value:
        if (level == 1 && ++elements > max_elements)
          throw Refused("more than " + std::to_string(max_elements) + " entries");
        return true;
      case json::parse_event_t::key:
        if (level != keys_depth) return true;
        for (std::string_view k : keys)
          if (parsed.get_ref<const std::string&>() == k) return true;
        return false;
      default:
        return true;
    }
  };
  return json::parse(text, check);
}

// A value written as JSON text, as dump() writes it, with the nesting kept
// on a list of its own rather than on the call stack.
std::string written(const json& value) {
  if (!value.is_structured()) return value.dump();
  struct Frame {
    const json* node;
    json::const_iterator next;
  };
  std::string out;
  std::vector<Frame> open;
  auto enter = [&](const json& node) {
    out += node.is_object() ? '{' : '[';
    open.push_back({&node, node.cbegin()});
  };
  enter(value);
  while (!open.empty()) {
    Frame& top = open.back();
    if (top.next == top.node->cend()) {
      out += top.node->is_object() ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (top.next != top.node->cbegin()) out += ',';
    if (top.node->is_object()) out += json(top.next.key()).dump() + ':';
    const json& child = *top.next++;
    if (child.is_structured()) enter(child);  // `top` is not used past this point
    else out += child.dump();
  }
  return out;
}

// A member's text: "" when absent or null; other JSON values as written.
std::string text_of(const json& object, const char* member) {
  auto it = object.find(member);
  if (it == object.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return written(*it);
}

bool flag_of(const json& object, const char* member) {
  auto it = object.find(member);
  return it != object.end() && it->is_string() && it->get<std::string>() == "y";
}

constexpr const char* image_table = "PLAYLIST_IMG_INFO_TABLE";

std::vector<std::map<std::string, std::string>> images_of(const json& params) {
  std::vector<std::map<std::string, std::string>> out;
  std::string table = "[]";
  if (auto it = params.find(image_table); it != params.end()) {
    if (!it->is_string()) throw std::runtime_error("PLAYLIST_IMG_INFO_TABLE is not a text");
    table = it->get<std::string>();
  }
  json list;
  try {
    list = parse_bounded(table, {"NAME", "ASPECT", "FILL", "SCALE"}, true, max_r2600_images);
  } catch (const json::exception&) {
    return out;  // the unit's table is unreadable: no images known
  } catch (const Refused& e) {
    throw std::runtime_error(std::string(image_table) + ": " + e.what());
  }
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
  if (text.size() > max_r2600_reply)
    throw std::invalid_argument("Invalid JSON response: longer than " + std::to_string(max_r2600_reply >> 20) +
                                " MiB");
  json params;
  try {
    params = parse_bounded(text,
                           {"IS_HOST", "STATE", "ACCESS_ON", "MY_IP", "MY_NETMASK", "MY_GATEWAYIP", "MY_MAC",
                            "IP_HOSTNAME", "PRODUCT_NAME", "SN", "FW_VER", "WEB_VER", "CUR_HDCP", "AUDIO_STATUS",
                            "LAN_P0_STATUS", "ENABLE_DANTE_AUDIO", "DANTE_OP_MODE", image_table},
                           false, std::numeric_limits<std::size_t>::max());
  } catch (const json::exception& e) {
    throw std::invalid_argument(std::string("Invalid JSON response: ") + e.what());
  } catch (const Refused& e) {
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
