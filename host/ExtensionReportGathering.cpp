#include "host/ExtensionReportGathering.h"

#include "host/ExtensionRequestRun.h"
#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NSThread.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace host {

namespace {

std::string requestName(extension::NSExtensionContext::RequestState state)
{
    switch (state) {
    case extension::NSExtensionContext::RequestState::Completed: return "completed";
    case extension::NSExtensionContext::RequestState::Cancelled: return "cancelled";
    case extension::NSExtensionContext::RequestState::Open: break;
    }
    return "open";
}

// A regular file's size, links followed; anything else (a folder, a broken
// link) counts as empty.
std::uintmax_t sizeOfFile(const std::filesystem::path& path)
{
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

} // namespace

std::vector<std::pair<std::string, std::string>> cardTexts(uikit::UIViewController& controller)
{
    std::vector<std::pair<std::string, std::string>> texts;
    for (const runtime::Property* outlet : controller.objcClass().outlets()) {
        runtime::Id value = controller.valueForKey(outlet->name);
        if (auto label = std::dynamic_pointer_cast<uikit::UILabel>(value))
            texts.emplace_back(outlet->name, label->text());
        else if (auto button = std::dynamic_pointer_cast<uikit::UIButton>(value))
            texts.emplace_back(outlet->name, button->titleForState(uikit::UIControlState::Normal));
    }
    return texts;
}

std::vector<ExtensionReport::Attachment> offeredAttachments(const std::vector<ExtensionOptions::Attachment>& attachments)
{
    std::vector<ExtensionReport::Attachment> offered;
    for (const ExtensionOptions::Attachment& attachment : attachments)
        offered.push_back({ attachment.path.string(), attachmentTypeIdentifier(attachment) });
    return offered;
}

std::vector<ExtensionReport::AppGroup> appGroupContainers(const foundation::NSBundle& bundle, foundation::NSFileManager& fileManager,
    const std::string& program)
{
    std::vector<ExtensionReport::AppGroup> groups;
    for (const std::string& group : bundle.applicationGroups()) {
        std::shared_ptr<foundation::NSError> problem;
        auto container = fileManager.containerURLForSecurityApplicationGroupIdentifier(group, &problem);
        ExtensionReport::AppGroup entry { group, std::nullopt, std::nullopt };
        if (container) {
            entry.container = container->path();
        } else {
            entry.problem = problem ? problem->localizedDescription() : "The file manager gave no reason.";
            std::cerr << program << ": app group " << group << ": " << *entry.problem << "\n";
        }
        groups.push_back(std::move(entry));
    }
    return groups;
}

void gatherRequestOutcome(const ExtensionRequestRun& run, ExtensionReport& report)
{
    MAIN_THREAD_ONLY();
    report.request = requestName(run.context()->requestState());
    if (auto cancellation = run.context()->cancellationError())
        report.error = ExtensionReport::Error { cancellation->domain(), cancellation->code(), cancellation->localizedDescription() };
    for (const auto& opened : run.application()->openedURLs())
        report.opened.push_back({ opened.url, opened.answered });
    report.card = cardTexts(*run.controller());
    report.loadsStarted = run.loads()->started();
    report.loadsDelivered = run.loads()->delivered();
}

std::vector<ExtensionReport::SharedFile> sharedFiles(foundation::NSFileManager& fileManager,
    const std::vector<ExtensionReport::AppGroup>& groups, const std::string& folderName, const std::string& program)
{
    std::vector<ExtensionReport::SharedFile> files;
    for (const ExtensionReport::AppGroup& group : groups) {
        if (!group.container)
            continue;
        std::filesystem::path folder = std::filesystem::path(*group.container) / folderName;
        if (!fileManager.fileExistsAtPath(folder))
            continue;
        std::shared_ptr<foundation::NSError> error;
        auto names = fileManager.contentsOfDirectoryAtPath(folder, &error);
        if (!names) {
            std::cerr << program << ": app group " << group.identifier << ": " << error->localizedDescription() << "\n";
            continue;
        }
        for (const std::string& name : *names)
            files.push_back({ name, sizeOfFile(folder / name) });
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

ExtensionReport::UserDefaults userDefaultsUnder(const foundation::NSBundle& bundle, const std::string& key)
{
    ExtensionReport::UserDefaults report { std::nullopt, key, std::nullopt };
    const std::vector<std::string>& groups = bundle.applicationGroups();
    auto suite = groups.empty() ? nullptr : foundation::NSUserDefaults::initWithSuiteName(groups.front());
    if (!suite)
        return report;
    report.suiteFile = suite->filePath().string();
    if (auto array = std::dynamic_pointer_cast<foundation::NSArray>(suite->objectForKey(key)))
        report.count = array->count();
    return report;
}

} // namespace host
