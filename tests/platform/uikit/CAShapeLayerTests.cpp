/*
 * Checks that the runtime registry can make a CAShapeLayer from its class name alone, that the
 * class descends from CALayer, and that a layer made this way starts with no path.
 */
#include "platform/runtime/ClassRegistry.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/CAShapeLayer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(CAShapeLayerTests, IsALayerTheRuntimeMakesByNameWithNoPath)
{
    const runtime::Class* cls = runtime::ClassRegistry::shared().find("CAShapeLayer");
    ASSERT_TRUE(cls);

    auto layer = std::dynamic_pointer_cast<uikit::CAShapeLayer>(cls->allocate());

    EXPECT_TRUE(cls->isSubclassOf(uikit::CALayer::staticClass()));
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->path());
}

} // namespace
