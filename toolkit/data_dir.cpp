/*
 * Finds the data folder from the program folder and an optional redirect file in it. ChooseDataDir
 * reads the file and leaves the choice of the base to DataDirFromRedirectLines; AsFolder gives
 * each result its absolute form with a closing "/", which later joins rely on.
 */
#include "toolkit/data_dir.h"

#include <filesystem>

#include "platform/files.h"
#include "toolkit/folders.h"
#include "toolkit/text.h"

namespace korvalis {

std::string AsFolder(const std::string& path) {
  std::string text = std::filesystem::path(AbsolutePath(path)).lexically_normal().string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

std::string ProgramFolderOf(const std::string& programPath) {
  return AsFolder(std::filesystem::path(AbsolutePath(programPath)).parent_path().string());
}

std::string DataDirFromRedirectLines(const std::vector<std::string>& lines, const std::string& programFolder) {
  const std::string base = AsFolder(programFolder);
  std::string word;
  for (const std::string& line : lines) {
    std::string first = NativePath(GetWord(line, 1));
    // A line without a word would nest "Korvalis" once more (or make the
    // folder relative): it names nothing.
    if (!first.empty()) word = std::move(first);
  }
  if (word.empty()) return base;
  // With the program folder /opt/app/, the word "lab" gives /opt/app/lab/Korvalis/, while "/srv"
  // gives /srv/Korvalis/.
  std::filesystem::path chosen(word);
  if (chosen.is_relative()) chosen = std::filesystem::path(base) / chosen;
  return AsFolder((chosen / "Korvalis").string());
}

DataDirChoice ChooseDataDir(const std::string& programFolder) {
  DataDirChoice choice;
  const std::string folder = AsFolder(programFolder);
  const std::string redirect = folder + kDataDirRedirectFile;
  // This stays true even when the file names no folder and the program folder is used after all.
  choice.redirected = FileExists(redirect);
  if (!choice.redirected) {
    choice.dataDir = folder;
    return choice;
  }
  std::vector<std::string> lines;
  LoadLines(redirect, lines);
  choice.dataDir = DataDirFromRedirectLines(lines, folder);
  return choice;
}

}  // namespace korvalis
