// The local-play jobs against the simulated units' page "localplay.php" and
// the R2600 web API, inside the lab.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "lab_support.hpp"
#include "support/core_probe.hpp"

namespace velmora::lab {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;
using Texts = std::vector<std::string>;


// Builds the shape the lab records form and query fields in: an array of two-element arrays, so
// {{"delay0", "1"}} becomes [["delay0","1"]]. Comparing such arrays checks the order of the fields
// as well as their values. Starting from json::array() makes an empty list [] and not null.
json pairs(const std::vector<std::pair<std::string, std::string>>& fields) {
  json f = json::array();
  for (const auto& [k, v] : fields) f.push_back({k, v});
  return f;
}

// Hashes the file with the sha256sum program, as a check independent of the code under test. The
// result is "" when the program cannot be started or prints nothing, so a comparison with a real
// digest then fails.
std::string sha256_of(const std::filesystem::path& file) {
  std::string cmd = "sha256sum '" + file.string() + "'";
  std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), pclose);
  // fgets reads at most 64 characters into 65 bytes, which is exactly the hex digest; the file
  // name that sha256sum prints after it stays unread.
  char buf[65] = {};
  if (!p || !fgets(buf, sizeof buf, p.get())) return "";
  return buf;
}

// Counts statuses equal to the whole text, not those that begin with it: "Converting, elapsed
// seconds: 1" does not also count "Converting, elapsed seconds: 10".
std::size_t count_of(const Texts& texts, const std::string& text) {
  return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// Runs a real AppCore against the simulated units. A test adds units with row(), wraps them with
// job(), and run() queues the jobs and waits. It then compares two records: the statuses gathered
// in texts_ and what the units received since since_.
class LocalPlay : public ::testing::Test {
 protected:
  // The preferences and the status listener are set before start(), so the core begins with them
  // in place. The images and since_ come last.
  void SetUp() override {
    AppOptions options;
    options.interfaces = std::make_unique<ScriptedInterfaces>(std::make_shared<InterfaceList>());
    // The units' conversion takes about 1.3 s; polls 200 ms apart keep the
    // tests short and still see it start well before poll 11.
    options.web_timeouts.localplay_poll_interval = 200ms;
    // A stalled login page is given up after 3 s here (10 s in use).
    options.web_timeouts.first_get = 3s;
    core_ = std::make_unique<AppCore>(std::move(options));
    core_->update_prefs([](Preferences& p) {
      p.multicast_listen = false;
      p.ruze_username = "admin";
      p.set_ruze_password("password");
    });
    // Keeps the changes of status per address, dropping a text equal to the one before: "A", "A",
    // "B" is stored as "A", "B". Tests that count statuses or index from either end of the list
    // rely on this. The lock is needed because jobs run on worker threads while the test reads the
    // map.
    connection_ = probe(*core_).bus().status_update.connect([this](const UnitPtr& u) {
      std::lock_guard lock(mutex_);
      auto& list = texts_[u->ip_address()];
      std::string s = u->status();
      if (list.empty() || list.back() != s) list.push_back(s);
    });
    core_->start();
    // The units keep what they receive for the lab's life: a name of this
    // run's own is new to them; "logo.png" is the one some units list already.
    image_ = image("pic-" + std::to_string(::getpid()) + ".png", 300 * 1024);
    logo_ = image("logo.png", 1000);
    // The units' request records outlast a single test, so later calls to requests() pass this
    // time to leave out what earlier tests sent.
    since_ = now_epoch();
  }

  // A file of `size` bytes that are not all alike, after a PNG header
  // (a 320x180 image), so the image check passes.
  std::filesystem::path image(const std::string& name, std::size_t size) {
    // The file goes into the test's temporary home. The header is written whole even when `size`
    // is smaller: a size of 10 still gives 24 bytes, because the filling loop then does not run.
    std::filesystem::path p = home_.path() / name;
    std::ofstream out(p, std::ios::binary);
    // The literal contains zero bytes, so its length has to come from sizeof, less one for the
    // terminator: 24 bytes. Width and height are big-endian: 01 40 is 320 and b4 is 180.
    static const char header[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x40\0\0\0\xb4";
    out.write(header, sizeof header - 1);
    // The bytes depend on the position alone, so the same size gives the same content on each run.
    // With a 64-bit size_t, i = 24 gives 63706458264, shifted right by 13 that is 7776667, and its
    // low byte is 155.
    for (std::size_t i = sizeof header - 1; i < size; ++i) out.put(static_cast<char>((i * 2654435761u) >> 13));
    return p;
  }

  // Puts a unit straight into the core's table with the model given here, so no status reply is
  // needed first. The model matters: job() picks the kind of job from it.
  UnitPtr row(const std::string& ip, const std::string& model) {
    RUZEUnitData d;
    d.ip_address = ip;
    d.model = model;
    UnitPtr u = make_unit(d);
    probe(*core_).table().add(u);
    return u;
  }

  // A model that contains "R2600", such as "R2600 Encoder", gets the web API job; other models get
  // the job for the page localplay.php. Both carry the same image, scale and keep flag.
  WebJob job(const UnitPtr& u, const std::filesystem::path& file, const std::string& scale = "1280x720",
             bool keep = false) {
    bool r2600 = u->model().find("R2600") != std::string::npos;
    LocalPlayImage image{file.string(), scale, keep};
    if (r2600) return WebJob{u, UpdateR2600LocalplayImage{image}};
    return WebJob{u, UpdateLocalplayImage{image}};
  }

  // Queues the jobs together and waits for the web work to finish. It returns void because
  // ASSERT_TRUE needs that; a failed wait ends this helper and marks the test as failed, but does
  // not leave the test body.
  void run(std::vector<WebJob> jobs, std::chrono::seconds limit = 90s) {
    for (auto& j : jobs) core_->queue_web(std::move(j));
    ASSERT_TRUE(core_->wait_web_done(limit));
  }

  // Returns a copy made under the lock, so the caller can walk it while workers still add
  // statuses. An address without statuses gives an empty list.
  Texts texts(const std::string& ip) {
    std::lock_guard lock(mutex_);
    return texts_[ip];
  }

  // Declared before core_ and therefore destroyed after it: the core is gone before the temporary
  // home is.
  TempHome home_;
  std::unique_ptr<AppCore> core_;
  // Disconnects the listener when it is destroyed. As it is declared after core_, that happens
  // before the core goes away.
  boost::signals2::scoped_connection connection_;
  std::mutex mutex_;
  std::map<std::string, Texts> texts_;
  std::filesystem::path image_, logo_;
  double since_ = 0;
};

// Follows the whole page job for two scales, with and without keep-aspect: first the statuses,
// then the requests in order, then the fields of the upload and of the playlist form.
TEST_F(LocalPlay, SuccessfulJobsForTwoScales) {
  struct Case {
    const char* ip;
    const char* scale;
    bool keep;
    // The exact playlistmode text expected for the scale. It differs from scale to scale, so a new
    // case needs its own.
    const char* mode;
  } cases[] = {
      {"198.51.100.12", "1280x720", true, "0,40,220,440,1280,5,20,720,5,62,116,10,41,1,9,191,0,0,0,74250"},
      {"203.0.113.13", "1920x1200", false, "0,32,80,48,1920,6,26,1200,3,31,255,25,208,4,9,187,0,0,1,154000"},
  };
  std::vector<WebJob> jobs;
  for (const auto& c : cases) jobs.push_back(job(row(c.ip, "N2400 Decoder"), image_, c.scale, c.keep));
  run(jobs);
  std::string sha = sha256_of(image_);
  for (const auto& c : cases) {
    Texts got = texts(c.ip);
    // The checks below take four statuses from the front and three from the back; with eight or
    // more the two ranges cannot overlap.
    ASSERT_GE(got.size(), 8u) << c.ip;
    // The number in "elapsed seconds" counts polls, not time: the polls here are 200 ms apart, yet
    // the first one is reported as 1.
    EXPECT_EQ(Texts(got.begin(), got.begin() + 4),
              (Texts{"logging in", "No duplicates found", "Adding new file", "Converting, elapsed seconds: 1"}));
    EXPECT_EQ(Texts(got.end() - 3, got.end()), (Texts{"Conversion complete", "Assigning to playlist", "Success"}));

    auto req = requests(c.ip, since_);
    // Four requests come before the polls and one after, so seven means that the page was polled
    // at least twice before the image was done.
    ASSERT_GE(req.size(), 7u) << c.ip;
    EXPECT_EQ(line(req[0]), "GET /login.php");
    EXPECT_EQ(line(req[1]), "POST /login.php");
    EXPECT_EQ(line(req[2]), "GET /localplay.php");
    EXPECT_EQ(line(req[3]), "POST /localplay.php");
    const json& parts = req[3]["parts"];
    // Stops here if the number of parts is wrong, since the lines below index them up to parts[4].
    ASSERT_EQ(parts.size(), 5u) << c.ip;
    Texts names;
    for (const auto& p : parts) names.push_back(p["name"]);
    EXPECT_EQ(names, (Texts{"keepaspect", "fillchoose", "scaleselect", "executesave", "newimageaudiofileArray[]"}));
    EXPECT_EQ(parts[0]["value"], c.keep ? "True" : "False");
    EXPECT_EQ(parts[1]["value"], "#000000");
    EXPECT_EQ(parts[2]["value"], c.scale);
    EXPECT_EQ(parts[3]["value"], "executesave");
    std::string name = image_.filename().string();
    EXPECT_EQ(parts[4]["filename"], name);
    // The file part is expected to carry no content type at all; the recorder shows that as null.
    EXPECT_TRUE(parts[4]["content_type"].is_null()) << parts[4]["content_type"];
    EXPECT_EQ(parts[4]["size"], 300 * 1024);
    EXPECT_EQ(parts[4]["sha256"], sha);
    // The unit's name for the converted image joins file name and scale: "pic-7.png" at 1280x720
    // becomes "LP_pic-7.png_1280x720.raw". The playlist must use this name, not the one that was
    // uploaded.
    std::string stored = "LP_" + name + "_" + c.scale + ".raw";
    EXPECT_EQ(req[3]["localplay"]["upload"], stored);
    // Polls until the converted image is listed, then the playlist.
    for (std::size_t i = 4; i + 1 < req.size(); ++i) EXPECT_EQ(line(req[i]), "GET /localplay.php");
    // Five requests are not polls: two for the login, the page, the upload and the playlist. Six
    // statuses are not polls either: the first three and the last three. With 7 polls that is 12
    // requests and 13 statuses, and both sides give 7.
    EXPECT_EQ(req.size() - 5, got.size() - 6) << c.ip;  // one status per poll
    const json& last = req.back();
    std::string scale = c.scale;
    // The form is compared whole, order included. Width and height are the two halves of the
    // scale: for "1280x720" the x is at index 4, giving "1280" and "720". image0 holds the plain
    // file name, image0bin and playlistorder the stored one.
    EXPECT_EQ(last["form"], pairs({{"executesave", "doLocalPlay"},
                                   {"playlistnum", "1"},
                                   {"playlistname", "Default PlayList 1"},
                                   {"playlistmode", c.mode},
                                   {"modewidth", scale.substr(0, scale.find('x'))},
                                   {"modeheight", scale.substr(scale.find('x') + 1)},
                                   {"playlistaudio", "-1"},
                                   {"image0bin", stored},
                                   {"image0", name},
                                   {"delay0", "1"},
                                   {"playlistorder", stored}}));
    EXPECT_TRUE(last["localplay"]["listed"].get<bool>());
  }
}

// A file name with markup characters has to be recognised in the unit's list, where it appears
// escaped; otherwise the job could not tell that its image is ready.
TEST_F(LocalPlay, NamesTheUnitListsEscaped) {
  // The unit lists "a&amp;b&#x27;c&lt;d&gt;": still the name that was sent.
  std::filesystem::path odd = image("a&b'c<d>-" + std::to_string(::getpid()) + ".png", 1000);
  run({job(row("198.51.100.12", "N2400 Decoder"), odd)});
  Texts got = texts("198.51.100.12");
  EXPECT_EQ(count_of(got, "Conversion complete"), 1u);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "Success");
  auto last = requests("198.51.100.12", since_).back();
  // Field 8 of the playlist form is image0. It must hold the name as it is on disk, without the
  // escapes of the list.
  EXPECT_EQ(last["form"][8], json::array({"image0", odd.filename().string()}));
}

// Sends logo.png to two units that list a file of that name: one has to have its copy deleted
// first, the other converts to .bin instead of .raw.
TEST_F(LocalPlay, DuplicateDeletedAndBinUnit) {
  // .230 lists two images per line; the duplicate is the last of its line.
  UnitPtr dup = row("198.51.100.230", "N2400 Decoder"), bin = row("198.51.100.231", "N2400 Decoder");
  run({job(dup, logo_), job(bin, logo_)});
  Texts got = texts("198.51.100.230");
  ASSERT_GE(got.size(), 3u);
  // After the deletion the list is checked again, which is why "No duplicates found" follows
  // "Found duplicate, deleting it".
  EXPECT_EQ(Texts(got.begin(), got.begin() + 3), (Texts{"logging in", "Found duplicate, deleting it", "No duplicates found"}));
  EXPECT_EQ(got.back(), "Success");
  auto req = requests("198.51.100.230", since_);
  ASSERT_GE(req.size(), 5u);
  // Requests 0 to 2 are the login and the page, so 3 is the deletion. It names the stored file,
  // scale included, and the upload follows directly as request 4, with no further page request
  // between them.
  EXPECT_EQ(req[3]["form"], pairs({{"DeleteLPFile", "DeleteLPFile"}, {"file0", "LP_logo.png_1280x720.raw"}}));
  EXPECT_TRUE(req[3]["localplay"]["existed"].get<bool>());
  EXPECT_TRUE(req[4].contains("parts"));

  // The bin unit: the job waits for the bin image and names it in the playlist.
  EXPECT_EQ(bin->status(), "Success");
  auto last = requests("198.51.100.231", since_).back();
  // Fields 7 and 10 are the two places in the form that carry the stored name; both must have the
  // ending the unit really produced.
  EXPECT_EQ(last["form"][7], json::array({"image0bin", "LP_logo.png_1280x720.bin"}));
  EXPECT_EQ(last["form"][10], json::array({"playlistorder", "LP_logo.png_1280x720.bin"}));
}

// One worker serves both jobs in turn: the kind of file the first unit
// converts to (bin, learned from its list) is that job's only, so the next
// unit, which lists nothing of its own, is waited for and named as raw.
TEST_F(LocalPlay, FileKindHoldsForOneJobOnly) {
  // A queue of the test's own with a single worker makes sure that the same worker takes both
  // jobs, in the order they are put. The core's own queue is left out of it.
  JobQueue<WebJob> queue;
  WebTimeouts quick;
  quick.localplay_poll_interval = 200ms;
  // The worker gets a function that reads the preferences from the core, not a fixed copy handed
  // over here.
  auto worker = WebActionsThread::create(queue, probe(*core_).bus(), [this] { return core_->prefs(); }, quick);
  worker->start();
  UnitPtr bin = row("198.51.100.231", "N2400 Decoder"), plain = row("203.0.113.15", "N1100 Decoder");
  queue.put(job(bin, image_));
  queue.put(job(plain, image_));
  ASSERT_TRUE(queue.wait_all_done(90s));
  // The worker is ended before the test function returns, while the queue and the timeouts
  // declared above still exist.
  worker->stop_and_join();
  // The stored name without its ending; the loop adds .bin for the first unit and .raw for the
  // second.
  const std::string stored = "LP_" + image_.filename().string() + "_1280x720";
  for (const auto& [u, kind] : {std::pair{bin, ".bin"}, std::pair{plain, ".raw"}}) {
    EXPECT_EQ(u->status(), "Success") << u->ip_address();
    auto last = requests(u->ip_address(), since_).back();
    EXPECT_EQ(last["form"][7], json::array({"image0bin", stored + kind})) << u->ip_address();
  }
}

// Pins down the limit for a conversion that shows no sign of having started: an image listed at
// poll 10 still counts, one listed at poll 11 does not.
TEST_F(LocalPlay, ConversionNeverStarted) {
  struct Case {
    const char* ip;
    const char* status;
    std::size_t polls;
  } cases[] = {
      {"198.51.100.232", "Failed, Conversion never started", 11},  // nothing ever happens
      {"198.51.100.234", "Success", 10},                           // the image appears at poll 10, silently
      {"198.51.100.235", "Failed, Conversion never started", 11},  // ... at poll 11: too late
  };
  std::vector<WebJob> jobs;
  for (const auto& c : cases) jobs.push_back(job(row(c.ip, "N2400 Decoder"), image_));
  run(jobs);
  for (const auto& c : cases) {
    Texts got = texts(c.ip);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), c.status) << c.ip;
    // The status with the last poll's number must occur once and the next number not at all, so
    // the job stopped at exactly that poll.
    EXPECT_EQ(count_of(got, "Converting, elapsed seconds: " + std::to_string(c.polls)), 1u) << c.ip;
    EXPECT_EQ(count_of(got, "Converting, elapsed seconds: " + std::to_string(c.polls + 1)), 0u) << c.ip;
    // The page is also read once before the upload, to look for duplicates. Only reads after the
    // upload are polls, so counting starts at the request that has file parts.
    std::size_t gets_after_upload = 0;
    bool uploaded = false;
    for (const auto& e : requests(c.ip, since_)) {
      if (e.contains("parts")) uploaded = true;
      else if (uploaded && line(e) == "GET /localplay.php") ++gets_after_upload;
    }
    EXPECT_EQ(gets_after_upload, c.polls) << c.ip;
  }
  // The image that appeared with poll 11 was seen, and still failed the job.
  EXPECT_EQ(count_of(texts("198.51.100.235"), "Conversion complete"), 1u);
}

