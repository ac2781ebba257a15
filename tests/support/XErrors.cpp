/*
 * Makes Xlib protocol errors non-fatal process-wide by installing a handler that ignores them.
 */
#include "tests/support/XErrors.h"

#include <X11/Xlib.h>
#include <cstdlib>

namespace qm::test
{

void ignoreXServerErrors()
{
    if (std::getenv ("DISPLAY") != nullptr)
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

} // namespace qm::test
