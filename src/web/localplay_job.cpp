// The local-play job of units with PHP pages: the image goes to the page
// "localplay.php", the unit converts it for the scale, and it becomes the
// only entry of playlist 1.
#include <filesystem>
#include <optional>

#include "core/image_header.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "web/html_entities.hpp"
#include "web/localplay_page.hpp"
#include "web/localplay_scales.hpp"
#include "web/upload_file.hpp"
#include "web/web_job.hpp"
#include "web/web_jobs.hpp"
#include "web/web_login.hpp"

namespace velmora {
namespace {

constexpr const char* page_path = "/localplay.php";
constexpr const char* conversion_text = "Image conversion in progress...";
// The end of a conversion wait without the converted file: after the last
// poll, or at the wait's time limit.
constexpr const char* timeout_text = "Timed out waiting for conversion";
// Polls without the conversion text after which a conversion counts as never started.
constexpr int start_polls = 10;

// Units send names back HTML-escaped ("a &amp; b"): entries are compared as
// the names they stand for.
bool names(const std::string& entry, const std::string& name) {
  return decode_html_entities(entry).find(name) != std::string::npos;
}

bool lists(const std::vector<std::string>& entries, const std::string& name) {
  for (const auto& value : entries)
    if (names(value, name)) return true;
  return false;
}

// One request of a step; a connection failure becomes the step's status
// through `fail`, and the step ends.
template <class Request, class Fail>
std::optional<HttpResponse> request_or_fail(Request request, Fail fail) {
  try {
    return request();
  } catch (const HttpError& e) {
    fail(std::string("Unable to connect to unit: ") + e.what());
    return std::nullopt;
  }
}

bool check_for_duplicate_image_names(WebJobContext& job, const std::string& base_name, const std::string& scale) {
  auto fail = [&](const std::string& text) { job.set_status(text); };
  auto page = request_or_fail([&] { return job.session->get(job.url(page_path), job.request_limits()); }, fail);
  if (!page) return false;
  for (const auto& value : scan_localplay_entries(page->body)) {
    job.file_type = localplay_file_kind(value, job.file_type);
    if (!names(value, localplay_listed_name(base_name, scale, job.file_type))) continue;
    try {
      HttpResponse r = job.session->post_form(
          job.url(page_path),
          {{"DeleteLPFile", "DeleteLPFile"}, {"file0", localplay_stored_name(base_name, scale, job.file_type)}},
          job.request_limits());
      if (r.status == 200) job.set_status("Found duplicate, deleting it");
      else job.set_status(cat("Unable to delete file. Error ", r.status));
    } catch (const HttpError& e) {
      // Reported like a refused deletion: the upload still follows.
      job.set_status(std::string("Unable to delete file. ") + e.what());
    }
    if (!job.pause(job.timeouts.localplay_poll_interval)) return false;
  }
  job.set_status("No duplicates found");
  return true;
}

bool add_image_to_localplay(WebJobContext& job, UploadFile& image, const std::string& scale, bool keep_aspect) {
  std::string base = image.path().filename().string();
  std::vector<MultipartPart> parts = {
      {"keepaspect", keep_aspect ? "True" : "False"},
      {"fillchoose", "#000000"},
      {"scaleselect", scale},
      {"executesave", "executesave"},
      {"newimageaudiofileArray[]", "", &image, base, ""},
  };
  HttpResponse r;
  try {
    r = job.session->post_parts(job.url(page_path), parts, job.request_limits());
  } catch (const HttpError& e) {
    if (!image.error().empty()) job.set_status("Unable to add file. " + image.error());
    else job.set_status(std::string("Unable to connect to unit: ") + e.what());
    return false;
  }
  if (r.status != 200) {
    job.set_status(cat("Unable add file. Error ", r.status));
    return false;
  }
  job.set_status("Adding new file");
  return true;
}

bool check_conversion_status(WebJobContext& job, const std::string& base_name, const std::string& scale) {
  std::string listed = localplay_listed_name(base_name, scale, job.file_type);
  bool started = false;
  // The wait has its own end within the job's: a unit that never settles
  // (every poll "in progress", each answered late) cannot stretch it.
  struct Restore {
    JobDeadline& deadline;
    JobDeadline saved;
    ~Restore() { deadline = saved; }
  } restore{job.deadline, job.deadline};
  job.deadline = job.deadline.within(job.timeouts.limits.localplay_conversion);
  auto fail = [&](const std::string& text) { job.set_status(job.deadline.passed() ? timeout_text : text); };
  for (int poll = 1; poll <= job.timeouts.localplay_polls; ++poll) {
    auto page = request_or_fail([&] { return job.session->get(job.url(page_path), job.request_limits()); }, fail);
    if (!page) return false;
    if (page->status != 200) {
      job.set_status(cat("Unable check status. Error ", page->status));
      return false;
    }
    if (page->body.find(conversion_text) != std::string::npos) started = true;
    job.set_status(cat("Converting, elapsed seconds: ", poll));
    bool complete = lists(scan_localplay_entries(page->body), listed);
    if (complete) job.set_status("Conversion complete");
    // Checked after the list on purpose: a unit that never showed the
    // conversion by now has not converted this upload, even if a file of
    // the same name appears.
    if (poll > start_polls && !started) {
      job.set_status("Failed, Conversion never started");
      return false;
    }
    bool paused = job.pause(job.timeouts.localplay_poll_interval);
    if (job.stop.stop_requested()) return false;
    // A pause cut by the deadline after the file appeared: the conversion
    // is still done.
    if (complete) return true;
    if (!paused) break;
  }
  job.set_status(timeout_text);
  return false;
}

bool assign_image_to_playlist(WebJobContext& job, const std::string& base_name, const std::string& scale) {
  std::string stored = localplay_stored_name(base_name, scale, job.file_type);
  FormFields form = {
      {"executesave", "doLocalPlay"},
      {"playlistnum", "1"},
      {"playlistname", "Default PlayList 1"},
      {"playlistmode", playlist_mode(scale).value_or("")},
      {"modewidth", scale_width(scale)},
      {"modeheight", scale_height(scale)},
      {"playlistaudio", "-1"},
      {"image0bin", stored},
      {"image0", base_name},
      {"delay0", "1"},
      {"playlistorder", stored},
  };
  auto fail = [&](const std::string& text) { job.set_status(text); };
  auto r = request_or_fail([&] { return job.session->post_form(job.url(page_path), form, job.request_limits()); }, fail);
  if (!r) return false;
  if (r->status != 200) {
    job.set_status(cat("Unable to assign to playlist. Error ", r->status));
    return false;
  }
  job.set_status("Assigning to playlist");
  return true;
}

void update_localplay_image(WebJobContext& job, const UpdateLocalplayImage& p) {
  const LocalPlayImage& image = p.image;
  if (auto error = localplay_scale_error(image.scale)) {
    // Queued past the front ends' check: no playlist mode to send.
    job.end(JobOutcome::refused, *error);
    return;
  }
  std::string base = path_from_utf8(image.path).filename().string();
  // The file is opened before anything reaches the unit: one that vanished
  // since it was chosen must not cost the unit its converted copy (the
  // duplicate check deletes that before the upload).
  std::optional<UploadFile> file;
  try {
    file.emplace(path_from_utf8(image.path));
  } catch (const std::exception& e) {
    job.set_status(std::string("Unable to add file. ") + e.what());
    return;
  }
  // Before any request: only an image the unit can show goes to it.
  if (!read_image_header(path_from_utf8(image.path))) {
    job.end(JobOutcome::refused, not_an_image_text(base));
    return;
  }
  job.set_status("logging in");
  Preferences prefs = job.prefs();
  bool in = false;
  try {
    in = page_login(job, prefs.ruze_username, prefs.get_ruze_password());
  } catch (const std::exception& e) {
    job.set_status(std::string("Connection error logging in") + e.what());
    return;
  }
  if (!in) {
    job.set_status("failed to login");
    return;
  }
  if (!check_for_duplicate_image_names(job, base, image.scale)) return;
  if (!add_image_to_localplay(job, *file, image.scale, image.keep_aspect)) return;
  if (!check_conversion_status(job, base, image.scale)) return;
  if (!assign_image_to_playlist(job, base, image.scale)) return;
  job.end(JobOutcome::ok, "Success");
}

}  // namespace

void add_localplay_handlers(WebJobTable& table) {
  table.add<UpdateLocalplayImage>([](WebJobContext& job, const UnitPtr&, UpdateLocalplayImage& p, std::stop_token) {
    update_localplay_image(job, p);
  });
}

}  // namespace velmora