// The unit at .233 keeps converting without an end, so the job has to give up by itself after poll
// 160.
TEST_F(LocalPlay, TimesOutAfter160Polls) {
  JobQueue<WebJob> queue;
  WebTimeouts fast;
  // With the fixture's 200 ms the 160 polls would take at least 32 s; with 5 ms between them the
  // pauses add up to less than a second.
  fast.localplay_poll_interval = 5ms;
  auto worker = WebActionsThread::create(queue, probe(*core_).bus(), [this] { return core_->prefs(); }, fast);
  worker->start();
  UnitPtr u = row("198.51.100.233", "N2400 Decoder");
  queue.put(job(u, image_));
  ASSERT_TRUE(queue.wait_all_done(120s));
  worker->stop_and_join();
  Texts got = texts("198.51.100.233");
  ASSERT_GE(got.size(), 2u);
  // The last two statuses show both facts: poll 160 took place, and the timeout came right after
  // it, without a poll 161.
  EXPECT_EQ(got[got.size() - 2], "Converting, elapsed seconds: 160");
  EXPECT_EQ(got.back(), "Timed out waiting for conversion");
}

// A conversion that never settles ends at the wait's own time limit, long
// before the 160th poll, whatever pace the unit answers at.
TEST_F(LocalPlay, ConversionWaitEndsAtItsTimeLimit) {
  JobQueue<WebJob> queue;
  WebTimeouts lowered;
  lowered.localplay_poll_interval = 100ms;
  // With polls 100 ms apart, 500 ms leave room for about five of them, so it must be this limit
  // that ends the wait and not the count of 160.
  lowered.limits.localplay_conversion = 500ms;
  auto worker = WebActionsThread::create(queue, probe(*core_).bus(), [this] { return core_->prefs(); }, lowered);
  worker->start();
  UnitPtr u = row("198.51.100.233", "N2400 Decoder");
  queue.put(job(u, image_));
  ASSERT_TRUE(queue.wait_all_done(120s));
  worker->stop_and_join();
  Texts got = texts("198.51.100.233");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "Timed out waiting for conversion");
  EXPECT_EQ(count_of(got, "Converting, elapsed seconds: 160"), 0u);
  // As the page is read once before the upload too, reads are counted as polls only from the
  // upload on.
  std::size_t polls = 0;
  bool uploaded = false;
  for (const auto& e : requests("198.51.100.233", since_)) {
    if (e.contains("parts")) uploaded = true;
    else if (uploaded && line(e) == "GET /localplay.php") ++polls;
  }
  EXPECT_TRUE(uploaded);
  EXPECT_LT(polls, 160u);
  // Nothing after the wait: no playlist was set for an image never converted.
  EXPECT_EQ(line(requests("198.51.100.233", since_).back()), "GET /localplay.php");
}

