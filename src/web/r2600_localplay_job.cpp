// The local-play job of R2600 units, through their web API: the image is
// uploaded unless the unit already has it, then playlist 1 is set to it.
#include <filesystem>

#include "core/image_header.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "web/localplay_action.hpp"
#include "web/r2600_commands.hpp"
#include "web/upload_file.hpp"
#include "web/web_job.hpp"
#include "web/web_jobs.hpp"
#include "web/web_login.hpp"

namespace velmora {
namespace {

// The largest reply of the web API that is read.
constexpr std::size_t r2600_reply_limit = std::size_t{4} << 20;

// Gives the parsed record, or nullopt after setting a status text that says why. It needs a login
// made earlier on the same session.
std::optional<R2600Status> r2600_get_status(WebJobContext& job) {
  job.set_status("Getting status");
  try {
    // The parameter set carries the image table: it may be larger than a page.
    RequestLimits limits = job.request_limits();
    // Raised on a local copy, so the job's other requests keep their own limit. The value is 4 *
    // 1,048,576 = 4,194,304 bytes, the same bound parse_r2600_status() applies to the text.
    limits.max_body = r2600_reply_limit;
    HttpResponse r =
        job.session->get(job.url(r2600_command_path) + "?" + r2600_command_query(r2600_status_command), limits);
    if (r.status != 200) {
      job.set_status(cat("Failed to get status: ", r.status));
      return std::nullopt;
    }
    // A malformed answer throws, and the handler below turns it into a status such as "Error
    // getting status: Invalid JSON response: ...".
    return parse_r2600_status(r.body);
  } catch (const std::exception& e) {
    job.set_status(std::string("Error getting status: ") + e.what());
    return std::nullopt;
  }
}

// Sends the file as one multipart part and reports the result as a status text and a bool; a file
// that cannot be sent ends up in the outer handler as "Upload error: ...".
bool r2600_upload_image(WebJobContext& job, const std::string& path) {
  try {
    UploadFile image(path_from_utf8(path));
    std::string base = image.path().filename().string();
    // The part holds a pointer to `image`, which must therefore outlive the post_parts() call. The
    // same base name goes into the part and the query.
    std::vector<MultipartPart> parts = {{"file", "", &image, base, r2600_image_content_type(path)}};
    HttpResponse r;
    try {
      r = job.session->post_parts(job.url(r2600_upload_path) + "?" + r2600_upload_query(base), parts,
                                  job.request_limits());
    } catch (const HttpError& e) {
      // When the file object has recorded an error of its own, that text replaces the HTTP one, so
      // the status names the file's problem rather than the broken request.
      if (!image.error().empty()) throw std::runtime_error(image.error());
      throw;
    }
    if (r.status != 200) {
      job.set_status(cat("Upload failed: ", r.status));
      return false;
    }
    job.set_status("Playlist file uploaded successfully");
    return true;
  } catch (const std::exception& e) {
    job.set_status(std::string("Upload error: ") + e.what());
    return false;
  }
}

// Points playlist 1 at the image by base name only: "pics/a.png" is sent as "a.png". The image has
// to be on the unit already, so this runs after the lookup or the upload.
bool r2600_setup_playlist(WebJobContext& job, const std::string& path) {
  std::string base = path_from_utf8(path).filename().string();
  HttpResponse r;
  try {
    r = job.session->get(job.url(r2600_command_path) + "?" + r2600_command_query(r2600_playlist_command(base)),
                         job.request_limits());
  } catch (const HttpError& e) {
    job.set_status(std::string("Playlist setup error: ") + e.what());
    return false;
  }
  if (r.status != 200) {
    job.set_status(cat("Playlist setup failed: ", r.status));
    return false;
  }
  job.set_status("Playlist configured successfully");
  return true;
}

void r2600_status(WebJobContext& job, const ReadR2600Status& p) {
  if (!r2600_login(job, "", nullptr)) return;  // the login's own text says why
  std::optional<R2600Status> status = r2600_get_status(job);
  if (!status) return;
  // The callback is optional and runs before job.end(), so the receiver has the record by the time
  // the outcome is reported.
  if (p.on_status) p.on_status(*status);
  job.end(JobOutcome::ok, "Success");
}

// Local checks come first and end the job as refused; after them each step on the unit runs only
// if the one before succeeded. A failing step sets its own detailed text, and the general text set
// here follows it.
void update_r2600_localplay_image(WebJobContext& job, const UpdateR2600LocalplayImage& p) {
  const LocalPlayImage& image = p.image;
  std::string base = path_from_utf8(image.path).filename().string();
  // r2600_playlist_command() inserts the name as it stands, so the name has to be checked before
  // it gets that far.
  if (auto refusal = r2600_file_name_refusal(base)) {
    job.end(JobOutcome::refused, *refusal);
    return;
  }
  // Before any request: only an image the unit can show goes to it (a
  // missing file is told by the upload's own text).
  if (std::error_code ec; std::filesystem::exists(path_from_utf8(image.path), ec) &&
                          !read_image_header(path_from_utf8(image.path))) {
    // Reached when the file exists but no image header can be read from it. If exists() reports
    // false or an error, the job goes on, and a missing file matters only if an upload turns out
    // to be needed.
    job.end(JobOutcome::refused, not_an_image_text(base));
    return;
  }
  job.set_status("Logging in");
  if (!r2600_login(job, "", "Failed to login")) return;
  job.set_status("Getting device status");
  std::optional<R2600Status> status = r2600_get_status(job);
  if (!status) {
    job.set_status("Failed to get device status");
    return;
  }
  // The match is by exact name, not by content. "A.png" is uploaded even if the unit has "a.png",
  // while a changed picture under a known name is not sent again.
  if (status->has_image(base)) {
    job.set_status("Image already exists on device");
  } else {
    job.set_status("Uploading image");
    if (!r2600_upload_image(job, image.path)) {
      job.set_status("Failed to upload image");
      return;
    }
  }
  job.set_status("Setting up playlist");
  if (!r2600_setup_playlist(job, image.path)) {
    job.set_status("Failed to setup playlist");
    return;
  }
  job.end(JobOutcome::ok, "Success");
}

}  // namespace

// The job functions above are local to this file, so other code reaches them through the table,
// which picks the handler by parameter type.
void add_r2600_handlers(WebJobTable& table) {
  table.add<UpdateR2600LocalplayImage>(
      [](WebJobContext& job, const UnitPtr&, UpdateR2600LocalplayImage& p, std::stop_token) {
        update_r2600_localplay_image(job, p);
      });
  table.add<ReadR2600Status>(
      [](WebJobContext& job, const UnitPtr&, ReadR2600Status& p, std::stop_token) { r2600_status(job, p); });
}

}  // namespace velmora
