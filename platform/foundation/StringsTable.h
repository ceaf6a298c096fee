#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace foundation {

// Why a table file was refused: the file, the line (0 when the fault is the
// file as a whole) and what is wrong.
struct StringsTableFault {
    std::string fileName;
    size_t line = 0;
    std::string message;

    // "<file>:<line>: <message>", or "<file>: <message>" for the whole file;
    // always one line.
    std::string description() const;
};

// No file at the table's path: most languages lack most tables, so this is
// no fault.
struct StringsTableAbsent { };

class StringsTable;
using StringsTableParseResult = std::variant<StringsTable, StringsTableFault>;
using StringsTableReadResult = std::variant<StringsTableAbsent, StringsTable, StringsTableFault>;

// The keys and texts of one localization table, a file of entries like
//
//     /* The title of the share card. */
//     "share-extension-title" = "Share with Quindle";
//     // Line comments work too.
//     "greeting" = "Hello,\n\"%@\"";
//
// Strings are in double quotes and take the escapes \" \\ \n \t \r and \U
// with four hexadecimal digits (one UTF-16 unit; a surrogate pair written as
// two escapes is combined). The file is UTF-8, with or without a byte-order
// mark, or UTF-16 of either order with its byte-order mark. A later entry
// for a key replaces an earlier one.
class StringsTable {
public:
    using Entries = std::map<std::string, std::string, std::less<>>;

    // Larger table files are refused rather than read.
    static constexpr size_t maximumFileSize = 4 * 1024 * 1024;

    // The table in the bytes, or the first fault in them with its line;
    // fileNameForMessages names the bytes in the fault.
    static StringsTableParseResult parse(std::span<const uint8_t> bytes, const std::string& fileNameForMessages);

    // The table in the file at path. Refuses, as a fault, anything but a
    // regular file (opened without blocking, so a FIFO is refused at once,
    // not waited on) and files larger than maximumFileSize.
    static StringsTableReadResult readFile(const std::filesystem::path& path);

    StringsTable() = default;
    explicit StringsTable(Entries entries)
        : m_entries(std::move(entries))
    {
    }

    const Entries& entries() const { return m_entries; }
    // The text for the key, or null when the table has none.
    const std::string* textForKey(std::string_view key) const;

private:
    Entries m_entries;
};

} // namespace foundation
