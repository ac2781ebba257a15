#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm::test
{

/** A small HTTP/1.1 server on 127.0.0.1 at a free port, for tests of code that talks to web
    services. Each connection carries one request, answered with what the handler returns and then
    closed. Every connection runs on its own thread, so a slow answer does not hold up others;
    the destructor stops all of them. The handler is called on those threads. */
class LocalHttpServer
{
public:
    struct Request
    {
        juce::String method;
        juce::String path;          /**< the target up to "?", still URL-encoded */
        juce::String query;         /**< the target after "?", still URL-encoded */
        juce::StringPairArray headers;
        juce::MemoryBlock body;

        juce::String getHeader (const juce::String& name) const;

        /** The decoded value of the first query parameter of this name, or empty. */
        juce::String getParameter (const juce::String& name) const;
    };

    struct Response
    {
        int status = 200;
        juce::String contentType = "application/octet-stream";
        juce::MemoryBlock body;
        juce::StringPairArray extraHeaders;

        /** The body is sent in pieces of this many bytes with a pause before each; 0 sends it at once. */
        int chunkBytes = 0;
        int chunkDelayMs = 0;

        /** When not negative, the connection is closed after this many body bytes, although the
            Content-Length header promises all of them. */
        int closeAfterBytes = -1;

        /** The body is sent again and again, without a Content-Length, until the client goes: an
            answer that never ends. */
        bool endless = false;

        static Response text (const juce::String& body, int status = 200,
                              const juce::String& contentType = "text/plain; charset=utf-8");
    };

    using Handler = std::function<Response (const Request&)>;

    explicit LocalHttpServer (Handler handler);
    ~LocalHttpServer();

    int getPort() const noexcept                { return port; }

    /** "http://127.0.0.1:<port>", without a trailing slash. */
    juce::String getBaseUrl() const;

    /** The requests received so far, oldest first. */
    std::vector<Request> getRequests() const;

    /** A port on 127.0.0.1 on which nothing listens (as far as can be told). */
    static int closedPort();

private:
    void acceptLoop();
    void serve (int connection);
    bool sendAll (int connection, const void* data, size_t size);

    Handler handler;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptThread;

    mutable std::mutex lock;
    std::vector<Request> requests;
    std::vector<std::thread> connections;

    JUCE_DECLARE_NON_COPYABLE (LocalHttpServer)
};

} // namespace qm::test
