#pragma once
// The placeholder expansion of the BDT pre- and post-texts over the packet
// state (the routine itself is toolkit/placeholders.h).
#include <string>
#include <string_view>

#include "evaluation/packet_state.h"
#include "toolkit/placeholders.h"

namespace korvalis {

// The placeholder values of the packet, with the installed clock's time.
PlaceholderValues PlaceholderValuesOf(const TPacketState& packet);

// Expands the template with the packet's values; handles pending window
// messages once.
std::string ExpandPlaceholders(std::string_view templateText, const TPacketState& packet);

}  // namespace korvalis
