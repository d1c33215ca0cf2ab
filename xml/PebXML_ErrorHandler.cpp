/*
 * Default receiver: ignores errors and just records the offset base.
 */
#include "PebXML_ErrorHandler.h"

namespace PebXML {

ErrorHandler::~ErrorHandler() = default;

void ErrorHandler::Error(int, int) {}

void ErrorHandler::SetOffsetBase(int offset)
{
    offsetBase = offset;
}

} // namespace PebXML
