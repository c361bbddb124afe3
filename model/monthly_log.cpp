/*
 * Builds the log's file name from the clock's month and appends each line to that file;
 * GetMonthlyLog holds the one instance that the free AppendLog writes to.
 */
#include "model/monthly_log.h"

#include <cstdio>
#include <filesystem>

#include "platform/files.h"
#include "platform/services.h"
#include "toolkit/text.h"

namespace korvalis {

std::string InitialLogFileName(const std::string& dataDir, const std::string& programPath) {
  std::filesystem::path name = std::filesystem::path(programPath).filename();
  name.replace_extension(".log");
  return dataDir + name.string();
}

std::string MonthlyLogPath(const std::string& logFileName, const DateTime& now) {
  const std::filesystem::path path(logFileName);
  std::string folder = path.parent_path().string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "ZQ" + std::to_string(now.year) + PadZeros(std::to_string(now.month), 2) +
         path.extension().string();
}

std::string LogLineStamp(const DateTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d  ", now.day, now.month, now.year, now.hour,
                now.minute, now.second);
  return text;
}

bool MonthlyLog::AppendLog(const std::string& line) {
  // Takes folder and extension from the name in use, so data/korvalis.log becomes
  // data/ZQ202403.log in March 2024 and data/ZQ202404.log with the first line of April. The name
  // changes even when the write then fails.
  logFileName_ = MonthlyLogPath(logFileName_, GetClock().Now());
  if (AppendFileBytes(logFileName_, line + "\r\n")) return true;
  if (reporter_) reporter_("Kann Protokolldatei " + logFileName_ + " nicht schreiben !");
  return false;
}

MonthlyLog& GetMonthlyLog() {
  static MonthlyLog log;
  return log;
}

bool AppendLog(const std::string& line) { return GetMonthlyLog().AppendLog(line); }

}  // namespace korvalis
