/*
 * Tests how NSBundle chooses its localization from the environment and its .lproj folders, and how
 * it looks up strings tables in that localization. The fixture writes a minimal Info.plist into a
 * fresh .appex folder for each bundle. It sets all four language variables for every case through
 * EnvironmentOverride, so no case depends on the runner's locale. Later tests pin down the
 * caching: the language and each table are read once per bundle. A malformed or non-regular table
 * gives one message on stderr and then acts as missing, also under concurrent lookups.
 */
#include "platform/foundation/NSBundle.h"

#include "platform/foundation/NSLocalizedString.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using foundation::NSBundle;
using lorvane::testing::EnvironmentOverride;
using lorvane::testing::TemporaryFolder;
using lorvane::testing::writeFile;

// nullptr stands for a variable that is not set, while "" is set but empty; the cases treat the
// two differently.
struct Languages {
    const char* language = nullptr;
    const char* lcAll = nullptr;
    const char* lcMessages = nullptr;
    const char* lang = nullptr;
};

// Owns the temporary folder that all bundles are made in, and the override through which every
// environment change goes.
class NSBundleLocalizationTest : public testing::Test {
protected:
    // Every test states the whole environment the choice reads.
    void setLanguages(const Languages& languages)
    {
        m_environment.set("LANGUAGE", languages.language);
        m_environment.set("LC_ALL", languages.lcAll);
        m_environment.set("LC_MESSAGES", languages.lcMessages);
        m_environment.set("LANG", languages.lang);
    }

    // A bundle in a folder of its own, with the given .lproj folders.
    std::shared_ptr<NSBundle> makeBundle(const std::string& name, const std::vector<std::string>& localizations,
        const std::optional<std::string>& developmentRegion = std::nullopt)
    {
        // Each bundle needs a name of its own. create_directories only adds folders, so a reused
        // path would keep the .lproj folders of an earlier case.
        std::filesystem::path path = m_folder / (name + ".appex");
        // Without a region the dictionary is empty, and developmentLocalization then answers en,
        // as the test below shows.
        std::string region = developmentRegion
            ? "<key>CFBundleDevelopmentRegion</key><string>" + *developmentRegion + "</string>"
            : "";
        writeFile(path / "Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + region + "</dict></plist>\n");
        // Empty folders are enough for the choice to count a localization.
        for (const std::string& localization : localizations)
            std::filesystem::create_directories(path / (localization + ".lproj"));
        auto bundle = NSBundle::bundleWithPath(path);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; callers ASSERT on the result instead.
        EXPECT_NE(bundle, nullptr);
        return bundle;
    }

    const TemporaryFolder m_folder { "lorvane-localization" };
    EnvironmentOverride m_environment;
};

TEST_F(NSBundleLocalizationTest, ChoosesTheFirstOfTheUsersLanguagesTheBundleHas)
{
    struct Case {
        const char* name;
        Languages languages;
        std::vector<std::string> localizations;
        std::optional<std::string> developmentRegion;
        std::string expected;
    };
    // The order these rows pin down starts with each LANGUAGE entry in turn: its full region, then
    // its language. Next comes the locale from the first set one of LC_ALL, LC_MESSAGES and LANG,
    // with codeset and modifier dropped. Then the development region and then Base, each only if
    // its folder exists. Last comes the development region even without a folder, en when none is
    // given. For example, "de_AT:fr" with folders fr and de gives de, since de_AT's language comes
    // before the entry fr.
    const Case cases[] = {
        { "LANGUAGE comes first", { "fr:de", nullptr, nullptr, "de_DE.UTF-8" }, { "de", "fr", "en" }, {}, "fr" },
        { "LANGUAGE entries without a folder are passed over", { "it:de", nullptr, nullptr, nullptr }, { "de", "en" }, {},
            "de" },
        { "empty LANGUAGE entries are passed over", { "::fr:", nullptr, nullptr, nullptr }, { "fr", "en" }, {}, "fr" },
        { "a region before its language", { "en_GB", nullptr, nullptr, nullptr }, { "en", "en_GB" }, {}, "en_GB" },
        { "the language when the region has no folder", { "de_AT", nullptr, nullptr, nullptr }, { "de", "en" }, {},
            "de" },
        { "a language tag's language", { "pt-BR", nullptr, nullptr, nullptr }, { "pt", "en" }, {}, "pt" },
        { "an entry's language before the next entry", { "de_AT:fr", nullptr, nullptr, nullptr }, { "fr", "de" }, {},
            "de" },
        { "after LANGUAGE, the locale", { "it", nullptr, nullptr, "fr_FR.UTF-8" }, { "fr", "en" }, {}, "fr" },
        { "LC_ALL before LC_MESSAGES and LANG", { nullptr, "fr_FR.UTF-8", "de_DE", "de" }, { "de", "fr" }, {}, "fr" },
        { "LC_MESSAGES when LC_ALL is empty", { nullptr, "", "de_DE.UTF-8@euro", "fr" }, { "de", "fr" }, {}, "de" },
        { "LANG alone, codeset dropped", { nullptr, nullptr, nullptr, "pt_BR.UTF-8" }, { "pt", "en" }, {}, "pt" },
        // The first locale variable that is set is the locale; C states no
        // language, and LANG behind it is not read.
        { "C states no language", { nullptr, "C", nullptr, "de_DE" }, { "de", "en" }, {}, "en" },
        { "C with a codeset states no language", { nullptr, nullptr, nullptr, "C.UTF-8" }, { "C", "en" }, {}, "en" },
        { "POSIX states no language", { "POSIX", nullptr, nullptr, nullptr }, { "POSIX", "en" }, {}, "en" },
        { "the development region next", { nullptr, nullptr, nullptr, "it_IT" }, { "fr", "de" }, "de", "de" },
        { "Base when the development region has no folder", { nullptr, nullptr, nullptr, "it_IT" }, { "fr", "Base" },
            {}, "Base" },
        { "the development region when nothing is there", { "fr", nullptr, nullptr, nullptr }, {}, "de", "de" },
        { "en when nothing is stated", {}, {}, {}, "en" },
        { "an empty development region counts as none", {}, { "en" }, "", "en" },
        // Languages from the environment name folders inside the bundle only.
        { "a language leading into a folder", { "Resources/de:../outside", nullptr, nullptr, nullptr },
            { "en", "Resources/de" }, {}, "en" },
    };
    // An outside.lproj beside the bundles makes "../outside" in the last case name a real folder.
    // That case therefore shows such entries are refused, not merely missing.
    std::filesystem::create_directories(m_folder / "outside.lproj");
    int index = 0;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        setLanguages(testCase.languages);
        // A fresh bundle per case, because the choice is made once per bundle and would otherwise
        // carry over.
        auto bundle = makeBundle("Case" + std::to_string(index++), testCase.localizations, testCase.developmentRegion);
        ASSERT_NE(bundle, nullptr);

        std::string chosen = bundle->preferredLocalization();

        EXPECT_EQ(chosen, testCase.expected);
    }
}

