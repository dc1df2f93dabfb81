/*
 * Steps through the child elements of a node that have a given name, skipping any whose OS
 * attribute does not include the filter OS code. The attributes of the current element are kept in
 * a map. The filter code is read once at construction, from the environment facts unless a
 * ScopedFilterOsCode is active, so a scope opened later does not affect an existing iterator.
 */
#include "NodeIterator.h"

#include "AttributeValues.h"
#include "base/EnvironmentFacts.h"
#include "base/Log.h"
#include "common/Xml.h"

namespace {

// The override is shared by every iterator. Each scope saves and restores it, so scopes nest.
bool g_hasOverride = false;
uint32_t g_overrideCode = 0;

} // namespace

NodeIterator::NodeIterator(IXMLDOMNode* parent, const std::wstring& childName)
    : children_(Common::SelectNodes(parent, childName)), osCode_(FilterOsCode())
{
}

bool NodeIterator::Next()
{
    // Cleared first, so once Next returns false, Attribute gives empty text and Current gives
    // null.
    attributes_.clear();
    current_.Reset();
    if (!children_)
        return false;
    for (;;) {
        Common::ComPtr<IXMLDOMNode> child;
        // Any result other than S_OK, including S_FALSE at the end of the list, ends the
        // iteration.
        if (children_->nextNode(child.Address()) != S_OK || !child)
            return false;
        current_ = std::move(child);
        ReadAttributes();
        if (Targets(Attribute(L"OS"), osCode_))
            return true;
        g_log.Item(L"Item skipped. Not targeted for this OS", Attribute(L"Name"));
        attributes_.clear();
        current_.Reset();
    }
}

std::wstring NodeIterator::Attribute(const std::wstring& name) const
{
    const auto found = attributes_.find(name);
    return found != attributes_.end() ? found->second : std::wstring();
}

IXMLDOMNode* NodeIterator::Current() const
{
    return current_.Get();
}

void NodeIterator::ReadAttributes()
{
    Common::ComPtr<IXMLDOMNamedNodeMap> map;
    if (current_->get_attributes(map.Address()) != S_OK || !map)
        return;
    long count = 0;
    if (FAILED(map->get_length(&count)))
        return;
    for (long index = 0; index < count; ++index) {
        Common::ComPtr<IXMLDOMNode> attribute;
        if (map->get_item(index, attribute.Address()) != S_OK || !attribute)
            continue;
        Common::UniqueBstr name;
        if (FAILED(attribute->get_nodeName(name.Address())))
            continue;
        // The map is rebuilt for each element. A repeated name keeps its last value.
        attributes_[name.Text()] = Common::NodeText(attribute.Get());
    }
}

bool NodeIterator::Targets(const std::wstring& osAttribute, uint32_t osCode)
{
    // An element without an OS attribute targets every OS.
    if (osAttribute.empty())
        return true;
    // The attribute is a bit mask: "6" with code 4 is kept, while "6" with code 1 is skipped.
    return (static_cast<uint32_t>(DecimalValue(osAttribute)) & osCode) != 0;
}

uint32_t NodeIterator::FilterOsCode()
{
    return g_hasOverride ? g_overrideCode : g_environmentFacts.OsCode();
}

ScopedFilterOsCode::ScopedFilterOsCode(uint32_t code) : hadOverride_(g_hasOverride), previous_(g_overrideCode)
{
    g_hasOverride = true;
    g_overrideCode = code;
}

ScopedFilterOsCode::~ScopedFilterOsCode()
{
    // Restores the state seen at construction, so nested scopes unwind correctly only in reverse
    // order.
    g_hasOverride = hadOverride_;
    g_overrideCode = previous_;
}
