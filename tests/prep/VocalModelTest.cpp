#include "prep/KnownFolders.h"
#include "prep/VocalSeparator.h"
#include "tests/support/StandInModel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qm::test
{
namespace
{
constexpr int n = VocalSeparator::segmentLength;

struct Segment
{
    std::vector<float> left, right;
};

// Left and right differ everywhere, so a swapped or duplicated channel shows.
Segment inputSegment()
{
    Segment s { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };

    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] = (float) std::sin (i * 0.01);
        s.right[(size_t) i] = 0.5f + (float) (i % 100) * 0.001f;
    }

    return s;
}

struct Model
{
    // Must stay declared before file, whose initialiser asks it for a path.
    TempFolder temp;
    juce::File file = temp.getChildFile ("model.onnx");

    explicit Model (const juce::String& inputName = "mix")
    {
        // The last of the four gains is the one the separator's output shows, hence the factor 0.8
        // in the tests. EXPECT is used because ASSERT returns from the function, which a
        // constructor can't do.
        EXPECT_TRUE (writeStandInModel (file, { 0.1f, 0.2f, 0.3f, 0.8f }, inputName));
    }
};
} // namespace

TEST (VocalModel, RunsTheVocalSourceOfEachChannel)
{
    Model model;
    juce::String error;
    auto separator = VocalSeparator::loadModel (model.file, error);
    ASSERT_TRUE (separator) << error;
    EXPECT_TRUE (error.isEmpty());

    const auto in = inputSegment();
    std::vector<float> outL ((size_t) n), outR ((size_t) n);

    // Twice: the buffers are reused from run to run.
    for (int run = 0; run < 2; ++run)
    {
        ASSERT_TRUE (separator (in.left.data(), in.right.data(), n, outL.data(), outR.data()));

        for (int i = 0; i < n; i += 997)
        {
            // ASSERT stops at the first wrong sample instead of reporting one for every step of
            // 997.
            ASSERT_EQ (outL[(size_t) i], in.left[(size_t) i] * 0.8f) << i;
            ASSERT_EQ (outR[(size_t) i], in.right[(size_t) i] * 0.8f) << i;
        }
    }

    // Any other length runs nothing and leaves the outputs alone.
    for (const int wrongLength : { n - 1, n + 1 })
    {
        // No run could produce 7: the inputs stay within -1 to 1 and are scaled by 0.8.
        std::fill (outL.begin(), outL.end(), 7.0f);
        std::fill (outR.begin(), outR.end(), 7.0f);
        EXPECT_FALSE (separator (in.left.data(), in.right.data(), wrongLength, outL.data(), outR.data()));
        EXPECT_TRUE (std::all_of (outL.begin(), outL.end(), [] (float v) { return v == 7.0f; }));
        EXPECT_TRUE (std::all_of (outR.begin(), outR.end(), [] (float v) { return v == 7.0f; }));
    }
}

TEST (VocalModel, LoadsShareOneEnvironmentAndCopiesKeepTheModel)
{
    Model first, second;
    juce::String error;
    auto a = VocalSeparator::loadModel (first.file, error);
    // Overwrites the gains the constructor wrote, and must come before the load of b, so that the
    // two sessions give different results.
    ASSERT_TRUE (writeStandInModel (second.file, { 0.0f, 0.0f, 0.0f, 0.5f }));
    auto b = VocalSeparator::loadModel (second.file, error);
    ASSERT_TRUE (a && b) << error;
    EXPECT_EQ (VocalSeparator::environmentsCreatedForTesting(), 1);

    // The original goes and its file goes: the copy still runs its own session.
    auto copy = a;
    a = nullptr;
    first.file.deleteFile();

    const auto in = inputSegment();
    std::vector<float> fromCopy ((size_t) n), fromB ((size_t) n), spare ((size_t) n);
    // Both calls write their right channel to spare, which isn't checked.
    ASSERT_TRUE (copy (in.left.data(), in.right.data(), n, fromCopy.data(), spare.data()));
    ASSERT_TRUE (b (in.left.data(), in.right.data(), n, fromB.data(), spare.data()));
    // in.left[100] is sin (1), about 0.841, so the copy gives about 0.673 and b about 0.421; a
    // session mixed up with the other would show.
    EXPECT_EQ (fromCopy[100], in.left[100] * 0.8f);
    EXPECT_EQ (fromB[100], in.left[100] * 0.5f);
}

TEST (VocalModel, FailuresAreMessagesNeverExceptions)
{
    TempFolder temp;
    const auto garbage = temp.getChildFile ("garbage.onnx");
    ASSERT_TRUE (garbage.replaceWithText ("this is not a model"));
    const auto missing = temp.getChildFile ("missing.onnx");

    for (const auto& bad : { garbage, missing, juce::File() })
    {
        juce::String error;
        EXPECT_FALSE (VocalSeparator::loadModel (bad, error)) << bad.getFullPathName();
        EXPECT_TRUE (error.isNotEmpty()) << bad.getFullPathName();
        // The general message isn't enough here: each of these failures has to report something
        // more specific.
        EXPECT_NE (error, "The vocal model couldn't be loaded.");
    }

    // A runtime older than the API the program needs.
    Model model;
    juce::String error;
    EXPECT_FALSE (VocalSeparator::loadModelWithApiVersionForTesting (model.file, error, 9999));
    EXPECT_EQ (error, "The installed ONNX Runtime is too old for the vocal model.");

    // An input of another name loads, but every run fails.
    Model renamed ("song");
    // Clears the message left by the load above, which would otherwise be printed if this one
    // failed.
    error = {};
    auto separator = VocalSeparator::loadModel (renamed.file, error);
    ASSERT_TRUE (separator) << error;
    const auto in = inputSegment();
    std::vector<float> outL ((size_t) n), outR ((size_t) n);
    EXPECT_FALSE (separator (in.left.data(), in.right.data(), n, outL.data(), outR.data()));
}

TEST (VocalModel, FileIsLookedForInThePerUserModelsFolderLast)
{
    const auto perUser = knownFolders::models().getChildFile (VocalSeparator::modelFileName);
    // Clears any model already there, so the path is returned below although no file exists at it.
    perUser.deleteFile();
    EXPECT_EQ (VocalSeparator::modelFile(), perUser);
    EXPECT_FALSE (VocalSeparator::isModelInstalled());

    ASSERT_TRUE (perUser.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeStandInModel (perUser));
    EXPECT_TRUE (VocalSeparator::isModelInstalled());
    EXPECT_TRUE (perUser.deleteFile());
}

TEST (VocalModel, RuntimeThreadsAreHalfThePhysicalCores)
{
    // Halves round down but never below one: 3 cores give 1 thread, and 1 or 0 cores still give 1.
    const std::pair<int, int> coresAndThreads[] = { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 8, 4 }, { 0, 1 } };

    for (const auto& [cores, threads] : coresAndThreads)
        EXPECT_EQ (VocalSeparator::intraOpThreadsFor (cores), threads) << cores;
}

} // namespace qm::test
