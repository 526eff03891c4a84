// The window's firmware campaign: started by Send Firmware or by a resume
// at start, run by the core's campaign session (gui/window_campaign), shown
// in the campaign panel. The window only asks and shows.
#include "app/campaign_plan.hpp"
#include "app/campaign_resume.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "firmware/firmware_folder.hpp"
#include "gui/main_window.hpp"

namespace velmora::gui {
namespace {
// Starts firmware campaigns and resumes interrupted ones, keeping slow work off the window thread.
// Each background task returns a step that runs on the window thread, and the window's campaign
// members are changed only there. campaign_starting_ covers the time before campaign_ exists, and
// campaign_busy reads both to refuse a second campaign. A resume passes through
// offer_campaign_resume, resume_campaign and then start_campaign, the same entry a new campaign
// uses.
const Logger campaign_log("Velmora");
const char* const campaign_caption = "Firmware campaign";

std::string utf8_of(const std::filesystem::path& path) {
  // u8string() yields char8_t elements in C++20, so the bytes are copied one by one into a plain
  // string.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string resume_question(const ResumePlan& plan) {
  const CampaignCounts c = count_states(plan.rows);
  const std::size_t n = plan.rows.size();
  return "A firmware campaign of " + std::to_string(n) + (n == 1 ? " unit" : " units") +
         " was cut short before it ended (" + counts_line(c) + ", " + std::to_string(c.open()) +
         " not ended).\n\nResume it? Units already complete are not sent their firmware again; units that were "
         "restarting are checked again.\n\nIf not, its record is kept aside and not offered again.";
}

}  // namespace

// More than a query: when it returns true, the user has already been told and the panel raised, so
// callers just return. A campaign that has ended does not count as busy and may be replaced.
bool Velmora_Frame::campaign_busy() {
  if (!campaign_starting_ && !(campaign_ && campaign_->open())) return false;
  show_message("A firmware campaign is under way. Wait for it to end, or cancel it, before sending firmware again.",
               campaign_caption);
  show_campaign_panel();
  return true;
}

void Velmora_Frame::start_campaign(firmware::FirmwareMap map, std::vector<CampaignUnit> rows,
                                   CampaignOptions options) {
  if (campaign_busy()) return;
  // Tuning runs before the limit is worked out, so a limit it sets is kept and its other changes
  // count in the calculation. A zero time_limit means none was chosen. Both steps need map and
  // rows before they are moved away below.
  if (campaign_tuning_) campaign_tuning_(options);
  if (options.time_limit.count() == 0) options.time_limit = campaign_limit(map, rows, options);
  campaign_starting_ = true;
  // Lets the campaign hand over work of its own: task runs in the background, then follows on the
  // window thread.
  auto off_thread = [this](std::function<void()> task, std::function<void()> then) {
    background_->run([task = std::move(task), then = std::move(then)]() -> BackgroundWork::WindowStep {
      task();
      return then;
    });
  };
  // The session writes its journal before the first unit starts: off the
  // window thread. The window holds what is made, so it never outlives the core.
  made_campaign_ = std::make_shared<std::shared_ptr<WindowCampaign>>();
  background_->run([this, core = core_.get(), relay = relay_, off_thread, map = std::move(map), rows = std::move(rows),
                    options, made = made_campaign_]() mutable -> BackgroundWork::WindowStep {
    try {
      *made = WindowCampaign::start(*core, relay, off_thread, std::move(map), std::move(rows), options);
    } catch (const std::exception& e) {
      // The message is copied because the exception is gone by the time this step runs. Clearing
      // the flag lets another campaign be started after the failure.
      return [this, what = std::string(e.what())] {
        campaign_starting_ = false;
        made_campaign_.reset();
        firmware_error(what);
      };
    }
    // Held weakly, so a waiting step does not keep the campaign alive. If the window has dropped
    // its slot by then, lock() gives null and nothing is shown.
    return [this, made = std::weak_ptr(made)] {
      auto slot = made.lock();
      if (!slot || !*slot) return;
      campaign_starting_ = false;
      // Set before the panel is shown, since show_campaign_panel hands campaign_ to it.
      campaign_ = std::move(*slot);
      made_campaign_.reset();
      for (const auto& problem : campaign_->problems()) campaign_log.error(problem);
      show_campaign_panel();
      campaign_->refresh();
    };
  });
}

// One panel is created on first use and then reused; it is switched over only when it shows a
// different campaign.
void Velmora_Frame::show_campaign_panel() {
  if (!campaign_panel_) campaign_panel_ = new CampaignPanel(this, campaign_);
  else if (campaign_panel_->campaign() != campaign_) campaign_panel_->show_campaign(campaign_);
  campaign_panel_->Show();
  campaign_panel_->Raise();
}

void Velmora_Frame::on_firmware_campaign(wxCommandEvent&) { show_campaign_panel(); }

void Velmora_Frame::offer_campaign_resume() {
  background_->run([this, core = core_.get()]() -> BackgroundWork::WindowStep {
    std::string message;
    std::optional<ResumePlan> plan = read_campaign_plan(*core, message);
    // No plan and no message means there is nothing to resume, so the user is not asked. A message
    // without a plan is a refusal, reported below.
    if (!plan && message.empty()) return {};
    return [this, plan = std::move(plan), message] {
      if (!plan) {
        // Refused or unreadable: kept aside by the core, never acted on.
        campaign_log.error(message);
        prompts_->show(this, wxString::FromUTF8("The firmware campaign that was cut short cannot be resumed: " +
                                                message),
                       campaign_caption);
        return;
      }
      if (!prompts_->confirm(this, wxString::FromUTF8(resume_question(*plan)), "Resume firmware campaign")) {
        const auto aside = decline_campaign_journal(*core_);
        campaign_log.info("Firmware campaign not resumed; its journal was kept as " + utf8_of(aside));
        return;
      }
      resume_campaign(std::move(*plan));
    };
  });
}

void Velmora_Frame::resume_campaign(ResumePlan plan) {
  // Set before the checks begin, so campaign_busy refuses a new campaign while the units are still
  // being asked.
  campaign_starting_ = true;
  // Every unit is checked again off the window thread (it asks the units for
  // their status); those that fail show as refused in the panel.
  background_->run([this, core = core_.get(), interfaces = interface_list(), plan = std::move(plan),
                    folder = path_from_utf8(core_->prefs().firmware_directory)]() mutable -> BackgroundWork::WindowStep {
    try {
      auto map = std::make_shared<firmware::FirmwareMap>(firmware::parse_firmware_folder(folder));
      check_campaign_plan(*core, plan, *map, interfaces);
      return [this, map, plan = std::move(plan)]() mutable {
        // Must be cleared before start_campaign, whose campaign_busy check would otherwise refuse
        // this very resume. start_campaign sets it again within the same step.
        campaign_starting_ = false;
        for (const auto& row : plan.rows)
          if (row.state == CampaignState::refused) campaign_log.error(row.ip + ": " + row.text);
        // Refused rows are passed on with the others, which is how they reach the panel. The
        // options are the plan's own, so a time limit other than zero carries over.
        start_campaign(std::move(*map), std::move(plan.rows), plan.options);
      };
    } catch (const std::exception& e) {
      return [this, what = std::string(e.what())] {
        campaign_starting_ = false;
        firmware_error(what);
      };
    }
  });
}

}  // namespace velmora::gui
