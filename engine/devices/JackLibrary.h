// Engine internal: libjack as the JACK device type and its devices reach it.
#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>

namespace qm::eng
{
/** The libjack functions the JACK devices use, found through dlopen as JUCE finds them, so that the
    program runs where JACK is not installed. Loading it sends libjack's own error and info lines to
    the program's log (LogSink) instead of the terminal; a line repeated within a minute is
    logged once, as a server that is down would otherwise fill the log with every look for it.

    Loaded once, on first use, and never unloaded; any thread may read it. */
struct JackLibrary
{
    /** The library; null when libjack is not installed or lacks a function used here. */
    static const JackLibrary* get();

    decltype (&jack_client_open) clientOpen = nullptr;
    decltype (&jack_client_close) clientClose = nullptr;
    decltype (&jack_get_client_name) getClientName = nullptr;
    decltype (&jack_activate) activate = nullptr;
    decltype (&jack_deactivate) deactivate = nullptr;
    decltype (&jack_get_sample_rate) getSampleRate = nullptr;
    decltype (&jack_get_buffer_size) getBufferSize = nullptr;
    decltype (&jack_on_info_shutdown) onInfoShutdown = nullptr;
    decltype (&jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&jack_set_xrun_callback) setXrunCallback = nullptr;
    decltype (&jack_port_register) portRegister = nullptr;
    decltype (&jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&jack_port_name) portName = nullptr;
    decltype (&jack_port_get_latency_range) portGetLatencyRange = nullptr;
    decltype (&jack_get_ports) getPorts = nullptr;
    decltype (&jack_connect) connect = nullptr;
    decltype (&jack_free) free = nullptr;

    /** The full names of the audio ports that match (all for an empty pattern), of every client.
        Message thread, on a client whose server has not gone. */
    juce::StringArray audioPorts (jack_client_t*, unsigned long flags) const;
};
} // namespace qm::eng
