// Web jobs against the simulated units' pages and R2600 web API, inside the lab.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <regex>

#include "lab_support.hpp"
#include "web/browser_access.hpp"
#include "web/unit_address.hpp"
#include "support/core_probe.hpp"

namespace velmora::lab {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;


// Builds the recorded form of posted fields, an array of [name, value] arrays: {{"getnetlinx",
// "true"}} becomes [["getnetlinx","true"]]. A comparison with it therefore checks the order of the
// fields too. An empty list gives [] and not null.
json form(std::initializer_list<std::pair<const char*, const char*>> fields) {
  json f = json::array();
  for (auto [k, v] : fields) f.push_back({k, v});
  return f;
}

// Runs a real AppCore whose web jobs go to the simulated units. row() adds a unit, run() queues
// jobs and waits, and a test then looks at the unit's status and outcome, the statuses recorded in
// texts_, and the requests received since since_.
class Web : public ::testing::Test {
 protected:
  void SetUp() override {
    AppOptions options;
    options.interfaces = std::make_unique<ScriptedInterfaces>(std::make_shared<InterfaceList>());
    core_ = std::make_unique<AppCore>(std::move(options));
    core_->update_prefs([](Preferences& p) {
      p.multicast_listen = false;
      p.ruze_username = "admin";
      p.set_ruze_password("password");  // the units' factory password
    });
    // Stores each status as it is announced, repeats included, so comparing a whole list also
    // shows that nothing was announced twice. Jobs run on worker threads, hence the lock.
    connection_ = probe(*core_).bus().status_update.connect([this](const UnitPtr& u) {
      std::lock_guard lock(mutex_);
      texts_[u->ip_address()].push_back(u->status());
    });
    core_->start();
    // Taken last; requests that earlier tests sent to the same units are older and are left out.
    since_ = now_epoch();
  }

  // `https` is what the unit says about itself: "1" means that it uses HTTPS, "" leaves it open.
  UnitPtr row(const std::string& ip, const std::string& model = "", const std::string& https = "") {
    RUZEUnitData d;
    d.ip_address = ip;
    d.model = model;
    d.https = https;
    d.mac_address = "02:00:0a:80:00:" + ip.substr(ip.rfind('.') + 1);
    UnitPtr u = make_unit(d);
    probe(*core_).table().add(u);
    return u;
  }

  // Puts the jobs on the core's web queue and waits until they are done. ASSERT_TRUE needs a void
  // function; a timeout marks the test as failed and returns to its body.
  void run(std::vector<WebJob> jobs, std::chrono::seconds limit = 60s) {
    for (auto& j : jobs) probe(*core_).web_queue().put(std::move(j));
    ASSERT_TRUE(probe(*core_).web_queue().wait_all_done(limit));
  }

  // The order is the current password, then the new one. For an R2600 an empty current password
  // stands for the stored one.
  WebJob password_job(const UnitPtr& u, const std::string& current, const std::string& fresh) {
    return WebJob{u, SetPassword{current, fresh}};
  }

  // A copy made under the lock, safe to compare while workers may still be adding statuses.
  std::vector<std::string> texts(const std::string& ip) {
    std::lock_guard lock(mutex_);
    return texts_[ip];
  }

