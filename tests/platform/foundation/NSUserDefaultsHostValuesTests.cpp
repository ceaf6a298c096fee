#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "tests/platform/foundation/BinaryPropertyListBuilder.h"
#include "tests/support/PythonRun.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A sign confirm replaces one key of the host app's suite and must give
// every other key back with its type and value. Python's own reader is the
// judge: the suites are written by it where it can write the kind, and by
// hand where it can't, and it reads them back before and after the change.

namespace {

namespace fs = std::filesystem;

using foundation::NSArray;
using foundation::NSData;
using foundation::NSUserDefaults;
using lorvane::testing::PythonRun;
using lorvane::testing::runPython;
using lorvane::testing::TemporaryFolder;
using B = lorvane::testing::BinaryPropertyListBuilder;

// Writes the value of each Python expression with plistlib, in the format
// given, into its file: one Python run for all, since each takes a while to
// start on a busy machine. The arguments are file, format and expression,
// three for each list.
void writeWithPlistlib(const std::vector<std::string>& arguments)
{
    const std::string script = "import datetime, plistlib, sys\n"
                               "from plistlib import UID\n"
                               "for file, format, expression in zip(*[iter(sys.argv[1:])] * 3):\n"
                               "    with open(file, 'wb') as f:\n"
                               "        plistlib.dump(eval(expression), f, fmt=getattr(plistlib, format), sort_keys=False)\n";
    const PythonRun run = runPython(script, arguments);
    ASSERT_TRUE(run.succeeded) << run.output;
}

// Compares what plistlib reads from the two suites, but for the replaced
// key: every other key must be there with the same type and value. Shared
// objects are compared once for each pair, so that a list of many paths
// through a few objects costs a few comparisons.
// The arguments are the replaced key, then the two files for each suite;
// prints a line for each suite.
constexpr const char* compareScript = R"(
import math, plistlib, sys
def same(a, b, where):
    if type(a) is not type(b):
        raise SystemExit(f'{where}: {type(a).__name__} became {type(b).__name__}')
    if (id(a), id(b)) in compared:
        return
    compared.add((id(a), id(b)))
    if isinstance(a, dict):
        if list(a.keys()) != list(b.keys()) and set(a.keys()) != set(b.keys()):
            raise SystemExit(f'{where}: keys {sorted(a.keys())!r} became {sorted(b.keys())!r}')
        for key in a:
            same(a[key], b[key], f'{where}.{key!r}')
    elif isinstance(a, list):
        if len(a) != len(b):
            raise SystemExit(f'{where}: {len(a)} items became {len(b)}')
        for index, (x, y) in enumerate(zip(a, b)):
            same(x, y, f'{where}[{index}]')
    elif isinstance(a, float) and math.isnan(a):
        if not math.isnan(b):
            raise SystemExit(f'{where}: NaN became {b!r}')
    elif a != b:
        raise SystemExit(f'{where}: {a!r} became {b!r}')
def compare(before, after, replaced):
    if not isinstance(after.get(replaced), list) or not all(isinstance(item, bytes) for item in after[replaced]):
        raise SystemExit(f'{replaced} is not a list of data')
    before.pop(replaced, None)
    after.pop(replaced)
    same(before, after, 'suite')
replaced = sys.argv[1]
for first, second in zip(*[iter(sys.argv[2:])] * 2):
    compared = set()
    try:
        with open(first, 'rb') as f:
            before = plistlib.load(f)
        with open(second, 'rb') as f:
            after = plistlib.load(f)
        compare(before, after, replaced)
        print('same')
    except SystemExit as difference:
        print(difference)
    except Exception as error:
        print(f'unreadable: {error!r}')
)";

// The top dictionary of a hand-built list: object 0, with keys and values
// given as objects 1 to 2n.
B::Bytes handBuilt(const std::vector<std::pair<std::string, B::Bytes>>& entries, std::vector<B::Bytes> more = {})
{
    B builder;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> values;
    for (uint32_t index = 0; index < entries.size(); ++index) {
        keys.push_back(1 + index);
        values.push_back(1 + static_cast<uint32_t>(entries.size()) + index);
    }
    builder.add(B::dictionary(keys, values));
    for (const auto& entry : entries)
        builder.add(B::ascii(entry.first));
    for (const auto& entry : entries)
        builder.add(entry.second);
    for (B::Bytes& object : more)
        builder.add(std::move(object));
    return builder.build();
}

B::Bytes integerOf(uint8_t marker, std::vector<uint8_t> bigEndian)
{
    B::Bytes object { marker };
    object.insert(object.end(), bigEndian.begin(), bigEndian.end());
    return object;
}

// 2^100 in 16 bytes, -2^100 in 16, 2^200 and -3 in 32.
std::vector<uint8_t> powerOfTwo(size_t width, size_t power, bool negative)
{
    std::vector<uint8_t> bytes(width, 0);
    bytes[width - 1 - power / 8] = static_cast<uint8_t>(1u << (power % 8));
    if (negative) {
        unsigned carry = 1;
        for (size_t index = width; index-- > 0;) {
            const unsigned sum = static_cast<uint8_t>(~bytes[index]) + carry;
            bytes[index] = static_cast<uint8_t>(sum);
            carry = sum >> 8;
        }
    }
    return bytes;
}

