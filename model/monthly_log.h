#pragma once
// The master's monthly log: one text file per calendar month in the data
// folder ("ZQ" + yyyy + mm + ".log"), one line per event, opened, appended and
// closed for every line so it can be read or copied between two events.
#include <functional>
#include <string>

#include "platform/clock.h"

namespace korvalis {

// LogFileName as the main window sets it: the data folder + the program's
// file name with the extension ".log" (korvalis.log).
std::string InitialLogFileName(const std::string& dataDir, const std::string& programPath);

// The monthly log for `now`: the folder of logFileName + "ZQ" + year + the
// month with two digits + the extension of logFileName.
std::string MonthlyLogPath(const std::string& logFileName, const DateTime& now);

// "dd.mm.yyyy hh:mm:ss" + two blanks, the usual start of a log line.
std::string LogLineStamp(const DateTime& now);

class MonthlyLog {
 public:
  // Gets a text for the user when a line could not be written.
  using FailureReporter = std::function<void(const std::string& text)>;

  MonthlyLog() = default;
  explicit MonthlyLog(std::string logFileName) : logFileName_(std::move(logFileName)) {}

  // After the first line of a run it names the current monthly log.
  const std::string& LogFileName() const { return logFileName_; }
  void SetLogFileName(std::string logFileName) { logFileName_ = std::move(logFileName); }
  void SetFailureReporter(FailureReporter reporter) { reporter_ = std::move(reporter); }

  // Appends the line and CR LF to the log of the installed clock's month.
  // A line that cannot be written is reported (never thrown): whatever the
  // caller has already delivered stays delivered. false on failure.
  bool AppendLog(const std::string& line);

 private:
  std::string logFileName_;
  FailureReporter reporter_;
};

// The master's process-wide log (set up by the main window's creation).
MonthlyLog& GetMonthlyLog();
// AppendLog on the process-wide log.
bool AppendLog(const std::string& line);

}  // namespace korvalis
