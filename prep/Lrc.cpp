#include "prep/Lrc.h"

#include <algorithm>

namespace qm::lyrics
{

namespace
{
    // The leading decimal number of the text (sign, digits, one point); what cannot continue it ends it.
    double leadingNumber (const juce::String& text)
    {
        auto s = text.trimStart();
        int end = 0;

        if (end < s.length() && (s[end] == '-' || s[end] == '+'))
            ++end;

        bool seenPoint = false;

        for (; end < s.length(); ++end)
        {
            const auto c = s[end];

            if (c == '.' && ! seenPoint)
                seenPoint = true;
            else if (! juce::CharacterFunctions::isDigit (c))
                break;
        }

        return s.substring (0, end).getDoubleValue();
    }

    bool allDigits (const juce::String& s)
    {
        return s.containsOnly ("0123456789");
    }
}

std::vector<LyricLine> parseLrc (const juce::String& text)
{
    std::vector<LyricLine> lines;
    double offsetSeconds = 0.0;

    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();

        if (line.startsWithIgnoreCase ("[offset:"))
        {
            auto value = line.fromFirstOccurrenceOf (":", false, false);

            if (value.contains ("]"))
                value = value.upToFirstOccurrenceOf ("]", false, false);

            offsetSeconds = leadingNumber (value.trim()) / 1000.0;
            continue;
        }

        std::vector<double> times;

        while (line.startsWithChar ('['))
        {
            const auto close = line.indexOfChar (']');
            const auto inside = close < 0 ? line.substring (1) : line.substring (1, close);
            const auto colon = inside.indexOfChar (':');

            if (colon < 0 || ! allDigits (inside.substring (0, colon)))
                break;

            const auto minutes = inside.substring (0, colon).getLargeIntValue();
            times.push_back ((double) minutes * 60.0 + leadingNumber (inside.substring (colon + 1)));
            line = close < 0 ? juce::String() : line.substring (close + 1).trimStart();
        }

        for (auto t : times)
            lines.push_back ({ t, line.trim() });
    }

    for (auto& l : lines)
        l.time -= offsetSeconds;

    std::stable_sort (lines.begin(), lines.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });
    return lines;
}

juce::String toLrc (const std::vector<LyricLine>& lines)
{
    juce::String out;

    for (const auto& line : lines)
    {
        const auto x = std::max (0.0, line.time);
        const auto minutes = (juce::int64) (x / 60.0);
        const auto seconds = x - 60.0 * (double) minutes;

        out << "[" << juce::String (minutes).paddedLeft ('0', 2) << ":"
            << juce::String (seconds, 2).paddedLeft ('0', 5) << "]" << line.text << "\n";
    }

    return out;
}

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
    const auto end = index + 1 < (int) lines.size() ? lines[(size_t) index + 1].time : start + 4.0;
    return (float) juce::jlimit (0.0, 1.0, (t - start) / std::max (end - start, 0.1));
}

} // namespace qm::lyrics