// `levels` arrays, each holding the next twice, under the key "paths":
// 2^levels paths in a few hundred bytes.
B::Bytes doublingPaths(uint32_t levels)
{
    B builder;
    builder.add(B::dictionary({ 1, 2 }, { 4, 3 }));
    builder.add(B::ascii("paths"));
    builder.add(B::ascii("name"));
    builder.add(B::ascii("host"));
    for (uint32_t level = 0; level < levels; ++level)
        builder.add(B::array({ 4 + level + 1, 4 + level + 1 }));
    builder.add(B::ascii("x"));
    return builder.build();
}

struct Case {
    const char* name;
    // A Python expression that plistlib writes, and its format; or else
    // hand-built bytes.
    std::string expression;
    std::string format;
    B::Bytes bytes;
};

Case plistlib(const char* name, std::string expression, std::string format = "FMT_BINARY")
{
    return { name, std::move(expression), std::move(format), {} };
}

Case handWritten(const char* name, B::Bytes bytes)
{
    return { name, {}, {}, std::move(bytes) };
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        found.push_back(text.substr(start, end - start));
    return found;
}

} // namespace

TEST(NSUserDefaultsHostValues, ASignConfirmGivesEveryOtherKeyBackAsPlistlibReadsIt)
{
    const std::vector<Case> cases = {
        plistlib("unsigned 64-bit integers", "{'max': 2**64 - 1, 'past signed': 2**63, 'min': -2**63, 'small': 1, 'sharedImageData': [b'old']}"),
        plistlib("unsigned 64-bit integer in XML", "{'max': 2**64 - 1, 'list': [18446744073709551615, -1]}", "FMT_XML"),
        plistlib("UIDs", "{'uid': UID(7), 'uids': [UID(0), UID(2**40), UID(2**64 - 1)]}"),
        plistlib("zero characters in keys and strings", "{'a\\0b': 'c\\0d', 'nested': {'\\0': ['\\0\\0', '\\u65e5\\0']}}"),
        plistlib("dates in 1900 and 2100 in XML",
            "{'old': datetime.datetime(1900, 1, 1), 'future': datetime.datetime(2100, 6, 1, 12, 30, 5)}", "FMT_XML"),
        plistlib("dates in 1900 and 2100", "{'old': datetime.datetime(1900, 1, 1), 'future': datetime.datetime(2100, 6, 1, 12, 30, 5)}"),
        plistlib("1,000 references to 1,000 references", "{'rows': [list(range(1000))] * 1000}"),
        handWritten("empty UTF-16 text", handBuilt({ { "empty", B::utf16({}) }, { "text", B::utf16({ 0x65e5 }) } })),
        handWritten("16-byte integers past 64 bits",
            handBuilt({ { "big", integerOf(0x14, powerOfTwo(16, 100, false)) }, { "negative", integerOf(0x14, powerOfTwo(16, 100, true)) } })),
        handWritten("32-byte integers",
            handBuilt({ { "huge", integerOf(0x15, powerOfTwo(32, 200, false)) }, { "small", integerOf(0x15, powerOfTwo(32, 0, true)) } })),
        handWritten("2^40 paths by doubling", doublingPaths(40)),
    };
    const TemporaryFolder folder { "lorvane-host-values" };
    auto suite = [&folder](size_t index) { return folder / ("suite-" + std::to_string(index)) / "group.plist"; };
    auto before = [&folder](size_t index) { return folder / ("before-" + std::to_string(index) + ".plist"); };
    std::vector<std::string> written;
    for (size_t index = 0; index < cases.size(); ++index) {
        fs::create_directories(suite(index).parent_path());
        if (cases[index].expression.empty())
            lorvane::testing::writeFile(suite(index), std::string(cases[index].bytes.begin(), cases[index].bytes.end()));
        else
            written.insert(written.end(), { suite(index).string(), cases[index].format, cases[index].expression });
    }
    writeWithPlistlib(written);
    std::vector<std::string> compared { "sharedImageData" };
    std::vector<uintmax_t> originalSizes;
    for (size_t index = 0; index < cases.size(); ++index) {
        fs::copy_file(suite(index), before(index));
        originalSizes.push_back(fs::file_size(suite(index)));
        compared.insert(compared.end(), { before(index).string(), suite(index).string() });
    }

    for (size_t index = 0; index < cases.size(); ++index) {
        NSUserDefaults(std::string("group"), suite(index))
            .setObject(NSArray::create({ NSData::create({ 0xff, 0xd8, 0xff }), NSData::create({ 0x89, 'P', 'N', 'G' }) }), "sharedImageData");
    }

    const PythonRun run = runPython(compareScript, compared);
    ASSERT_TRUE(run.succeeded) << run.output;
    const std::vector<std::string> outcomes = lines(run.output);
    ASSERT_EQ(outcomes.size(), cases.size()) << run.output;
    for (size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(outcomes[index], "same");
        // Nothing moved aside, and shared objects stay shared.
        for (const auto& entry : fs::directory_iterator(suite(index).parent_path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("group.plist.unreadable")) << "moved aside";
        EXPECT_LT(fs::file_size(suite(index)), 2 * originalSizes[index] + 200);
    }
}
