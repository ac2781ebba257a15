#pragma once

namespace qm::test
{

/** Keeps a bare Xvfb's answers to some of JUCE's requests (BadAtom and the like) from ending the
    process: Xlib's default handler exits on the first one. Does nothing without a display. */
void ignoreXServerErrors();

} // namespace qm::test
