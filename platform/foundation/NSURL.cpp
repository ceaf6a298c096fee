#include "platform/foundation/NSURL.h"

#include "platform/runtime/ClassBuilder.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>
#include <vector>

namespace foundation {

namespace {

// The parts of a URL text that NSURL keeps, plus where its path ends, so that
// path edits can keep the query and fragment that follow it.
struct ParsedURL {
    std::string scheme;
    std::string host;
    std::string encodedPath;
    size_t pathEnd = 0;
};

std::string textOf(const UriTextRangeA& range)
{
    return range.first ? std::string(range.first, range.afterLast) : std::string();
}

std::optional<ParsedURL> parseURL(const std::string& text)
{
    UriUriA uri;
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) != URI_SUCCESS)
        return std::nullopt;

    std::optional<ParsedURL> parsed;
    // A relative reference ("", "path/only") parses too, but only an absolute
    // URL names a resource on its own.
    if (uri.scheme.first && uri.scheme.first != uri.scheme.afterLast) {
        parsed.emplace();
        parsed->scheme = textOf(uri.scheme);
        parsed->host = textOf(uri.hostText);

        // uriparser hands out the path as segments without their slashes.
        // With an authority ("//host") every segment follows a slash; without
        // one ("mailto:x", "file:/x") only an absolute path starts with one.
        bool hasAuthority = uri.hostText.first != nullptr;
        bool first = true;
        for (const UriPathSegmentA* segment = uri.pathHead; segment; segment = segment->next) {
            if (hasAuthority || !first || uri.absolutePath)
                parsed->encodedPath += '/';
            parsed->encodedPath += textOf(segment->text);
            first = false;
        }
        if (!uri.pathHead && uri.absolutePath)
            parsed->encodedPath.assign(1, '/');

        const char* pathEnd = text.data() + text.size();
        if (uri.query.first)
            pathEnd = uri.query.first - 1;  // before the '?'
        else if (uri.fragment.first)
            pathEnd = uri.fragment.first - 1;  // before the '#'
        parsed->pathEnd = static_cast<size_t>(pathEnd - text.data());
    }
    uriFreeUriMembersA(&uri);
    return parsed;
}

// Percent-encodes everything but the unreserved characters.
std::string percentEncoded(std::string_view text)
{
    std::vector<char> buffer(3 * text.size() + 1);
    char* end = uriEscapeExA(text.data(), text.data() + text.size(), buffer.data(), URI_FALSE, URI_FALSE);
    return std::string(buffer.data(), end);
}

// Percent-encodes each segment of a relative path, keeping its slashes.
std::string percentEncodedPath(std::string_view path)
{
    std::string encoded;
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        encoded += percentEncoded(path.substr(start, slash - start));
        if (slash == std::string_view::npos)
            break;
        encoded += '/';
        start = slash + 1;
    }
    return encoded;
}

std::string percentDecoded(std::string text)
{
    const char* end = uriUnescapeInPlaceExA(text.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    text.resize(static_cast<size_t>(end - text.data()));
    return text;
}

std::string_view trimmedSlashes(std::string_view text)
{
    while (text.starts_with('/'))
        text.remove_prefix(1);
    while (text.ends_with('/'))
        text.remove_suffix(1);
    return text;
}

} // namespace

const runtime::Class& NSURL::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSURL>("NSURL", &runtime::NSObject::staticClass())
                                           .registerClass();
    return cls;
}

NSURL::NSURL(std::string absoluteString, std::string scheme, std::string host, std::string encodedPath)
    : m_absoluteString(std::move(absoluteString))
    , m_scheme(std::move(scheme))
    , m_host(std::move(host))
    , m_encodedPath(std::move(encodedPath))
{
}

std::shared_ptr<NSURL> NSURL::URLWithString(const std::string& text)
{
    auto parsed = parseURL(text);
    if (!parsed)
        return nullptr;
    return std::make_shared<NSURL>(text, std::move(parsed->scheme), std::move(parsed->host), std::move(parsed->encodedPath));
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath(const std::filesystem::path& path, bool isDirectory)
{
    std::error_code error;
    std::string absolutePath = std::filesystem::absolute(path, error).string();
    // Only a vanished current directory gets here, or a path uriparser would
    // cut short at an embedded zero.
    if (error || absolutePath.find('\0') != std::string::npos)
        return nullptr;
    if (isDirectory && !absolutePath.ends_with('/'))
        absolutePath += '/';

    std::vector<char> buffer(7 + 3 * absolutePath.size() + 1);
    if (uriUnixFilenameToUriStringA(absolutePath.c_str(), buffer.data()) != URI_SUCCESS)
        return nullptr;
    return URLWithString(buffer.data());
}

std::string NSURL::path() const
{
    std::string decoded = percentDecoded(m_encodedPath);
    while (decoded.size() > 1 && decoded.ends_with('/'))
        decoded.pop_back();
    return decoded;
}

bool NSURL::isFileURL() const
{
    // Schemes compare without regard to case.
    return std::ranges::equal(m_scheme, std::string_view("file"),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool NSURL::hasDirectoryPath() const
{
    return m_encodedPath.ends_with('/');
}

std::shared_ptr<NSURL> NSURL::URLByAppendingPathComponent(const std::string& component) const
{
    return URLByAppendingPathComponent(component, component.ends_with('/'));
}

std::shared_ptr<NSURL> NSURL::URLByAppendingPathComponent(const std::string& component, bool isDirectory) const
{
    auto parsed = parseURL(m_absoluteString);
    if (!parsed)
        return nullptr;
    std::string text = m_absoluteString.substr(0, parsed->pathEnd);
    if (!text.ends_with('/'))
        text += '/';
    std::string encoded = percentEncodedPath(trimmedSlashes(component));
    text += encoded;
    if (isDirectory && !encoded.empty())
        text += '/';
    text += m_absoluteString.substr(parsed->pathEnd);
    return URLWithString(text);
}

std::shared_ptr<NSURL> NSURL::URLByAppendingPathExtension(const std::string& extension) const
{
    if (extension.empty() || extension.find('/') != std::string::npos)
        return nullptr;
    auto parsed = parseURL(m_absoluteString);
    if (!parsed || trimmedSlashes(parsed->encodedPath).empty())
        return nullptr;

    // The path ends the text before the query, so its trailing slashes are
    // the text's too; the extension goes in front of them.
    std::string_view head = std::string_view(m_absoluteString).substr(0, parsed->pathEnd);
    size_t lastCharacter = head.find_last_not_of('/');
    std::string text(head.substr(0, lastCharacter + 1));
    text += '.';
    text += percentEncoded(extension);
    text += head.substr(lastCharacter + 1);
    text += m_absoluteString.substr(parsed->pathEnd);
    return URLWithString(text);
}

RUNTIME_REGISTER_CLASS(NSURL)

} // namespace foundation
