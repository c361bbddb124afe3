// CL-300 lens meter: one fixed record per single lens or pair of lenses, and
// the composite template "CL-300.vo".
#include "evaluation/conversion_frame.h"
#include "evaluation/devices/fixed_columns.h"
#include "evaluation/devices/nidek.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"
#include "toolkit/text.h"

namespace korvalis {
namespace {

// Recognises the form of a lens record by its exact length and builds the complete set of output
// records from it, with 11 results for a single lens and 19 for a pair. The records are first
// collected in a local list, because the composite template reads them from there to build its
// own. Convert then appends the measured records, the composites and the terminator in this order
// and switches template mode on.
constexpr std::size_t kSingleLength = 131;
constexpr std::size_t kPairLength = 179;

// Amount and direction word of a prism field.
std::string Prism(const std::string& field, const char* first, const char* firstText, const char* second,
                  const char* secondText) {
  // The field holds the direction first and the amount second: "I 0.50" becomes "0.50 IN". An
  // unknown direction is appended as it stands, and an empty field gives an empty value.
  const std::string direction = GetWord(field, 1);
  const std::string amount = GetWord(field, 2);
  if (direction == first) return amount + firstText;
  if (direction == second) return amount + secondText;
  return amount + direction;
}

bool AllDigits(const std::string& text) {
  // Without the test for empty, an empty text would pass, since it equals its own digits.
  return !text.empty() && DigitsOnly(text) == text;
}

// O.4: a number is the sample; an id of letters and digits stays readable as
// a sample name, so the validation does not take the packet for no test.
std::string OrderSample(const std::string& patientId) {
  // "4711" stays as it is, "AB12" gives "Sample #^AB12", and an id without a digit, or none at
  // all, gives "Sample #^auto".
  if (AllDigits(patientId)) return patientId;
  if (!DigitsOnly(patientId).empty()) return "Sample #^" + patientId;
  return "Sample #^auto";
}

class Cl300 : public DeviceConversion {
 public:
  std::optional<std::string> HeaderName(const std::string&) const override { return "CL-300"; }

  void Convert(ConversionContext& ctx) override {
    if (!ctx.FilterLinesByMarker("CL-300")) return;
    const std::string& received = ctx.lines.front();
    if (received.size() != kSingleLength && received.size() != kPairLength) {
      ctx.state.NoTestFlag = true;
      ctx.RejectInvalidFormat();
      return;
    }
    // The received length tells the form: the cut below may leave a single
    // lens at any length.
    const bool pair = received.size() == kPairLength;
    // Cutting at the marker makes the device name field 1, whatever came before it on the line.
    const std::string text = SpecialPacketText(received.substr(received.find("CL-300")));
    ctx.state.RawDeviceRecord = text;

    const std::string t = ctx.PacketTimeStamp();
    // A stamp of 20240312102540 gives "12.03.2024" and "10:25:40" for the template.
    const std::string dmy = YmdToDmy(t.substr(0, 8));
    const std::string packetDate = dmy.substr(0, 2) + "." + dmy.substr(2, 2) + "." + dmy.substr(4);
    const std::string packetTimeOfDay = t.substr(8, 2) + ":" + t.substr(10, 2) + ":" + t.substr(12, 2);
    const std::string patientId = GetField(text, 4);
    const std::string device = GetField(text, 1);

    // The first result carries F in field 9 and the time stamp in field 12; the ones added below
    // end with the value.
    std::vector<std::string> building = {
        std::string(kHeaderPrefix) + GetWord(device, 1) + "^" + GetWord(device, 2) + "^" + GetWord(device, 3) +
            "|||||||||" + t,
        "P|1||" + patientId, "O|1||" + OrderSample(patientId), "R|1|^^^RSp|" + GetField(text, 7) + "|||||F|||" + t};
    // The caller passes the numbers by hand, so a result inserted below means renumbering the
    // later ones of that form.
    auto add = [&](int n, const char* name, const std::string& value) {
      building.push_back("R|" + std::to_string(n) + "|^^^" + name + "|" + value);
    };
    add(2, "RCy", GetField(text, 8));
    add(3, "RAx", GetField(text, 9));
    add(4, "RA1", GetField(text, 10));
    add(5, "RA2", GetField(text, 11));
    add(6, "RPx", Prism(GetField(text, 12), "I", " IN", "O", " OUT"));
    add(7, "RPy", Prism(GetField(text, 13), "U", " U", "D", " DWN"));
    add(8, "RUV", "");
    // Up to field 13 both forms agree. The distances follow in fields 14 to 16 for a single lens;
    // a pair has the left lens in fields 15 to 21, each eight behind its right counterpart, and
    // the distances in 22 to 24.
    if (!pair) {
      add(9, "PDb", GetField(text, 14));
      add(10, "PDr", GetField(text, 15));
      add(11, "PDl", GetField(text, 16));
    } else {
      add(9, "LSp", GetField(text, 15));
      add(10, "LCy", GetField(text, 16));
      add(11, "LAx", GetField(text, 17));
      add(12, "LA1", GetField(text, 18));
      add(13, "LA2", GetField(text, 19));
      add(14, "LPx", Prism(GetField(text, 20), "I", " IN", "O", " OUT"));
      add(15, "LPy", Prism(GetField(text, 21), "U", " U", "D", " DWN"));
      add(16, "PDb", GetField(text, 22));
      add(17, "PDr", GetField(text, 23));
      add(18, "PDl", GetField(text, 24));
      add(19, "LUV", "");
    }

    CompositeTemplateInput input;
    input.templatePath = FindFileNoCase(ctx.state.DataDir, "CL-300.vo");
    // The template input only points to the local list, so the list must be complete before the
    // call and outlive it.
    input.building = &building;
    input.nextNumber = 1;
    input.stamp = t;
    input.fields = {{"R12a", packetDate}, {"R12b", packetTimeOfDay}, {"P4", patientId}};
    input.rule = CompositeRule::Cl300;
    const CompositeTemplateOutput composites = ApplyCompositeTemplate(input);

    // These inserts can move the contents of ctx.lines, after which the reference "received" must
    // not be used any more.
    ctx.lines.insert(ctx.lines.end(), building.begin(), building.end());
    ctx.lines.insert(ctx.lines.end(), composites.records.begin(), composites.records.end());
    ctx.lines.push_back("L|1|N");
    ctx.state.TemplateModeFlag = true;
  }
};

}  // namespace

KORVALIS_REGISTER_DEVICE_CONVERSION(Cl300, "CL-300");

}  // namespace korvalis
