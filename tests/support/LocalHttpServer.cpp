/*
 * Answers HTTP requests on the loopback address with what a handler returns, including slow,
 * cut-off and endless bodies. One thread accepts connections and gives each its own thread, where
 * serve reads one request, stores it, calls the handler and sends the response. The lock guards
 * the stored requests and the list of threads. The loops check stopping between short waits and
 * sends, so that the destructor can join the threads.
 */
#include "tests/support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::test
{

namespace
{
    // Binding to port 0 lets the system pick a free port, which getsockname reads back. On failure
    // this returns -1 and leaves portOut as it was.
    int openListener (int& portOut)
    {
        const auto fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (fd < 0)
            return -1;

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof (address);

        if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (fd, 16) != 0
            || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            ::close (fd);
            return -1;
        }

        portOut = ntohs (address.sin_port);
        return fd;
    }

    // Waits up to the time for the socket to become readable; false on time-out.
    bool waitReadable (int fd, int milliseconds)
    {
        pollfd p { fd, POLLIN, 0 };
        return ::poll (&p, 1, milliseconds) > 0;
    }

    // Appends what arrives within a short wait: the byte count, 0 when nothing came, -1 when closed.
    int receiveSome (int connection, juce::MemoryBlock& received)
    {
        // The wait is short so that the caller's loop can check stopping between calls.
        if (! waitReadable (connection, 20))
            return 0;

        char buffer[4096];
        const auto n = ::recv (connection, buffer, sizeof (buffer), 0);

        if (n <= 0)
            return -1;

        received.append (buffer, (size_t) n);
        return (int) n;
    }

    const char* reasonPhrase (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 206: return "Partial Content";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 400: return "Bad Request";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            case 503: return "Service Unavailable";
            default:  return "Status";
        }
    }
}

juce::String LocalHttpServer::Request::getHeader (const juce::String& name) const
{
    for (int i = 0; i < headers.size(); ++i)
        if (headers.getAllKeys()[i].equalsIgnoreCase (name))
            return headers.getAllValues()[i];

    return {};
}

// Splits before decoding, so an escaped & stays inside its value: q=a%26b+c gives "a&b c". The
// name is compared as sent, undecoded.
juce::String LocalHttpServer::Request::getParameter (const juce::String& name) const
{
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", {}))
        if (pair.upToFirstOccurrenceOf ("=", false, false) == name)
            return juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false).replaceCharacter ('+', ' '));

    return {};
}

LocalHttpServer::Response LocalHttpServer::Response::text (const juce::String& body, int status, const juce::String& contentType)
{
    Response r;
    r.status = status;
    r.contentType = contentType;
    r.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    return r;
}

LocalHttpServer::LocalHttpServer (Handler h)
    : handler (std::move (h))
{
    listener = openListener (port);
    jassert (listener >= 0);

    if (listener >= 0)
        acceptThread = std::thread ([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    stopping = true;

    if (acceptThread.joinable())
        acceptThread.join();

    // The accept thread has ended, so the list can't grow any more. The joins happen without the
    // lock, because serve takes it to store a request and would otherwise never finish.
    std::vector<std::thread> running;

    {
        const std::scoped_lock sl (lock);
        running.swap (connections);
    }

    for (auto& t : running)
        t.join();

    if (listener >= 0)
        ::close (listener);
}

juce::String LocalHttpServer::getBaseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

std::vector<LocalHttpServer::Request> LocalHttpServer::getRequests() const
{
    const std::scoped_lock sl (lock);
    return requests;
}

// Opens a listener to learn a free port, then closes it so that nothing listens there; 0 when that
// failed.
int LocalHttpServer::closedPort()
{
    int freePort = 0;
    const auto fd = openListener (freePort);

    if (fd >= 0)
        ::close (fd);

    return freePort;
}

void LocalHttpServer::acceptLoop()
{
    while (! stopping)
    {
        if (! waitReadable (listener, 20))
            continue;

        const auto connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection < 0)
            continue;

        // Threads stay in the list until the destructor joins them. The lambda closes the
        // connection, so serve can return from any point without doing so.
        const std::scoped_lock sl (lock);
        connections.emplace_back ([this, connection] { serve (connection); ::close (connection); });
    }
}

// send may take only part of the data, so the loop carries on with the rest. False means a failed
// send or a stop with bytes left.
bool LocalHttpServer::sendAll (int connection, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0 && ! stopping)
    {
        // MSG_NOSIGNAL makes writing to a closed connection an error; SIGPIPE would by default end
        // the test process.
        const auto sent = ::send (connection, bytes, size, MSG_NOSIGNAL);

        if (sent <= 0)
            return false;

        bytes += sent;
        size -= (size_t) sent;
    }

    return size == 0;
}

