#pragma once
// The logins every web job starts with: the one of a unit's pages and the
// one of an R2600 unit's web API. Each leaves the logged-in session in the
// job's context; the jobs write their own texts around the page login, the
// R2600 login writes the same ones for every job.
#include <string>
#include <variant>

#include "web/rsa_public_key.hpp"
#include "web/web_job_context.hpp"

namespace velmora {

// Logs in to the unit's pages: GET "/login.php" (its own, longer time-out),
// then the login form. The job's scheme becomes the one the login page
// ended on. True with the session in the context; false when no connection
// could be made or the form was not answered 200. Throws HttpError for the
// other failures.
bool page_login(WebJobContext& job, const std::string& user, const std::string& password);

// Logs in to an R2600 unit's web API with a token made from its RSA key
// ("Logging in...", then "Login successful!"): true with the session in the
// context. An empty password means the stored device password. On failure
// the unit's status says why: the login's own text ("Failed to get public
// key: ...", "Login failed: Invalid credentials", ...), then `failed_text`
// over it when one is given, or "Connection error logging in: ..." when no
// login could be made at all (a password the key cannot take).
bool r2600_login(WebJobContext& job, const std::string& password, const char* failed_text);

// The R2600 unit's RSA key, read with the job's session, or the error text.
std::variant<RsaPublicKey, std::string> r2600_public_key(WebJobContext& job);

}  // namespace velmora
