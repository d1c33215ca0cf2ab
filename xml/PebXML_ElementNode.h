// Element node: a name and the element's attribute table (its second base).
#ifndef VESK_XML_PEBXML_ELEMENTNODE_H
#define VESK_XML_PEBXML_ELEMENTNODE_H

#include "PebXML_AttributesManager.h"
#include "PebXML_Node.h"

namespace PebXML {

class ElementNode : public Node, public AttributesManager {
public:
    ElementNode();
    // Fresh links (no parent, no children); shares the name and the
    // attribute storage.
    ElementNode(const ElementNode& other);
    ElementNode& operator=(const ElementNode&) = delete;
    ~ElementNode() override;

    // Replaces the name with a copy; false without memory (length 0 then).
    bool SetElementName(const char* name, int length);
    // The element's own bytes (no terminator); false when no name is set.
    bool GetElementName(const char*& name, int& length) const;

private:
    char* name;
    int nameLength;
    int* nameCount;
};

} // namespace PebXML

#endif
