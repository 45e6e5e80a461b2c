// Log set-up and record format of the application's Boost.Log records.
//
// init_file_log configures the Boost.Log core once at start-up: the common
// attributes, the one record layout, one log file per run and three
// asynchronous sinks, each with its own feeding thread:
//   - the file "<base>_%m_%d_%Y__%H_%M_%S<utc offset>.log" (every record);
//   - standard output (records of severity below 3);
//   - standard error (severity 3 and above);
// and a global filter comparing each record's severity with its channel's
// minimum (set_channel_level) or, without an entry, the default level.
// A record reads
//   2026-12-12 10:04:05.123456 +0100 (0x<16 hex digits>) [info] [app_Gui] [Translator] text
// Writers never wait for output; shutdown_log at exit writes out everything
// queued. Any thread may log; set_channel_level may run at any time.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>

namespace corvane {

// Sets up the core (see above). `directory` is UTF-8; the application passes
// its log directory, "app" and 1 (debug). A file that cannot be created
// leaves the file sink on a failed stream (its records are dropped) while the
// console sinks still write. Throws std::runtime_error "could not convert
// calendar time to UTC time" when the local time cannot be computed.
void init_file_log(const std::string& directory, const std::string& base, int default_level);

// Sets the minimum severity of `channel` (inserted or replaced); applies to
// the next records filtered.
void set_channel_level(const std::string& channel, int level);

// The path init_file_log opened for `base`; empty when none was.
std::string log_file_path(const std::string& base);

// Disables logging (records opened from now on are dropped), writes out
// every sink's queue, then removes all sinks from the core.
void shutdown_log();

// Local time minus UTC at the first call, "%+%H%M" (e.g. +0530, -0300),
// reused for the life of the process.
std::string utc_offset_text();

// The "%+%H%M" text of an offset (sign always, two-digit hours and minutes).
std::string format_utc_offset(const boost::posix_time::time_duration& offset);

// The log file name for `base` opened at `local_time`:
// base + "_%m_%d_%Y__%H_%M_%S" + offset + ".log".
std::string log_file_name(const std::string& base, const boost::posix_time::ptime& local_time,
                          const std::string& offset);

// "trace", "debug", "info", "warning", "error", "fatal" for 0..5, otherwise
// the decimal number.
std::string severity_name(int severity);

}  // namespace corvane
