#include "platform/foundation/XMLPropertyListCheck.h"

#include "platform/foundation/PropertyListLimits.h"

#include <variant>

namespace foundation {

namespace {

std::string notAPropertyList(const std::string& fault, size_t offset)
{
    return "not a property list (" + fault + " at byte " + std::to_string(offset) + ")";
}

// Where markup that may hold double-quoted values ends: just past the first
// terminator outside quotes, as an XML parser finds it. Quotes holding '<' or '>'
// are refused, so that a reader that doesn't skip quoted text would find
// the same end; so is a '<' anywhere in the markup, which starts a tag for
// some readers. `refused` lists more characters the markup must not hold.
std::variant<size_t, std::string> markupEnd(std::string_view text, size_t start, std::string_view terminator,
    std::string_view what, std::string_view refused = {})
{
    bool quoted = false;
    for (size_t position = start + 1; position < text.size(); ++position) {
        const char character = text[position];
        if (!refused.empty() && refused.find(character) != std::string_view::npos)
            return notAPropertyList(std::string(what) + " holding '" + character + "'", start);
        if (character == '"') {
            quoted = !quoted;
        } else if (quoted) {
            if (character == '<' || character == '>')
                return notAPropertyList(std::string(what) + " with a quoted '" + character + "'", start);
        } else if (character == '<') {
            return notAPropertyList(std::string(what) + " holding a '<'", start);
        } else if (character == terminator.front() && text.compare(position, terminator.size(), terminator) == 0) {
            return position + terminator.size();
        }
    }
    return notAPropertyList(std::string(what) + " that is not closed", start);
}

} // namespace

std::optional<std::string> xmlPropertyListFault(std::string_view text, const PropertyListLimits& limits)
{
    // XML has no zero character; the parser would cut text short at one.
    if (size_t zero = text.find('\0'); zero != std::string_view::npos)
        return notAPropertyList("a zero byte", zero);

    // Only XML goes on from here: other text formats (JSON, bracketed
    // lists) are no property lists here.
    std::string_view body = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
    if (size_t first = body.find_first_not_of(" \t\r\n"); first == std::string_view::npos || body[first] != '<')
        return notAPropertyList("text that is not XML", text.size() - body.size() + (first == std::string_view::npos ? 0 : first));

    size_t depth = 0;
    size_t objects = 0;
    size_t position = 0;
    while ((position = text.find('<', position)) != std::string_view::npos) {
        const size_t start = position;
        const std::string_view rest = text.substr(start);
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            // Comments and character data end at their first terminator for
            // every reader; what they hold is no markup.
            const bool comment = rest.starts_with("<!--");
            if (comment || rest.starts_with("<![CDATA[")) {
                std::string_view terminator = comment ? "-->" : "]]>";
                size_t end = text.find(terminator, start + (comment ? 4 : 9));
                if (end == std::string_view::npos)
                    return notAPropertyList(comment ? "a comment that is not closed" : "character data that is not closed", start);
                position = end + terminator.size();
                continue;
            }
            std::variant<size_t, std::string> end;
            if (rest.starts_with("<?"))
                end = markupEnd(text, start, "?>", "a processing instruction");
            else if (rest.starts_with("<!DOCTYPE"))
                // Property lists never need an internal subset, and readers
                // disagree on where one ends.
                end = markupEnd(text, start, ">", "a document type declaration", "[]");
            else
                return notAPropertyList("unknown markup '<!'", start);
            if (auto* fault = std::get_if<std::string>(&end))
                return std::move(*fault);
            position = std::get<size_t>(end);
            continue;
        }

        auto end = markupEnd(text, start, ">", "a tag");
        if (auto* fault = std::get_if<std::string>(&end))
            return std::move(*fault);
        position = std::get<size_t>(end);
        const bool closing = rest.starts_with("</");
        const size_t nameStart = start + (closing ? 2 : 1);
        const size_t nameEnd = std::min(text.find_first_of(" \t\r\n/>", nameStart), position - 1);
        const std::string_view name = text.substr(nameStart, nameEnd - nameStart);
        if (name.empty())
            return notAPropertyList("a tag with no name", start);
        if (closing) {
            if ((name == "array" || name == "dict") && depth > 0)
                --depth;
            continue;
        }
        // Every element but the root is an object, keys too.
        if (name != "plist" && ++objects > limits.objects)
            return limits.objectsFault();
        // Opening tags are matched generously, closing ones exactly, so that
        // a name read differently can only make the count larger.
        const bool container = name.starts_with("array") || name.starts_with("dict");
        const bool empty = text[position - 2] == '/';
        if (container && !empty && ++depth > limits.nesting)
            return limits.nestingFault();
    }
    return std::nullopt;
}

} // namespace foundation
