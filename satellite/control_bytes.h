/*
 * Gives each ASCII control code a typed name, as std::uint8_t so that it compares directly with a
 * received byte; the marker writer in packet_files.cpp spells the same values as hex literals.
 */
#pragma once
// The control characters the protocol classes speak.
#include <cstdint>

namespace korvalis {

inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kDc1 = 0x11;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kEtb = 0x17;
inline constexpr std::uint8_t kGs = 0x1D;

}  // namespace korvalis