  TempHome home_;
  // Gives prepare_browser_target() a way to turn a file name into a path for its page; the core
  // decides where that is.
  PagePlace place() {
    return [this](const std::string& name) { return core_->temporary_file(name); };
  }
  std::unique_ptr<AppCore> core_;
  boost::signals2::scoped_connection connection_;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> texts_;
  double since_ = 0;
};

// Reading the settings takes four requests, two for the login and two for the page, and the values
// end up in the unit's data.
TEST_F(Web, GetNetlinxRequestsAndValues) {
  UnitPtr u = row("198.51.100.12");
  run({WebJob{u, GetNetlinx{}}});
  EXPECT_EQ(texts("198.51.100.12"), (std::vector<std::string>{"Logging in", "Getting netlinx", "Success"}));
  auto got = requests("198.51.100.12", since_);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(line(got[0]), "GET /login.php");
  EXPECT_EQ(line(got[1]), "POST /login.php");
  EXPECT_EQ(got[1]["form"], form({{"username", "admin"}, {"password", "password"}, {"Login", "Login"}}));
  EXPECT_EQ(line(got[2]), "GET /netlinx.php");
  EXPECT_EQ(line(got[3]), "POST /netlinx.php");
  EXPECT_EQ(got[3]["form"], form({{"getnetlinx", "true"}}));
  // A snapshot is a copy of the unit's data, so the values checked here belong together.
  RUZEUnitData d = u->snapshot();
  EXPECT_EQ(d.master_mode, "URL");
  EXPECT_EQ(d.netlinx_device, "12");
  EXPECT_EQ(d.netlinx_system, "1");
  EXPECT_FALSE(d.raw_netlinx.empty());
}

// Sends the settings with and without "enable" to two units and follows the polls until each unit
// reports a state of its own.
TEST_F(Web, SetNetlinxFormAndFifteenPolls) {
  UnitPtr on = row("198.51.100.14"), off = row("198.51.100.15");
  SetNetlinx with{{{"mastermode", "url"}, {"ipurl", "10.9.8.7"}, {"port", "1319"}, {"devicenumber", "41"},
                   {"username", "nl"}, {"password", "s&cret"}, {"changenetlinx", "Save"}, {"enable", "on"}}};
  SetNetlinx without = with;
  // Removes "enable", which is why that field has to stay last in the list above.
  without.form.pop_back();
  WebJob a{on, with}, b{off, without};
  run({a, b});
  EXPECT_EQ(on->status(), "connected");
  EXPECT_EQ(off->status(), "disabled");
  EXPECT_EQ(on->outcome(), JobOutcome::ok);  // the unit's own state ends the job, whatever it says
  EXPECT_EQ(off->outcome(), JobOutcome::ok);
  EXPECT_EQ(on->snapshot().netlinx_device, "41");
  EXPECT_EQ(on->snapshot().netlinx_ip, "10.9.8.7");
  for (const auto& [ip, job] : {std::pair{"198.51.100.14", &with}, std::pair{"198.51.100.15", &without}}) {
    auto got = requests(ip, since_);
    // 19 requests: two for the login, one with the settings, fifteen polls and the closing read of
    // the page.
    ASSERT_EQ(got.size(), 2u + 1 + 15 + 1) << ip;
    json sent = json::array();
    for (auto& [k, v] : job->form) sent.push_back({k, v});
    EXPECT_EQ(got[2]["form"], sent) << ip;
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(got[3 + i]["form"], form({{"getnetlinx", "true"}})) << ip << " poll " << i;
      // The first poll has no poll before it to measure from. The polls are a second apart; asking
      // for more than 0.9 s leaves some room for timing.
      if (i > 0) {
        double gap = got[3 + i]["t"].get<double>() - got[2 + i]["t"].get<double>();
        EXPECT_GT(gap, 0.9);
      }
    }
    EXPECT_EQ(line(got.back()), "GET /netlinx.php");
  }
  auto statuses = texts("198.51.100.14");
  // "waiting for connection" stands here once although fifteen polls were made: it is announced
  // once and not per poll.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Logging in", "Setting netlinx", "waiting for connection", "connected"}));
}

// Each request of the job is answered at once, yet the job's whole time
// (15 polls a second apart) is over its lowered limit: it ends there.
TEST_F(Web, SetNetlinxEndsAtTheJobsTimeLimit) {
  JobQueue<WebJob> queue;
  WebTimeouts lowered;
  // Fifteen polls a second apart need about 14 s, so 2.5 s ends the job after the first few of
  // them.
  lowered.limits.set_netlinx = 2500ms;
  auto worker = WebActionsThread::create(queue, probe(*core_).bus(), [this] { return core_->prefs(); }, lowered);
  worker->start();
  UnitPtr u = row("198.51.100.15");
  // The settings SetNetlinxFormAndFifteenPolls leaves on this unit.
  queue.put(WebJob{u, SetNetlinx{{{"mastermode", "url"}, {"ipurl", "10.9.8.7"}, {"port", "1319"},
                                  {"devicenumber", "41"}, {"username", "nl"}, {"password", "s&cret"},
                                  {"changenetlinx", "Save"}}}});
  ASSERT_TRUE(queue.wait_all_done(60s));
  worker->stop_and_join();
  EXPECT_EQ(u->status(), "Timed out after 2.5 s");
  EXPECT_EQ(u->outcome(), JobOutcome::failed);
  EXPECT_EQ(u->snapshot().netlinx_status, "Unknown");
  auto got = requests("198.51.100.15", since_);
  ASSERT_GE(got.size(), 4u);  // login, the settings and at least one poll
  // A job that ran to its end would have made 19 requests; fewer shows that it was cut short.
  EXPECT_LT(got.size(), 2u + 1 + 15 + 1);
  EXPECT_EQ(got.back()["form"], form({{"getnetlinx", "true"}}));
}

