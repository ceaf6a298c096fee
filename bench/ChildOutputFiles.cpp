/*
 * Reads back and removes the files that a child's standard output and standard error were sent to,
 * and turns them into a short text for failure messages.
 */
#include "bench/ChildOutputFiles.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace lorvane::bench {

namespace {

constexpr std::size_t shownOutputLimit = 4000;

std::string readWhole(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as empty, so a missing output counts as no output.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string shownPart(const std::filesystem::path& path)
{
    std::string text = readWhole(path);
    // Keeps the end, where a failing program's last messages are, and marks the cut with "…"; the
    // limit counts bytes.
    if (text.size() > shownOutputLimit)
        text = "…" + text.substr(text.size() - shownOutputLimit);
    return text;
}

} // namespace

std::string ChildOutputFiles::readStandardOutput() const
{
    return readWhole(standardOutput);
}

std::string ChildOutputFiles::shownText() const
{
    const std::string output = shownPart(standardOutput);
    const std::string errors = shownPart(standardError);
    if (output.empty() && errors.empty())
        return "(no output)";
    std::string text;
    if (!output.empty())
        text += "standard output:\n" + output + (output.ends_with('\n') ? "" : "\n");
    if (!errors.empty())
        text += "standard error:\n" + errors + (errors.ends_with('\n') ? "" : "\n");
    return text;
}

void ChildOutputFiles::remove() const
{
    // Silent on failure: whatever is left goes with the temporary folder at the end.
    std::error_code ignored;
    std::filesystem::remove(standardOutput, ignored);
    std::filesystem::remove(standardError, ignored);
}

} // namespace lorvane::bench
