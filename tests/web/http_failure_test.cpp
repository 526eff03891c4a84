// The typed failures of HTTP requests: which curl results become which
// failure, the text each one has, and a refusal met on a real connection.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <boost/asio.hpp>

#include <cerrno>
#include <set>
#include <string>

#include "web/http_failure.hpp"
#include "web/http_session.hpp"

namespace velmora {
namespace {

// Each row goes through both steps, from curl code and errno to a failure, then from that failure
// to its text. For CURLE_COULDNT_CONNECT the errno decides: ECONNREFUSED gives refused,
// EHOSTUNREACH and ENETUNREACH give no_route, and 0 falls back to connect_failed.
TEST(HttpFailure, CurlResultsAndTheirTexts) {
  struct Case {
    CURLcode code;
    long os_errno;
    HttpFailure failure;
    const char* text;
  } cases[] = {
      {CURLE_OK, 0, HttpFailure::none, "No failure"},
      {CURLE_URL_MALFORMAT, 0, HttpFailure::malformed_address, "Malformed address"},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, HttpFailure::malformed_address, "Malformed address"},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, HttpFailure::refused, "Connection refused"},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, HttpFailure::no_route, "No route to the unit"},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, HttpFailure::no_route, "No route to the unit"},
      {CURLE_COULDNT_CONNECT, 0, HttpFailure::connect_failed, "Unable to connect"},
      {CURLE_COULDNT_RESOLVE_HOST, 0, HttpFailure::connect_failed, "Unable to connect"},
      {CURLE_OPERATION_TIMEDOUT, ETIMEDOUT, HttpFailure::timed_out, "Timed out"},
      {CURLE_RECV_ERROR, ECONNRESET, HttpFailure::connection_lost, "Connection lost"},
      {CURLE_SEND_ERROR, EPIPE, HttpFailure::connection_lost, "Connection lost"},
      {CURLE_GOT_NOTHING, 0, HttpFailure::connection_lost, "Connection lost"},
      {CURLE_PARTIAL_FILE, 0, HttpFailure::connection_lost, "Connection lost"},
      {CURLE_WEIRD_SERVER_REPLY, 0, HttpFailure::bad_answer, "Not an HTTP answer"},
      {CURLE_TOO_MANY_REDIRECTS, 0, HttpFailure::too_many_redirects, "Too many redirects"},
      {CURLE_FILESIZE_EXCEEDED, 0, HttpFailure::too_large, "Answer too large"},
      {CURLE_SSL_CONNECT_ERROR, 0, HttpFailure::tls, "TLS handshake failed"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, HttpFailure::tls, "TLS handshake failed"},
      {CURLE_ABORTED_BY_CALLBACK, 0, HttpFailure::file_unreadable, "The file being sent could not be read"},
      {CURLE_READ_ERROR, 0, HttpFailure::file_unreadable, "The file being sent could not be read"},
      {CURLE_OUT_OF_MEMORY, 0, HttpFailure::other, "Request failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(curl_easy_strerror(c.code));
    HttpFailure failure = http_failure_of_curl(c.code, c.os_errno);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(http_failure_text(failure), c.text);
  }
  // The session's own endings, which no curl code names.
  EXPECT_EQ(http_failure_text(HttpFailure::redirect_refused), "Redirect refused");
  EXPECT_EQ(http_failure_text(HttpFailure::cancelled), "Request cancelled");
  // An error built without a message of its own takes the failure's fixed text as what().
  EXPECT_STREQ(HttpError(HttpFailure::cancelled, false).what(), "Request cancelled");

  // Every failure says something of its own.
  std::set<std::string_view> texts;
  // The walk goes by number, so it relies on none being the first enumerator, other the last, and
  // no gaps between them. An enumerator added after other would not be checked. insert().second is
  // false when the text is already in the set, which catches two failures sharing one text.
  for (int f = static_cast<int>(HttpFailure::none); f <= static_cast<int>(HttpFailure::other); ++f)
    EXPECT_TRUE(texts.insert(http_failure_text(static_cast<HttpFailure>(f))).second) << f;
}

// A port nobody listens on: the failure is a refusal before any connection,
// and the error keeps curl's message, which names the place.
TEST(HttpFailure, ARefusedConnectionIsTypedAsSuch) {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port, so the test needs no fixed number.
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  // The port must be read before close(), because a closed acceptor has no endpoint to ask and
  // local_endpoint() would throw.
  const unsigned short port = acceptor.local_endpoint().port();
  acceptor.close();
  HttpSession session;
  try {
    // A numeric address needs no name lookup, so the connect itself is the step that fails.
    session.get("http://127.0.0.1:" + std::to_string(port) + "/login.php");
    ADD_FAILURE() << "answered";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.failure(), HttpFailure::refused) << e.what();
    EXPECT_FALSE(e.connected());
    // The fixed text "Connection refused" holds no digits, so finding the port proves that what()
    // carries more than that text.
    EXPECT_NE(std::string(e.what()).find(std::to_string(port)), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace velmora
