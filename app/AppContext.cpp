#include "app/AppContext.h"

namespace qm
{
struct AppContext::NoticeReceiver::Stack
{
    std::vector<std::pair<int, std::function<void (const juce::String&)>>> entries;
    int nextId = 0;
};

AppContext::NoticeReceiver::NoticeReceiver (std::weak_ptr<Stack> s, int receiverId)
    : stack (std::move (s)), id (receiverId)
{
}

AppContext::NoticeReceiver::~NoticeReceiver()
{
    if (auto s = stack.lock())
        std::erase_if (s->entries, [this] (const auto& entry) { return entry.first == id; });
}

AppContext::AppContext (eng::Engine& e, juce::ApplicationProperties& s)
    : engine (e), settings (s), receivers (std::make_shared<NoticeReceiver::Stack>())
{
    // One hook for the device watching to call; who answers it is decided by the receiver stack,
    // so a receiver that goes away hands the notices back to the one before it.
    notifyAll = [stack = std::weak_ptr<NoticeReceiver::Stack> (receivers)] (const juce::String& text)
    {
        if (auto s = stack.lock(); s != nullptr && ! s->entries.empty())
        {
            auto receiver = s->entries.back().second;   // a copy: the receiver may remove itself
            receiver (text);
        }
    };
}

AppContext::~AppContext()
{
    *alive = false;
}

std::unique_ptr<AppContext::NoticeReceiver> AppContext::installNoticeReceiver (std::function<void (const juce::String&)> receiver)
{
    const auto id = receivers->nextId++;
    receivers->entries.emplace_back (id, std::move (receiver));
    return std::unique_ptr<NoticeReceiver> (new NoticeReceiver (receivers, id));
}
} // namespace qm
