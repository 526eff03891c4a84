#include "web/redirect_rule.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace velmora {
namespace {

struct UrlFree {
  void operator()(CURLU* p) const { curl_url_cleanup(p); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

// An address cut to what the rule looks at, each part in lower case; the
// port is the scheme's own when the address names none.
struct Place {
  std::string scheme;
  std::string host;
  std::string port;
  std::string text() const { return scheme + "://" + host + ":" + port; }
};

// A hostile Location can be long: the texts name at most this much of it.
constexpr std::size_t shown_limit = 200;

std::string shown(std::string text) {
  if (text.size() > shown_limit) text = text.substr(0, shown_limit) + "...";
  return text;
}

std::optional<Place> place_of(const std::string& url) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Place out;
  const std::pair<CURLUPart, std::string*> parts[] = {
      {CURLUPART_SCHEME, &out.scheme}, {CURLUPART_HOST, &out.host}, {CURLUPART_PORT, &out.port}};
  for (auto [part, into] : parts) {
    char* text = nullptr;
    if (curl_url_get(u.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || !text) return std::nullopt;
    std::unique_ptr<char, CurlFree> owned(text);
    *into = text;
    for (char& c : *into) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

std::optional<std::string> redirect_refusal(const std::string& from, const std::string& to) {
  auto here = place_of(from);
  auto there = place_of(to);
  if (!here || !there || (there->scheme != "http" && there->scheme != "https"))
    return "Redirect to an address that is not http or https refused";
  if (there->host != here->host) return "Redirect to another host refused (" + shown(there->host) + ")";
  if (here->scheme == "https" && there->scheme == "http") return std::string("Redirect from https to http refused");
  if (there->scheme == here->scheme && there->port == here->port) return std::nullopt;
  // The one change of scheme: the unit's own move from port 80 to HTTPS.
  if (here->scheme == "http" && here->port == "80" && there->scheme == "https" && there->port == "443")
    return std::nullopt;
  return "Redirect to another port refused (" + shown(there->text()) + ")";
}

std::string upload_redirect_text(long status, const std::string& to) {
  auto there = place_of(to);
  std::string target = there ? shown(there->text()) : std::string("an address that does not parse");
  return "Upload redirected (" + std::to_string(status) + " to " + target + "), not sent again";
}

}  // namespace velmora