// Runs the failures of three kinds of job and checks the status text, the outcome, and whether the
// NetLinx status is reset to "Unknown" or left alone.
TEST_F(Web, FailureTexts) {
  struct Case {
    const char* ip;
    const char* job;
    const char* model;
    const char* status;
    const char* netlinx_status;  // nullptr: unchanged
  } cases[] = {
      {"198.51.100.220", "get_netlinx", "", "Failed to login", "Unknown"},               // refuses
      {"198.51.100.221", "get_netlinx", "", "Connection error logging in", "Unknown"},   // answers after 12 s
      {"198.51.100.223", "get_netlinx", "", "Connection error logging in", "Unknown"},   // never answers
      {"198.51.100.222", "get_netlinx", "", "Unable to get netlinx", "Unknown"},         // 500
      {"198.51.100.222", "set_netlinx", "", "Unable to set netlinx", "Unknown"},
      {"198.51.100.224", "get_netlinx", "", "Connection Error", "Unknown"},              // one blank
      {"198.51.100.10", "get_netlinx", "R2600 Encoder", "Netlinx not supported on R2600", nullptr},
      {"198.51.100.10", "set_netlinx", "R2600 Encoder", "Failed to login", "Unknown"},  // no login.php
      {"198.51.100.220", "set_password", "", "Failed to login", nullptr},
      {"198.51.100.223", "set_password", "", "Connection error logging in", nullptr},
      {"198.51.100.220", "set_password", "R2600 Decoder", "Failed to login", nullptr},
      {"198.51.100.16", "set_password", "", "Unable to set password", nullptr},  // wrong current password
      {"198.51.100.11", "set_password", "R2600 Decoder", "Failed to login", nullptr},
  };
  std::vector<std::pair<UnitPtr, const Case*>> rows;
  std::vector<WebJob> jobs;
  for (const auto& c : cases) {
    UnitPtr u = row(c.ip, c.model);
    // A value the jobs do not write themselves, so an untouched field can be told from one reset
    // to "Unknown".
    u->write([](auto& d) { d.netlinx_status = "before"; });
    const std::string job = c.job;
    if (job == "set_netlinx") jobs.push_back(WebJob{u, SetNetlinx{{{"mastermode", "url"}, {"changenetlinx", "Save"}}}});
    else if (job == "set_password") jobs.push_back(WebJob{u, SetPassword{"wrong", "new"}});
    else jobs.push_back(WebJob{u, GetNetlinx{}});
    // Keeps the unit itself beside its case, because several cases share an address and a lookup
    // by address would mix them up. The pointer stays valid, as `cases` lives until the test ends.
    rows.emplace_back(u, &c);
  }
  // More than the usual 60 s, since some of these units answer only after 12 s or not at all.
  run(jobs, 120s);
  for (const auto& [u, c] : rows) {
    EXPECT_EQ(u->status(), c->status) << c->ip << " " << c->job;
    // Only the R2600's NetLinx read is refused before any request.
    const bool refused = c->netlinx_status == nullptr && std::string(c->job) == "get_netlinx";
    EXPECT_EQ(u->outcome(), refused ? JobOutcome::refused : JobOutcome::failed) << c->ip << " " << c->job;
    EXPECT_EQ(u->snapshot().netlinx_status, c->netlinx_status ? c->netlinx_status : "before") << c->ip << " " << c->job;
  }
  // The stalled unit ended (its failure text above) instead of holding its worker.
}

