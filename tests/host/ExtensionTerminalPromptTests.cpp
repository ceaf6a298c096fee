/*
 * Checks that askOnTerminal writes the card's labels and a confirm/cancel prompt to the output
 * stream, then reads replies from the input stream until one names an answer. A reply it does not
 * know makes it print a hint and ask again.
 */
#include "host/ExtensionTerminalPrompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

using host::ExtensionOptions;
using host::TerminalCard;
using testing::HasSubstr;

namespace {

// The label/text pairs come first, then the two button texts that the prompt shows in parentheses
// beside "confirm" and "cancel".
const TerminalCard card { { { "labelTitle", "Share with Quindle" } }, "Share", "Cancel" };

TEST(ExtensionTerminalPromptTests, TakesEachSpellingOfAnAnswerInEitherCase)
{
    struct Case {
        const char* input;
        ExtensionOptions::Answer answer;
    };
    // Spaces around the reply and a trailing "\r" are tolerated. Empty input, which ends the
    // stream before any reply, gives Ask rather than Confirm or Cancel.
    const Case cases[] = {
        { "c\n", ExtensionOptions::Answer::Confirm },
        { "C\n", ExtensionOptions::Answer::Confirm },
        { "  Confirm \n", ExtensionOptions::Answer::Confirm },
        { "x\n", ExtensionOptions::Answer::Cancel },
        { "X\n", ExtensionOptions::Answer::Cancel },
        { "CANCEL\r\n", ExtensionOptions::Answer::Cancel },
        { "", ExtensionOptions::Answer::Ask },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.input);
        std::istringstream input(testCase.input);
        std::ostringstream output;

        ExtensionOptions::Answer answer = host::askOnTerminal(card, input, output);

        EXPECT_EQ(answer, testCase.answer);
        EXPECT_THAT(output.str(), HasSubstr("labelTitle: Share with Quindle"));
        EXPECT_THAT(output.str(), HasSubstr("[c] confirm (Share)  [x] cancel (Cancel)? "));
        // A reply accepted on the first try must never bring up the hint.
        EXPECT_THAT(output.str(), testing::Not(HasSubstr("Please answer")));
    }
}

TEST(ExtensionTerminalPromptTests, SaysWhatItAcceptsAfterAReplyItDoesNotKnowAndAsksAgain)
{
    // "yes" and the empty line are both unknown replies, so the hint should appear exactly twice
    // before "x" is accepted.
    std::istringstream input("yes\n\nx\n");
    std::ostringstream output;

    ExtensionOptions::Answer answer = host::askOnTerminal(card, input, output);

    EXPECT_EQ(answer, ExtensionOptions::Answer::Cancel);
    const std::string hint = "Please answer c or confirm to confirm, x or cancel to cancel (either case).\n";
    const std::string shown = output.str();
    const size_t first = shown.find(hint);
    ASSERT_NE(first, std::string::npos) << shown;
    // The second search starts just past the first match, and the third starts past the second;
    // the third must fail, so the count is exactly two.
    EXPECT_NE(shown.find(hint, first + hint.size()), std::string::npos) << "once for each reply not known:\n" << shown;
    EXPECT_EQ(shown.find(hint, shown.find(hint, first + hint.size()) + hint.size()), std::string::npos) << shown;
}

} // namespace
