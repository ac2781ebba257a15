/*
 * Converts between LRC text and a list of timed lines, and finds the current line and how far it
 * has run. parseLrc() trims each line of text and passes it to readLine(), which adds one entry
 * per time stamp; the offset and the sorting come last, when everything has been read.
 * lineIndexAt() and lineProgress() depend on that time order.
 */
#include "prep/Lrc.h"

#include <algorithm>
#include <cmath>

namespace qm::lyrics
{

namespace
{
    using Text = juce::String::CharPointerType;

    // Stamps further from the start than this are no times a song has: the line counts as unstamped,
    // and lines are never written beyond it, so what is written always reads back.
    constexpr double maximumSeconds = 24.0 * 60.0 * 60.0;

    Text skipWhitespace (Text p, Text end) noexcept
    {
        while (p != end && p.isWhitespace())
            ++p;

        return p;
    }

    // Gives the end of the range when the character is absent, so callers can use the result as a
    // range end unchecked.
    Text find (Text p, Text end, juce::juce_wchar c) noexcept
    {
        while (p != end && *p != c)
            ++p;

        return p;
    }

    // The leading decimal number of [p, end) (white space, sign, digits, one point); what cannot
    // continue it ends it.
    double leadingNumber (Text p, Text end)
    {
        p = skipWhitespace (p, end);
        auto q = p;

        if (q != end && (*q == '-' || *q == '+'))
            ++q;

        for (bool seenPoint = false; q != end; ++q)
        {
            const auto c = *q;

            if (c == '.' && ! seenPoint)
                seenPoint = true;
            else if (! juce::CharacterFunctions::isDigit (c))
                break;
        }

        // Text without digits counts as 0, so "[01:]" is a stamp at 60 seconds.
        return juce::String (p, q).getDoubleValue();
    }

    // True for an empty range too, so "[:30]" is read as minute 0, second 30.
    bool allDigits (Text p, Text end) noexcept
    {
        for (; p != end; ++p)
            if (! juce::CharacterFunctions::isDigit (*p))
                return false;

        return true;
    }

    // Only the text is lowered, so the prefix must be given in lower case.
    bool startsWithIgnoreCase (Text p, Text end, const char* prefix) noexcept
    {
        for (; *prefix != 0; ++prefix, ++p)
            if (p == end || juce::CharacterFunctions::toLowerCase (*p) != (juce::juce_wchar) (juce::uint8) *prefix)
                return false;

        return true;
    }

