// The result-record routines on arbitrary lines: fields read back as set,
// other fields untouched, and ParseRecords on whatever the lines hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "evaluation/packet_state.h"
#include "evaluation/result_record.h"
#include "platform/files.h"
#include "tests/fuzz/master_fuzz_support.h"
#include "toolkit/text.h"

namespace {

int FieldCount(const std::string& line) {
  int count = 1;
  for (char c : line)
    if (c == '|') ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvalis;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = SplitLines(bytes);

  for (std::size_t i = 0; i < lines.size() && i < 64; ++i) {
    const std::string& line = lines[i];
    const int fields = FieldCount(line);
    for (int n = -1; n <= fields + 1 && n < 40; ++n) {
      const std::string raw = GetFieldRaw(line, n);
      MASTER_FUZZ_CHECK(raw.find('|') == std::string::npos);
      MASTER_FUZZ_CHECK(GetField(line, n) == TrimSpaces(raw));
      if (n < 1 || n > fields) MASTER_FUZZ_CHECK(raw.empty());
    }
    // A value (without "|", which would make fields of its own) set into a
    // field reads back trimmed; every other field keeps its trimmed text.
    std::string value = i + 1 < lines.size() ? lines[i + 1] : std::string("v");
    for (char& c : value)
      if (c == '|') c = '_';
    const int n = 1 + static_cast<int>(line.size() % 12);
    std::string changed = line;
    SetField(changed, n, value);
    MASTER_FUZZ_CHECK(GetField(changed, n) == TrimSpaces(value));
    for (int k = 1; k <= fields && k < 40; ++k)
      if (k != n) MASTER_FUZZ_CHECK(GetField(changed, k) == GetField(line, k));
    YmdToDmy(line);
    RemoveDots(line);
  }

  TPacketState state;
  ParseRecords(lines, state);
  TPacketState request;
  ParseRecords(lines, request, RequestPatientOverride{true, "W", "01.02.1950"});
  return 0;
}
