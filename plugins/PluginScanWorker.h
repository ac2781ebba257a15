#pragma once

#include <juce_core/juce_core.h>

/** The program's scan-worker mode: a second copy of the program, started by the engine's
    out-of-process scanner, opens plug-in files for it so a crashing plug-in takes only this copy down. */
namespace qm::pluginscan
{

/** True when the command line carries the worker token ("--PluginScan:") anywhere. */
bool isPluginScanCommandLine (const juce::String& commandLine);

/** Becomes a scan worker connected to the coordinator named on the command line; false (and
    nothing left running) without the token or when the pipe cannot be joined. On success the
    worker serves until its coordinator goes, then ends the process at once. An empty log file
    means no log. */
bool startPluginScanWorker (const juce::String& commandLine, const juce::File& logFile);

} // namespace qm::pluginscan