// Each case makes the job fail at a different step, and checks the final text together with how
// far the requests got. All nine jobs go to the core in one run.
TEST_F(LocalPlay, FailureTexts) {
  // This file is deliberately not created; the next one exists but holds plain text, so the two
  // cases fail for different reasons.
  std::filesystem::path gone = home_.path() / "gone.png";
  std::filesystem::path notes = home_.path() / "notes.png";
  std::ofstream(notes) << "not a picture, only named like one\n";
  // The minimum number of requests shows the step reached: 4 is login (two), page and upload; 5
  // adds a status check, and 6 the playlist. For .237 the failed deletion takes one place as well.
  struct Case {
    const char* ip;
    std::filesystem::path file;
    const char* scale;
    std::string last;      // the final status (a prefix when `prefix`)
    bool prefix;
    const char* on_the_way;  // a status shown before, or nullptr
    std::size_t requests;    // 0: none; else at least this many
  } cases[] = {
      {"198.51.100.236", image_, "1280x720", "Unable add file. Error 500", false, nullptr, 4},
      {"198.51.100.237", logo_, "1280x720", "Success", false, "Unable to delete file. Error 500", 6},
      {"198.51.100.238", image_, "1280x720", "Unable check status. Error 500", false, nullptr, 5},
      {"198.51.100.239", image_, "1280x720", "Unable to assign to playlist. Error 500", false, nullptr, 6},
      {"198.51.100.220", image_, "1280x720", "failed to login", false, nullptr, 0},  // refuses
      {"198.51.100.223", image_, "1280x720", "Connection error logging in", true, nullptr, 1},  // stalls
      {"198.51.100.14", gone, "1280x720", "Unable to add file. No such file or directory: '" + gone.string() + "'",
       false, nullptr, 0},
      {"198.51.100.15", image_, "1280x721", "The scale \"1280x721\"", true, nullptr, 0},
      {"198.51.100.16", notes, "1280x720", "Not an image file: notes.png", false, nullptr, 0},
  };
  std::vector<WebJob> jobs;
  for (const auto& c : cases) jobs.push_back(job(row(c.ip, "N2400 Decoder"), c.file, c.scale));
  run(jobs);
  for (const auto& c : cases) {
    Texts got = texts(c.ip);
    ASSERT_FALSE(got.empty()) << c.ip;
    if (c.prefix) {
      // rfind with position 0 looks only at the start of the text, so a result of 0 means "begins
      // with". The rest of such a message is left open.
      EXPECT_EQ(got.back().rfind(c.last, 0), 0u) << c.ip << ": " << got.back();
    } else {
      EXPECT_EQ(got.back(), c.last) << c.ip;
    }
    if (c.on_the_way) {
      EXPECT_EQ(count_of(got, c.on_the_way), 1u) << c.ip;
    }
    auto req = requests(c.ip, since_);
    if (c.requests == 0) {
      // An empty record proves that nothing was received: the unit refused the connection, or the
      // job was turned down on this computer beforehand.
      EXPECT_TRUE(req.empty()) << c.ip;
    } else {
      EXPECT_GE(req.size(), c.requests) << c.ip;
    }
  }
  // The failed deletion left the old image: nothing was lost.
  auto dup = requests("198.51.100.237", since_);
  // Request 3 is the deletion, after the two login requests and the page. Its 500 is not fatal:
  // the case above still expects "Success".
  ASSERT_GE(dup.size(), 4u);
  EXPECT_EQ(dup[3]["status"], 500);
}

