/*
 * Blocks writes into a folder with a read-only bind mount for root and with mode 0555 for others,
 * and undoes in the destructor whichever took effect.
 */
#include "tests/support/ReadOnlyFolder.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::test
{

ReadOnlyFolder::ReadOnlyFolder (const juce::File& f) : folder (f)
{
    const auto path = folder.getFullPathName().toStdString();

    if (::geteuid() != 0)
    {
        active = ::chmod (path.c_str(), 0555) == 0;
        return;
    }

    if (::mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return;

    // A bind mount ignores the read-only flag when it is first made, so it takes this second,
    // remounting call.
    if (::mount (nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    {
        ::umount2 (path.c_str(), MNT_DETACH);
        return;
    }

    active = mounted = true;
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    const auto path = folder.getFullPathName().toStdString();

    if (mounted)
        ::umount2 (path.c_str(), MNT_DETACH);
    else if (active)
        ::chmod (path.c_str(), 0755);
}

} // namespace qm::test
