#pragma once
// The parameter set an R2600 unit's web API reports, and its parse. The
// program itself uses only the image list (is an image already on the
// unit?); the command line shows the whole record.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct R2600Status {
  bool is_host = false;
  std::string state;
  bool access_on = false;
  std::string ip_address;
  std::string netmask;
  std::string gateway;
  std::string mac_address;
  std::string hostname;
  std::string model;
  std::string serial_number;
  std::string firmware_version;
  std::string web_version;
  std::string hdcp_status;
  std::string audio_status;
  std::string lan_status;
  bool dante_enabled = false;
  std::string dante_mode;
  // One map per image: name, aspect, fill, scale ("" when absent).
  std::vector<std::map<std::string, std::string>> playlist_img_info;

  // True when an image entry's name equals `name` exactly (case counts).
  bool has_image(std::string_view name) const;
};

// The unit's answer to the status command, wrapped as "? (" JSON ");\n" or
// bare. Throws std::invalid_argument: "Invalid JSON response: " and the
// parser's message when the text is no JSON, "Error parsing status: " and
// the reason for any other fault (an image table member that is not a text,
// an element that is not an object). An image table whose text is no JSON
// gives an empty image list.
R2600Status parse_r2600_status(std::string_view text);

// The record as one JSON object, members named as the record's fields.
std::string r2600_status_json(const R2600Status& status);

}  // namespace velmora