void LocalHttpServer::serve (int connection)
{
    juce::MemoryBlock received;
    int headerEnd = -1;

    // The head of the request, then as much body as Content-Length announces.
    while (headerEnd < 0 && ! stopping)
    {
        const auto n = receiveSome (connection, received);

        if (n < 0)
            return;

        if (n > 0)
            headerEnd = juce::String::fromUTF8 (static_cast<const char*> (received.getData()), (int) received.getSize()).indexOf ("\r\n\r\n");
    }

    if (headerEnd < 0)
        return;

    Request request;
    const auto head = juce::String::fromUTF8 (static_cast<const char*> (received.getData()), headerEnd);
    const auto headLines = juce::StringArray::fromLines (head);
    const auto requestLine = juce::StringArray::fromTokens (headLines[0], " ", {});
    request.method = requestLine[0];
    request.path = requestLine[1].upToFirstOccurrenceOf ("?", false, false);
    request.query = requestLine[1].fromFirstOccurrenceOf ("?", false, false);

    for (int i = 1; i < headLines.size(); ++i)
        if (headLines[i].containsChar (':'))
            request.headers.set (headLines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                 headLines[i].fromFirstOccurrenceOf (":", false, false).trim());

    // The 4 skips the blank line that ends the head. Without a Content-Length the length is 0 and
    // no body is awaited.
    const auto bodyStart = (size_t) headerEnd + 4;
    const auto bodyLength = (size_t) request.getHeader ("Content-Length").getLargeIntValue();

    while (received.getSize() < bodyStart + bodyLength && ! stopping)
        if (receiveSome (connection, received) < 0)
            break;

    // With 10 bytes announced and 12 received, 10 are kept. A client that closes early leaves a
    // shorter body and is still answered.
    if (received.getSize() > bodyStart)
        request.body.append (static_cast<const char*> (received.getData()) + bodyStart,
                             juce::jmin (bodyLength, received.getSize() - bodyStart));

    {
        // Stored before the handler runs, so a test that has the response also finds the request.
        const std::scoped_lock sl (lock);
        requests.push_back (request);
    }

    // Called outside the lock on this connection's thread, so handlers may run at the same time.
    const auto response = handler (request);

    juce::String responseHead;
    responseHead << "HTTP/1.1 " << response.status << " " << reasonPhrase (response.status) << "\r\n"
                 << "Content-Type: " << response.contentType << "\r\n"
                 << "Connection: close\r\n";

    if (! response.endless)
        responseHead << "Content-Length: " << (juce::int64) response.body.getSize() << "\r\n";

    for (int i = 0; i < response.extraHeaders.size(); ++i)
        responseHead << response.extraHeaders.getAllKeys()[i] << ": " << response.extraHeaders.getAllValues()[i] << "\r\n";

    responseHead << "\r\n";

    if (! sendAll (connection, responseHead.toRawUTF8(), responseHead.getNumBytesAsUTF8()))
        return;

    if (response.endless)
    {
        // Repeats the body until a send fails or the server stops; an empty body ends it at once.
        while (! response.body.isEmpty() && sendAll (connection, response.body.getData(), response.body.getSize()))
        {}

        return;
    }

    auto toSend = response.body.getSize();

    // The head has already announced the full length, so the client sees a broken transfer: 300 of
    // 1000 bytes with a limit of 300. A negative limit cuts nothing.
    if (response.closeAfterBytes >= 0)
        toSend = juce::jmin (toSend, (size_t) response.closeAfterBytes);

    // Without a chunk size all goes in one piece; 1000 bytes in chunks of 400 go as 400, 400 and
    // 200.
    const auto piece = response.chunkBytes > 0 ? (size_t) response.chunkBytes : juce::jmax ((size_t) 1, toSend);

    for (size_t sent = 0; sent < toSend && ! stopping; sent += piece)
    {
        // Pauses before each piece, the first too, in short steps so that stopping is noticed: 25
        // ms is slept as 10, 10 and 5.
        if (response.chunkDelayMs > 0)
            for (int waited = 0; waited < response.chunkDelayMs && ! stopping; waited += 10)
                std::this_thread::sleep_for (std::chrono::milliseconds (juce::jmin (10, response.chunkDelayMs - waited)));

        if (! sendAll (connection, static_cast<const char*> (response.body.getData()) + sent, juce::jmin (piece, toSend - sent)))
            return;
    }

    ::shutdown (connection, SHUT_WR);
}

} // namespace qm::test