TEST_F(NSBundleLocalizationTest, DevelopmentLocalizationComesFromTheInfoDictionary)
{
    EXPECT_EQ(makeBundle("Default", {})->developmentLocalization(), "en");
    EXPECT_EQ(makeBundle("German", {}, "de")->developmentLocalization(), "de");
}

TEST_F(NSBundleLocalizationTest, ChoosesTheLanguageOnceAndReadsEachTableOnce)
{
    setLanguages({ "de", nullptr, nullptr, nullptr });
    auto bundle = makeBundle("Share", { "de", "fr" });
    writeFile(bundle->bundlePath() / "de.lproj" / "Localizable.strings", "\"title\" = \"Teilen\";");
    writeFile(bundle->bundlePath() / "fr.lproj" / "Localizable.strings", "\"title\" = \"Partager\";");
    EXPECT_EQ(bundle->localizedStringForKey("title", "", std::nullopt), "Teilen");

    // Both the environment and the de table change after the first lookup. The bundle still
    // answers de and the old text, so the choice and the parsed table were kept from the first
    // call.
    setLanguages({ "fr", nullptr, nullptr, nullptr });
    writeFile(bundle->bundlePath() / "de.lproj" / "Localizable.strings", "\"title\" = \"Changed\";");

    EXPECT_EQ(bundle->preferredLocalization(), "de");
    EXPECT_EQ(bundle->localizedStringForKey("title", "", std::nullopt), "Teilen");
}

TEST_F(NSBundleLocalizationTest, LooksUpKeysInTheChosenLanguagesTables)
{
    // LANG de_DE.UTF-8 gives de, with the codeset dropped.
    setLanguages({ nullptr, nullptr, nullptr, "de_DE.UTF-8" });
    auto bundle = makeBundle("Share", { "de", "en" });
    writeFile(bundle->bundlePath() / "de.lproj" / "Localizable.strings",
        "/* The share card's title. */\n\"title\" = \"Teilen\";\n\"empty\" = \"\";");
    writeFile(bundle->bundlePath() / "de.lproj" / "Errors.strings", "\"failed\" = \"Fehlgeschlagen\";");
    writeFile(bundle->bundlePath() / "en.lproj" / "Localizable.strings", "\"title\" = \"Share\";\n\"english\" = \"only\";");
    // Outside the language's folder: a table name must not reach it.
    writeFile(bundle->bundlePath() / "Secret.strings", "\"title\" = \"secret\";");
    writeFile(bundle->bundlePath() / "en.lproj" / "Secret.strings", "\"title\" = \"secret\";");

    struct Case {
        const char* name;
        std::string key;
        std::string value;
        std::optional<std::string> table;
        std::string expected;
    };
    // A missing key or table answers the given value, or the key when the value is empty. A found
    // empty text is returned as it is, even when a value is given.
    const Case cases[] = {
        { "found in the default table", "title", "", std::nullopt, "Teilen" },
        { "found, with a value given", "title", "Fallback", std::nullopt, "Teilen" },
        { "an empty table name is the default", "title", "", "", "Teilen" },
        { "the default table by name", "title", "", "Localizable", "Teilen" },
        { "an empty text is a text", "empty", "Fallback", std::nullopt, "" },
        { "found in a named table", "failed", "", "Errors", "Fehlgeschlagen" },
        { "missing key gives the key", "missing", "", std::nullopt, "missing" },
        { "missing key gives the value", "missing", "Fallback", std::nullopt, "Fallback" },
        // Only the chosen language's tables count.
        { "a key only another language has", "english", "", std::nullopt, "english" },
        { "missing table gives the key", "title", "", "Nowhere", "title" },
        { "missing table gives the value", "title", "Fallback", "Nowhere", "Fallback" },
        { "a table name leading out of the folder", "title", "", "../Secret", "title" },
        { "a table name leading into another folder", "title", "", "../en.lproj/Secret", "title" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);

        std::string found = bundle->localizedStringForKey(testCase.key, testCase.value, testCase.table);
        // NSLocalizedString takes the key, table, bundle, value and a comment, and must agree with
        // the method in every case.
        std::string foundThroughFunction
            = foundation::NSLocalizedString(testCase.key, testCase.table, *bundle, testCase.value, "A comment");

        EXPECT_EQ(found, testCase.expected);
        EXPECT_EQ(foundThroughFunction, testCase.expected);
    }
}

