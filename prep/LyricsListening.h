#pragma once

#include "prep/Lrc.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>

/** Lyrics by listening: the separated vocal is transcribed with whisper.cpp. A build without
    whisper.cpp keeps the interface; there listeningAvailable() is false and transcribe() fails. */
namespace qm::lyrics
{

/** Whether this build can transcribe lyrics. */
bool listeningAvailable();

/** Where the recognition model belongs (whether or not it is there). */
juce::File listeningModelFile();

/** Writes down the lyrics sung in the vocal. Blocking; worker threads only. An empty language lets
    the recogniser detect it. progress gets fractions from 0 to 1, possibly from the recogniser's
    own threads, and returns false to stop. On success: the lines (maybe none) and the language
    used; on failure nothing and a message in error, which a stop leaves as it was. */
std::optional<std::vector<LyricLine>> transcribe (const juce::AudioBuffer<float>& vocal, double sampleRate,
                                                  const juce::File& model, const juce::String& language,
                                                  const std::function<bool (float)>& progress,
                                                  juce::String& detectedLanguage, juce::String& error);

/** Whether the recogniser's own loader accepts the file as a model: its whole layout is there and
    the weights load (nothing is prepared for recognition). Blocking; worker threads only. */
bool modelLoads (const juce::File& model);

/** The recogniser's settings beyond its beam-search defaults. */
struct RecognitionSettings
{
    int beamSize = 5;
    int threads = 1;
    juce::String language;          /**< a language code, or "auto" */
    bool translate = false;
    bool noContext = true;
    bool printSpecial = false, printProgress = false, printRealtime = false, printTimestamps = false;
    bool suppressBlank = true;
    float noSpeechThreshold = 0.6f;
};

/** The settings for a language code (empty: "auto") on a machine with this many physical cores;
    half the cores recognise, at least one. */
RecognitionSettings recognitionSettings (const juce::String& language, int physicalCores);

/** Where one recognition's time went, by the recogniser's own clock, in seconds. */
struct RecognitionTimes
{
    double load = 0.0;      /**< reading the model */
    double encoder = 0.0;   /**< turning each 30 s window of sound into features */
    double decoder = 0.0;   /**< writing the words down: the decoder's runs and the choice of each token */
};

/** transcribe() with settings of the caller's own rather than recognitionSettings()'s; times, when
    given, receives where the time went after a recognition that ran to its end. */
std::optional<std::vector<LyricLine>> transcribeWith (const juce::AudioBuffer<float>& vocal, double sampleRate,
                                                      const juce::File& model, const RecognitionSettings& settings,
                                                      const std::function<bool (float)>& progress,
                                                      juce::String& detectedLanguage, juce::String& error,
                                                      RecognitionTimes* times = nullptr);

/** Channel 0 of the vocal at 16 kHz, floor(samples x 16000 / sampleRate) samples long. */
std::vector<float> resampleForRecognition (const juce::AudioBuffer<float>& vocal, double sampleRate);

/** A recognised segment (start in hundredths of a second) as a lyric line; nothing for blank text
    and the recogniser's sound descriptions such as [Music], (upbeat music) or a lone note. */
std::optional<LyricLine> lineFromSegment (const juce::String& text, juce::int64 startHundredths);

/** Recognised lines moved onto the singing (4 s look-ahead) and cleaned of what was invented. */
std::vector<LyricLine> finishTranscript (std::vector<LyricLine> lines, const juce::AudioBuffer<float>& vocal,
                                         double sampleRate);

} // namespace qm::lyrics
