/*
 * Prints the card's texts, then asks with both choices until a reply names one of them. Before
 * matching, each reply has the blanks around it trimmed and is lower-cased. When input ends, Ask
 * is returned.
 */
#include "host/ExtensionTerminalPrompt.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>

namespace host {

namespace {

// For a choice "confirm" with the title "OK", this gives "confirm (OK)"; an empty title leaves
// just "confirm".
std::string choiceName(const std::string& choice, const std::string& buttonTitle)
{
    return buttonTitle.empty() ? choice : choice + " (" + buttonTitle + ")";
}

// The reply in lower case without the blanks around it, so that "C",
// " Confirm " and "CANCEL" count as well.
std::string normalized(const std::string& reply)
{
    // Each char is cast through unsigned char, as isspace and tolower are undefined for negative
    // values other than EOF.
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(reply.begin(), reply.end(), isBlank);
    // The backward search stops at begin, so an all-blank reply gives end == begin and an empty
    // text, and the two iterators never cross.
    auto end = std::find_if_not(reply.rbegin(), std::make_reverse_iterator(begin), isBlank).base();
    std::string text(begin, end);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

ExtensionOptions::Answer askOnTerminal(const TerminalCard& card, std::istream& input, std::ostream& output)
{
    output << "\n";
    for (const auto& [outlet, text] : card.texts)
        output << "  " << outlet << ": " << text << "\n";
    std::string line;
    while (true) {
        output << "\n[c] " << choiceName("confirm", card.confirmTitle) << "  [x] " << choiceName("cancel", card.cancelTitle) << "? "
               << std::flush;
        // End of input, such as a closed pipe, means nobody answered; returning here keeps the
        // loop from asking forever.
        if (!std::getline(input, line))
            return ExtensionOptions::Answer::Ask;
        const std::string reply = normalized(line);
        if (reply == "c" || reply == "confirm")
            return ExtensionOptions::Answer::Confirm;
        if (reply == "x" || reply == "cancel")
            return ExtensionOptions::Answer::Cancel;
        output << "Please answer c or confirm to confirm, x or cancel to cancel (either case).\n";
    }
}

} // namespace host
