/*
 * Tests UIApplication's openURL. It answers yes only when the URL's scheme matches, ignoring case,
 * one of the schemes given to create or setOpenableSchemes. Every attempt is kept in openedURLs in
 * call order with its answer, whether the answer was yes or no. The same checks hold when the call
 * arrives as a selector.
 */
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using foundation::NSURL;
using uikit::UIApplication;

namespace {

TEST(UIApplicationTests, OpensURLsWhoseSchemeAnInstalledAppHandlesWhateverTheCase)
{
    auto application = UIApplication::create({ "Quindle", "https" });

    EXPECT_TRUE(application->openURL(NSURL::URLWithString("quindle://share/items")));
    EXPECT_TRUE(application->openURL(NSURL::URLWithString("HTTPS://example.com/")));
    EXPECT_FALSE(application->openURL(NSURL::URLWithString("mailto:someone@example.com")));
    // Differs from an openable scheme by one trailing letter, so the match must cover the whole
    // scheme, not just a prefix.
    EXPECT_FALSE(application->openURL(NSURL::URLWithString("quindles://share")));
}

TEST(UIApplicationTests, RecordsEveryURLWithItsAnswerInOrder)
{
    auto application = UIApplication::create({ "quindle" });

    application->openURL(NSURL::URLWithString("quindle://a"));
    application->openURL(NSURL::URLWithString("other://b"));
    // Recorded exactly as given, in capitals, even though it matched the lower-case scheme.
    application->openURL(NSURL::URLWithString("QUINDLE://c"));

    auto opened = application->openedURLs();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].url, "quindle://a");
    EXPECT_TRUE(opened[0].answered);
    EXPECT_EQ(opened[1].url, "other://b");
    EXPECT_FALSE(opened[1].answered);
    EXPECT_EQ(opened[2].url, "QUINDLE://c");
    EXPECT_TRUE(opened[2].answered);
}

TEST(UIApplicationTests, OpensNothingWhenTheHostAppIsMissing)
{
    auto application = UIApplication::create({ "quindle" });

    // Clears the schemes after creation. The URL below is still recorded, with a no answer.
    application->setOpenableSchemes({});

    EXPECT_FALSE(application->openURL(NSURL::URLWithString("quindle://a")));
    ASSERT_EQ(application->openedURLs().size(), 1u);
    EXPECT_FALSE(application->openedURLs()[0].answered);
}

TEST(UIApplicationTests, AnswersOpenURLSentBySelector)
{
    auto application = UIApplication::create({ "quindle" });

    // performSelector returns a non-null value for a yes answer and null for a no. Both calls are
    // recorded like direct ones.
    EXPECT_NE(application->performSelector("openURL:", NSURL::URLWithString("Quindle://x")), nullptr);
    EXPECT_EQ(application->performSelector("openURL:", NSURL::URLWithString("other://x")), nullptr);
    EXPECT_EQ(application->openedURLs().size(), 2u);
}

} // namespace
