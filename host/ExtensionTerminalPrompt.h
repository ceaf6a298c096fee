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

// Shows the card on output and asks on input, again after every reply it
// does not know, until the person confirms or cancels. Ask when input ends
// first: nobody answered.
ExtensionOptions::Answer askOnTerminal(const TerminalCard& card, std::istream& input, std::ostream& output);

} // namespace host
