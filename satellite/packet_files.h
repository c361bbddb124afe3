#pragma once
// The forms in which the satellite writes a packet: the lines of its packet
// file and the blocks of its reference file. Pure functions over the stored
// bytes, so the writers and the tests share them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace korvalis {

inline constexpr std::uint32_t kReceiveBufferSize = 0x100001;
// The fill count runs modulo this (a longer transmission overwrites the start).
inline constexpr std::uint32_t kReceiveBufferWrap = 0x100000;
inline constexpr std::uint32_t kReferenceBlockSize = 128;
inline constexpr std::uint32_t kReferenceMaxBlocks = 8192;

// "dd.mm.yyyy hh:mm:ss": line 1 of every packet file.
std::string PacketDateTimeText(const DateTime& when);

// TEST: 16 bytes a line, "0000: " + hex part (with "| " after each 8th byte) + text part.
std::vector<std::string> TestHexDump(std::string_view bytes);
// NYCOCARD: every byte as it is, "." for a byte below 0x20.
std::string NycocardLine(std::string_view bytes);
// SPEZIAL: bytes from 0x20 as they are, CR as 0xB0, any other byte below 0x20 as "~".
std::string SpezialLine(std::string_view bytes);

// The lines of records that end at CR (ASTM, SPMMOR), appended to `lines`:
// empty records and zero bytes are left out; LFs in front of a record (a
// device that ends its records with CR LF) give the empty lines the master
// always read there; an LF inside a record is data and becomes a blank, so no
// byte from the line can start a record. Bytes after the last CR are a line
// of their own only when `keepUnended`.
void AppendRecordLines(std::vector<std::string>& lines, std::string_view text, bool keepUnended);

// The marker writer of the character-framed classes: the lines after the
// date line. An LF ends a line there as it always did for the master, but in
// the file itself, so every line of it ends with CR LF.
enum class MarkerForm { Stx, Enq, Soh };
std::vector<std::string> MarkerWriterBody(MarkerForm form, std::string_view bytes);

// A K-1000 gets ACK when line 3 of its packet file (the first after the date
// line and "<STX>") is a valid D1U record, by the rule the master converts by.
bool CheckK1000Reply(const std::vector<std::string>& packetLines);

// The reference file: ReceiveLength div 128 + 1 blocks of 128 bytes of the
// buffer (at most 8192), so it is padded with the buffer's following bytes.
std::string ReferenceFileBytes(const std::vector<std::uint8_t>& buffer, std::uint32_t receiveLength);

// The text of a byte for a message: two upper-case hex digits.
std::string HexByte(std::uint8_t byte);

}  // namespace korvalis
