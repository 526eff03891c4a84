#pragma once
// Helpers shared by the test programs: a temporary folder that is HOME for
// the test, captured output streams, and whole-file reads and writes.
#include <fcntl.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velmora::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp: a random name, created only when it is new.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      fs::path candidate = fs::temp_directory_path() / ("velmora-test-" + std::to_string(random()));
      if (fs::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
    std::string pattern = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& p) const { return path_ / p; }

 private:
  fs::path path_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(name, value);
  }
  ~ScopedEnv() { set(name_.c_str(), old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void set(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value->c_str() : "");  // an empty value removes it
#else
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
#endif
  }
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary HOME: the program's folders follow it (on Windows through
// VELMORA_HOME, which stands in for the Documents known folder's profile).
class TempHome {
 public:
#ifdef _WIN32
  TempHome() : home_env_("VELMORA_HOME", dir_.path().string()) {}
#else
  TempHome() : home_env_("HOME", dir_.path().string()) {}
#endif
  const fs::path& path() const { return dir_.path(); }
  fs::path program_folder() const { return dir_.path() / "Documents" / "Velmora"; }
  fs::path config_file() const { return program_folder() / "Velmora.json"; }

 private:
  TempDir dir_;
  ScopedEnv home_env_;
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Runs f with file descriptor fd (1 or 2) going to a file; returns what was written.
inline std::string capture_fd(int fd, const std::function<void()>& f) {
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  TempDir dir;
  fs::path file = dir / "captured";
  int target = ::open(file.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int saved = ::dup(fd);
  ::dup2(target, fd);
  ::close(target);
  try {
    f();
  } catch (...) {
    std::fflush(nullptr);
    std::cout.flush();
    ::dup2(saved, fd);
    ::close(saved);
    throw;
  }
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  ::dup2(saved, fd);
  ::close(saved);
#ifdef _WIN32
  // Text streams end their lines with CR LF on Windows; the lines are the same.
  std::string text = read_file(file);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
#else
  return read_file(file);
#endif
}
inline std::string capture_stderr(const std::function<void()>& f) { return capture_fd(2, f); }
inline std::string capture_stdout(const std::function<void()>& f) { return capture_fd(1, f); }

// Runs a shell command; returns its exit status and standard output.
// What velmora-cli said: its exit status, standard output and standard error.
struct CliResult {
  int status;
  std::string out, err;
};

struct CommandResult {
  int status = -1;
  std::string out;
};
inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) result.out.append(block, n);
  int status = ::pclose(pipe);
#ifdef _WIN32
  result.status = status;  // the command's exit code
#else
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return result;
}

// Single-quoted for the shell.
inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace velmora::testing
