#include "engine/playback/TransportControl.h"
#include "song/ActiveSong.h"
#include "song/Autosaver.h"
#include "tests/song/SessionTestKit.h"

namespace qm::test
{
namespace
{
/** Two real songs on one engine, A and B; A has an armed track so it can record. */
class ActiveSongTest : public SessionTest
{
protected:
    std::unique_ptr<Session> a, b;
    ActiveSong arbiter;

    void SetUp() override
    {
        a = open();
        a->addTrack ("Vocal", true);
        a->setArmed (0, true);
        song = makeSongFolder ("B");
        b = open();
    }

    void TearDown() override
    {
        if (a->isRecording())
            a->toggleRecord();

        arbiter.forget (*a);
        arbiter.forget (*b);
    }

    static bool owns (Session& s)   { return s.edit->getTransport().isPlayContextActive(); }

    /** A plays on (the click keeps an empty song playing). */
    void playA()
    {
        a->setMetronome (true);
        ASSERT_TRUE (arbiter.claim (*a));
        a->play();
        ASSERT_TRUE (a->isPlaying());
    }
};
} // namespace

TEST_F (ActiveSongTest, ARequestWaitsForThePlayingSongAndSwitchesSoonAfterItStops)
{
    arbiter.request (*a);
    EXPECT_EQ (arbiter.getActive(), a.get());
    EXPECT_TRUE (owns (*a));
    EXPECT_EQ (arbiter.getCheckIntervalForTesting(), 0);   // nothing waits, nothing is checked

    playA();
    arbiter.request (*b);
    pumpMessageLoop (300);   // more than one check
    arbiter.switchWhenIdle();
    EXPECT_EQ (arbiter.getActive(), a.get());
    EXPECT_TRUE (a->isPlaying());
    EXPECT_FALSE (owns (*b));

    // "Soon" is the check's own period: the first check after the stop switches, so the wait is at
    // most one period however late the message thread gets to run it.
    EXPECT_EQ (arbiter.getCheckIntervalForTesting(), 250);
    a->stop();
    EXPECT_TRUE (pumpUntil ([this] { return arbiter.getActive() == b.get(); }, 10000));   // by the check alone
    EXPECT_TRUE (owns (*b));
    EXPECT_FALSE (owns (*a));
    EXPECT_EQ (arbiter.getCheckIntervalForTesting(), 0);

    // A claim does not cancel the request: it is checked again and takes the device back once the
    // claiming song has stopped.
    a->setMetronome (true);
    ASSERT_TRUE (arbiter.claim (*a));
    a->play();
    EXPECT_EQ (arbiter.getCheckIntervalForTesting(), 250);
    a->stop();
    EXPECT_TRUE (pumpUntil ([this] { return arbiter.getActive() == b.get(); }, 10000));
    EXPECT_EQ (arbiter.getCheckIntervalForTesting(), 0);
}

TEST_F (ActiveSongTest, AClaimFailsWhileTheOwnerRecordsAndStopsAnOwnerThatOnlyPlays)
{
    arbiter.request (*a);
    a->toggleRecord();
    ASSERT_TRUE (a->isRecording());
    EXPECT_FALSE (arbiter.claim (*b));
    EXPECT_EQ (arbiter.getActive(), a.get());
    EXPECT_TRUE (a->isRecording());
    a->toggleRecord();
    pumpUntil ([this] { return ! a->isRecording(); });

    playA();
    EXPECT_TRUE (arbiter.claim (*b));
    EXPECT_FALSE (a->isPlaying());
    EXPECT_EQ (arbiter.getActive(), b.get());
    EXPECT_TRUE (owns (*b));
    EXPECT_TRUE (arbiter.claim (*b));   // the owner's own claim changes nothing
}

TEST_F (ActiveSongTest, ForgettingTheOwnerLeavesNoneUntilThePendingRequestIsCarriedOut)
{
    playA();
    arbiter.request (*b);
    arbiter.forget (*a);
    EXPECT_EQ (arbiter.getActive(), nullptr);

    EXPECT_TRUE (pumpUntil ([this] { return arbiter.getActive() == b.get(); }, 10000));
    arbiter.forget (*b);
    EXPECT_EQ (arbiter.getActive(), nullptr);
    EXPECT_EQ (arbiter.getPending(), nullptr);
    pumpMessageLoop (300);
    EXPECT_EQ (arbiter.getActive(), nullptr);
}

TEST_F (ActiveSongTest, TheAutosaverSavesAtItsIntervalButNeverWhileRecording)
{
    arbiter.request (*a);
    Autosaver saver (*b, 100);
    b->addTrack ("Music", false);
    ASSERT_TRUE (b->hasUnsavedChanges());
    EXPECT_TRUE (pumpUntil ([this] { return ! b->hasUnsavedChanges(); }, 2000));
    EXPECT_TRUE (saver.saveNow());   // nothing to save

    Autosaver recordingSaver (*a, 100);
    a->toggleRecord();
    ASSERT_TRUE (a->isRecording());
    a->addTrack ("Second", false);
    ASSERT_TRUE (a->hasUnsavedChanges());
    pumpMessageLoop (400);
    EXPECT_TRUE (a->hasUnsavedChanges());
}
} // namespace qm::test
