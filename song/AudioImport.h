#pragma once

#include "engine/core/FileError.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace qm
{
class Session;

namespace eng
{
class AudioFileManager;
}

/** Brings files into a song's "Audio" folder on a thread of its own, so that neither copying nor
    opening a long file holds the message thread; the caller makes the clips once files are ready
    (Session::importAudio then finds each copy in place and its length already known).

    Each file that lies outside the folder gets its copy's free name at once (Session::importedCopyFor),
    held by an empty file so that nothing else takes it meanwhile. On the thread, every file is
    opened through the engine first, which gives its length; then, one after another, each copy is
    written beside its held name and put in place whole (SafeFileWriter), its progress counted in
    bytes, and opened through the engine again, which keeps what it learnt for the clip. A file
    the engine can't read, or whose copy fails, is marked failed.

    Message thread: construction, the queries, take() and destruction, which stops the thread (within
    one piece of the copy) and deletes every copy no clip took. The thread touches files and the
    engine's file manager only, never the song. */
class AudioImport : private juce::Thread
{
public:
    /** One file on its way in, as seen by the message thread. */
    struct Item
    {
        juce::File source;
        juce::File copy;            // where the clip's file lies; the source itself when it is in "Audio" already
        double seconds = -1.0;      // the file's length, once the engine has opened it
        float progress = 0.0f;      // of the copy, 0 to 1; 1 for a file that needs none
        bool ready = false;         // copied and opened: a clip can be made
        bool failed = false;        // unreadable, or its copy failed
        eng::FileError error;       // why it failed
    };

    AudioImport (Session&, const juce::Array<juce::File>& files);
    ~AudioImport() override;

    /** The files in the order given. */
    std::vector<Item> items() const;

    /** Whether every file is ready or failed. */
    bool isFinished() const;

    /** The file's copy now belongs to a clip: it stays when the import goes. */
    void take (int index);

    /** While held, imports wait before each copy, as a long one would (all imports of the process). */
    static void holdCopiesForTesting (bool hold);

private:
    enum class State
    {
        waiting,
        ready,
        failed
    };

    struct Entry
    {
        juce::File source, copy;
        std::atomic<double> seconds { -1.0 };
        std::atomic<float> progress { 0.0f };
        std::atomic<State> state { State::waiting };
        eng::FileError error;        // written by whoever marks it failed, before the state
        bool taken = false;          // message thread
    };

    eng::AudioFileManager& files;
    std::vector<std::unique_ptr<Entry>> entries;

    void run() override;
    void fail (Entry&, eng::FileError);

    JUCE_DECLARE_NON_COPYABLE (AudioImport)
};
} // namespace qm