TEST_F(Web, HttpsRedirectHoldsForOneJobOnly) {
  // One worker serves both jobs in turn: the second must not inherit https.
  JobQueue<WebJob> queue;
  // Created without timeouts of its own, so the defaults apply. The single worker takes the two
  // jobs in the order they are queued.
  auto worker = WebActionsThread::create(queue, probe(*core_).bus(), [this] { return core_->prefs(); });
  worker->start();
  UnitPtr secure = row("198.51.100.13"), plain = row("198.51.100.12");
  queue.put(WebJob{secure, GetNetlinx{}});
  queue.put(WebJob{plain, GetNetlinx{}});
  ASSERT_TRUE(queue.wait_all_done(60s));
  worker->stop_and_join();
  EXPECT_EQ(secure->status(), "Success");
  EXPECT_EQ(plain->status(), "Success");
  auto got = requests("198.51.100.13", since_);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0]["proto"], "http");
  EXPECT_EQ(got[0]["status"], 301);
  // Only the first request may use http. After the 301 the job stays with https for the rest, the
  // login included.
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i]["proto"], "https") << line(got[i]);
  for (const auto& e : requests("198.51.100.12", since_)) EXPECT_EQ(e["proto"], "http");
  // A unit that says it uses HTTPS is asked there at once.
  since_ = now_epoch();
  UnitPtr known = row("198.51.100.13", "", "1");
  run({WebJob{known, GetNetlinx{}}});
  EXPECT_EQ(requests("198.51.100.13", since_).front()["proto"], "https");
}

// Changes the password through the page, checks which password the unit then accepts, and changes
// it back.
TEST_F(Web, PasswordChangeThenNewLoginOnPages) {
  UnitPtr u = row("198.51.100.16");
  run({password_job(u, "password", "n3w&pw\"<")});
  EXPECT_EQ(texts("198.51.100.16"),
            (std::vector<std::string>{"Logging in", "Changing password", "Success"}));
  auto got = requests("198.51.100.16", since_);
  // Login (two), the change and the logout. The logout is an ordinary read of login.php with a
  // query.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2]["form"], form({{"ChangePassword", "ChangePassword"},
                                  {"oldpw", "password"},
                                  {"newpw", "n3w&pw\"<"},
                                  {"confirmpw", "n3w&pw\"<"}}));
  EXPECT_EQ(line(got[3]), "GET /login.php");
  EXPECT_EQ(got[3]["query"], "logout=true");
  // The stored password is untouched, so the next login with it fails on
  // the page it gets; with the new one it works.
  run({WebJob{u, GetNetlinx{}}});
  // The login with the old password is not reported as such: the job notices it only by the page
  // it gets, hence "Connection Error".
  EXPECT_EQ(u->status(), "Connection Error");
  core_->update_prefs([](Preferences& p) { p.set_ruze_password("n3w&pw\"<"); });
  run({WebJob{u, GetNetlinx{}}});
  EXPECT_EQ(u->status(), "Success");
  // Puts the first password back. The unit keeps a change, and other tests log in to it with
  // "password".
  run({password_job(u, "n3w&pw\"<", "password")});
  EXPECT_EQ(u->status(), "Success");
}

TEST_F(Web, R2600TokenAndPasswordChange) {
  UnitPtr u = row("198.51.100.11", "R2600 Decoder");
  // Holds characters that a query would change if they were sent as they are, and one outside
  // ASCII.
  const std::string fresh = "R2/new+pw=&ä";
  run({password_job(u, "", fresh)});  // empty current: the stored password
  EXPECT_EQ(texts("198.51.100.11"),
            (std::vector<std::string>{"Logging in...", "Login successful!", "Password changed successfully"}));
  auto got = requests("198.51.100.11", since_);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(line(got[0]), "GET /pem/public.pem");
  EXPECT_EQ(line(got[1]), "GET /login");
  const json& token = got[1]["token"];
  EXPECT_EQ(token["user"], "admin");
  EXPECT_EQ(token["password"], "password");
  // The nonce must be ten letters or digits followed by thirteen digits. Its age is compared
  // without its sign, so a small clock difference in either direction passes.
  EXPECT_TRUE(std::regex_match(token["nonce"].get<std::string>(), std::regex("[A-Za-z0-9]{10}[0-9]{13}")));
  EXPECT_LT(std::abs(token["nonce_age_ms"].get<double>()), 5000);
  EXPECT_TRUE(token["ok"].get<bool>());
  // The public key is fetched a second time for the change itself; the login's copy is not used
  // again.
  EXPECT_EQ(line(got[2]), "GET /pem/public.pem");
  EXPECT_EQ(line(got[3]), "GET /authjs/cgi-bin/query.cgi");
  std::string query = got[3]["query"];
  EXPECT_EQ(query.rfind("cmd=chg_admin_pwd%201%20", 0), 0u) << query;
  // The searches start at 4, just after "cmd=", so its own "=" is not found. What follows must
  // have no bare "+", space or "=", and no "%2F"; spaces are sent as %20.
  EXPECT_EQ(query.find_first_of("+ ", 4), std::string::npos) << query;
  EXPECT_EQ(query.find('=', 4), std::string::npos) << query;
  EXPECT_EQ(query.find("%2F"), std::string::npos) << query;
  EXPECT_EQ(got[3]["new_password"], fresh);

  // The unit now takes the new password, and refuses the old one.
  run({password_job(u, "password", "x")});
  EXPECT_EQ(u->status(), "Failed to login");
  // The login with the new password works, then the change is refused for its length. The next job
  // logs in with the same password, which shows that the unit's password stayed as it was.
  run({password_job(u, fresh, std::string(300, 'p'))});
  EXPECT_EQ(u->status(), "Password change error: new password longer than the unit's key allows (at most 245 bytes)");
  run({password_job(u, fresh, "password")});
  EXPECT_EQ(u->status(), "Password changed successfully");
}

