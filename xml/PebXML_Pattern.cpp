/*
 * Walks a node tree while reading the path text one step at a time. Find picks the starting list
 * from the first characters of the pattern and hands it to a Search made for that one call. Run
 * tests a list of siblings against the step at a pattern position, then calls itself on the
 * children with the next position. ReadStep reads the step anew from the text at each call, so
 * Pattern itself keeps no state. Names and values stay pointers into the pattern, which must
 * outlive the search and the use of attributeName.
 */
#include "PebXML_Pattern.h"

#include "PebXML_Bytes.h"
#include "PebXML_ElementNode.h"

#include <cstring>
#include <set>
#include <utility>

namespace PebXML {

namespace {

// One step of a pattern, read from the text at its first byte.
struct Step {
    bool valid = false;
    const char* name = nullptr;
    int nameLength = 0;
    bool hasPredicate = false;
    const char* predicateName = nullptr;
    int predicateNameLength = 0;
    bool predicateHasValue = false;
    const char* predicateValue = nullptr;
    int predicateValueLength = 0;
    bool last = false;
    const char* attribute = nullptr;  // last step: the text after '@', or nullptr
    const char* next = nullptr;       // otherwise: where the next step starts
    bool nextDescendant = false;      // "//" before the next step
};

// What follows a step at p (just after its name or its predicate's ']').
void ReadFollower(Step& step, const char* p, bool afterPredicate)
{
    if (*p == '\0') {
        // A name that runs to the end is the last step; a pattern ending
        // right after a predicate goes on with an empty step.
        step.last = !afterPredicate;
        step.next = p;
        return;
    }
    // An '@' straight after the ']' needs no slash: a[@y="v"]@x and a[@y="v"]/@x both give the
    // attribute x.
    if (afterPredicate && *p == '@') {
        step.last = true;
        step.attribute = p + 1;
        return;
    }
    if (*p != '/') {
        step.next = p;  // a step written straight after a predicate
        return;
    }
    if (p[1] == '@') {
        step.last = true;
        step.attribute = p + 2;
        return;
    }
    // Must be tested before the plain slash below: for "a//b" p is at the first slash, and p + 1
    // would leave "/b", which reads as a step with an empty name.
    if (p[1] == '/') {
        step.next = p + 2;
        step.nextDescendant = true;
        return;
    }
    step.next = p + 1;
}

// The early returns leave valid false, which makes Run give up on that position. For a[@x="v"]/b
// the result is name "a", predicate x with value "v", and next at "b".
Step ReadStep(const char* p)
{
    Step step;
    step.name = p;
    // Only '/' and '[' end a name, so "a@x" is one name; without a predicate the attribute step
    // needs its slash.
    const size_t nameLength = std::strcspn(p, "/[");
    step.nameLength = static_cast<int>(nameLength);
    p += nameLength;
    if (*p != '[') {
        ReadFollower(step, p, false);
        step.valid = true;
        return step;
    }

    // Only one predicate of the attribute form: [@name], [@name="value"], [@name=value].
    ++p;
    if (*p != '@')
        return step;
    ++p;
    step.hasPredicate = true;
    step.predicateName = p;
    const size_t predicateNameLength = std::strcspn(p, "]=");
    p += predicateNameLength;
    step.predicateNameLength = static_cast<int>(predicateNameLength);
    if (*p == '\0')
        return step;
    if (*p == '=') {
        ++p;
        step.predicateHasValue = true;
        // A quoted value ends at the next quote, which ']' must follow, so it may itself hold a
        // ']': [@k="x]y"] gives x]y, while an unquoted value stops at the first ']'.
        if (*p == '"') {
            ++p;
            const char* close = std::strchr(p, '"');
            if (close == nullptr || close[1] != ']')
                return step;
            step.predicateValue = p;
            step.predicateValueLength = static_cast<int>(close - p);
            p = close + 1;
        } else {
            const char* close = std::strchr(p, ']');
            if (close == nullptr)
                return step;
            step.predicateValue = p;
            step.predicateValueLength = static_cast<int>(close - p);
            p = close;
        }
    }
    // p is at the predicate's ']'.
    ReadFollower(step, p + 1, true);
    step.valid = true;
    return step;
}

// Predicate and name must both hold, so '*' with a predicate still rejects elements that lack the
// attribute. Without a value the predicate tests presence only.
bool Matches(const Step& step, const ElementNode& element)
{
    if (step.hasPredicate) {
        const char* value = nullptr;
        int valueLength = 0;
        if (!element.NameSearch(step.predicateName, step.predicateNameLength, value, valueLength))
            return false;
        if (step.predicateHasValue &&
            !bytes::Equal(value, valueLength, step.predicateValue, step.predicateValueLength))
            return false;
    }
    if (step.nameLength == 1 && step.name[0] == '*')
        return true;
    const char* name = nullptr;
    int nameLength = 0;
    return element.GetElementName(name, nameLength) && bytes::Equal(name, nameLength, step.name, step.nameLength);
}

struct Search {
    bool wantAttribute = false;
    const char* attributeName = nullptr;
    // Searches at any depth that found nothing. The outcome depends only on
    // the list and the pattern position, so each is done once: with several
    // "//" steps a deep document would otherwise take exponential time.
    std::set<std::pair<const Node*, const char*>> failed;

