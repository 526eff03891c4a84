#include "web/r2600_status.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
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

// Builds the tree of a JSON text a unit sent through nlohmann's own tree
// builder, with limits: nesting deeper than max_r2600_depth is refused,
// members of the outermost object (or, with `element_keys`, of its
// elements) outside `keys` are dropped as they are read, and more than
// `max_elements` elements of an outermost list are refused. Neither the
// parser nor the builder recurses; these limits bound what they build and
// what later code walks. (The library's parse with a callback is not used:
// it searches a list for dropped values after each element it closes,
// which costs time in the square of the list's length.)
class BoundedBuilder {
 public:
  BoundedBuilder(json& root, std::initializer_list<std::string_view> keys, bool element_keys,
                 std::size_t max_elements)
      : tree_(root), keys_(keys), keys_level_(element_keys ? 2 : 1), max_elements_(max_elements) {}

  bool null() { return scalar([&] { return tree_.null(); }); }
  bool boolean(bool v) { return scalar([&] { return tree_.boolean(v); }); }
  bool number_integer(json::number_integer_t v) { return scalar([&] { return tree_.number_integer(v); }); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar([&] { return tree_.number_unsigned(v); }); }
  bool number_float(json::number_float_t v, const std::string& text) {
    return scalar([&] { return tree_.number_float(v, text); });
  }
  bool string(std::string& v) { return scalar([&] { return tree_.string(v); }); }
  bool binary(json::binary_t& v) { return scalar([&] { return tree_.binary(v); }); }

  bool start_object(std::size_t n) { return open([&] { return tree_.start_object(n); }); }
  bool start_array(std::size_t n) { return open([&] { return tree_.start_array(n); }); }
  bool end_object() { return close([&] { return tree_.end_object(); }); }
  bool end_array() { return close([&] { return tree_.end_array(); }); }

  bool key(std::string& k) {
    if (skipping_) return true;
    if (level_ == keys_level_ && std::find(keys_.begin(), keys_.end(), std::string_view(k)) == keys_.end()) {
      drop_next_ = true;
      return true;
    }
    return tree_.key(k);
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return tree_.parse_error(position, token, e);
  }

 private:
  void count() {
    if (level_ == 1 && ++elements_ > max_elements_)
      throw Refused("more than " + std::to_string(max_elements_) + " entries");
  }
  template <class F>
  bool scalar(F add) {
    if (skipping_) return true;
    if (drop_next_) {
      drop_next_ = false;
      return true;
    }
    count();
    return add();
  }
  template <class F>
  bool open(F add) {
    if (level_ >= max_r2600_depth)
      throw Refused("nested deeper than " + std::to_string(max_r2600_depth) + " levels");
    bool kept = !skipping_ && !drop_next_;
    if (kept) count();
    ++level_;
    if (skipping_) ++skipping_;
    else if (drop_next_) {
      drop_next_ = false;
      skipping_ = 1;
    }
    return kept ? add() : true;
  }
  template <class F>
  bool close(F end) {
    --level_;
    if (skipping_) {
      --skipping_;
      return true;
    }
    return end();
  }

  nlohmann::detail::json_sax_dom_parser<json> tree_;
  std::vector<std::string_view> keys_;
  std::size_t keys_level_;
  std::size_t max_elements_;
  std::size_t level_ = 0;      // lists and objects open
  std::size_t elements_ = 0;   // of the outermost list or object
  std::size_t skipping_ = 0;   // inside a dropped member: its lists and objects open
  bool drop_next_ = false;     // the next value is a dropped member's
};

json parse_bounded(std::string_view text, std::initializer_list<std::string_view> keys, bool element_keys,
                   std::size_t max_elements) {
  json root;
  BoundedBuilder builder(root, keys, element_keys, max_elements);
  json::sax_parse(text, &builder);
  return root;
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
