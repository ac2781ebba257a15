// JUCE's X11 declarations (its display, the library's functions) come with its GUI header only when
// asked for before anything includes it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/KeyRepeats.h"

#include <dlfcn.h>

namespace qm::keyRepeats
{
bool sendWithoutKeyUps (void* xDisplay)
{
    if (xDisplay == nullptr)
        return false;

    // JUCE loads the X library at run time rather than linking it, and its table of the library's
    // functions lacks this one: it is taken from the library already loaded.
    using SetDetectable = int (*) (::Display*, int, int*);
    void* const library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

    if (library == nullptr)
        return false;

    const auto setDetectable = reinterpret_cast<SetDetectable> (dlsym (library, "XkbSetDetectableAutoRepeat"));
    int supported = 0;

    if (setDetectable != nullptr)
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        setDetectable (static_cast<::Display*> (xDisplay), 1, &supported);
    }

    dlclose (library);
    return supported != 0;
}

bool sendWithoutKeyUps()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    return sendWithoutKeyUps (windowSystem != nullptr ? windowSystem->getDisplay() : nullptr);
}
} // namespace qm::keyRepeats