TEST_F(NSBundleLocalizationTest, ADevelopmentRegionLeadingOutOfTheBundleFindsNoTables)
{
    setLanguages({});
    // With no language stated the choice falls to the development region, and "../Outside" would
    // name m_folder/Outside.lproj, where a table does exist. The lookup still answers the key, so
    // the region is not followed out of the bundle.
    auto bundle = makeBundle("Share", {}, "../Outside");
    writeFile(m_folder / "Outside.lproj" / "Localizable.strings", "\"title\" = \"outside\";");

    std::string found = bundle->localizedStringForKey("title", "", std::nullopt);

    EXPECT_EQ(found, "title");
}

TEST_F(NSBundleLocalizationTest, AMalformedTableIsReportedOnceAndActsAsMissing)
{
    setLanguages({ "de", nullptr, nullptr, nullptr });
    auto bundle = makeBundle("Share", { "de" });
    const std::filesystem::path table = bundle->bundlePath() / "de.lproj" / "Localizable.strings";
    writeFile(table, "\"title\" = \"Teilen\";\n\"share-extension-title\" = \"Teilen\"\n\"other\" = \"x\";\n");
    writeFile(bundle->bundlePath() / "de.lproj" / "Good.strings", "\"title\" = \"Gut\";");

    // Several threads at once, each looking up many times.
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    // Eight threads, each making fifty rounds of three lookups, so each collects 150 answers.
    std::vector<std::vector<std::string>> answers(8);
    for (auto& threadAnswers : answers) {
        threads.emplace_back([&bundle, &threadAnswers] {
            for (int lookup = 0; lookup < 50; ++lookup) {
                threadAnswers.push_back(bundle->localizedStringForKey("title", "", std::nullopt));
                threadAnswers.push_back(bundle->localizedStringForKey("title", "Fallback", std::nullopt));
                threadAnswers.push_back(bundle->localizedStringForKey("title", "", "Good"));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::string errors = testing::internal::GetCapturedStderr();

    // Exactly one message, although the malformed table was looked up 800 times across eight
    // threads.
    EXPECT_EQ(errors, table.string() + ":2: missing ';' after the value of \"share-extension-title\"\n");
    for (const auto& threadAnswers : answers) {
        ASSERT_EQ(threadAnswers.size(), 150u);
        // The answers come in threes, in the order of the three calls made in each round.
        for (size_t index = 0; index < threadAnswers.size(); index += 3) {
            EXPECT_EQ(threadAnswers[index], "title");
            EXPECT_EQ(threadAnswers[index + 1], "Fallback");
            EXPECT_EQ(threadAnswers[index + 2], "Gut");
        }
    }
}

TEST_F(NSBundleLocalizationTest, ATableThatIsNoRegularFileIsReportedAndNotWaitedOn)
{
    setLanguages({ "de", nullptr, nullptr, nullptr });
    auto bundle = makeBundle("Share", { "de" });
    const std::filesystem::path fifo = bundle->bundlePath() / "de.lproj" / "Localizable.strings";
    // Opening a FIFO for reading blocks until a writer appears. The bundle must therefore reject
    // the table by its file type without reading it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    testing::internal::CaptureStderr();
    std::string first = bundle->localizedStringForKey("title", "", std::nullopt);
    std::string second = bundle->localizedStringForKey("title", "Fallback", std::nullopt);
    std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(first, "title");
    EXPECT_EQ(second, "Fallback");
    // One message for two lookups: after the first refusal the table stays missing and is not
    // reported again.
    EXPECT_EQ(errors, fifo.string() + ": not a regular file\n");
}

} // namespace
