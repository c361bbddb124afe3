// The simulator's commands for the ASTM classes: single frames with right or
// wrong checksums, and whole messages built from records, sent frame by frame
// with the replies checked and refused frames sent again.
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "satellite/astm_protocol.h"
#include "tools/analyser_sim/sim_commands.h"

namespace korvalis::sim {
namespace {

// The records of the message being put together by "record".
std::vector<std::string>& PendingRecords() {
  // Built on first use and shared by "record" and "record-file", which append, and "message",
  // which turns the whole list into frames and then empties it. The order of the script lines is
  // therefore the order of the records.
  static std::vector<std::string> records;
  return records;
}

// Only A to F are changed, which covers every letter a hexadecimal checksum can hold: "3D" becomes
// "3d", while "42" stays as it is.
std::string Lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The frame with another checksum in place of its own.
std::string WithChecksum(std::string frame, const std::string& checksum) {
  // A frame ends with two checksum digits, CR and LF, so the checksum starts four bytes before the
  // end: at offset 6 in a frame of 10 bytes. The frame must have at least four bytes, or the
  // unsigned subtraction wraps and replace throws.
  frame.replace(frame.size() - 4, 2, checksum);
  return frame;
}

std::string WrongChecksum(const std::string& frame) {
  // "00" serves as the wrong value unless it happens to be the right one; then "01" is used. The
  // result thus differs from the true checksum in every case.
  const std::string right = frame.substr(frame.size() - 4, 2);
  return WithChecksum(frame, right == "00" ? "01" : "00");
}

// Takes the leading words of `rest` that are options; the rest stays.
std::string TakeWord(std::string& rest) {
  // One call takes one word, and callers loop for more. A rest that is empty or all blanks gives
  // an empty word and is cleared.
  const std::size_t b = rest.find_first_not_of(' ');
  if (b == std::string::npos) {
    rest.clear();
    return "";
  }
  const std::size_t e = rest.find(' ', b);
  const std::string word = rest.substr(b, e == std::string::npos ? std::string::npos : e - b);
  // Just the one blank behind the word goes; further blanks belong to what follows. From "1  AB"
  // the word is "1" and the rest " AB", so a frame text can begin with a blank.
  rest = e == std::string::npos ? std::string() : rest.substr(e + 1);
  return word;
}

const SimCommandRegistrar kFrame(
    "frame",
    "frame [etb] [bad] [lower] <n> <text>: one ASTM frame STX n text ETX|ETB checksum CR LF "
    "(bad: a wrong checksum, lower: its hex digits in lower case)",
    [](Line& line, const std::string& restIn, const std::vector<std::string>&, std::string& error) {
      std::string rest = restIn;
      bool etb = false, bad = false, lower = false;
      std::string word;
      // Options may come in any order. The word that ends the loop has already been taken from
      // rest, so it must be the frame number: "etb bad 3 H|x" sets two flags, leaves "3" in word
      // and "H|x" in rest.
      for (;;) {
        word = TakeWord(rest);
        if (word == "etb")
          etb = true;
        else if (word == "bad")
          bad = true;
        else if (word == "lower")
          lower = true;
        else
          break;
      }
      int number = 0;
      // ParseMs serves here as a plain decimal parser. A missing number arrives as an empty word,
      // which it refuses; the size of the number is not checked before it goes to AstmFrame.
      if (!ParseMs(word, number)) {
        error = "usage: frame [etb] [bad] [lower] <n> <text>";
        return false;
      }
      std::string text;
      if (!DecodeBytes(rest, text, error)) return false;
      std::string frame = AstmFrame(number, text, etb);
      // The lower-case step comes before the wrong checksum, which overwrites both digits with
      // "00" or "01". With both options given, "lower" therefore leaves no trace in the frame
      // sent.
      if (lower) frame = WithChecksum(frame, Lowered(frame.substr(frame.size() - 4, 2)));
      if (bad) frame = WrongChecksum(frame);
      return line.Send(frame, error);
    });

const SimCommandRegistrar kRecord("record", "record <text>: adds a record (without its CR) to the next message",
                                  [](Line&, const std::string& rest, const std::vector<std::string>&,
                                     std::string& error) {
                                    std::string bytes;
                                    // Decoding happens when the record is added, so a bad byte is
                                    // reported at its own script line and nothing is appended.
                                    if (!DecodeBytes(rest, bytes, error)) return false;
                                    PendingRecords().push_back(bytes);
                                    return true;
                                  });

// A packet file's record lines: the date line, the marker lines and empty
// lines are left out, a leading frame number is removed.
const SimCommandRegistrar kRecordFile(
    "record-file", "record-file <path>: adds the record lines of a file (as a packet file holds them)",
    [](Line&, const std::string& rest, const std::vector<std::string>& words, std::string& error) {
      std::vector<std::string> lines;
      // The path is the whole rest of the line, so it may contain blanks; words only shows whether
      // anything was given.
      if (words.empty() || !LoadLines(rest, lines)) {
        error = "cannot read '" + rest + "'";
        return false;
      }
      for (std::string l : lines) {
        // The test for an empty line has to come first, because front(), back() and the l[0]
        // further down need at least one character.
        if (l.empty() || (l.front() == '<' && l.back() == '>')) continue;
        // The search for '|' keeps a record whose third character merely happens to be a point:
        // "1H.|x" is not taken for a date line.
        if (l.size() >= 3 && l[2] == '.' && l.find('|') == std::string::npos) continue;  // the date line
        // At most one digit is removed, and only 0 to 7: "2P|1" becomes "P|1", while a line
        // starting with 8 or 9 is kept whole.
        if (l[0] >= '0' && l[0] <= '7') l.erase(0, 1);
        // The line goes in as read. Unlike "record", the <..> notation is not decoded here.
        PendingRecords().push_back(l);
      }
      return true;
    });

const SimCommandRegistrar kMessage(
    "message",
    "message [max <n>] [bad <k>]... [enq-reply <bytes>] [frame-reply <bytes>] [nak-reply <bytes>] [within <ms>] "
    "[per-record] [no-eot]: sends the records as an ASTM message: ENQ, frames of at most n text bytes (240), each reply checked, "
    "frame k first with a wrong checksum and then again, EOT (per-record: every record begins a frame and "
    "ends one with ETX; else all frames but the last end with ETB)",
    [](Line& line, const std::string&, const std::vector<std::string>& words, std::string& error) {
      std::size_t max = 240;
      int within = 5000;
      bool eot = true;
      bool perRecord = false;
      // Positions of frames within the message, counted from 1. Being a set, it sends a frame
      // wrongly once even if its number is given twice; a number that no frame has is without
      // effect.
      std::set<int> bad;
      std::string enqReply = "\x06", frameReply = "\x06", nakReply = "\x15";
      for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // An option lacking its value, or with one ParseMs refuses, matches none of the branches
        // below and ends up reported as an unknown option.
        const bool hasValue = i + 1 < words.size();
        int n = 0;
        if (w == "no-eot") {
          eot = false;
        } else if (w == "per-record") {
          perRecord = true;
        } else if (w == "max" && hasValue && ParseMs(words[i + 1], n) && n > 0) {
          max = static_cast<std::size_t>(n);
          ++i;
        } else if (w == "bad" && hasValue && ParseMs(words[i + 1], n)) {
          bad.insert(n);
          ++i;
        } else if (w == "within" && hasValue && ParseMs(words[i + 1], n)) {
          within = n;
          ++i;
        } else if (w == "enq-reply" && hasValue) {
          // A reply is a single word, so a blank inside it has to be written <SP>. The increment
          // steps over the value, or the next round would read it as an option.
          if (!DecodeBytes(words[++i], enqReply, error)) return false;
        } else if (w == "frame-reply" && hasValue) {
          if (!DecodeBytes(words[++i], frameReply, error)) return false;
        } else if (w == "nak-reply" && hasValue) {
          if (!DecodeBytes(words[++i], nakReply, error)) return false;
        } else {
          error = "message: unknown option '" + w + "'";
          return false;
        }
      }
      const std::vector<std::string> frames = AstmMessageFrames(PendingRecords(), max, perRecord);
      // The frames are already built, so the list can be emptied before anything is sent; the next
      // message then starts without these records.
      PendingRecords().clear();
      if (!line.Send("\x05", error) || !line.Expect(enqReply, within, error)) {
        error = "ENQ: " + error;
        return false;
      }
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const int k = static_cast<int>(i) + 1;
        const std::string where = "frame " + std::to_string(k) + ": ";
        // The damaged copy is an extra send ahead of the good one, and the code falls through to
        // the normal send. With three frames and "bad 2" the line carries frame 1, frame 2 wrong,
        // frame 2 right, frame 3.
        if (bad.count(k) != 0) {
          if (!line.Send(WrongChecksum(frames[i]), error) || !line.Expect(nakReply, within, error)) {
            error = where + "(wrong checksum) " + error;
            return false;
          }
        }
        if (!line.Send(frames[i], error) || !line.Expect(frameReply, within, error)) {
          error = where + error;
          return false;
        }
      }
      // With "no-eot" the message is left open after the last accepted frame, and the script goes
      // on from there.
      return !eot || line.Send("\x04", error);
    });

// Lets whoever watches the run know how far the script got.
const SimCommandRegistrar kNote("note", "note <path> <text>: writes the text into the file",
                                [](Line&, const std::string& rest, const std::vector<std::string>& words,
                                   std::string& error) {
                                  if (words.empty()) {
                                    error = "usage: note <path> <text>";
                                    return false;
                                  }
                                  // The text is cut from rest rather than joined from words, so
                                  // its inner spacing survives. For "out.txt  a b" the part behind
                                  // the path is "  a b"; the next line drops one separating blank
                                  // and leaves " a b".
                                  std::string text = rest.substr(rest.find(words[0]) + words[0].size());
                                  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
                                  if (!WriteFileAtomic(words[0], text + "\n")) {
                                    error = "cannot write " + words[0];
                                    return false;
                                  }
                                  return true;
                                });

}  // namespace
}  // namespace korvalis::sim
