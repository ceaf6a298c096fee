/*
 * Builds immutable paths from element lists, moving the list in rather than copying it.
 */
#include "platform/uikit/CGPath.h"

#include <utility>

namespace uikit {

std::shared_ptr<const CGPath> CGPath::create(std::vector<CGPathElement> elements)
{
    return std::make_shared<const CGPath>(std::move(elements));
}

CGPath::CGPath(std::vector<CGPathElement> elements)
    : m_elements(std::move(elements))
{
}

} // namespace uikit
