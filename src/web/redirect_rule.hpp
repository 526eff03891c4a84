#pragma once
// Where a unit's redirect may lead a session: to the same scheme, host and
// port, or from http on port 80 to https on port 443 of the same host (units
// move their pages to HTTPS that way). Anything else could hand a login form,
// a token or a cookie to another listener, on another host or on another
// port of the unit's own host, so it is refused before any byte goes there.
// An upload is never sent again after a redirect: the image would travel
// once per hop, and a 302 would turn it into a GET that reports nothing.
#include <optional>
#include <string>

namespace velmora {

// Why the session does not follow a redirect from `from` to the absolute
// address `to`, or empty when it does. The text names the refused place
// (scheme, host and port; never a path, query or login part).
std::optional<std::string> redirect_refusal(const std::string& from, const std::string& to);

// The text an upload fails with when its answer is a redirect with the
// status `status` to `to`.
std::string upload_redirect_text(long status, const std::string& to);

}  // namespace velmora
