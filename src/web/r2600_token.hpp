#pragma once
// The texts an R2600 unit's web API expects: the login nonce and the Bearer
// token built around it, and the query of the admin password change.
#include <cstdint>
#include <string>
#include <string_view>

#include "web/rsa_public_key.hpp"

namespace velmora {

// 10 characters from A-Z a-z 0-9, each drawn from the system's cryptographic
// random source, then the time in whole milliseconds since the Unix epoch.
std::string make_login_nonce();
std::string make_login_nonce(std::int64_t epoch_ms);

// Base64(user ":" Base64(RSA-PKCS1(password ":" nonce))). Throws
// PlaintextTooLong when password and nonce do not fit the key.
std::string make_login_token(std::string_view user, std::string_view password, std::string_view nonce,
                             const RsaPublicKey& key);

// The value of the query of the password change: "cmd=chg_admin_pwd%201%20"
// and the Base64 of the encrypted password, with "+" as %2B and "=" as %3D
// and "/" left as it is. Throws PlaintextTooLong for a password the key
// cannot take.
std::string chg_admin_pwd_query(std::string_view new_password, const RsaPublicKey& key);

// Percent-encoding of a URL component on curl's escaping, "/" kept.
std::string escape_keeping_slash(std::string_view text);

}  // namespace velmora
