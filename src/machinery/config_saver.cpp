#include "machinery/config_saver.hpp"

#include "machinery/worker.hpp"
#include "core/logging.hpp"

namespace velmora {

ConfigSaver::ConfigSaver(ConfigFile& file, TextBuilder build, std::chrono::milliseconds interval)
    : file_(file), build_(std::move(build)), interval_(interval) {
  thread_ = std::jthread([this](std::stop_token stop) {
    set_thread_name("ConfigSaver");
    loop(stop);
  });
}

ConfigSaver::~ConfigSaver() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  bool pending;
  {
    std::lock_guard lock(state_mutex_);
    pending = dirty_;
  }
  if (pending) save_now();
}

void ConfigSaver::request() {
  {
    std::lock_guard lock(state_mutex_);
    dirty_ = true;
  }
  wake_.notify_one();
}

bool ConfigSaver::save_now() {
  std::lock_guard save(save_mutex_);
  {
    std::lock_guard lock(state_mutex_);
    dirty_ = false;  // this write carries everything asked for so far
  }
  try {
    bool ok = file_.write(build_());
    std::lock_guard lock(state_mutex_);
    ++writes_;
    return ok;
  } catch (const std::exception& e) {
    Logger("Velmora").error(std::string("Unable to save the configuration: ") + e.what());
    return false;
  }
}

std::size_t ConfigSaver::writes() const {
  std::lock_guard lock(state_mutex_);
  return writes_;
}

void ConfigSaver::loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(state_mutex_);
      if (!wake_.wait(lock, stop, [&] { return dirty_; })) return;
    }
    save_now();
    // Let requests gather for one interval before the next write.
    std::unique_lock lock(state_mutex_);
    wake_.wait_for(lock, stop, interval_, [] { return false; });
  }
}

}  // namespace velmora
