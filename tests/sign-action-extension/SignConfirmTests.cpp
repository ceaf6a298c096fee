#include "sign-action-extension/SignActionViewController.h"

#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UTType.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "tests/sign-action-extension/SignSuiteEnvironment.h"
#include "tests/support/FileFaultInjector.h"
#include "tests/support/HeldLoads.h"
#include "tests/support/ShownControllerTest.h"
#include "tests/support/SignInterfaceFile.h"
#include "tests/support/TemporaryAppGroupEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lorvane {
namespace {

namespace fs = std::filesystem;
using extension::NSExtensionContext;
using extension::NSExtensionItem;
using extension::NSItemProvider;
using RequestState = NSExtensionContext::RequestState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::shared_ptr<foundation::NSData> data(std::string_view text)
{
    return foundation::NSData::create({ text.begin(), text.end() });
}

// What the suite's file holds, read as the host app would read it.
std::shared_ptr<foundation::NSDictionary> storedSuite()
{
    std::shared_ptr<foundation::NSError> error;
    auto contents = std::dynamic_pointer_cast<foundation::NSDictionary>(
        foundation::NSPropertyListSerialization::propertyListWithContentsOfFile(testing::signSuiteFile(), &error));
    EXPECT_TRUE(contents) << (error ? error->localizedDescription() : "not a dictionary");
    return contents;
}

// The blobs stored under "sharedImageData" as texts; absent when the key
// holds no array of data.
std::optional<std::vector<std::string>> storedImages()
{
    auto contents = storedSuite();
    auto array = contents ? std::dynamic_pointer_cast<foundation::NSArray>(contents->objectForKey("sharedImageData")) : nullptr;
    if (!array)
        return std::nullopt;
    std::vector<std::string> images;
    for (const runtime::Id& element : array->objects()) {
        auto blob = std::dynamic_pointer_cast<foundation::NSData>(element);
        if (!blob)
            return std::nullopt;
        images.emplace_back(blob->bytes().begin(), blob->bytes().end());
    }
    return images;
}

void writeSuite(foundation::NSDictionary::Entries entries)
{
    std::shared_ptr<foundation::NSError> error;
    foundation::NSData::Bytes bytes = foundation::NSPropertyListSerialization::dataWithPropertyList(
        foundation::NSDictionary::create(std::move(entries)), foundation::NSPropertyListFormat::Binary, &error);
    ASSERT_FALSE(bytes.empty()) << error->localizedDescription();
    testing::writeFile(testing::signSuiteFile(), std::string(bytes.begin(), bytes.end()));
}

// The sign action extension's card, shown; the suite starts out without a file.
class SignConfirm : public testing::ShownControllerTest<SignActionViewController, &testing::signActionViewControllerFromInterfaceFile> {
protected:
    void SetUp() override { fs::remove(testing::signSuiteFile()); }

    void expectCompletedWithNoItems() const
    {
        ASSERT_EQ(m_context->requestState(), RequestState::Completed);
        EXPECT_FALSE(m_context->returnedItems().has_value());
    }
};

TEST_F(SignConfirm, BeforeAnyLoadFinishedStoresAnEmptyArrayOpensTheHostAppAndCompletes)
{
    testing::HeldLoads loads;
    testing::TemporaryFolder folder("lorvane-sign");
    testing::writeFile(folder / "late.png", "late png");
    show({ loads.provider(foundation::kUTTypeJPEG, foundation::NSURL::fileURLWithPath(folder / "late.png")) });

    tap();
    loads.finish(0);

    EXPECT_THAT(storedImages(), ::testing::Optional(IsEmpty()));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://sign"));
    expectCompletedWithNoItems();
    // The late load still reaches the list; only another confirm would hand it over.
    EXPECT_EQ(m_controller->sharedImageData.size(), 1u);
}

TEST_F(SignConfirm, StoresTheImagesInTheOrderTheirLoadsFinished)
{
    testing::HeldLoads loads;
    testing::TemporaryFolder folder("lorvane-sign");
    std::vector<std::shared_ptr<NSItemProvider>> providers;
    for (const char* name : { "first.jpg", "second.png", "third.heic" }) {
        testing::writeFile(folder / name, std::string("bytes of ") + name);
        providers.push_back(loads.provider(foundation::kUTTypeJPEG, foundation::NSURL::fileURLWithPath(folder / name)));
    }
    show(std::move(providers));
    for (size_t index : { 1, 2, 0 })
        loads.finish(index);

    tap();

    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("bytes of second.png", "bytes of third.heic", "bytes of first.jpg")));
    expectCompletedWithNoItems();
}

TEST_F(SignConfirm, ReplacesAnEarlierValueWholeAndKeepsTheHostAppsKeys)
{
    writeSuite({ { "sharedImageData", foundation::NSArray::create({ data("old 1"), data("old 2"), data("old 3") }) },
        { "lastSignedAt", foundation::NSString::create("yesterday") } });
    show();
    m_controller->sharedImageData.append(data(std::string_view("\x89PNG\r\n\x1a\n\0 new", 14)));

    tap();

    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre(std::string("\x89PNG\r\n\x1a\n\0 new", 14))));
    auto kept = std::dynamic_pointer_cast<foundation::NSString>(storedSuite()->objectForKey("lastSignedAt"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->string(), "yesterday");
}

TEST_F(SignConfirm, ASecondTapRunsTheWholeSequenceAgain)
{
    show();
    m_controller->sharedImageData.append(data("one"));
    tap();
    m_controller->sharedImageData.append(data("two"));

    tap();

    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("one", "two")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://sign", "com.QuindleApp://sign"));
    expectCompletedWithNoItems();
}

TEST_F(SignConfirm, CompletesWhenTheHostAppDoesNotAnswer)
{
    m_application->setOpenableSchemes({});
    show();
    m_controller->sharedImageData.append(data("image"));

    tap();

    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://sign (not answered)"));
    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("image")));
    expectCompletedWithNoItems();
}

TEST_F(SignConfirm, WithoutARequestStoresAndOpensAllTheSame)
{
    show({}, /* servesARequest */ false);
    m_controller->sharedImageData.append(data("image"));

    tap();

    EXPECT_FALSE(m_controller->extensionContext());
    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("image")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://sign"));
}

TEST_F(SignConfirm, AFailedWriteOfTheSuiteLeavesTheEarlierValueAndStillHandsOver)
{
    writeSuite({ { "sharedImageData", foundation::NSArray::create({ data("earlier") }) } });
    show();
    m_controller->sharedImageData.append(data("image"));
    auto faults = testing::FileFaultInjector::install();
    faults->fail(foundation::FileOperation::WriteData, testing::signSuiteFile());

    tap();

    EXPECT_FALSE(faults->faults().empty()) << "the suite was never written";
    EXPECT_THAT(storedImages(), ::testing::Optional(ElementsAre("earlier")));
    EXPECT_THAT(openedURLs(), ElementsAre("com.QuindleApp://sign"));
    expectCompletedWithNoItems();
}

} // namespace
} // namespace lorvane
