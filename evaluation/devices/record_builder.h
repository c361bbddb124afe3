#pragma once
// Building a record field by field: the conversions that write long records
// (many empty fields) set the fields they know by number.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

class RecordBuilder {
 public:
  // A record of `fields` fields (field 1 the record letter), all empty but 1.
  RecordBuilder(std::string_view letter, std::size_t fields) : fields_(fields) { fields_[0] = letter; }
  RecordBuilder& Set(std::size_t n, std::string_view value) {
    if (n > fields_.size()) fields_.resize(n);
    fields_[n - 1] = value;
    return *this;
  }
  std::string Text() const {
    std::string out;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i) out += '|';
      out += fields_[i];
    }
    return out;
  }

 private:
  std::vector<std::string> fields_;
};

// A whole number as a device writes it: digits with an optional sign, 32 bits.
inline bool ParseDeviceInt32(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  std::int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
    if (n > 2147483648LL) return false;
  }
  if (negative) n = -n;
  if (n > 2147483647LL || n < -2147483648LL) return false;
  value = static_cast<std::int32_t>(n);
  return true;
}

// Every occurrence of `from` replaced by `to` in one pass from the left.
inline std::string ReplaceEvery(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t hit = text.find(from, at);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(at, hit - at)).append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace korvalis
