/*
 * Turns a haematology packet into H, P, O, R and L records. The bytes of the reference file decide
 * the format, while the values come from ctx.lines. Convert has CheckArgosFrame count through the
 * file, then uses ConvertArgos for a valid frame and ConvertTagged otherwise, except that a failed
 * block check on lines that are no tagged message is rejected. Both converters build a separate
 * list and assign it to ctx.lines last, so a PacketLineFailure thrown on the way leaves the input
 * lines unchanged.
 */
#include "evaluation/devices/micros_ah.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "evaluation/conversion_frame.h"
#include "evaluation/devices/fixed_columns.h"
#include "evaluation/master_state.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;

// Line n of the packet line list; a packet that ends before it cannot be read.
const std::string& LineAt(const std::vector<std::string>& lines, std::size_t n) {
  if (n >= lines.size()) throw PacketLineFailure("packet ends early");
  return lines[n];
}

// Leading zeros and blanks go; a value that then begins with "." gets its 0.
std::string CleanValue(const std::string& raw) {
  std::size_t i = 0;
  while (i < raw.size() && (raw[i] == '0' || raw[i] == ' ')) ++i;
  // "00.50" is cut to ".50" here and ends as "0.50"; "007.2" ends as "7.2".
  std::string value = raw.substr(i);
  if (!value.empty() && value[0] == '.') value.insert(0, "0");
  return value;
}

std::string Upper(char c) { return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c)))); }

void ConvertArgos(ConversionContext& ctx) {
  const TMasterSettings& s = ctx.state.settings;
  std::vector<std::string> in = ctx.lines;
  for (std::size_t n = 2; n <= 38; ++n) LineAt(in, n);
  const std::string& when = in[5];
  const std::string stamp =
      NormalizeDeviceDateTime(ctx.packetTime, s.rfdatum1, Chars(when, 1, 2), Chars(when, 4, 5), Chars(when, 7, 8),
                              Chars(when, 10, 11) + ":" + Chars(when, 13, 14) + ":" + Chars(when, 17, 18));
  std::string sample = in[3];
  // "0042" becomes "42"; a number of zeros only gives npos, which min caps to the length, so the
  // sample ends up empty.
  sample.erase(0, std::min(sample.find_first_not_of('0'), sample.size()));

  std::vector<std::string> out = {std::string(kHeaderPrefix) + in[2] + "|||||||||" + stamp, "P|1||||" + in[4],
                                  "O|1||Sample #^" + sample + (CharAt(when, 20) == '*' ? "^manuell" : "^auto")};
  for (int k = 1; k <= 33; ++k) {
    std::string line = in[static_cast<std::size_t>(k) + 5];
    // Column 7 becomes field 9 of the record; blanking it in this copy drops the alert and leaves
    // the value and column 8 alone.
    if (s.ignorealert && line.size() >= 7) line[6] = ' ';
    std::string record = "R|" + std::to_string(k) + "|^^^Test" + std::to_string(k) + "|" +
                         CleanValue(Chars(line, 1, 5)) + "|||" + Upper(CharAt(line, 8)) + "||" +
                         Upper(CharAt(line, 7));
    if (k == 1) record += "|||" + stamp;
    out.push_back(std::move(record));
  }
  out.push_back("L|1|N");
  ctx.lines = std::move(out);
}

// Walks the tagged lines from line 4 until the 0xFD line or line 299; an empty
// line keeps the tag of the line before it.
template <class Visit>
void WalkTags(const std::vector<std::string>& lines, Visit visit) {
  char tag = '\0';
  for (std::size_t n = 4; n <= 299; ++n) {
    const std::string& line = LineAt(lines, n);
    if (!line.empty()) tag = line[0];
    visit(tag, line);
    if (tag == '\xFD') break;
  }
}

std::string FlagOf(char c) {
  switch (c) {
    case ' ': return "";
    case 'l': return "L";
    case 'L': return "LL";
    case 'h': return "H";
    case 'H': return "HH";
    default: return std::string(1, c);
  }
}

bool IsTaggedMessage(const std::vector<std::string>& lines) {
  return lines.size() >= 4 && !lines[3].empty() && lines[3][0] == '\xFF';
}

