// The console's control events on Windows: a process that watches them runs
// its registered clean-ups and ends as Windows would have ended it. The test
// program starts itself again as the watching process, in a process group of
// its own so that Ctrl-Break reaches it and not the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/exit_signals.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr const char* child_dir_var = "VELMORA_EXIT_SIGNALS_CHILD";
constexpr const char* child_release_var = "VELMORA_EXIT_SIGNALS_RELEASE";

// Waits for `done` while the process lives; false if it ended first or after
// a minute (a child that never got going).
template <typename Done>
bool wait_while_running(HANDLE process, Done done) {
  for (int i = 0; i < 1200; ++i) {
    if (done()) return true;
    if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) return done();
  }
  return false;
}

TEST(ExitSignalsWindows, CtrlBreakRunsTheKeptCleanupsAndEndsTheProcess) {
  // Ctrl-Break travels through the console the two processes share: one is
  // made if the test was started without one (fails harmlessly otherwise).
  AllocConsole();

  struct Case {
    const char* name;
    bool release;  // the registration ends before the event
    bool cleaned;
  };
  for (const Case& c : {Case{"kept", false, true}, Case{"released", true, false}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::ScopedEnv child_dir(child_dir_var, dir.path().string());
    testing::ScopedEnv child_release(child_release_var, std::string(c.release ? "1" : "0"));

    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=ExitSignalsWindows.ChildWaitsToBeEnded";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                               nullptr, &startup, &child))
        << GetLastError();
    CloseHandle(child.hThread);

    bool ready = wait_while_running(child.hProcess, [&] { return fs::exists(dir / "ready"); });
    EXPECT_TRUE(ready) << "the child did not start watching";
    if (ready && !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.dwProcessId)) {
      // Wine's console, for one, takes no control events from a program.
      const DWORD error = GetLastError();
      TerminateProcess(child.hProcess, 1);
      WaitForSingleObject(child.hProcess, INFINITE);
      CloseHandle(child.hProcess);
      GTEST_SKIP() << "this console passes no control events to a process group (error " << error << ")";
    }
    if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the child was not ended by Ctrl-Break";
      TerminateProcess(child.hProcess, 1);
      WaitForSingleObject(child.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    EXPECT_EQ(status, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_EQ(fs::exists(dir / "cleaned"), c.cleaned);
  }
}

// The watching process of the test above; skipped when run on its own.
TEST(ExitSignalsWindows, ChildWaitsToBeEnded) {
  const char* dir = std::getenv(child_dir_var);
  if (!dir) GTEST_SKIP() << "started by CtrlBreakRunsTheKeptCleanupsAndEndsTheProcess";
  ExitSignals signals;
  auto registration = signals.on_exit([dir] { testing::write_file(fs::path(dir) / "cleaned", "yes"); });
  const char* release = std::getenv(child_release_var);
  if (release && std::string(release) == "1") registration.release();
  testing::write_file(fs::path(dir) / "ready", "yes");
  Sleep(60000);
  FAIL() << "Ctrl-Break did not end the process";
}

}  // namespace
}  // namespace velmora
