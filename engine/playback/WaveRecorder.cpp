#include "engine/playback/WaveRecorder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qm::eng
{

namespace
{
    constexpr double fifoSeconds = 2.5;
    constexpr double flushSeconds = 0.1;
    constexpr int zeroBlock = 4096;
    constexpr int writerPiece = 4096;   // what juce::AudioFormatWriter converts and writes at a time (mono)
}

/** Unbuffered writes straight onto the file descriptor (drain writes what each 10 ms brought in a
    piece or two), so that a write that fails (a full disk) fails on the spot and the count of samples
    written is what reached the file. juce::FileOutputStream takes a short write (what a disk that fills
    gives first) as done and keeps no errno: a short write is continued here, which brings the real
    cause, and the first failure's errno is kept as a plain number for the message thread. */
class WaveRecorder::TakeStream final : public juce::OutputStream
{
public:
    TakeStream (const juce::File& file, std::atomic<int>& failure) : firstFailure (failure)
    {
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd < 0)
            noteFailure (errno);
    }

    ~TakeStream() override
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool openedOk() const noexcept      { return fd >= 0; }

    // As juce::FileOutputStream does: the header the writer brings up to date reaches the disk.
    void flush() override               { ::fsync (fd); }
    juce::int64 getPosition() override  { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return noteFailure (errno);

        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        size_t written = 0;
        const auto failure = FileError::writeFully (fd, data, numBytes, written);
        position += (juce::int64) written;
        return failure == 0 || noteFailure (failure);
    }

private:
    std::atomic<int>& firstFailure;
    int fd = -1;
    juce::int64 position = 0;

    bool noteFailure (int code)
    {
        int none = 0;
        firstFailure.compare_exchange_strong (none, code != 0 ? code : EIO);
        return false;
    }
};

WaveRecorder::WaveRecorder (const Setup& s)
    : setup (s), fifo (juce::jmax (4096, (int) std::ceil (fifoSeconds * s.sampleRate)))
{
    fifoData.resize ((size_t) fifo.getTotalSize());
    zeros.setSize (1, zeroBlock);
    zeros.clear();

    open();

    // Whatever stopped it, the take says a cause: the system's, else a failed write.
    if (writer == nullptr && failure.load() == 0)
        failure = EIO;
}

void WaveRecorder::open()
{
    if (const auto made = FileError::createDirectory (setup.file.getParentDirectory()); made.failed())
    {
        failure = made.getCode();
        return;
    }

    // A file left over from before is replaced.
    auto stream = std::make_unique<TakeStream> (setup.file, failure);

    if (! stream->openedOk())
        return;

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), setup.sampleRate, 1, 24, {}, 0));

    if (writer != nullptr)
    {
        dataStart = stream->getPosition();
        fileStream = stream.release();
        writer->flush();    // a valid empty file from the start
    }
}

WaveRecorder::~WaveRecorder()
{
    finish();
}

//==============================================================================
void WaveRecorder::capture (juce::int64 playheadSample, const float* input, int numSamples) noexcept
{
    auto from = juce::jmax (playheadSample, setup.windowStart);
    auto to = juce::jmin (playheadSample + numSamples, setup.windowEnd);

    if (from >= to || writer == nullptr)
        return;

    auto n = (int) (to - from);
    input += from - playheadSample;
    captured += n;

    // A gap waits until the writer may hear of it.
    if (pendingGap > 0 && gapFifo.getFreeSpace() > 0)
    {
        const auto scope = gapFifo.write (1);
        gaps[(size_t) scope.startIndex1] = { pushed, pendingGap };
        pendingGap = 0;
    }

    if (fifo.getFreeSpace() < n || pendingGap > 0)
    {
        pendingGap += n;
        dropped += n;
        return;
    }

    const auto scope = fifo.write (n);

    if (scope.blockSize1 > 0)
        std::copy (input, input + scope.blockSize1, fifoData.data() + scope.startIndex1);

    if (scope.blockSize2 > 0)
        std::copy (input + scope.blockSize1, input + n, fifoData.data() + scope.startIndex2);

    pushed += n;
}

//==============================================================================
void WaveRecorder::drain()
{
    if (writer == nullptr)
        return;

    for (;;)
    {
        auto ready = fifo.getNumReady();

        if (gapFifo.getNumReady() > 0)
        {
            int start1, size1, start2, size2;
            gapFifo.prepareToRead (1, start1, size1, start2, size2);
            auto gap = gaps[(size_t) start1];

            if (consumed == gap.at)
            {
                writeZeros (gap.length);
                gapFifo.read (1);
                continue;
            }

            ready = (int) juce::jmin ((juce::int64) ready, gap.at - consumed);
        }

        if (ready <= 0)
            break;

        const auto scope = fifo.read (ready);

        if (scope.blockSize1 > 0)
            writeSamples (fifoData.data() + scope.startIndex1, scope.blockSize1);

        if (scope.blockSize2 > 0)
            writeSamples (fifoData.data() + scope.startIndex2, scope.blockSize2);

        consumed += ready;
    }

    if (sinceFlush >= (juce::int64) (flushSeconds * setup.sampleRate))
    {
        writer->flush();
        sinceFlush = 0;
    }
}

void WaveRecorder::finish()
{
    if (writer == nullptr)
        return;

    drain();

    // Samples dropped at the very end still take their place.
    if (pendingGap > 0)
        writeZeros (std::exchange (pendingGap, 0));

    writer.reset();

    // A write that failed part-way may have left the start of its samples behind the data the
    // header counts: the file ends where the counted samples do.
    if (writeFailed)
    {
        const auto samples = written.load();
        const auto dataEnd = dataStart + samples * bytesPerSample + (samples & 1);     // with its pad byte

        if (juce::FileOutputStream out (setup.file, 0); out.openedOk() && setup.file.getSize() > dataEnd)
        {
            out.setPosition (dataEnd);
            out.truncate();
        }
    }

    if (setup.peaks != nullptr)
        setup.peaks->finish();
}

void WaveRecorder::writeZeros (juce::int64 count)
{
    while (count > 0)
    {
        auto n = (int) juce::jmin (count, (juce::int64) zeroBlock);
        writeSamples (zeros.getReadPointer (0), n);
        count -= n;
    }
}

void WaveRecorder::writeSamples (const float* data, int count)
{
    // In pieces no longer than the writer converts at a time: a piece it refuses is then one it
    // counted none of, so its header and the samples written agree.
    for (int start = 0; start < count; start += writerPiece)
    {
        // Once the file has refused a write nothing more goes in: later samples would land after a gap.
        if (writeFailed)
            return;

        const auto n = juce::jmin (writerPiece, count - start);
        const float* channels[] = { data + start, nullptr };

        if (! writer->writeFromFloatArrays (channels, 1, n))
        {
            // The writer has gone back to its header: its next header write (and its pad byte) must
            // follow the samples it counts, not overwrite the first of them.
            writeFailed = true;
            fileStream->setPosition (dataStart + written.load() * bytesPerSample);
            return;
        }

        if (setup.peaks != nullptr)
            setup.peaks->addSamples (channels, 1, n);

        written += n;
        sinceFlush += n;
    }
}

} // namespace qm::eng
