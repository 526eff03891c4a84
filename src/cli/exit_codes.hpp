#pragma once
// Every exit code of velmora-cli, in one place.
namespace velmora::cli::exit_code {

// Every unit's job ended ok (or the command needed no unit and succeeded).
inline constexpr int ok = 0;
// A unit's job failed or was refused, or the command itself failed.
inline constexpr int failed = 1;
// The command line was wrong; nothing ran.
inline constexpr int bad_arguments = 2;
// Ctrl-C: the units not yet done were reported as cancelled.
inline constexpr int interrupted = 130;

}  // namespace velmora::cli::exit_code
