#include "platform/extension/ExtensionReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using extension::ExtensionReport;
using extension::jsonQuoted;

namespace {

// A parsed JSON value; enough of one to check what the report writes.
struct Json {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::vector<std::pair<std::string, Json>> object;

    const Json* member(std::string_view key) const
    {
        for (const auto& [name, value] : object) {
            if (name == key)
                return &value;
        }
        return nullptr;
    }

    std::vector<std::string> keys() const
    {
        std::vector<std::string> names;
        for (const auto& member : object)
            names.push_back(member.first);
        return names;
    }
};

// A strict reader of RFC 8259 JSON: nullopt for anything that is not one
// well-formed value (raw control characters in strings included).
class JsonReader {
public:
    static std::optional<Json> parse(std::string_view text)
    {
        JsonReader reader(text);
        auto value = reader.value();
        reader.skipSpace();
        if (!value || reader.m_position != text.size())
            return std::nullopt;
        return value;
    }

private:
    explicit JsonReader(std::string_view text)
        : m_text(text)
    {
    }

    void skipSpace()
    {
        while (m_position < m_text.size() && std::string_view(" \t\r\n").find(m_text[m_position]) != std::string_view::npos)
            ++m_position;
    }

    bool take(char expected)
    {
        skipSpace();
        if (m_position < m_text.size() && m_text[m_position] == expected) {
            ++m_position;
            return true;
        }
        return false;
    }

    bool takeWord(std::string_view word)
    {
        if (m_text.substr(m_position, word.size()) != word)
            return false;
        m_position += word.size();
        return true;
    }

    std::optional<Json> value()
    {
        skipSpace();
        if (m_position >= m_text.size())
            return std::nullopt;
        Json json;
        switch (m_text[m_position]) {
        case '{': return object();
        case '[': return array();
        case '"': {
            auto text = string();
            if (!text)
                return std::nullopt;
            json.kind = Json::Kind::String;
            json.string = *text;
            return json;
        }
        case 't':
        case 'f':
            json.kind = Json::Kind::Boolean;
            json.boolean = m_text[m_position] == 't';
            return takeWord(json.boolean ? "true" : "false") ? std::optional(json) : std::nullopt;
        case 'n': return takeWord("null") ? std::optional(json) : std::nullopt;
        default: return number();
        }
    }

    std::optional<Json> object()
    {
        Json json;
        json.kind = Json::Kind::Object;
        take('{');
        if (take('}'))
            return json;
        do {
            skipSpace();
            auto key = string();
            if (!key || !take(':'))
                return std::nullopt;
            auto member = value();
            if (!member)
                return std::nullopt;
            json.object.emplace_back(*key, *member);
        } while (take(','));
        return take('}') ? std::optional(json) : std::nullopt;
    }

    std::optional<Json> array()
    {
        Json json;
        json.kind = Json::Kind::Array;
        take('[');
        if (take(']'))
            return json;
        do {
            auto element = value();
            if (!element)
                return std::nullopt;
            json.array.push_back(*element);
        } while (take(','));
        return take(']') ? std::optional(json) : std::nullopt;
    }