    // Returns the first match in list for the pattern from at onwards. With descendant set the
    // step may also match deeper, and the flag is passed on to the later steps.
    Node* Run(Node* list, const char* at, bool descendant)
    {
        if (list == nullptr)
            return nullptr;
        // The key does not hold the descendant flag, so only any-depth searches are looked up and
        // recorded. A failure limited to one level, if stored here, would hide a match further
        // down.
        if (descendant && failed.count({list, at}) != 0)
            return nullptr;
        const Step step = ReadStep(at);
        if (!step.valid)
            return nullptr;
        for (Node* node = list; node != nullptr; node = node->GetNextSiblingNode()) {
            const auto* element =
                node->GetNodeType() == NodeElement ? dynamic_cast<const ElementNode*>(node) : nullptr;
            if (element != nullptr && Matches(step, *element)) {
                if (step.last) {
                    if (!wantAttribute) {
                        attributeName = step.attribute;
                        return node;
                    }
                    const char* value = nullptr;
                    int valueLength = 0;
                    // An element without the wanted attribute does not end the search; the loop
                    // goes on to its descendants, if allowed, and its siblings. A pattern with no
                    // attribute step never matches here.
                    if (step.attribute != nullptr &&
                        element->NameSearch(step.attribute, static_cast<int>(std::strlen(step.attribute)), value,
                                            valueLength)) {
                        attributeName = step.attribute;
                        return node;
                    }
                } else if (Node* found =
                               Run(node->GetFirstChildNode(), step.next, descendant || step.nextDescendant)) {
                    return found;
                }
            }
            // The same step is tried below this node whether or not the node matched, but only
            // after the node itself led to nothing, which keeps document order.
            if (descendant) {
                if (Node* found = Run(node->GetFirstChildNode(), at, true))
                    return found;
            }
        }
        if (descendant)
            failed.insert({list, at});
        return nullptr;
    }
};

} // namespace

Pattern::~Pattern() = default;

Node* Pattern::Find(Node* start, const char* pattern, bool wantAttribute, const char*& attributeName,
                    bool descendant) const
{
    if (start == nullptr || pattern == nullptr)
        return nullptr;
    Node* list = start;
    const char* at = pattern;
    // Only a single leading '/' climbs to the top and starts with its children; "./" and "//" keep
    // the start node and its following siblings. "//" is tested first because it also begins with
    // '/'.
    if (at[0] == '.' && at[1] == '/') {
        at += 2;
    } else if (at[0] == '/' && at[1] == '/') {
        at += 2;
        descendant = true;
    } else if (at[0] == '/') {
        at += 1;
        Node* top = start;
        while (top->GetParentNode() != nullptr)
            top = top->GetParentNode();
        list = top->GetFirstChildNode();
    }
    Search search;
    search.wantAttribute = wantAttribute;
    Node* found = search.Run(list, at, descendant);
    // When nothing is found the caller's attributeName keeps its old value.
    if (found != nullptr)
        attributeName = search.attributeName;
    return found;
}

// A final attribute step is not checked here: "a/@x" gives the first a, with or without x.
Node* Pattern::FindNode(Node* start, const char* pattern) const
{
    const char* attributeName = nullptr;
    return Find(start, pattern, false, attributeName, false);
}

bool Pattern::FindAttribute(Node* start, const char* pattern, const char*& value, int& length) const
{
    const char* attributeName = nullptr;
    Node* found = Find(start, pattern, true, attributeName, false);
    const auto* element = found != nullptr ? dynamic_cast<const ElementNode*>(found) : nullptr;
    if (element == nullptr || attributeName == nullptr)
        return false;
    return element->NameSearch(attributeName, static_cast<int>(std::strlen(attributeName)), value, length);
}

} // namespace PebXML
