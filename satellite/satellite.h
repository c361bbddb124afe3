#pragma once
// The satellite pendrel<N>: the logic of its hidden form. It reads the nine
// command-line values, opens its COM port and runs the receive loop, which
// stores every packet as a file pair in the data folder and reports its state
// to the master's window. Plain C++: the program around it (satellite/app)
// supplies the windows and the message loop, tests a scripted port.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"
#include "satellite/control_bytes.h"
#include "satellite/protocol_handler.h"
#include "satellite/satellite_host.h"
#include "satellite/satellite_port.h"
#include "satellite/satellite_settings.h"

namespace korvalis {

inline constexpr const char* kSatelliteApplicationTitle = "Korvalis Satellit";
inline constexpr const char* kSatelliteTitlePrefix = "PendREL";
inline constexpr const char* kMissingParametersText = "Es fehlen Parameter !\r\nStart ohne Master nicht m\xF6glich !";
inline constexpr const char* kStopText = "Jetzt ist Abbruch";
inline constexpr const char* kCloseProblemText = "Problem beim Beenden. Kann COM-Handle nicht l\xF6schen.";
inline constexpr int kWatchdogIntervalMs = 2000;
// While bytes stream in, messages are pumped once a read time-out, but at
// least this often.
inline constexpr int kLongestStreamPumpMs = 50;
// The pause after every byte sent.
inline constexpr int kSendPauseMs = 2;
// How long a DATEI import file must keep its size and time before it is taken.
inline constexpr int kImportSettleMs = 1000;
// How long the import waits after a file that could not be stored.
inline constexpr int kImportRetryMs = 5000;
// A message may hold this many bytes unless korvalis.ini says otherwise
// ([settings] maxPaketBytes).
inline constexpr std::size_t kDefaultMaxMessageBytes = 16 * 1024 * 1024;
inline constexpr const char* kMaxMessageBytesKey = "maxPaketBytes";
// A packet file without its reference file younger than this may still be
// written by its owner (the master writes split parts that way).
inline constexpr int kOrphanAgeSeconds = 10;

// The satellite number: the 8th character of the program's file name as a
// digit; -1 when the name has no digit there.
int SatelliteNumberFromProgramName(const std::string& programPath);

class Satellite : private ReceiveContext {
 public:
  Satellite(SatelliteHost& host, SatellitePort& port);
  ~Satellite() override;
  Satellite(const Satellite&) = delete;
  Satellite& operator=(const Satellite&) = delete;

  // The form's creation: number from the file name, title, data folder (made
  // the current folder), watchdog armed by the caller. false when the file
  // name carries no satellite number.
  bool FormCreate(const std::string& programPath);
  // "PendREL" + number.
  std::string Title() const;
  // Activation: hands the foreground back, deletes an old kill job and runs
  // the receive loop until the satellite stops. `params` without the program name.
  void FormActivate(const std::vector<std::string>& params);
  // The start-up watchdog, fired once 2 s after creation. true when it ended
  // the program (the receive loop had not started).
  bool Timer1Timer();
  // A close request (WM_CLOSE, or the loop closing its own form).
  void CloseForm();
  void FormCloseQuery();
  void FormClose();

  void RunReceiveLoop(const std::vector<std::string>& params);

  // Serves the port with this handler instead of the protocol class's own
  // (a device variant, or a test); set before activation.
  void UseProtocolHandler(std::unique_ptr<ProtocolHandler> handler) { handler_ = std::move(handler); }

  int SatelliteNumber() const { return number_; }
  const std::string& DataDir() const { return dataDir_; }
  const std::string& ArchiveDir() const { return archiveDir_; }
  const std::string& KillJobPath() const { return killJobPath_; }
  const std::string& CurrentPacketName() const { return currentPacketName_; }
  bool ReceiveLoopStarted() const { return receiveLoopStarted_; }
  bool GetStopFlag() const { return stopFlag_; }
  bool Terminated() const { return terminated_; }
  std::size_t MaxMessageBytes() const override { return maxMessageBytes_; }
  bool StorageBlocked() const { return storageBlocked_; }
  const SatelliteSettings& Settings() const override { return settings_; }

  // Sends one byte to the analyser (up to 8 tries); a failure is shown,
  // posted as code 10 and sets the stop flag.
  void SendByte(std::uint8_t byte) override;
  void StartPauseAfterSend();
  void EndPauseAfterSend();

 private:
  enum class PassResult { Continue, EndCycle, EndLoop };

  // Closes the form from inside the loop; the loop then returns.
  void CloseAndEndLoop();

  // Start-up.
  bool ParseCommandLine(const std::vector<std::string>& params);
  bool SetUpPort();
  void SendCd3200Record();
  void PortSetupFailed();

