/*
 * Takes a firmware campaign from the choice of releases, or from the record of one cut short, to a
 * running session shown in a panel. Slow work, such as reading the folder and checking units, goes
 * to the background worker, which returns a step that asks questions and changes members on the
 * window thread. A new send passes through send_firmware(), send_firmware_to() and start(); a
 * resume passes through offer_resume() and resume() and joins at start(). starting_ covers the
 * time in which a session is being made or a plan rechecked, and busy() refuses new sends then or
 * while a session is open.
 */
#include "gui/campaign_controller.hpp"

#include <exception>

#include "app/campaign_plan.hpp"
#include "core/control_escape.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/model_groups.hpp"

namespace velmora::gui {
namespace {
const Logger campaign_log("Velmora");
const char* const campaign_caption = "Firmware campaign";

// u8string() gives UTF-8 on each platform, where string() would follow the Windows code page; the
// copy turns char8_t into char.
std::string utf8_of(const std::filesystem::path& path) {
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

// The window's answers, as its dialogs give them.
class WindowFirmwareDecisions : public FirmwareSendDecisions {
 public:
  explicit WindowFirmwareDecisions(const CampaignController::Hooks& hooks) : hooks_(hooks) {}
  std::optional<std::string> choose_release(const std::string& model_key,
                                            const std::vector<std::string>& fitting) override {
    return hooks_.choose_release(model_key, fitting);
  }
  std::optional<std::string> choose_listen_address(const std::string& network,
                                                   const std::vector<std::string>& local) override {
    return hooks_.choose_listen_address(network, local);
  }

 private:
  const CampaignController::Hooks& hooks_;
};

}  // namespace

CampaignController::CampaignController(wxWindow& window, AppCore& core, UserPrompts& prompts,
                                       BackgroundWork& background, std::shared_ptr<WindowRelay> relay, Hooks hooks)
    : window_(window),
      core_(core),
      prompts_(prompts),
      background_(background),
      relay_(std::move(relay)),
      hooks_(std::move(hooks)) {}

CampaignController::~CampaignController() {
  // The campaign's session uses the core: it goes first, the panel's hold too.
  if (panel_) panel_->show_campaign(nullptr);
  // Covers a session the worker has made but whose window step has not run yet; that step holds
  // the slot weakly and returns once it is gone.
  made_.reset();
  campaign_.reset();
}

// Not a plain query: before it returns true it tells the user and raises the panel. A session that
// has ended does not count as busy.
bool CampaignController::busy() {
  if (!starting_ && !(campaign_ && campaign_->open())) return false;
  prompts_.show(&window_,
                "A firmware campaign is under way. Wait for it to end, or cancel it, before sending firmware again.",
                campaign_caption);
  show_panel();
  return true;
}

void CampaignController::send_firmware(std::vector<UnitPtr> units) {
  if (busy()) return;
  // The folder is read off the window thread; the questions follow on it.
  background_.run([this, units = std::move(units),
                   folder = path_from_utf8(core_.prefs().firmware_directory)]() -> BackgroundWork::WindowStep {
    try {
      // The map is shared because the step becomes a std::function, whose captures must be
      // copyable; sharing spares a copy of the whole map.
      auto map = std::make_shared<const firmware::FirmwareMap>(firmware::parse_firmware_folder(folder));
      return [this, units, map] { send_firmware_to(units, *map); };
    } catch (const std::exception& e) {
      return [this, what = std::string(e.what())] { firmware_error(what); };
    }
  });
}

void CampaignController::firmware_error(const std::string& what) {
  campaign_log.error(cat("Error in firmware update process: ", what));
  prompts_.show(&window_, wxString::FromUTF8(cat("An error occurred during firmware update: ", escape_controls(what))),
                "Firmware Update Error");
}

void CampaignController::send_firmware_to(const std::vector<UnitPtr>& units, const firmware::FirmwareMap& map) {
  try {
    WindowFirmwareDecisions decisions(hooks_);
    // The plan only: the campaign starts each unit in its turn.
    std::vector<CampaignUnit> rows;
    // The qualified name picks the free function; unqualified, the member send_firmware() would
    // hide it.
    FirmwareSendResult sent = velmora::send_firmware(
        units, map, hooks_.interfaces(), decisions,
        [&](const UnitPtr& unit, const std::string& release, const std::string& listen_address) {
          rows.push_back(campaign_row(unit, release, listen_address));
        });
    if (sent.ended == FirmwareSendResult::Ended::no_version)
      prompts_.show(&window_, firmware::no_version_message, firmware::no_version_caption);
    // Rows gathered before an end other than queued are dropped, so a broken-off plan starts no
    // unit.
    if (sent.ended != FirmwareSendResult::Ended::queued || rows.empty()) return;
    start(map, std::move(rows), campaign_options(core_.prefs()));
  } catch (const std::exception& e) {
    firmware_error(e.what());
  }
}

void CampaignController::start(firmware::FirmwareMap map, std::vector<CampaignUnit> rows, CampaignOptions options) {
  // Checked again because starting_ is not set while the folder is read and the questions are
  // asked, so another campaign may have begun since send_firmware() looked.
  if (busy()) return;
  if (hooks_.tuning) hooks_.tuning(options);
  // A limit of zero means none was set; it is worked out after the tuning hook, so that a limit or
  // option set there counts.
  if (options.time_limit.count() == 0) options.time_limit = campaign_limit(map, rows, options);
  starting_ = true;
  // Lets the session run a task on the worker and its follow-up on the window thread; if the task
  // throws a standard exception, that is logged and the follow-up does not run.
  auto off_thread = [this](std::function<void()> task, std::function<void()> then) {
    background_.run([task = std::move(task), then = std::move(then)]() -> BackgroundWork::WindowStep {
      task();
      return then;
    });
  };
  // The session writes its journal before the first unit starts: off the
  // window thread. The window holds what is made, so it never outlives the core.
  made_ = std::make_shared<std::shared_ptr<WindowCampaign>>();
  background_.run([this, core = &core_, relay = relay_, off_thread, map = std::move(map), rows = std::move(rows),
                   options, made = made_]() mutable -> BackgroundWork::WindowStep {
    try {
      *made = WindowCampaign::start(*core, relay, off_thread, std::move(map), std::move(rows), options);
    } catch (const std::exception& e) {
      return [this, what = std::string(e.what())] {
        starting_ = false;
        made_.reset();
        firmware_error(what);
      };
    }
    // The slot is held weakly so that a step left in the relay cannot keep the session alive. The
    // test comes before any member is used, since an expired slot may mean the controller is gone.
    return [this, made = std::weak_ptr(made)] {
      auto slot = made.lock();
      if (!slot || !*slot) return;
      starting_ = false;
      campaign_ = std::move(*slot);
      made_.reset();
      for (const auto& problem : campaign_->problems()) campaign_log.error(problem);
      show_panel();
      campaign_->refresh();
    };
  });
}

void CampaignController::show_panel() {
  // While a new session is being made, campaign_ is still null or the earlier one; start() calls
  // this again once the new one is in place, and the panel then switches over.
  if (!panel_) panel_ = new CampaignPanel(&window_, campaign_);
  else if (panel_->campaign() != campaign_) panel_->show_campaign(campaign_);
  panel_->Show();
  panel_->Raise();
}

void CampaignController::offer_resume() {
  background_.run([this]() -> BackgroundWork::WindowStep {
    std::string message;
    std::optional<ResumePlan> plan = read_campaign_plan(core_, message);
    // No plan and no message means there is nothing to resume, so the user is not asked; a message
    // without a plan is reported below.
    if (!plan && message.empty()) return {};
    return [this, plan = std::move(plan), message] {
      if (!plan) {
        // Refused or unreadable: kept aside by the core, never acted on.
        campaign_log.error(message);
        prompts_.show(&window_,
                      wxString::FromUTF8("The firmware campaign that was cut short cannot be resumed: " + message),
                      campaign_caption);
        return;
      }
      if (!prompts_.confirm(&window_, wxString::FromUTF8(resume_question(*plan)), "Resume firmware campaign")) {
        const auto aside = decline_campaign_journal(core_);
        campaign_log.info("Firmware campaign not resumed; its journal was kept as " + utf8_of(aside));
        return;
      }
      resume(std::move(*plan));
    };
  });
}

void CampaignController::resume(ResumePlan plan) {
  starting_ = true;
  // Every unit is checked again off the window thread (it asks the units for
  // their status); those that fail show as refused in the panel.
  background_.run([this, interfaces = hooks_.interfaces(), plan = std::move(plan),
                   folder = path_from_utf8(core_.prefs().firmware_directory)]() mutable -> BackgroundWork::WindowStep {
    try {
      auto map = std::make_shared<firmware::FirmwareMap>(firmware::parse_firmware_folder(folder));
      // The interfaces and the folder were captured on the window thread, so the worker asks
      // neither the hooks nor the preferences.
      check_campaign_plan(core_, plan, *map, interfaces);
      return [this, map, plan = std::move(plan)]() mutable {
        // Cleared before start(), whose own busy() check would otherwise turn this very campaign
        // away.
        starting_ = false;
        for (const auto& row : plan.rows)
          if (row.state == CampaignState::refused) campaign_log.error(row.ip + ": " + row.text);
        start(std::move(*map), std::move(plan.rows), plan.options);
      };
    } catch (const std::exception& e) {
      return [this, what = std::string(e.what())] {
        starting_ = false;
        firmware_error(what);
      };
    }
  });
}

void CampaignController::halt() {
  if (panel_) panel_->Destroy();
  if (campaign_) campaign_->halt();
}

}  // namespace velmora::gui
