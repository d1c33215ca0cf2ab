// Path query: finds an element, or an attribute value of an element, in a
// document tree by a short zero-terminated path text:
//   /a/b        from the top-level nodes of the tree holding the start node
//   //a         at any depth (this step and every later one)
//   ./a  or  a  from the start node and its following siblings
//   *           any element
//   a[@x]  a[@x="v"]  a[@x=v]   one attribute predicate per step
//   a/@x  or  a[@y="v"]@x       final attribute step
// The search is depth-first in document order; the first match wins.
#ifndef VESK_XML_PEBXML_PATTERN_H
#define VESK_XML_PEBXML_PATTERN_H

namespace PebXML {

class Node;

class Pattern {
public:
    virtual ~Pattern();

    // The first matching element, nullptr when none.
    Node* FindNode(Node* start, const char* pattern) const;
    // pattern must end in an attribute step: the value (the tree's own bytes,
    // no terminator) of that attribute on the first matching element that has
    // it; false when none.
    bool FindAttribute(Node* start, const char* pattern, const char*& value, int& length) const;
    // The common search. With wantAttribute a final step matches only an
    // element that has the named attribute; attributeName then points into
    // the pattern text (zero-terminated rest after the '@').
    Node* Find(Node* start, const char* pattern, bool wantAttribute, const char*& attributeName,
               bool descendant) const;
};

} // namespace PebXML

#endif
