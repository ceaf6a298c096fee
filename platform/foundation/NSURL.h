#pragma once

#include "platform/runtime/NSObject.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace foundation {

// An absolute URL, parsed with uriparser. File URLs keep their path
// percent-encoded in the URL text and decoded in path().
class NSURL final : public runtime::NSObject {
    RUNTIME_OBJECT(NSURL)
public:
    // Null when the text is not an absolute URL (it needs a scheme).
    static std::shared_ptr<NSURL> URLWithString(const std::string& text);
    // A "file://" URL for an absolute path; a relative path is taken against
    // the current directory. A trailing slash marks a directory. Null only
    // when the path holds a zero byte, or is relative and the current
    // directory is gone.
    static std::shared_ptr<NSURL> fileURLWithPath(const std::filesystem::path& path, bool isDirectory = false);

    const std::string& absoluteString() const { return m_absoluteString; }
    const std::string& scheme() const { return m_scheme; }
    // Empty when the URL has no host.
    const std::string& host() const { return m_host; }
    // The percent-decoded path, without a trailing slash (except for "/").
    std::string path() const;
    bool isFileURL() const;
    bool hasDirectoryPath() const;

    // New URLs with one more path component (percent-encoded as needed; its
    // slashes separate components), or with ".extension" added to the last
    // component, before any trailing slash. Without isDirectory, a trailing
    // slash on the component marks a directory. Appending an extension gives
    // null when the path has no last component, or the extension is empty or
    // holds a slash.
    std::shared_ptr<NSURL> URLByAppendingPathComponent(const std::string& component) const;
    std::shared_ptr<NSURL> URLByAppendingPathComponent(const std::string& component, bool isDirectory) const;
    std::shared_ptr<NSURL> URLByAppendingPathExtension(const std::string& extension) const;

    bool isEqual(const NSURL& other) const { return m_absoluteString == other.m_absoluteString; }

    NSURL(std::string absoluteString, std::string scheme, std::string host, std::string encodedPath);

private:
    std::string m_absoluteString;
    std::string m_scheme;
    std::string m_host;
    std::string m_encodedPath;
};

} // namespace foundation
