// The local-play job of R2600 units, through their web API: the image is
// uploaded unless the unit already has it, then playlist 1 is set to it.
#include <filesystem>

#include "core/image_header.hpp"
#include "web/localplay_action.hpp"
#include "web/r2600_commands.hpp"
#include "web/web_actions_thread.hpp"
#include "core/utf8_path.hpp"

namespace velmora {
namespace {

// The largest reply of the web API that is read.
constexpr std::size_t r2600_reply_limit = std::size_t{4} << 20;

}  // namespace

void WebActionsThread::update_r2600_localplay_image(WebJob& job, const LocalPlayImage& image) {
  const UnitPtr& unit = job.unit;
  std::string base = path_from_utf8(image.path).filename().string();
  if (auto refusal = r2600_file_name_refusal(base)) {
    end(unit, JobOutcome::refused, *refusal);
    return;
  }
  // Before any request: only an image the unit can show goes to it (a
  // missing file is told by the upload's own text).
  if (std::error_code ec; std::filesystem::exists(path_from_utf8(image.path), ec) &&
                          !read_image_header(path_from_utf8(image.path))) {
    end(unit, JobOutcome::refused, not_an_image_text(base));
    return;
  }
  set_status(unit, "Logging in");
  std::unique_ptr<HttpSession> session;
  try {
    session = r2600_login(job, "");
  } catch (const std::exception& e) {
    set_status(unit, std::string("Connection error logging in: ") + e.what());
    return;
  }
  if (!session) {
    set_status(unit, "Failed to login");
    return;
  }
  set_status(unit, "Getting device status");
  std::optional<R2600Status> status = r2600_get_status(job, *session);
  if (!status) {
    set_status(unit, "Failed to get device status");
    return;
  }
  if (status->has_image(base)) {
    set_status(unit, "Image already exists on device");
  } else {
    set_status(unit, "Uploading image");
    if (!r2600_upload_image(job, *session, image.path)) {
      set_status(unit, "Failed to upload image");
      return;
    }
  }
  set_status(unit, "Setting up playlist");
  if (!r2600_setup_playlist(job, *session, image.path)) {
    set_status(unit, "Failed to setup playlist");
    return;
  }
  end(unit, JobOutcome::ok, "Success");
}

void WebActionsThread::r2600_status(WebJob& job, const ReadR2600Status& p) {
  const UnitPtr& unit = job.unit;
  std::unique_ptr<HttpSession> session;
  try {
    session = r2600_login(job, "");
  } catch (const std::exception& e) {
    set_status(unit, std::string("Connection error logging in: ") + e.what());
    return;
  }
  if (!session) return;  // the login's own text says why
  std::optional<R2600Status> status = r2600_get_status(job, *session);
  if (!status) return;
  if (p.on_status) p.on_status(*status);
  end(unit, JobOutcome::ok, "Success");
}

std::optional<R2600Status> WebActionsThread::r2600_get_status(WebJob& job, HttpSession& session) {
  const UnitPtr& unit = job.unit;
  set_status(unit, "Getting status");
  try {
    // The parameter set carries the image table: it may be larger than a page.
    RequestLimits limits = request_limits();
    limits.max_body = r2600_reply_limit;
    HttpResponse r = session.get(url(unit, r2600_command_path) + "?" + r2600_command_query(r2600_status_command),
                                 limits);
    if (r.status != 200) {
      set_status(unit, cat("Failed to get status: ", r.status));
      return std::nullopt;
    }
    return parse_r2600_status(r.body);
  } catch (const std::exception& e) {
    set_status(unit, std::string("Error getting status: ") + e.what());
    return std::nullopt;
  }
}

bool WebActionsThread::r2600_upload_image(WebJob& job, HttpSession& session, const std::string& path) {
  const UnitPtr& unit = job.unit;
  try {
    UploadFile image(path_from_utf8(path));
    std::string base = image.path().filename().string();
    std::vector<MultipartPart> parts = {{"file", "", &image, base, r2600_image_content_type(path)}};
    HttpResponse r;
    try {
      r = session.post_parts(url(unit, r2600_upload_path) + "?" + r2600_upload_query(base), parts,
                             request_limits());
    } catch (const HttpError& e) {
      if (!image.error().empty()) throw std::runtime_error(image.error());
      throw;
    }
    if (r.status != 200) {
      set_status(unit, cat("Upload failed: ", r.status));
      return false;
    }
    set_status(unit, "Playlist file uploaded successfully");
    return true;
  } catch (const std::exception& e) {
    set_status(unit, std::string("Upload error: ") + e.what());
    return false;
  }
}

bool WebActionsThread::r2600_setup_playlist(WebJob& job, HttpSession& session, const std::string& path) {
  const UnitPtr& unit = job.unit;
  std::string base = path_from_utf8(path).filename().string();
  HttpResponse r;
  try {
    r = session.get(url(unit, r2600_command_path) + "?" + r2600_command_query(r2600_playlist_command(base)),
                    request_limits());
  } catch (const HttpError& e) {
    set_status(unit, std::string("Playlist setup error: ") + e.what());
    return false;
  }
  if (r.status != 200) {
    set_status(unit, cat("Playlist setup failed: ", r.status));
    return false;
  }
  set_status(unit, "Playlist configured successfully");
  return true;
}

}  // namespace velmora
