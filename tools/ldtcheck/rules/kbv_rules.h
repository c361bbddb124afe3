#pragma once
// Checks LDT, BDT and GDT files against the line and record rules of the KBV
// formats, from the bytes alone. Written apart from the writers on purpose: it
// shares nothing with them, so a fault a writer and its tests agree on still
// shows here.
//
// Which rules apply: a file whose first record is of type 8220, or whose name
// ends in ".ldt" (any case), is an LDT file; every other file is a BDT/GDT file.
#include <string>
#include <vector>

namespace korvalis::kbvcheck {

struct Break {
  int line = 0;  // 1-based; 0 for the file as a whole
  std::string text;
};

enum class FileKind { Ldt, Bdt };

// Kind by the first record type, else by the name.
FileKind KindOf(const std::string& name, const std::string& bytes);

// Every rule the bytes break, in the order of the lines.
std::vector<Break> CheckFile(const std::string& name, const std::string& bytes);

// "name:line: text" per break, one a line.
std::string Report(const std::string& name, const std::vector<Break>& breaks);

// True for the files the test support hands to CheckFile: names ending in
// .ldt, .bdt or .gdt (any case), and any file whose first line is a record head
// (three digits and field 8000), which covers the numbered send-only files,
// answer files of any name and the collective LDT file.
bool IsKbvFile(const std::string& name, const std::string& bytes);

}  // namespace korvalis::kbvcheck
