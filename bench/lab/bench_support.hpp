#pragma once
// Measuring helpers of the lab benches: process CPU and memory, thread count,
// UDP counters of the network namespace, configuration writes (inotify), and
// a table view that notes when each row arrived.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "discovery/interface_source.hpp"
#include "machinery/unit_table.hpp"

namespace velmora::bench {

using Clock = std::chrono::steady_clock;

// The benches start their cores without the namespace's own interfaces.
class NoInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};

// One printed figure: the label padded to a column, then the value.
inline void figure(const std::string& name, const std::string& value) {
  std::string label = name + ":";
  label.resize(std::max<std::size_t>(label.size(), 46), ' ');
  std::cout << "  " << label << value << "\n" << std::flush;
}

inline std::string fixed(double v, int digits = 3) {
  char t[64];
  std::snprintf(t, sizeof t, "%.*f", digits, v);
  return t;
}

inline double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Polls every 10 ms; false when the time ran out first.
inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// True when this process runs in a network namespace named /run/netns/vlm-*
// (the lab's or the benches' own), never on the machine's own network.
inline bool in_lab_namespace() {
  struct stat me {};
  if (::stat("/proc/self/ns/net", &me) != 0) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
    if (entry.path().filename().string().rfind("vlm-", 0) != 0) continue;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0 && st.st_dev == me.st_dev && st.st_ino == me.st_ino) return true;
  }
  return false;
}

// CPU seconds of the whole process (every thread) and the wall clock.
struct CpuSample {
  double user = 0, sys = 0;
  Clock::time_point wall = Clock::now();

  static CpuSample now() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    CpuSample s;
    s.user = static_cast<double>(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6;
    s.sys = static_cast<double>(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1e6;
    return s;
  }
};

// A field of /proc/self/status as a number (kB for the Vm* fields).
inline long proc_status(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  return -1;
}

// The Udp counters of /proc/net/snmp (this process's network namespace).
inline std::map<std::string, long> udp_counters() {
  std::ifstream in("/proc/net/snmp");
  std::string header, values;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Udp: ", 0) != 0) continue;
    if (header.empty()) header = line;
    else {
      values = line;
      break;
    }
  }
  std::map<std::string, long> out;
  std::istringstream h(header), v(values);
  std::string name, skip;
  h >> skip;
  v >> skip;
  long value;
  while (h >> name && v >> value) out[name] = value;
  return out;
}

// The largest receive queue (bytes charged to the socket, as compared with its
// receive buffer) among the UDP sockets bound to a local port, from
// /proc/net/udp of this network namespace.
inline long udp_rx_queue(int port) {
  std::ifstream in("/proc/net/udp");
  std::string line;
  std::getline(in, line);  // header
  long most = 0;
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues;
    if (!(f >> slot >> local >> remote >> state >> queues)) continue;
    if (local.size() < 5 || local.compare(local.size() - 5, 5, want) != 0) continue;
    auto colon = queues.find(':');
    if (colon == std::string::npos) continue;
    most = std::max(most, std::strtol(queues.c_str() + colon + 1, nullptr, 16));
  }
  return most;
}

// Samples udp_rx_queue(port) every 10 ms and keeps the peak. stop() returns
// the CPU seconds the sampling itself cost, to be taken off the process's.
class RxQueuePeak {
 public:
  explicit RxQueuePeak(int port)
      : thread_([this, port](std::stop_token stop) {
          while (!stop.stop_requested()) {
            long n = udp_rx_queue(port);
            if (n > peak_.load()) peak_.store(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          rusage ru{};
          getrusage(RUSAGE_THREAD, &ru);
          cpu_ = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
        }) {}
  double stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    return cpu_;
  }
  long peak() const { return peak_.load(); }

 private:
  std::atomic<long> peak_{0};
  double cpu_ = 0;
  std::jthread thread_;
};

inline long read_number_file(const char* path) {
  std::ifstream in(path);
  long v = -1;
  in >> v;
  return v;
}

// Polls /proc/self/status "Threads:" every 50 ms and keeps the peak.
class ThreadPeak {
 public:
  ThreadPeak()
      : thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            long n = proc_status("Threads");
            long seen = peak_.load();
            while (n > seen && !peak_.compare_exchange_weak(seen, n)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  long peak() const { return peak_.load(); }

 private:
  std::atomic<long> peak_{0};
  std::jthread thread_;
};

// The process's open sockets: descriptors in /proc/self/fd that are sockets.
inline long open_sockets() {
  long n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    auto target = std::filesystem::read_symlink(entry.path(), link_ec);
    if (!link_ec && target.native().rfind("socket:", 0) == 0) ++n;
  }
  return n;
}

// Samples open_sockets() every 20 ms and keeps the peak; stop() returns the
// CPU seconds the sampling cost, to be taken off the process's.
class SocketPeak {
 public:
  SocketPeak()
      : thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            long n = open_sockets();
            if (n > peak_.load()) peak_.store(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          rusage ru{};
          getrusage(RUSAGE_THREAD, &ru);
          cpu_ = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
        }) {}
  double stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    return cpu_;
  }
  long peak() const { return peak_.load(); }

 private:
  std::atomic<long> peak_{0};
  double cpu_ = 0;
  std::jthread thread_;
};

// Counts finished writes of one file: the configuration is written to a
// temporary file and renamed over the old one, so each write is one
// IN_MOVED_TO of the file's name in its folder (IN_CLOSE_WRITE for a direct write).
class FileWriteCounter {
 public:
  explicit FileWriteCounter(const std::filesystem::path& file) : name_(file.filename().string()) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      std::perror("inotify");
      return;
    }
    thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
  }
  ~FileWriteCounter() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  std::size_t count() const { return count_.load(); }

 private:
  void loop(std::stop_token stop) {
    alignas(inotify_event) char buffer[16 * 1024];
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t off = 0; n > 0 && off < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buffer + off);
        if (e->len > 0 && name_ == e->name) ++count_;
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  std::string name_;
  int fd_ = -1;
  std::atomic<std::size_t> count_{0};
  std::jthread thread_;
};

// Notes the moment of every row the table gains.
class RowTimes : public TableView {
 public:
  void on_added(const std::vector<UnitPtr>& units) override {
    auto t = Clock::now();
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < units.size(); ++i) times_.push_back(t);
  }
  void on_removed(const std::vector<UnitPtr>& units) override {
    std::lock_guard lock(mutex_);
    removed_ += units.size();
  }
  void on_refreshed(const UnitPtr&) override {}

  std::vector<Clock::time_point> times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }
  std::size_t removed() const {
    std::lock_guard lock(mutex_);
    return removed_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> times_;
  std::size_t removed_ = 0;
};

// A fresh HOME for the program's configuration ($HOME/Documents/Velmora),
// removed again at the end.
class FreshHome {
 public:
  explicit FreshHome(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("velmora-bench-" + tag + "-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
      std::perror("mkdtemp");
      std::exit(2);
    }
    path_ = buf.data();
    setenv("HOME", path_.c_str(), 1);
  }
  ~FreshHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::bench
