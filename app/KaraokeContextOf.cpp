/*
 * Builds the karaoke view's context from lambdas that hold the application's context by reference
 * and read its hooks when called, so a hook set later still counts.
 */
#include "app/KaraokeContextOf.h"

namespace qm
{
KaraokeContext karaokeContextOf (AppContext& app)
{
    return { app.engine,
             app.settings,
             app.workers.starter(),
             [&app] (Session& s) { app.activeSong.request (s); },
             [&app] (Session& s) { return app.activeSong.claim (s); },
             [&app] (Session& s) { app.activeSong.forget (s); },
             [&app] (std::function<void (const juce::String&)> receiver) -> std::shared_ptr<void>
             {
                 // The shared_ptr<void> keeps the receiver's own deleter, so dropping the last
                 // copy takes it off the stack.
                 return app.installNoticeReceiver (std::move (receiver));
             },
             [&app] (const juce::File& songFolder) { return app.isOpenInStudio != nullptr && app.isOpenInStudio (songFolder); },
             [&app] { if (app.openSetup) app.openSetup(); },
             [&app] { return app.restartAudio(); } };
}
} // namespace qm
