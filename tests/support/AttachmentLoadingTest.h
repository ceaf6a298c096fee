#pragma once

#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/NSItemProvider.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "support/SharedDataList.h"
#include "tests/support/HeldLoads.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::testing {

// The bytes of each item of the list, as text.
inline std::vector<std::string> contentsOf(const SharedDataList& list)
{
    std::vector<std::string> contents;
    for (const SharedDataList::Item& item : list.snapshot())
        contents.emplace_back(item->bytes().begin(), item->bytes().end());
    return contents;
}

// A principal view controller serving a request whose input items the test
// gives, with files to offer and a tracker that counts their loads.
template<typename Controller>
class AttachmentLoadingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Completions hand their controller back to the main queue.
        foundation::NSRunLoop::drainMainQueue();
    }

    // One input item holding the attachments.
    std::shared_ptr<extension::NSExtensionContext> serve(std::vector<std::shared_ptr<extension::NSItemProvider>> attachments)
    {
        auto item = extension::NSExtensionItem::create();
        item->setAttachments(std::move(attachments));
        return serveItems({ item });
    }

    std::shared_ptr<extension::NSExtensionContext> serveItems(std::vector<runtime::Id> inputItems)
    {
        auto context = extension::NSExtensionContext::create(std::move(inputItems));
        m_controller->setExtensionContext(context);
        return context;
    }

    // A provider of a file, counted in the test's tracker.
    std::shared_ptr<extension::NSItemProvider> offer(const std::filesystem::path& path, const std::string& type)
    {
        return extension::NSItemProvider::create(foundation::NSURL::fileURLWithPath(path), type, m_loads);
    }

    std::filesystem::path file(const std::string& name, std::string_view contents)
    {
        writeFile(m_folder / name, contents);
        return m_folder / name;
    }

    void waitForLoads(const std::shared_ptr<extension::ItemProviderLoadTracker>& loads)
    {
        ASSERT_TRUE(foundation::NSRunLoop::runMainUntil([&] { return loads->allDelivered(); }, HeldLoads::patience));
    }
    void waitForLoads() { waitForLoads(m_loads); }

    const TemporaryFolder m_folder { "lorvane-loading" };
    std::shared_ptr<extension::ItemProviderLoadTracker> m_loads = std::make_shared<extension::ItemProviderLoadTracker>();
    std::shared_ptr<Controller> m_controller = std::make_shared<Controller>();
};

} // namespace lorvane::testing
