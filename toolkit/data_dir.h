#pragma once
// The data folder that both programs share: the program folder, or the folder
// named in the program folder's aver.zei with "Korvalis/" below it. Folder
// paths here are absolute and end with "/".
#include <string>
#include <vector>

namespace korvalis {

inline constexpr const char* kDataDirRedirectFile = "aver.zei";

struct DataDirChoice {
  std::string dataDir;      // DataDir
  bool redirected = false;  // DataDirRedirected: aver.zei exists in the program folder
};

// The rule applied to the lines of aver.zei: the first word of the last line
// that has one names the base; "/" is added when missing and "Korvalis/"
// appended. Lines without a word are skipped. A relative word counts from the
// program folder. No word at all gives the program folder.
std::string DataDirFromRedirectLines(const std::vector<std::string>& lines, const std::string& programFolder);

// Reads aver.zei from the program folder (whatever the current folder is).
// Creates nothing.
DataDirChoice ChooseDataDir(const std::string& programFolder);

// The folder of a program file, absolute, ending with "/".
std::string ProgramFolderOf(const std::string& programPath);

// A folder path made absolute and normalised, ending with "/".
std::string AsFolder(const std::string& path);

// The folders below the data folder.
inline std::string RawDirOf(const std::string& dataDir) { return dataDir + "data/"; }
inline std::string ArchiveDirOf(const std::string& dataDir) { return dataDir + "ablage/"; }
inline std::string ErrorDirOf(const std::string& dataDir) { return dataDir + "error/"; }
inline std::string NoTestDirOf(const std::string& dataDir) { return dataDir + "notest/"; }
inline std::string DefaultLdtExportDirOf(const std::string& dataDir) { return dataDir + "export/ldt/"; }

}  // namespace korvalis