// Walks the lines twice: the first R record carries the operator and the stamp, and their lines
// may stand behind the first result, so they are collected before a result is written.
void ConvertTagged(ConversionContext& ctx) {
  const std::vector<std::string>& in = ctx.lines;
  if (!IsTaggedMessage(in)) {
    ctx.state.NoTestFlag = true;
    ctx.RejectInvalidFormat();
    return;
  }
  std::string name1, name2, sample, patientId, patientName, operatorId;
  std::string stamp = ctx.PacketTimeStamp();
  WalkTags(in, [&](char tag, const std::string& line) {
    switch (tag) {
      case '\xFB': name1 = TrimSpaces(Chars(line, 3, 10)); break;
      case '\xFE': name2 = TrimSpaces(Chars(line, 3, 7)); break;
      case 'p': sample = TrimSpaces(Chars(line, 3, 4)); break;
      case 'q':
        stamp = NormalizeDeviceDateTime(ctx.packetTime, ctx.state.settings.rfdatum1, Chars(line, 3, 4),
                                        Chars(line, 6, 7), Chars(line, 9, 10),
                                        Chars(line, 12, 13) + ":" + Chars(line, 15, 16) + ":" + Chars(line, 19, 20));
        break;
      case 'u': {
        patientId = Chars(line, 3, 18);
        patientId.erase(0, std::min(patientId.find_first_not_of('0'), patientId.size()));
        break;
      }
      case 'v': patientName = TrimSpaces(Chars(line, 3, 32)); break;
      case '\x83': operatorId = Chars(line, 3, 5); break;
      default: break;
    }
  });

  std::vector<std::string> out = {std::string(kHeaderPrefix) + "ABX^" + name1 + "^" + name2 + "|||||||||" + stamp,
                                   "P|1||" + patientId + "||" + patientName, "O|1||Sample #^" + sample + "^auto"};
  int t = 1;
  WalkTags(in, [&](char tag, const std::string& line) {
    // '!' to 'O' become Wert1 to Wert47. The length of 9 makes line[7] and line[8] below valid and
    // skips the empty lines that WalkTags passes on with the previous tag.
    if (tag < '!' || tag > 'O' || line.size() != 9) return;
    const std::string value = CleanValue(Chars(line, 3, 7));
    const std::string status = value == "--.--" ? "X" : (line[7] == ' ' ? "" : std::string(1, line[7]));
    // t numbers the records written, the Wert number follows from the tag: '#' as the first result
    // gives "R|1|^^^Wert3".
    std::string record = "R|" + std::to_string(t) + "|^^^Wert" + std::to_string(tag - '!' + 1) + "|" + value +
                         "|||" + FlagOf(line[8]) + "||" + status;
    if (t == 1) record += "||" + operatorId + "|" + stamp;
    out.push_back(std::move(record));
    ++t;
  });
  out.push_back("L|1|N");
  ctx.lines = std::move(out);
}

}  // namespace

// counter is the position within the frame, 0 until an STX is met. Data lie at 2 to 404, the check
// byte at 405; a file that ends before 406 gives None.
ArgosFrame CheckArgosFrame(const std::string& path, bool withCheck) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw PacketLineFailure("reference file cannot be read");
  int counter = 0;
  bool stxSeen = false, etxSeen = false;
  unsigned char check = 0, received = 0;
  int c = 0;
  while (counter < 406 && (c = std::fgetc(file)) != EOF) {
    const auto byte = static_cast<unsigned char>(c);
    if (counter > 0) ++counter;
    if (byte == kStx) {
      // An STX at a later position starts the count again, so a frame broken off is given up for
      // the one that follows it.
      counter = 1;
      stxSeen = true;
    }
    if (counter == 406 && byte == kEtx) etxSeen = true;
    if (counter == 2) check = byte;
    // Position 2 has set the start value, so the XOR covers 403 bytes. A result of 0x15 must
    // arrive as 0x55, because 0x40 is added by OR.
    if (counter >= 3 && counter <= 404) check ^= byte;
    if (counter == 405) received = byte;
  }
  // fgetc returns EOF for an error as well as for the end of the file, and the stream can only be
  // asked which it was before fclose.
  const bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed) throw PacketLineFailure("reference file cannot be read");
  if (!stxSeen || !etxSeen) return ArgosFrame::None;
  if (withCheck && static_cast<unsigned char>(check | 0x40) != received) return ArgosFrame::BadCheck;
  return ArgosFrame::Valid;
}

void MicrosAh::Convert(ConversionContext& ctx) {
  switch (CheckArgosFrame(ctx.referencePath, ctx.state.settings.CRC)) {
    case ArgosFrame::Valid: ConvertArgos(ctx); break;
    case ArgosFrame::BadCheck:
      // A measurement whose block check failed must not vanish into notest/;
      // a tagged message that happens to be 406 bytes long is still one.
      if (!IsTaggedMessage(ctx.lines)) {
        ctx.Reject(kArgosCheckMessage);
        break;
      }
      ConvertTagged(ctx);
      break;
    case ArgosFrame::None: ConvertTagged(ctx); break;
  }
}

KORVALIS_REGISTER_DEVICE_CONVERSION(MicrosAh, "MICROS-AH");

}  // namespace korvalis
