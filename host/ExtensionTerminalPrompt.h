#pragma once

#include "host/ExtensionCommandLine.h"

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace host {

// What the person answering on a terminal is shown: the card's texts by
// outlet name and the titles of its two buttons.
struct TerminalCard {
    std::vector<std::pair<std::string, std::string>> texts;  // outlet name, text
    std::string confirmTitle;
    std::string cancelTitle;
};

// Shows the card on output and asks on input until the person confirms ("c"
// or "confirm") or cancels ("x" or "cancel"), in either case and with blanks
// around; any other reply is answered with what is accepted, and asked again.
// Ask when input ends first: nobody answered.
[[nodiscard]] ExtensionOptions::Answer askOnTerminal(const TerminalCard& card, std::istream& input, std::ostream& output);

} // namespace host