// An address has to be a plain dotted IPv4 address of a single other unit. Otherwise the jobs end
// as refused, and the browser login throws instead of preparing a page.
TEST_F(Web, AddressThatIsNotDottedIpv4IsRefused) {
  for (const char* bad : {"198.51.100.12:80", "198.51.100.12/x", "unit.example", "198.51.100.12\"><b>"}) {
    since_ = now_epoch();
    UnitPtr u = row(bad);
    // Two kinds of job run on the same unit; both are expected to end with the same text and
    // outcome.
    run({WebJob{u, GetNetlinx{}}, password_job(u, "password", "x")});
    EXPECT_EQ(u->status(), invalid_address_text) << bad;
    EXPECT_EQ(u->outcome(), JobOutcome::refused) << bad;
    EXPECT_EQ(u->snapshot().netlinx_status, "Unknown");
    EXPECT_THROW(prepare_browser_target(u->snapshot(), "admin", "password", place()),
                 std::runtime_error);
  }
  EXPECT_TRUE(requests("198.51.100.12", since_).empty());
  // Dotted, but this computer or no single unit: the stored password stays here.
  for (const char* refused : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "224.0.0.1"}) {
    // These addresses have the right form, so they get a text of their own, different from the one
    // for a malformed address.
    UnitPtr u = row(refused);
    run({WebJob{u, GetNetlinx{}}, password_job(u, "password", "x")});
    EXPECT_EQ(u->status(), refused_address_text) << refused;
    EXPECT_EQ(u->outcome(), JobOutcome::refused) << refused;
    EXPECT_THROW(prepare_browser_target(u->snapshot(), "admin", "password", place()), std::runtime_error);
  }
}

// The auto-login page, read and posted the way a browser does (by a small
// Python client), logs in with a stored password full of markup characters.
TEST_F(Web, AutoLoginPagePostsStoredPassword) {
  // Quotes, "&" and angle brackets would break out of an HTML attribute if the page did not escape
  // them.
  const std::string tricky = "a\"b&c<d>'e";
  UnitPtr u = row("198.51.100.17");
  run({password_job(u, "password", tricky)});
  ASSERT_EQ(u->status(), "Success");
  BrowserTarget t = prepare_browser_target(u->snapshot(), "admin", tricky, place());
  ASSERT_TRUE(t.page);
  struct stat st {};
  ASSERT_EQ(::stat(t.page->c_str(), &st), 0);
  // The page contains the password, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Set after the password job, so the first request found below is the login posted by the page.
  since_ = now_epoch();
  std::string cmd = std::string("python3 ") + VELMORA_SOURCE_DIR + "/tests/lab/post_auto_login.py '" +
                    t.page->string() + "'";
  std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p.get())) out += buf;
  // The client prints this line once it is logged in; other output, an error text for example,
  // fails the test.
  EXPECT_EQ(out, "logged in\n");
  auto got = requests("198.51.100.17", since_);
  ASSERT_GE(got.size(), 1u);
  // The unit must receive the password exactly as stored, with the page's escapes undone.
  EXPECT_EQ(got[0]["form"], form({{"username", "admin"}, {"password", tricky.c_str()}, {"Login", "Login"}}));
  // Restores the first password, as the unit would otherwise keep the new one for later tests.
  run({password_job(u, tricky, "password")});
  EXPECT_EQ(u->status(), "Success");
}

}  // namespace
}  // namespace velmora::lab