    std::optional<std::string> string()
    {
        if (m_position >= m_text.size() || m_text[m_position] != '"')
            return std::nullopt;
        ++m_position;
        std::string result;
        while (m_position < m_text.size()) {
            unsigned char c = m_text[m_position++];
            if (c == '"')
                return result;
            if (c < 0x20)
                return std::nullopt;
            if (c != '\\') {
                result += static_cast<char>(c);
                continue;
            }
            if (m_position >= m_text.size())
                return std::nullopt;
            char escape = m_text[m_position++];
            switch (escape) {
            case '"': result += '"'; break;
            case '\\': result += '\\'; break;
            case '/': result += '/'; break;
            case 'b': result += '\b'; break;
            case 'f': result += '\f'; break;
            case 'n': result += '\n'; break;
            case 'r': result += '\r'; break;
            case 't': result += '\t'; break;
            case 'u': {
                std::string hex(m_text.substr(m_position, 4));
                if (hex.size() != 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return std::nullopt;
                m_position += 4;
                unsigned long code = std::strtoul(hex.c_str(), nullptr, 16);
                // The report escapes control characters only, which are one byte in UTF-8.
                if (code >= 0x80)
                    return std::nullopt;
                result += static_cast<char>(code);
                break;
            }
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<Json> number()
    {
        size_t start = m_position;
        auto digits = [&] {
            size_t first = m_position;
            while (m_position < m_text.size() && m_text[m_position] >= '0' && m_text[m_position] <= '9')
                ++m_position;
            return m_position - first;
        };
        if (m_position < m_text.size() && m_text[m_position] == '-')
            ++m_position;
        size_t integerStart = m_position;
        size_t integerDigits = digits();
        if (integerDigits == 0 || (integerDigits > 1 && m_text[integerStart] == '0'))
            return std::nullopt;
        if (m_position < m_text.size() && m_text[m_position] == '.') {
            ++m_position;
            if (digits() == 0)
                return std::nullopt;
        }
        if (m_position < m_text.size() && (m_text[m_position] == 'e' || m_text[m_position] == 'E')) {
            ++m_position;
            if (m_position < m_text.size() && (m_text[m_position] == '+' || m_text[m_position] == '-'))
                ++m_position;
            if (digits() == 0)
                return std::nullopt;
        }
        Json json;
        json.kind = Json::Kind::Number;
        json.number = std::strtod(std::string(m_text.substr(start, m_position - start)).c_str(), nullptr);
        return json;
    }

    std::string_view m_text;
    size_t m_position = 0;
};

// The checks below rely on the reader refusing malformed JSON.
TEST(ExtensionReportTests, TestReaderRejectsTextThatIsNotJson)
{
    EXPECT_TRUE(JsonReader::parse(R"({"a":[1,-2.5e3,true,null,"x\u0001"]})"));
    EXPECT_FALSE(JsonReader::parse("{\"a\":\"line\nbreak\"}"));
    EXPECT_FALSE(JsonReader::parse(R"({"a":"\q"})"));
    EXPECT_FALSE(JsonReader::parse(R"({"a":1,})"));
    EXPECT_FALSE(JsonReader::parse(R"({"a":01})"));
    EXPECT_FALSE(JsonReader::parse(R"({"a":"unterminated})"));
    EXPECT_FALSE(JsonReader::parse(R"({"a":1} {})"));
}

struct QuotingCase {
    std::string name;
    std::string text;
    std::string quoted;
};

void PrintTo(const QuotingCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class JsonQuotedTest : public testing::TestWithParam<QuotingCase> { };

TEST_P(JsonQuotedTest, EscapesWhatJsonForbidsInStrings)
{
    const QuotingCase& expected = GetParam();

    std::string quoted = jsonQuoted(expected.text);

    EXPECT_EQ(quoted, expected.quoted);
    auto parsed = JsonReader::parse(quoted);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string, expected.text);
}

INSTANTIATE_TEST_SUITE_P(ExtensionReportTests, JsonQuotedTest,
    testing::Values(
        QuotingCase { "Empty", "", R"("")" },
        QuotingCase { "Slash", "plain text/with slash", R"("plain text/with slash")" },
        QuotingCase { "Quotes", R"(say "hi")", R"("say \"hi\"")" },
        QuotingCase { "Backslashes", R"(C:\Users\x)", R"("C:\\Users\\x")" },
        QuotingCase { "LineBreaksAndTabs", "a\nb\rc\td", R"("a\nb\rc\td")" },
        QuotingCase { "OtherControlCharacters", std::string("nul\0bell\x07" "esc\x1b\x1f", 14), R"("nul\u0000bell\u0007esc\u001b\u001f")" },
        QuotingCase { "NonAsciiAndDelete", "caf\xc3\xa9 \x7f", "\"caf\xc3\xa9 \x7f\"" }));

ExtensionReport reportWithAwkwardTexts()
{
    ExtensionReport report;
    report.request = "cancelled";
    report.error = ExtensionReport::Error { "NSCocoaErrorDomain", 3072, "The user \"cancelled\"\n" };
    report.opened = { { "quindle://share?q=\"x\"", true }, { "other://x\\y", false } };
    report.card = { { "labelTitle", "Share\tto \"Quindle\"" }, { "buttonConfirm", "OK\x01" } };
    report.appGroupRoot = "/groups";
    report.appGroups = { { "group.quindle", "/groups/group.quindle" }, { "group.other", std::nullopt } };
    report.loadsStarted = 3;
    report.loadsDelivered = 2;
    return report;
}

TEST(ExtensionReportTests, JsonIsOneValidObjectCarryingEveryField)
{
    ExtensionReport report = reportWithAwkwardTexts();

    auto parsed = JsonReader::parse(report.json());

    ASSERT_TRUE(parsed) << report.json();
    ASSERT_EQ(parsed->kind, Json::Kind::Object);
    EXPECT_THAT(parsed->keys(), testing::ElementsAre("request", "error", "opened", "card", "appGroupRoot", "appGroups", "loads"));
    EXPECT_EQ(parsed->member("request")->string, "cancelled");

    const Json& error = *parsed->member("error");
    EXPECT_EQ(error.member("domain")->string, "NSCocoaErrorDomain");
    EXPECT_EQ(error.member("code")->number, 3072);
    EXPECT_EQ(error.member("description")->string, "The user \"cancelled\"\n");

    const Json& opened = *parsed->member("opened");
    ASSERT_EQ(opened.array.size(), 2u);
    EXPECT_EQ(opened.array[0].member("url")->string, "quindle://share?q=\"x\"");
    EXPECT_EQ(opened.array[0].member("answered")->kind, Json::Kind::Boolean);
    EXPECT_TRUE(opened.array[0].member("answered")->boolean);
    EXPECT_EQ(opened.array[1].member("url")->string, "other://x\\y");
    EXPECT_FALSE(opened.array[1].member("answered")->boolean);

    const Json& card = *parsed->member("card");
    EXPECT_THAT(card.keys(), testing::ElementsAre("labelTitle", "buttonConfirm"));
    EXPECT_EQ(card.member("labelTitle")->string, "Share\tto \"Quindle\"");
    EXPECT_EQ(card.member("buttonConfirm")->string, "OK\x01");

    const Json& groups = *parsed->member("appGroups");
    ASSERT_EQ(groups.array.size(), 2u);
    EXPECT_EQ(groups.array[0].member("container")->string, "/groups/group.quindle");
    EXPECT_EQ(groups.array[1].member("container")->kind, Json::Kind::Null);
    EXPECT_EQ(parsed->member("loads")->member("started")->number, 3);
    EXPECT_EQ(parsed->member("loads")->member("delivered")->number, 2);
}

TEST(ExtensionReportTests, JsonLeavesOutTheErrorOfARequestThatDidNotFail)
{
    ExtensionReport report;
    report.request = "completed";
    report.appGroupRoot = "/groups";

    auto parsed = JsonReader::parse(report.json());

    ASSERT_TRUE(parsed) << report.json();
    EXPECT_EQ(parsed->member("error"), nullptr);
    EXPECT_EQ(parsed->member("request")->string, "completed");
    EXPECT_EQ(parsed->member("opened")->kind, Json::Kind::Array);
    EXPECT_TRUE(parsed->member("opened")->array.empty());
    EXPECT_EQ(parsed->member("card")->kind, Json::Kind::Object);
    EXPECT_TRUE(parsed->member("card")->object.empty());
}

} // namespace
