#include "host/ExtensionBundleConfiguration.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/UIStoryboard.h"

namespace host {

namespace {

std::shared_ptr<foundation::NSError> infoPlistFault(const foundation::NSBundle& bundle, const std::string& fault)
{
    return foundation::NSError::create(ExtensionBundleErrorDomain, ExtensionBundleInfoInvalidError,
        { { foundation::NSLocalizedDescriptionKey, (bundle.bundlePath() / "Info.plist").string() + ": " + fault } });
}

std::set<std::string> readHostApplicationSchemes(const foundation::NSBundle& bundle)
{
    std::set<std::string> schemes;
    if (auto list = std::dynamic_pointer_cast<foundation::NSArray>(bundle.objectForInfoDictionaryKey("HostApplicationURLSchemes"))) {
        for (const runtime::Id& object : list->objects()) {
            if (auto scheme = std::dynamic_pointer_cast<foundation::NSString>(object))
                schemes.insert(scheme->string());
        }
    }
    return schemes;
}

// The interface file the bundle's property list names as the extension's main one.
std::shared_ptr<uikit::UIStoryboard> readMainStoryboard(const foundation::NSBundle& bundle, std::shared_ptr<foundation::NSError>& error)
{
    auto attributes = std::dynamic_pointer_cast<foundation::NSDictionary>(bundle.objectForInfoDictionaryKey("NSExtension"));
    if (!attributes) {
        error = infoPlistFault(bundle, "no NSExtension dictionary");
        return nullptr;
    }
    auto storyboardName = attributes->stringForKey("NSExtensionMainStoryboard");
    if (!storyboardName) {
        error = infoPlistFault(bundle, "NSExtension names no NSExtensionMainStoryboard");
        return nullptr;
    }
    return uikit::UIStoryboard::storyboardWithName(storyboardName->string(), bundle, &error);
}

// The text the bundle's Info.plist gives under the key; absent, with no
// error, when it gives none; an error naming the file and the fault when it
// gives something that is no text or that the test refuses.
std::optional<std::string> infoText(const foundation::NSBundle& bundle, const char* key, bool (*isValid)(const std::string&),
    const char* fault, std::shared_ptr<foundation::NSError>& error)
{
    runtime::Id value = bundle.objectForInfoDictionaryKey(key);
    if (!value)
        return std::nullopt;
    auto text = std::dynamic_pointer_cast<foundation::NSString>(value);
    if (!text || !isValid(text->string())) {
        error = infoPlistFault(bundle, std::string(key) + " " + fault);
        return std::nullopt;
    }
    return text->string();
}

// One folder directly inside the container, never the container itself or a way out of it.
bool isFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// The report names the count by the key, beside the suite's file and what it
// says of the store.
bool isReportableKey(const std::string& key)
{
    return !key.empty() && key != "suiteFile" && key != "stored" && key != "earlier";
}

} // namespace

std::optional<ExtensionBundleConfiguration> ExtensionBundleConfiguration::load(const std::filesystem::path& bundlePath,
    std::shared_ptr<foundation::NSError>* error)
{
    std::shared_ptr<foundation::NSError> fault;
    auto fail = [&]() -> std::optional<ExtensionBundleConfiguration> {
        if (error)
            *error = std::move(fault);
        return std::nullopt;
    };

    ExtensionBundleConfiguration configuration;
    configuration.bundle = foundation::NSBundle::bundleWithPath(bundlePath, &fault);
    if (!configuration.bundle)
        return fail();
    const foundation::NSBundle& bundle = *configuration.bundle;
    configuration.hostApplicationSchemes = readHostApplicationSchemes(bundle);
    configuration.hostApplicationSharedDirectory
        = infoText(bundle, "HostApplicationSharedDirectory", isFolderName, "is not the name of a folder", fault);
    if (fault)
        return fail();
    configuration.hostApplicationUserDefaultsKey = infoText(bundle, "HostApplicationUserDefaultsKey", isReportableKey, "is not a key", fault);
    if (fault)
        return fail();
    // Last, once the property list is known to be sound.
    configuration.mainStoryboard = readMainStoryboard(bundle, fault);
    if (!configuration.mainStoryboard)
        return fail();
    return configuration;
}

} // namespace host