    /** Reads the line [begin, end), already trimmed, adding its lines; an offset line sets the offset. */
    void readLine (Text begin, Text end, std::vector<LyricLine>& lines, double& offsetSeconds)
    {
        if (startsWithIgnoreCase (begin, end, "[offset:"))
        {
            // The prefix just matched contains a colon, so stepping past it stays within the line.
            const auto value = find (begin, end, ':') + 1;
            const auto milliseconds = leadingNumber (value, find (value, end, ']'));
            // "[offset:500]" becomes 0.5 seconds; an offset of more than a day either way counts
            // as none. A later offset line replaces an earlier one.
            offsetSeconds = std::abs (milliseconds) <= maximumSeconds * 1000.0 ? milliseconds / 1000.0 : 0.0;
            return;
        }

        // Marks where this line's own entries begin, both for giving them their text and for
        // taking them back.
        const auto firstLine = lines.size();
        auto p = begin;
        bool absurd = false;

        while (p != end && *p == '[')
        {
            const auto inside = p + 1;
            auto close = inside, colon = end;

            for (; close != end && *close != ']'; ++close)
                if (*close == ':' && colon == end)
                    colon = close;

            // A bracket that is no stamp ends the stamps and starts the text: after "[00:10]",
            // "[Chorus] la" is kept as words. A tag such as "[ar:Name]" with no stamp before it
            // adds no entry.
            if (colon == end || ! allDigits (inside, colon))
                break;

            // "[01:02.5]" gives 1 * 60 + 2.5 = 62.5 seconds.
            const auto time = juce::String (inside, colon).getDoubleValue() * 60.0 + leadingNumber (colon + 1, close);

            if (std::abs (time) <= maximumSeconds)
                lines.push_back ({ time, {} });
            else
                absurd = true;

            // A stamp without its closing bracket uses up the whole line and leaves its text
            // empty.
            p = close == end ? end : skipWhitespace (close + 1, end);
        }

        if (absurd)
        {
            // One stamp out of range, such as "[1441:00]" at 86460 seconds, takes back the line's
            // other stamps too; entries from earlier lines stay.
            lines.resize (firstLine);
            return;
        }

        // One text shared by every stamp of the line.
        const juce::String text (p, end);

        for (auto i = firstLine; i < lines.size(); ++i)
            lines[i].text = text;
    }
}

std::vector<LyricLine> parseLrc (const juce::String& text)
{
    std::vector<LyricLine> lines;
    double offsetSeconds = 0.0;

    // Lines end at LF, CR LF or CR; each is trimmed before it is read.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto begin = p;

        while (! p.isEmpty() && *p != '\n' && *p != '\r')
            ++p;

        auto end = p;

        // Taking a CR and then an LF makes the pair one line ending. At the end of the text the
        // character is the terminating zero, which matches neither.
        if (*p == '\r')
            ++p;

        if (*p == '\n')
            ++p;

        const auto start = skipWhitespace (begin, end);

        for (auto before = end; end != start && (--before).isWhitespace();)
            end = before;

        readLine (start, end, lines, offsetSeconds);
    }

    // Applied only now because an offset line also covers the stamps above it. A positive offset
    // moves lines earlier, and a time may become negative.
    for (auto& l : lines)
        l.time -= offsetSeconds;

    // A line with several stamps adds its entries side by side, so they must be sorted into place;
    // the stable sort keeps equal times in file order.
    std::stable_sort (lines.begin(), lines.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });
    return lines;
}

juce::String toLrc (const std::vector<LyricLine>& lines)
{
    juce::String out;

    for (const auto& line : lines)
    {
        // NaN is caught first because it would pass through the limits unchanged, and converting
        // it to an integer is undefined.
        const auto x = std::isnan (line.time) ? 0.0 : juce::jlimit (0.0, maximumSeconds, line.time);
        const auto minutes = (juce::int64) (x / 60.0);
        const auto seconds = x - 60.0 * (double) minutes;

        // Padded to two digits for minutes and five characters for seconds: 62.5 is written as
        // "[01:02.50]".
        out << "[" << juce::String (minutes).paddedLeft ('0', 2) << ":"
            << juce::String (seconds, 2).paddedLeft ('0', 5) << "]" << line.text << "\n";
    }

    return out;
}

// Needs lines in time order, since it stops at the first later one. Before the first line the
// result is -1; with lines at 10, 20 and 20, a time of 20 gives index 2.
int lineIndexAt (const std::vector<LyricLine>& lines, double t)
{
    int count = 0;

    for (const auto& line : lines)
    {
        if (line.time > t)
            break;

        ++count;
    }

    return count - 1;
}

float lineProgress (const std::vector<LyricLine>& lines, int index, double t)
{
    if (index < 0 || index >= (int) lines.size())
        return 0.0f;

    const auto start = lines[(size_t) index].time;
    // A line runs until the next one starts; the last has no successor and is given 4 seconds.
    const auto end = index + 1 < (int) lines.size() ? lines[(size_t) index + 1].time : start + 4.0;
    // The minimum of 0.1 avoids dividing by zero when two lines share a time. From 10 to 14
    // seconds, a time of 11 gives 0.25.
    return (float) juce::jlimit (0.0, 1.0, (t - start) / std::max (end - start, 0.1));
}

} // namespace qm::lyrics