// Adds nothing to the fixture. It gives the web API tests a suite name of their own, so they can
// be chosen by filter and a second FailureTexts can exist.
class R2600LocalPlay : public LocalPlay {};

// Covers requests that run out of time at the login and at the playlist, then a password too long
// to encrypt. One worker serves the three jobs.
TEST_F(R2600LocalPlay, RequestErrorsAndTooLongPassword) {
  // A worker whose requests end after 1.5 s: two units answer after 5 s.
  JobQueue<WebJob> queue;
  WebTimeouts quick;
  // Must stay well under the 5 s those two units take to answer, or the requests would succeed.
  quick.request.total = 1500ms;
  auto worker = WebActionsThread::create(queue, probe(*core_).bus(), [this] { return core_->prefs(); }, quick);
  worker->start();
  UnitPtr login = row("198.51.100.247", "R2600 Decoder"), playlist = row("198.51.100.248", "R2600 Decoder");
  queue.put(job(login, image_));
  queue.put(job(playlist, image_));
  ASSERT_TRUE(queue.wait_all_done(60s));
  Texts got = texts("198.51.100.247");
  ASSERT_GE(got.size(), 2u);
  // Two statuses are checked: the cause, reported by the step itself, and the job's closing text.
  // Only the start of the cause is compared, as the rest is the wording of the request error.
  EXPECT_EQ(got[got.size() - 2].rfind("Login request failed: ", 0), 0u) << got[got.size() - 2];
  EXPECT_EQ(got.back(), "Failed to login");
  got = texts("198.51.100.248");
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2].rfind("Playlist setup error: ", 0), 0u) << got[got.size() - 2];
  EXPECT_EQ(got.back(), "Failed to setup playlist");

  // A stored password the unit's key cannot take: the encryption's error.
  core_->update_prefs([](Preferences& p) { p.set_ruze_password(std::string(300, 'p')); });
  // The worker from above is still running and reads the preferences through its function, so it
  // sees the new password without being created again.
  UnitPtr u = row("198.51.100.10", "R2600 Encoder");
  queue.put(job(u, image_));
  ASSERT_TRUE(queue.wait_all_done(60s));
  worker->stop_and_join();
  EXPECT_EQ(u->status().rfind("Connection error logging in: ", 0), 0u) << u->status();
}

