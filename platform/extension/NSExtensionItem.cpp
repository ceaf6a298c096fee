/*
 * Registers NSExtensionItem with the runtime, with an allocator so the runtime can make an item
 * from its class, and gives a factory; a new item starts with no attachment list at all.
 */
#include "platform/extension/NSExtensionItem.h"

#include "platform/extension/NSItemProvider.h"
#include "platform/runtime/ClassBuilder.h"

namespace extension {

const runtime::Class& NSExtensionItem::staticClass()
{
    static const runtime::Class& cls = runtime::ClassBuilder<NSExtensionItem>("NSExtensionItem", &runtime::NSObject::staticClass())
                                           .allocator([] { return std::make_shared<NSExtensionItem>(); })
                                           .registerClass();
    return cls;
}

std::shared_ptr<NSExtensionItem> NSExtensionItem::create()
{
    return std::make_shared<NSExtensionItem>();
}

RUNTIME_REGISTER_CLASS(NSExtensionItem)

} // namespace extension
