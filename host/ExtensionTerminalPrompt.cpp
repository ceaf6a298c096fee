#include "host/ExtensionTerminalPrompt.h"

#include <istream>
#include <ostream>

namespace host {

namespace {

std::string choiceName(const std::string& choice, const std::string& buttonTitle)
{
    return buttonTitle.empty() ? choice : choice + " (" + buttonTitle + ")";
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
        if (!std::getline(input, line))
            return ExtensionOptions::Answer::Ask;
        if (line == "c" || line == "confirm")
            return ExtensionOptions::Answer::Confirm;
        if (line == "x" || line == "cancel")
            return ExtensionOptions::Answer::Cancel;
    }
}

} // namespace host