// A failure no step expects (here from the caller's own callback) becomes the
// unit's status, and the same worker goes on with the next job.
TEST_F(R2600LocalPlay, AnUnexpectedFailureBecomesTheStatusAndTheWorkerGoesOn) {
  JobQueue<WebJob> queue;
  auto worker = WebActionsThread::create(queue, probe(*core_).bus(), [this] { return core_->prefs(); }, WebTimeouts{});
  worker->start();
  UnitPtr u = row("198.51.100.10", "R2600 Encoder");
  // The callback receives the status that was read and throws. The text of the exception is
  // expected after "Error: " in the unit's status.
  WebJob failing{u, ReadR2600Status{[](const R2600Status&) { throw std::runtime_error("no room for the table"); }}};
  queue.put(std::move(failing));
  ASSERT_TRUE(queue.wait_all_done(60s));
  EXPECT_EQ(u->status(), "Error: no room for the table");

  // Set by the callback on the worker thread and read below only after stop_and_join(), so the two
  // accesses do not overlap.
  bool read = false;
  WebJob next{u, ReadR2600Status{[&](const R2600Status&) { read = true; }}};
  queue.put(std::move(next));
  ASSERT_TRUE(queue.wait_all_done(60s));
  worker->stop_and_join();
  EXPECT_TRUE(read);
  EXPECT_EQ(u->status(), "Success");
}

