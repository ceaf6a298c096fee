/*
 * Builds the parts of an ExtensionReport from the live objects of a run, the bundle and the file
 * system. offeredAttachments fills report.attachments, and suiteFileIdentity is taken before the
 * request runs. gatherRequestOutcome then runs on the main thread while the run still holds its
 * objects, and userDefaultsUnder compares against the identity taken earlier. gatherRequestOutcome
 * updates attachments by position, so it needs the list offeredAttachments made from the same
 * options. The groups from appGroupContainers feed sharedFiles, which looks only in groups that
 * got a container.
 */
#include "host/ExtensionReportGathering.h"

#include "host/ExtensionRequestRun.h"
#include "platform/extension/ItemProviderLoadTracker.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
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
#include <sys/stat.h>
#include <system_error>

namespace host {

namespace {

std::string requestName(extension::NSExtensionContext::RequestState state)
{
    // Open, and any value outside the enumerators, comes out as "open".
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
    // The error_code overload throws nothing; a folder or a broken link sets error and so counts
    // as 0 bytes.
    std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

std::shared_ptr<foundation::NSUserDefaults> suiteOf(const foundation::NSBundle& bundle)
{
    const std::vector<std::string>& groups = bundle.applicationGroups();
    // Only the first app group has a suite here, and with no groups there is none. Both callers
    // check the result for null.
    return groups.empty() ? nullptr : foundation::NSUserDefaults::initWithSuiteName(groups.front());
}

std::optional<FileIdentity> identityOf(const std::filesystem::path& path)
{
    struct stat status {};
    // stat follows links, so the identity is that of the file a link leads to; a missing file
    // gives none.
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity { status.st_dev, status.st_ino, status.st_size, status.st_mtim };
}

// How the attachment's loads went, from what the tracker kept.
void setLoad(ExtensionReport::Attachment& attachment, const extension::ItemProviderLoadTracker::ProviderLoads& loads)
{
    // A failure wins over a delivery: an attachment loaded twice, once failing, reports Failed
    // with the first reason the tracker kept. With nothing started, the load keeps the NotAsked
    // that offeredAttachments gave it.
    if (!loads.failures.empty()) {
        attachment.load = ExtensionReport::Load::Failed;
        attachment.failure = loads.failures.front();
    } else if (loads.delivered > 0) {
        attachment.load = ExtensionReport::Load::Delivered;
    } else if (loads.started > 0) {
        attachment.load = ExtensionReport::Load::Loading;
    }
}

} // namespace

bool FileIdentity::operator==(const FileIdentity& other) const
{
    // timespec has no ==, so seconds and nanoseconds are compared one by one. A file rewritten in
    // place keeps its device and inode, so only its size or time tells it apart.
    return device == other.device && inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec
        && modified.tv_nsec == other.modified.tv_nsec;
}

std::vector<std::pair<std::string, std::string>> cardTexts(uikit::UIViewController& controller)
{
    std::vector<std::pair<std::string, std::string>> texts;
    // Outlets holding anything but a label or a button, null included, are skipped. The pairs keep
    // the order in which the class lists its outlets.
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
        offered.push_back({ attachment.path.string(), attachmentTypeIdentifier(attachment), ExtensionReport::Load::NotAsked, std::nullopt });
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
            // A container can be missing with no NSError set, and the entry still gets a reason.
            // So entries made here never show "no container" without one.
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
    const extension::ItemProviderLoadTracker& loads = *run.loads();
    report.loadsStarted = loads.started();
    report.loadsFailed = loads.failed();
    // The tracker's delivered count takes in loads that came without an item, so failures are
    // taken out. For example, 3 delivered of which 1 failed is reported as 2 delivered and 1
    // failed.
    report.loadsDelivered = loads.delivered() - report.loadsFailed;
    // One attachment of the input item for each file offered, in order.
    const auto& providers = run.inputItem()->attachments();
    // Matching is by index and bounded by both lists. With no providers, or fewer of them than
    // offered files, the attachments left over stay NotAsked.
    for (size_t index = 0; providers && index < providers->size() && index < report.attachments.size(); ++index)
        setLoad(report.attachments[index], loads.loadsOf(*(*providers)[index]));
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
        // What a link leads to lies outside the container: the host app's
        // folder holds nothing, and the extension wrote nothing there.
        if (fileManager.typeOfItemAtPath(folder) == foundation::NSFileManager::FileType::SymbolicLink) {
            std::cerr << program << ": app group " << group.identifier << ": " << folder.string()
                      << " is a symbolic link; what it leads to is not listed\n";
            continue;
        }
        std::shared_ptr<foundation::NSError> error;
        auto names = fileManager.contentsOfDirectoryAtPath(folder, &error);
        if (!names) {
            std::cerr << program << ": app group " << group.identifier << ": " << error->localizedDescription() << "\n";
            continue;
        }
        for (const std::string& name : *names)
            files.push_back({ name, sizeOfFile(folder / name) });
    }
    // std::string's < orders by char value, and stable_sort keeps names that are equal across
    // groups in the order of the groups.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

std::optional<FileIdentity> suiteFileIdentity(const foundation::NSBundle& bundle)
{
    auto suite = suiteOf(bundle);
    // Taken before the request runs, this is the suiteFileBefore that userDefaultsUnder compares
    // against.
    return suite ? identityOf(suite->filePath()) : std::nullopt;
}

ExtensionReport::UserDefaults userDefaultsUnder(const foundation::NSBundle& bundle, const std::string& key,
    const std::optional<FileIdentity>& suiteFileBefore)
{
    ExtensionReport::UserDefaults report { std::nullopt, key, false, std::nullopt };
    auto suite = suiteOf(bundle);
    if (!suite)
        return report;
    report.suiteFile = suite->filePath().string();
    const std::optional<FileIdentity> suiteFileAfter = identityOf(suite->filePath());
    // Stored means a file exists now and differs from before. A file made where none was counts,
    // because the earlier identity is absent. An untouched file does not count, and a file removed
    // during the run gives false.
    report.stored = suiteFileAfter && suiteFileAfter != suiteFileBefore;
    // count stays absent when the suite holds no array under the key.
    if (auto count = suite->countOfArrayForKey(key))
        report.count = *count;
    return report;
}

} // namespace host
