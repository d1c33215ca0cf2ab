/*
 * Default event receiver: it accepts each event, so a derived class overrides just those it needs.
 */
#include "PebXML_EventHandler.h"

#include "PebXML_Attribute.h"

namespace PebXML {

EventHandler::EventHandler(ErrorHandler* handler) : errorHandler(handler) {}

EventHandler::~EventHandler() = default;

bool EventHandler::ElementStart(const char*, int, const Attribute* attributes)
{
    for (const Attribute* a = attributes; a != nullptr && a->IsValid(); a = a->GetNext()) {
    }
    // True even when the walk stopped at an invalid attribute.
    return true;
}

bool EventHandler::ElementEnd(const char*, int)
{
    return true;
}

bool EventHandler::ElementContent(const char*, int)
{
    return true;
}

bool EventHandler::ProcessingInstruction(const char*, int, const char*, int)
{
    return true;
}

bool EventHandler::Comment(const char*, int)
{
    return true;
}

// The handler is not owned, and null is stored as given.
bool EventHandler::SetErrorHandler(ErrorHandler* handler)
{
    errorHandler = handler;
    return true;
}

} // namespace PebXML