// Checks the full course of an R2600 job, then repeats it with the same image to show that the
// upload is skipped.
TEST_F(R2600LocalPlay, UploadThenPlaylistThenAlreadyThere) {
  UnitPtr u = row("198.51.100.11", "R2600 Decoder");
  run({job(u, image_, "720x480", true)});  // scale and Keep Aspect are the unit's own
  // The list is compared whole, so an added, missing or reordered status fails the test.
  EXPECT_EQ(texts("198.51.100.11"),
            (Texts{"Logging in", "Logging in...", "Login successful!", "Getting device status", "Getting status",
                   "Uploading image", "Playlist file uploaded successfully", "Setting up playlist",
                   "Playlist configured successfully", "Success"}));
  auto req = requests("198.51.100.11", since_);
  // Five requests make a job with an upload: the public key, the login, the unit's status, the
  // upload and the playlist.
  ASSERT_EQ(req.size(), 5u);
  EXPECT_EQ(line(req[0]), "GET /pem/public.pem");
  EXPECT_EQ(line(req[1]), "GET /login");
  EXPECT_EQ(line(req[2]), "GET /authjs/cgi-bin/query.cgi");
  EXPECT_EQ(req[2]["query_fields"], pairs({{"callback", "?"}, {"cmd", "cat /usr/local/bin/lm_params_json 2>/dev/null"}}));
  EXPECT_EQ(line(req[3]), "POST /cgi-bin/upload_playlist.cgi");
  std::string name = image_.filename().string();
  // Neither value passed to job() decides the scale: 720x480 was asked for, 1920x1080 is sent.
  EXPECT_EQ(req[3]["query_fields"],
            pairs({{"filename", name}, {"aspect", "y"}, {"fill", "65565"}, {"scale", "1920x1080"}}));
  ASSERT_EQ(req[3]["parts"].size(), 1u);
  const json& part = req[3]["parts"][0];
  EXPECT_EQ(part["name"], "file");
  EXPECT_EQ(part["filename"], name);
  EXPECT_EQ(part["content_type"], "image/png");
  EXPECT_EQ(part["sha256"], sha256_of(image_));
  EXPECT_EQ(line(req[4]), "GET /authjs/cgi-bin/query.cgi");
  EXPECT_EQ(req[4]["query_fields"][0], json::array({"callback", "?"}));
  const json& playlist = req[4]["r2600"]["playlist"];
  // The numbers travel as strings, and the image and its delay stand in braces, so "pic-7.png" is
  // sent as "{pic-7.png}".
  EXPECT_EQ(playlist["argument"], (json{{"INDEX", "0"}, {"NAME", "Default Playlist 1"}, {"OUTPUT_RES", "1080p60"},
                                        {"IMG_CONTENT", "{" + name + "}"}, {"IMG_DELAY", "{1}"}}));
  EXPECT_TRUE(playlist["known"].get<bool>());

  // The unit now lists the image: no second upload.
  since_ = now_epoch();
  {
    // Clears the statuses of the first job, so the counts below belong to the second one. The
    // listener may run on another thread, hence the lock.
    std::lock_guard lock(mutex_);
    texts_.clear();
  }
  run({job(u, image_)});
  Texts again = texts("198.51.100.11");
  EXPECT_EQ(count_of(again, "Image already exists on device"), 1u);
  EXPECT_EQ(count_of(again, "Uploading image"), 0u);
  EXPECT_EQ(again.back(), "Success");
  for (const auto& e : requests("198.51.100.11", since_)) EXPECT_NE(line(e), "POST /cgi-bin/upload_playlist.cgi");
}

