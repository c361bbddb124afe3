#pragma once
// The interface of a device family's conversion. Each family lives in one file
// under evaluation/devices/ and registers its classes there:
//
//   class AstmRecords : public DeviceConversion { ... };
//   KORVALIS_REGISTER_DEVICE_CONVERSION(AstmRecords, "ABX-ASTM", "ABX-ESAT", ...);
//
// The frame picks the conversion by the packet's device class, compared
// without regard to case with the registered names, and hands it the packet
// line list to turn into ResultRecord lines in place.
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/conversion_frame.h"
#include "evaluation/master_state.h"
#include "evaluation/result_record.h"

namespace korvalis {

// Thrown by a conversion when one line cannot be handled (a field that must be
// a number is none, ...): the frame rejects the packet with
// "Datei hat ungültiges Format !". Any other exception is taken the same way.
class PacketLineFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a conversion works on. lines is the packet line list (state.PacketLines).
class ConversionContext {
 public:
  explicit ConversionContext(MasterState& s);

  MasterState& state;
  std::vector<std::string>& lines;
  TPacketState& packet;
  const std::string& deviceClass;    // PacketDeviceClass as configured
  const std::string& packetTime;     // dd.mm.yyyy hh:nn:ss
  const std::string& packetPath;     // .rd<N>
  const std::string& referencePath;  // .tx<N>

  // false once the conversion has ended the packet's evaluation.
  bool Continues() const { return continue_; }

  std::string PacketTimeStamp() const;
  std::string HeaderRecord(std::string_view headerName) const;

  // Ends the packet: RejectPacket with the message (set state.NoTestFlag
  // first for notest/).
  void Reject(const std::string& message);
  // Per-line failure: rejection "Datei hat ungültiges Format !".
  void RejectInvalidFormat();
  // Silent move into error/: no message, no event line, no end dialog; the
  // reason (when given) only in the monthly log.
  void MoveToErrorDir(const std::string& reason = "");

  // Line filter: deletes every line without the marker (case-sensitive). When
  // none is left, NoTestFlag is set and the packet rejected as invalid format;
  // false then.
  bool FilterLinesByMarker(std::string_view marker);

  // Record filter: walks the list from the first line; edit (when given) sees
  // every line that has a record type and may change it or end the packet
  // (return false: the walk stops at once). A line whose type is not in
  // keptTypes is then deleted. false when the packet was ended.
  using RecordEdit = std::function<bool(std::string& line, char type)>;
  bool FilterRecords(std::string_view keptTypes, const RecordEdit& edit = {});

 private:
  bool continue_ = true;
};

class DeviceConversion {
 public:
  virtual ~DeviceConversion() = default;

  // The text the class writes into H.5 of its header. When set, the frame
  // leaves a packet alone whose first line begins with "H|\^&|||" + it (a part
  // written by the split, already converted); an empty name skips every
  // packet whose first line begins with "H|\^&|||". nullopt: no skip rule.
  virtual std::optional<std::string> HeaderName(const std::string& deviceClass) const {
    (void)deviceClass;
    return std::nullopt;
  }

  // Converts ctx.lines in place. Ends the packet through ctx.Reject...,
  // ctx.MoveToErrorDir or by throwing PacketLineFailure.
  virtual void Convert(ConversionContext& ctx) = 0;
};

// Registers the conversion for each class name (a name of the routing table,
// ConversionClassNames()); a later registration of a name replaces the earlier.
void RegisterDeviceConversion(std::initializer_list<const char*> classNames,
                              std::shared_ptr<DeviceConversion> conversion);
void RegisterDeviceConversion(const std::string& className, std::shared_ptr<DeviceConversion> conversion);
void UnregisterDeviceConversion(const std::string& className);
// The conversion of a device class (its routing-table row, compared without
// regard to case); nullptr when none is registered: the packet then goes to
// the validation unchanged.
std::shared_ptr<DeviceConversion> FindDeviceConversion(const std::string& deviceClass);

template <class T>
struct DeviceConversionRegistrar {
  DeviceConversionRegistrar(std::initializer_list<const char*> classNames) {
    RegisterDeviceConversion(classNames, std::make_shared<T>());
  }
};

#define KORVALIS_REGISTER_DEVICE_CONVERSION(Type, ...) \
  static const ::korvalis::DeviceConversionRegistrar<Type> korvalis_device_conversion_##Type{__VA_ARGS__}

}  // namespace korvalis
