// The table's search, the model filter's rule, presence, and the status bar.
#include <algorithm>
#include <ctime>

#include "gui/main_window.hpp"
#include "gui/model_filter.hpp"

namespace velmora::gui {
namespace {

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

std::string clock_text(UnitPresence::Clock::time_point when, const char* pattern) {
  std::time_t t = UnitPresence::Clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &t) != 0) return {};
#else
  if (!localtime_r(&t, &local)) return {};
#endif
  LocalDateTime time{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  return time.format(pattern);
}

std::string time_of_day(UnitPresence::Clock::time_point when) {
  // As the Time column writes it, without the locale's AM/PM.
  std::string text = clock_text(when, "%I:%M:%S");
  std::time_t t = UnitPresence::Clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  return text + (local.tm_hour < 12 ? "AM" : "PM");
}

std::string how_long(std::chrono::seconds age) {
  long long s = age.count();
  if (s < 90) return plural(static_cast<std::size_t>(std::max(0LL, s)), "second", "seconds");
  if (s < 90 * 60) return plural(static_cast<std::size_t>(s / 60), "minute", "minutes");
  if (s < 36 * 3600) return plural(static_cast<std::size_t>(s / 3600), "hour", "hours");
  return plural(static_cast<std::size_t>(s / 86400), "day", "days");
}

}  // namespace

void Velmora_Frame::apply_filters() {
  std::string picked = filter_cmb->GetStringSelection().utf8_string();
  bool by_model = !picked.empty() && picked != filter_all;
  if (!by_model && search_.empty())
    main_list->set_filter({});
  else
    main_list->set_filter([picked, by_model, search = search_](const RUZEUnitData& unit) {
      return (!by_model || filter_keeps(picked, unit.model)) && search.matches(unit);
    });
  main_list->update_now();
}

void Velmora_Frame::on_search_text(wxCommandEvent&) {
  search_ = UnitSearch(search_box->GetValue().utf8_string());
  apply_filters();
}

void Velmora_Frame::on_find(wxCommandEvent&) {
  show_search_pane(true);
  search_box->SetFocus();
  search_box->SelectAll();
}

void Velmora_Frame::on_show_search(wxCommandEvent&) {
  bool shown = !search_pane->IsShown();
  show_search_pane(shown);
  core_->update_prefs([&](Preferences& p) { p.search_pane = shown ? "shown" : "hidden"; });
  core_->save_config();
}

void Velmora_Frame::show_search_pane(bool shown) {
  // A hidden search must not hide rows.
  if (!shown && !search_box->IsEmpty()) search_box->Clear();
  search_pane->Show(shown);
  GetMenuBar()->Check(id_show_search, shown);
  GetSizer()->Layout();
  search_pane->GetParent()->Layout();
}

void Velmora_Frame::on_char_hook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
    for (wxWindow* w = FindFocus(); w; w = w->GetParent()) {
      if (w != search_box) continue;
      if (search_box->IsEmpty()) break;
      search_box->Clear();
      return;
    }
  }
  event.Skip();
}

void Velmora_Frame::on_hide_absent(wxCommandEvent&) {
  bool hide = !main_list->hide_absent();
  main_list->set_hide_absent(hide);
  GetMenuBar()->Check(id_hide_absent, hide);
  core_->update_prefs([&](Preferences& p) { p.hide_absent_units = hide ? "true" : "false"; });
  core_->save_config();
}

void Velmora_Frame::table_changed(const std::vector<UnitPtr>& changed, const std::vector<UnitPtr>& removed) {
  for (const auto& unit : removed)
    if (std::find(undo_units_.begin(), undo_units_.end(), unit) == undo_units_.end()) presence_.forget(unit);
  bool new_model = false;
  for (const auto& unit : changed) {
    presence_.observe(unit);
    if (!new_model) {
      std::vector<std::string> entries = filter_entries({unit->model()});
      new_model = entries.size() > 1 && !filter_words_.count(entries[1]);
    }
  }
  if (new_model) grow_filter_entries();
  main_list->presence_changed(presence_.changed());
  if (activity_pane->IsShown()) {
    UnitPtr shown = activity_unit();
    if (shown && std::find(changed.begin(), changed.end(), shown) != changed.end()) refresh_activity();
  }
  if (!status_update_posted_) {
    status_update_posted_ = true;
    CallAfter([this] {
      status_update_posted_ = false;
      update_status_bar();
    });
  }
}

wxString Velmora_Frame::row_tooltip(const UnitPtr& unit) const {
  if (presence_.present(*unit)) return {};
  auto seen = presence_.last_seen(*unit);
  if (!seen) return {};
  auto age = std::chrono::duration_cast<std::chrono::seconds>(presence_.now() - *seen);
  return wxString::FromUTF8("Absent: last seen " + clock_text(*seen, "%m/%d/%Y") + " " + time_of_day(*seen) + " (" +
                            how_long(age) + " ago)");
}

void Velmora_Frame::search_started(const std::string& what) {
  search_what_ = what;
  search_time_ = presence_.now();
  known_before_search_.clear();
  for (const auto& unit : main_list->objects()) known_before_search_.insert(unit.get());
  dropped_before_search_ = core_->units_dropped();
  table_full_shown_ = false;
  search_probing_ = true;
  update_status_bar();
}

void Velmora_Frame::check_search_ended() {
  if (!search_probing_ || core_->searches().scan_jobs_waiting() != 0 || !core_->searches().wait_scanners_idle(std::chrono::milliseconds(0)))
    return;
  search_probing_ = false;
  update_status_bar();
}

void Velmora_Frame::update_status_bar() {
  std::size_t total = main_list->objects().size();
  wxString counts = wxString::FromUTF8(plural(total, "unit", "units") + ", " +
                                       std::to_string(main_list->shown_objects().size()) + " shown, " +
                                       std::to_string(main_list->selected_count()) + " selected");
  if (status_bar->GetStatusText(0) != counts) status_bar->SetStatusText(counts, 0);
  // Units the full table dropped since the search began (or since the
  // start, for announcements): said in the status bar, and once in a box.
  const std::uint64_t dropped = core_->units_dropped() - dropped_before_search_;
  const std::string full = dropped > 0 ? table_full_text(dropped, core_->unit_limit()) : std::string();
  if (dropped > 0 && !table_full_shown_) {
    table_full_shown_ = true;
    // After this handler: the box's own event loop must not run inside it.
    CallAfter([this, full] { show_message(wxString::FromUTF8(full), "Unit table full"); });
  }
  if (search_what_.empty()) {
    if (!full.empty() && status_bar->GetStatusText(1) != wxString::FromUTF8(full))
      status_bar->SetStatusText(wxString::FromUTF8(full), 1);
    return;
  }
  std::size_t answered = 0, fresh = 0;
  for (const RUZEUnit* unit : presence_.seen_since(search_time_)) {
    ++answered;
    if (!known_before_search_.count(unit)) ++fresh;
  }
  // Once the probes ended, a search nothing answered says so in words.
  std::string outcome = answered == 0 && !search_probing_
                            ? std::string("no unit answered")
                            : plural(answered, "unit", "units") + " answered, " + std::to_string(fresh) + " new";
  if (!full.empty()) outcome += "; " + full;
  wxString result = wxString::FromUTF8(search_what_ + " at " + time_of_day(search_time_) + ": " + outcome);
  if (status_bar->GetStatusText(1) != result) status_bar->SetStatusText(result, 1);
}

}  // namespace velmora::gui