// A file name has to pass through the query string and the playlist command unchanged; one that is
// not allowed is refused before the unit is asked anything.
TEST_F(R2600LocalPlay, FileNamesArriveIntactOrAreRefused) {
  // Contains characters that have a meaning of their own in a query (&, #, +, %) and a space, so a
  // missing escape would change the name.
  std::string odd_name = "a&b#c+d%e f-" + std::to_string(::getpid()) + ".PNG";
  // The second file still gets its full image header despite the size of 10, so the refusal is
  // about the "$" in its name and not its content.
  std::filesystem::path odd = image(odd_name, 2000), dollar = image("x$y.png", 10);
  UnitPtr u = row("198.51.100.10", "R2600 Encoder"), v = row("203.0.113.200", "R2600 Decoder");
  run({job(u, odd), job(v, dollar)});
  EXPECT_EQ(u->status(), "Success");
  auto req = requests("198.51.100.10", since_);
  ASSERT_EQ(req.size(), 5u);
  EXPECT_EQ(req[3]["query_fields"][0], json::array({"filename", odd_name}));
  EXPECT_EQ(req[3]["parts"][0]["content_type"], "image/jpeg");  // ".PNG" is not ".png"
  EXPECT_EQ(req[4]["r2600"]["playlist"]["image"], odd_name);
  EXPECT_TRUE(req[4]["r2600"]["playlist"]["known"].get<bool>());

  // A single status means that the job ended before it even reported a login.
  EXPECT_EQ(texts("203.0.113.200").size(), 1u);
  EXPECT_EQ(v->status().rfind("Image file name not allowed", 0), 0u) << v->status();
  EXPECT_TRUE(requests("203.0.113.200", since_).empty());
}

// Checks two texts for each case: what the step reported just before the end, and the job's final
// status. In two cases an odd answer from the unit must not stop the job.
TEST_F(R2600LocalPlay, FailureTexts) {
  std::filesystem::path gone = home_.path() / "gone.png";
  struct Case {
    const char* ip;
    std::filesystem::path file;
    std::string before;  // the operation's own text, shown before the last (a prefix)
    const char* last;
  } cases[] = {
      {"198.51.100.240", image_, "Failed to get status: 500", "Failed to get device status"},
      {"198.51.100.241", image_, "Error getting status: Invalid JSON response: ", "Failed to get device status"},
      {"198.51.100.242", image_, "Upload failed: 500", "Failed to upload image"},
      {"198.51.100.243", image_, "Playlist setup failed: 500", "Failed to setup playlist"},
      {"198.51.100.244", logo_, "Playlist configured successfully", "Success"},  // bare answer, image there
      {"198.51.100.245", image_, "Playlist configured successfully", "Success"},  // table not JSON: uploads
      {"198.51.100.246", image_, "Unexpected response: 500", "Failed to login"},
      {"198.51.100.220", image_, "Failed to get public key: ", "Failed to login"},  // refuses
      {"198.51.100.11", gone, "Upload error: No such file or directory", "Failed to upload image"},
  };
  std::vector<WebJob> jobs;
  for (const auto& c : cases) jobs.push_back(job(row(c.ip, "R2600 Decoder"), c.file));
  run(jobs);
  for (const auto& c : cases) {
    Texts got = texts(c.ip);
    ASSERT_GE(got.size(), 2u) << c.ip;
    EXPECT_EQ(got.back(), c.last) << c.ip;
    EXPECT_EQ(got[got.size() - 2].rfind(c.before, 0), 0u) << c.ip << ": " << got[got.size() - 2];
  }
  // These two successes differ in the way they got there: .244 already had the image, while the
  // unreadable table of .245 led to an upload.
  EXPECT_EQ(count_of(texts("198.51.100.244"), "Image already exists on device"), 1u);
  EXPECT_EQ(count_of(texts("198.51.100.245"), "Playlist file uploaded successfully"), 1u);

  // Wrong stored password: the unit answers 401.
  core_->update_prefs([](Preferences& p) { p.set_ruze_password("wrong"); });
  // Leaves the requests of the first part out. The unit at .10 has no job in the cases above, so
  // its statuses come from this job alone.
  since_ = now_epoch();
  UnitPtr u = row("198.51.100.10", "R2600 Encoder");
  run({job(u, image_)});
  Texts got = texts("198.51.100.10");
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2], "Login failed: Invalid credentials");
  EXPECT_EQ(got.back(), "Failed to login");
}