  // The loop.
  void StartCycle();
  PassResult Pass();
  bool FinishCycle();  // false: the loop ends
  bool KillJobObeyed();
  // The byte of the port, or of what was kept from the end of the last cycle.
  PortRead ReadPortByte(std::uint8_t& byte);
  // A pass's read: what is there, else a sleep until there is something to do.
  PortRead ReadOrWait(std::uint8_t& byte);
  // One byte read, handled as a pass does: the class's rules, the handler, the store.
  PassResult HandleReadByte(std::uint8_t b);
  int MsUntilNextDeadline() const;
  // After a packet: what has arrived meanwhile is dropped up to the next
  // packet's start byte; from there on it is kept for the next cycle.
  void KeepNextPacket();
  // At start: pairs that a killed satellite left incomplete are completed or
  // moved to error/, temporary files of dead writers removed.
  void RecoverPackets();
  // A packet file (and its raw bytes, when given) into error/, with a log line.
  void MoveToErrorDir(const std::string& packet, const std::string& raw);
  void AbandonPacket();
  void ImportStep();
  bool ImportFile(const std::string& name);
  void WriteTimedPacket();
  bool WriteReferenceFile();
  void ReferenceFileFailed(const std::string& text);
  bool NothingStored() const;
  void Pump();
  std::uint32_t MsSinceTimerStart() const;
  bool IsClass(const char* protocolClass) const { return settings_.ProtocolClass == protocolClass; }
  // The classes the satellite treats apart, as the command line set them.
  struct ClassKind {
    bool datei = false;
    bool nycocard = false;
    bool test = false;
    bool spezial = false;
    bool timed = false;         // TEST, NYCOCARD, SPEZIAL: a packet ends by its time-out
    bool acksEveryEnd = false;  // COBAS and TEST: ACK for every ENQ, EOT and LF
  };
  ClassKind kind_;
  bool IsTimedClass() const;

  // ReceiveContext.
  int PacketTimeoutMs() const override { return packetTimeoutMs_; }
  bool InPacket() const override { return inPacket_; }
  void SetInPacket(bool on) override { inPacket_ = on; }
  void StartPacketTimer() override;
  void StopPacketTimer() override { timerRunning_ = false; }
  void SetPacketDone() override { packetDone_ = true; }
  void Store(std::uint8_t byte) override;
  void ResetReceiveLength() override { receiveLength_ = 0; }
  std::uint32_t ReceiveLength() const override { return receiveLength_; }
  std::string_view StoredBytes() const override;
  PortRead ReadMore(std::uint8_t& byte) override;
  void PostStatus(int code) override;
  void Delay(int ms) override;
  bool SavePacketFile(const std::vector<std::string>& body) override;
  bool StorageReady() override;
  void ReportCutMessage(const std::string& why) override;
  void ReportRefusedMessage(const std::string& why) override;

  // A new pair on the disk: the name taken, raw bytes as .ty, the lines as the
  // packet file (its path in `packetPath`), .ty moved to finalExt. false (and
  // nothing left) on failure; `packetPath` then names the name taken, if any.
  bool StorePair(const std::vector<std::string>& lines, const std::string& raw, const char* finalExt,
                 std::string& packetPath);
  std::string PairPath(const std::string& packetPath, const char* ext) const;
  // Names the packet stored last while its reply may not have gone out yet.
  std::string UnacknowledgedNotePath() const;
  // The classes whose analyser sends a message again when its last ACK is missing.
  bool ResendsWithoutReply() const;
  void StoreFailed(const std::string& text);
  void ReleaseBigBuffers(std::size_t packetBytes);
  // A line in the monthly log of the data folder (and on stderr).
  void LogLine(const std::string& text);
  // The stored bytes appended to the month's raw archive in data/.
  void ArchiveRawBytes(const std::string& label);

  // Lock, name, unlock; the packet file's full path, empty when no name could be had.
  std::string TakePacketName();
  bool SaveLinesAs(const std::string& path, const std::vector<std::string>& lines);
  void ReadFailed();
  void ShowMessage(MessageKind kind, const std::string& text);

  SatelliteHost& host_;
  SatellitePort& port_;
  SatelliteSettings settings_;
  std::unique_ptr<ProtocolHandler> handler_;

  int number_ = -1;
  std::string programFolder_;
  std::string dataDir_;
  std::string archiveDir_;
  std::string killJobPath_;
  std::string currentPacketName_ = "nil";
  bool receiveLoopStarted_ = false;
  bool stopFlag_ = false;
  bool terminated_ = false;
  bool formClosed_ = false;
  bool endLoop_ = false;
  int packetTimeoutMs_ = 30000;
  std::size_t maxMessageBytes_ = kDefaultMaxMessageBytes;
  bool storageBlocked_ = false;
  std::deque<std::uint8_t> heldBytes_;
  // Lines of pairs the start completed whose last frame had no ACK yet.
  std::vector<std::vector<std::string>> unacknowledgedBodies_;

  // Cycle state.
  bool inPacket_ = false;
  bool packetDone_ = false;
  bool pairWritten_ = false;
  bool timerRunning_ = false;
  std::uint32_t timerStart_ = 0;
  std::uint32_t lastByteTick_ = 0;
  std::uint32_t lastPassPumpTick_ = 0;
  bool pausing_ = false;
  PreciseTick pauseFrom_;
  int lastPostedCode_ = 1;
  std::vector<std::uint8_t> receiveBuffer_;
  std::uint32_t receiveLength_ = 0;
  std::uint64_t storedCount_ = 0;  // bytes stored in this cycle, without the wrap
  std::vector<std::string> packetLineList_;
  std::vector<std::string> timingLog_;

  // DATEI: files seen but not yet settled, and files taken that could not be removed.
  struct ImportCandidate {
    std::string name;
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
    std::uint32_t since = 0;
  };
  bool ImportSignature(const std::string& name, std::int64_t& size, std::int64_t& mtimeNs) const;
  ImportCandidate importCandidate_;
  // After a file that could not be stored: no import before this tick.
  bool importRetrying_ = false;
  std::uint32_t importRetryAt_ = 0;
  // Name -> size and time of a taken file that could not be removed.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> importRefused_;
};

}  // namespace korvalis
