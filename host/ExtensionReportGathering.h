#pragma once

#include "host/ExtensionCommandLine.h"
#include "host/ExtensionReport.h"

#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace foundation {
class NSBundle;
class NSFileManager;
}

namespace uikit {
class UIViewController;
}

namespace host {

class ExtensionRequestRun;

// The parts of the report, each gathered from where it lives. What can't be
// had is said on standard error under the program's name and left out.

// The texts of the controller's labels and buttons, by outlet name.
std::vector<std::pair<std::string, std::string>> cardTexts(uikit::UIViewController& controller);

// The files offered, with their types.
std::vector<ExtensionReport::Attachment> offeredAttachments(const std::vector<ExtensionOptions::Attachment>& attachments);

// Where each of the bundle's app groups has its container, or why it has none.
std::vector<ExtensionReport::AppGroup> appGroupContainers(const foundation::NSBundle& bundle, foundation::NSFileManager& fileManager,
    const std::string& program);

// How the request ended, the URLs opened, the card and the loads. Main thread
// only, before the run lets go of the extension's objects.
void gatherRequestOutcome(const ExtensionRequestRun& run, ExtensionReport& report);

// What the shared folder holds in every app group that has a container,
// sorted by name byte by byte. A missing folder holds nothing.
std::vector<ExtensionReport::SharedFile> sharedFiles(foundation::NSFileManager& fileManager,
    const std::vector<ExtensionReport::AppGroup>& groups, const std::string& folderName, const std::string& program);

// What tells one version of a file from another: a file that was replaced or
// written since has another.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};

    bool operator==(const FileIdentity& other) const;
};

// The identity of the file of the suite of the bundle's first app group;
// absent when there is no suite or no file.
std::optional<FileIdentity> suiteFileIdentity(const foundation::NSBundle& bundle);

// What the suite of the bundle's first app group holds under the key, and
// whether the request stored it: whether the suite's file is another than
// the one noted before the request ran. No app group, or one without a
// container, has no suite.
ExtensionReport::UserDefaults userDefaultsUnder(const foundation::NSBundle& bundle, const std::string& key,
    const std::optional<FileIdentity>& suiteFileBefore);

} // namespace host
