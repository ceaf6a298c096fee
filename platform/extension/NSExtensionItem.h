#pragma once

#include "platform/runtime/NSObject.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace extension {

class NSItemProvider;

// One input or output item of an extension request, carrying attachments.
// An item with no attachment list differs from one with an empty list: a host
// may hand over either.
class NSExtensionItem final : public runtime::NSObject {
    RUNTIME_OBJECT(NSExtensionItem)
public:
    using Attachments = std::vector<std::shared_ptr<NSItemProvider>>;

    static std::shared_ptr<NSExtensionItem> create();

    // Absent until set.
    const std::optional<Attachments>& attachments() const { return m_attachments; }
    void setAttachments(std::optional<Attachments> attachments) { m_attachments = std::move(attachments); }

private:
    std::optional<Attachments> m_attachments;
};

} // namespace extension
