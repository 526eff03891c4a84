#include "web/auto_login_page.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/file_system.hpp"
#include "web/http_session.hpp"
#include "web/unit_address.hpp"

namespace velmora {
namespace {

constexpr const char* page_template = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Logging in</title>
</head>
<body>
<form name="auto_login" id="auto_login" method="POST" action="##HTTP##://##IP_ADDRESS##/login.php">
<input type="hidden" id="username" name="username" value="##USER##">
<input type="hidden" id="password" name="password" value="##PASS##">
<input type="hidden" id="Login" name="Login" value="Login">
</form>
<script>
window.onload = function () { document.forms["auto_login"].submit(); };
</script>
</body>
</html>
)";

// The browser goes on at once; the link is there for one that does not.
constexpr const char* forward_template = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta http-equiv="refresh" content="0; url=##URL##">
<title>Logging in</title>
</head>
<body>
<p><a href="##URL##">Open the unit's page</a></p>
</body>
</html>
)";

void replace_all(std::string& text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}

}  // namespace

std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string create_temp_html(const RUZEUnitData& unit, const std::string& user, const std::string& password) {
  std::string page = page_template;
  replace_all(page, "##HTTP##", html_escape(unit_scheme(unit.https)));
  replace_all(page, "##IP_ADDRESS##", html_escape(unit.ip_address));
  replace_all(page, "##USER##", html_escape(user));
  replace_all(page, "##PASS##", html_escape(password));
  return page;
}

std::string create_forward_html(const std::string& url) {
  std::string page = forward_template;
  replace_all(page, "##URL##", html_escape(url));
  return page;
}

std::string page_file_name(const RUZEUnitData& unit) {
  std::string name;
  for (char c : unit.mac_address)
    if (std::isxdigit(static_cast<unsigned char>(c))) name += c;
  // A row found by address alone has no MAC yet: its dotted address (checked
  // before any page is written) keeps it apart from every other row.
  if (name.empty()) name = unit.ip_address;
  return name + ".html";
}

std::filesystem::path write_auto_login_page(const std::filesystem::path& where, const RUZEUnitData& unit,
                                            const std::string& user, const std::string& password) {
  return write_page_file(where, create_temp_html(unit, user, password));
}

std::filesystem::path write_page_file(const std::filesystem::path& where, const std::string& page) {
  std::filesystem::path target = std::filesystem::absolute(where);
  // Written beside the target under a fresh name, owner-only from the start,
  // then renamed over it: no moment where the password is readable by others,
  // and a link planted under the target's name is replaced, not followed.
  if (int err = replace_file(target, page, FileAccess::owner_only); err != 0)
    throw std::runtime_error("cannot write " + target.string() + ": " + os_error_message(err));
  return target;
}

std::string file_url(const std::filesystem::path& path) {
  // "file:///C:/..." on Windows: the drive letter follows a third slash.
  std::string absolute = std::filesystem::absolute(path).generic_string();
  if (!absolute.empty() && absolute.front() != '/') absolute.insert(0, "/");
  return "file://" + absolute;
}

std::string r2600_page_url(const std::string& ip, const std::string& user, const std::string& password) {
  return "http://" + ip + "/ncmd.html?username=" + url_escape(user) + "&password=" + url_escape(password);
}

}  // namespace velmora