// Runs the command-line program itself, without the fixture. Exit code 0 means success, 1 a job
// that failed or was refused, and 2 arguments that are not accepted.
TEST(LocalPlayCli, JobsRulesAndExitCodes) {
  // Has to exist before the first cli() call, as the setting written next is meant for this test's
  // home.
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  std::filesystem::path file = home.path() / ("cli-" + std::to_string(::getpid()) + ".jpg");
  {
    // A JPEG frame header (1280x720), then filler: enough for the image check.
    std::ofstream out(file, std::ios::binary);
    // An array of characters has no terminator, so sizeof is exactly the 12 bytes. The height is 2
    // * 256 + 0xd0 = 720 and the width 5 * 256 = 1280.
    const char header[] = {'\xff', '\xd8', '\xff', '\xc0', 0, 17, 8, 2, '\xd0', 5, 0, 3};
    out.write(header, sizeof header);
    // The stream is closed at the end of this block, so the file is complete before the program
    // reads it.
    out << std::string(5000, 'j');
  }
  std::string f = " '" + file.string() + "'";
  double since = now_epoch();

  // Models come from the units' status replies: two series together are refused.
  CliRun mixed = cli("localplay 198.51.100.12 198.51.100.14" + f);
  // The empty request records below show that the refusal came before either unit's web pages were
  // touched.
  EXPECT_EQ(mixed.code, 1);
  EXPECT_TRUE(requests("198.51.100.12", since).empty());
  EXPECT_TRUE(requests("198.51.100.14", since).empty());

  CliRun r2600 = cli("localplay 198.51.100.11" + f + " --scale 720x480");
  EXPECT_EQ(r2600.code, 0) << r2600.out;
  // The program prints the statuses as "address: text", one to a line.
  EXPECT_TRUE(has_line(r2600.out, "198.51.100.11: Uploading image")) << r2600.out;
  EXPECT_TRUE(has_line(r2600.out, "198.51.100.11: Success")) << r2600.out;

  // A text file named like an image: refused before any request, exit 1.
  std::filesystem::path notes = home.path() / "notes.png";
  std::ofstream(notes) << "not a picture\n";
  CliRun refused = cli("localplay 198.51.100.12 '" + notes.string() + "'");
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(has_line(refused.out, "198.51.100.12: Not an image file: notes.png")) << refused.out;
  // `since` still dates from the start of the test, so this covers the mixed call above as well.
  EXPECT_TRUE(requests("198.51.100.12", since).empty());

  CliRun pages = cli("localplay 198.51.100.236" + f + " --scale 1920x1080 --keep-aspect");
  EXPECT_EQ(pages.code, 1);
  EXPECT_TRUE(has_line(pages.out, "198.51.100.236: Unable add file. Error 500")) << pages.out;
  auto upload = requests("198.51.100.236", since);
  // Request 3 is the upload; its parts 0 and 2 show that --keep-aspect and --scale reach the form.
  ASSERT_GE(upload.size(), 4u);
  EXPECT_EQ(upload[3]["parts"][0]["value"], "True");
  EXPECT_EQ(upload[3]["parts"][2]["value"], "1920x1080");

  // An unknown scale and a missing file are rejected as wrong arguments, with 2, and not reported
  // as a failed job.
  EXPECT_EQ(cli("localplay 198.51.100.12" + f + " --scale 1280x721").code, 2);
  EXPECT_EQ(cli("localplay 198.51.100.12 /no/such/file.png").code, 2);

  CliRun status = cli("r2600-status 198.51.100.244 --json");
  ASSERT_EQ(status.code, 0);
  // The whole output must be a single JSON document, or parse() throws and the test fails.
  json s = json::parse(status.out);
  EXPECT_EQ(s["model"], "R2600");
  EXPECT_EQ(s["is_host"], false);
  EXPECT_EQ(s["playlist_img_info"][0]["name"], "logo.png");
  // This unit answers its status request with a 500, which the program turns into exit code 1.
  EXPECT_EQ(cli("r2600-status 198.51.100.240").code, 1);
}

}  // namespace
}  // namespace velmora::lab
