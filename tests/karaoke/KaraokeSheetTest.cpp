#include "tests/karaoke/KaraokeTestKit.h"

namespace qm::test
{
namespace
{
struct Answers
{
    juce::StringArray list;

    std::function<void (bool, const juce::String&)> handler (const juce::String& who)
    {
        return [this, who] (bool ok, const juce::String& text) { list.add (who + (ok ? " ok " : " cancel ") + text); };
    }
};

enum class Field { none, oneLine, multiLine };

std::unique_ptr<stage::Sheet> makeSheet (Field field, const juce::String& body = "Who sang it?")
{
    auto sheet = std::make_unique<stage::Sheet> ("mic", "Name this take", body, "Save", "check");

    if (field != Field::none)
        sheet->addEditor ("Ana", "A name", field == Field::multiLine);

    return sheet;
}

juce::Component& saveButtonOf (stage::Sheet& sheet)
{
    for (auto* child : sheet.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Save")
            return *b;

    ADD_FAILURE() << "no Save button";
    return sheet;
}
} // namespace

// The card is centred, 540 px wide at most, and 228 px high before its body and field.
TEST_F (KaraokeViewTest, SheetCardsAreSizedByTheirBodyAndField)
{
    struct Case { Field field; int extra; };

    for (const auto c : { Case { Field::none, 0 }, Case { Field::oneLine, 62 }, Case { Field::multiLine, 248 } })
    {
        auto sheet = makeSheet (c.field, {});
        inside().showSheet (std::move (sheet));
        const auto card = inside().sheet()->cardBounds();
        EXPECT_EQ (card, juce::Rectangle<int> (280, (720 - 228 - c.extra) / 2, 540, 228 + c.extra));
        EXPECT_EQ (inside().sheet()->getBounds(), view->getLocalBounds());
    }

    auto withBody = makeSheet (Field::none);
    const int bodyHeight = (int) std::ceil (withBody->bodyLayout().getHeight());
    EXPECT_GT (bodyHeight, 10);
    inside().showSheet (std::move (withBody));
    EXPECT_EQ (inside().sheet()->cardBounds().getHeight(), 228 + bodyHeight);

    view->setSize (400, 720);
    EXPECT_EQ (inside().sheet()->cardBounds().getWidth(), 368);
}

// Return confirms and Escape cancels, except that Return starts a new line in a multi-line field;
// the answer comes once, after the sheet has gone, with the field's text.
TEST_F (KaraokeViewTest, SheetsAnswerOnceByKeyOrButton)
{
    struct Case
    {
        const char* name;
        Field field;
        juce::KeyPress key;
        juce::String answer;     // empty: still waiting
    };

    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);
    const std::vector<Case> cases {
        { "no field, Return", Field::none, returnKey, "sheet ok " },
        { "no field, Escape", Field::none, escapeKey, "sheet cancel " },
        { "one line, Return", Field::oneLine, returnKey, "sheet ok Ana" },
        { "one line, Escape", Field::oneLine, escapeKey, "sheet cancel Ana" },
        { "several lines, Return", Field::multiLine, returnKey, "" },
        { "several lines, Escape", Field::multiLine, escapeKey, "sheet cancel Ana" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Answers answers;
        auto sheet = makeSheet (c.field);
        sheet->onDone = answers.handler ("sheet");
        inside().showSheet (std::move (sheet));
        ASSERT_TRUE (sheetHasFocus());     // the window's focus can come late on a loaded machine

        EXPECT_TRUE (mouse.key (*view, c.key));
        EXPECT_TRUE (mouse.key (*view, c.key));     // a second press answers nothing more

        if (c.answer.isEmpty())
        {
            pumpMessageLoop (50);
            EXPECT_TRUE (answers.list.isEmpty());
            ASSERT_NE (inside().sheet(), nullptr);
            mouse.click (*view, view->getLocalPoint (inside().sheet(), saveButtonOf (*inside().sheet()).getBounds().getCentre()));
            ASSERT_TRUE (pumpUntil ([&] { return answers.list.size() == 1; }));
            EXPECT_EQ (answers.list[0].removeCharacters ("\n"), "sheet ok Ana");
            EXPECT_EQ (answers.list[0].length(), juce::String ("sheet ok Ana\n\n").length()) << "two new lines";
        }
        else
        {
            ASSERT_TRUE (pumpUntil ([&] { return answers.list.size() == 1; }));
            EXPECT_EQ (answers.list, juce::StringArray (c.answer));
            EXPECT_EQ (inside().sheet(), nullptr);
        }

        pumpMessageLoop (30);
        EXPECT_EQ (answers.list.size(), 1);
    }
}

// The veil takes every click outside the card; Space and R never reach the view while a sheet is up.
TEST_F (KaraokeViewTest, TheVeilKeepsClicksAndKeysFromTheView)
{
    Answers answers;
    auto sheet = makeSheet (Field::none);
    sheet->onDone = answers.handler ("sheet");
    inside().showSheet (std::move (sheet));
    ASSERT_TRUE (sheetHasFocus());

    const auto outside = inside().studioButton().getBounds().getCentre();
    EXPECT_EQ (view->getComponentAt (outside), inside().sheet());
    int studioOpened = 0;
    view->onOpenStudio = [&] { ++studioOpened; };
    mouse.click (*view, outside);
    mouse.key (*view, juce::KeyPress (juce::KeyPress::spaceKey));
    pumpMessageLoop (30);

    EXPECT_EQ (studioOpened, 0);
    EXPECT_TRUE (answers.list.isEmpty());
    EXPECT_NE (inside().sheet(), nullptr);
}

// A sheet shown over another replaces it, whose answer never comes. A sheet shown after another
// was answered, but before that answer arrived, stays up while the answer is delivered.
TEST_F (KaraokeViewTest, ANewSheetReplacesTheOldAndOutlivesAnEarlierAnswer)
{
    Answers answers;
    auto first = makeSheet (Field::none);
    first->onDone = answers.handler ("first");
    inside().showSheet (std::move (first));
    auto second = makeSheet (Field::oneLine);
    second->onDone = answers.handler ("second");
    auto* secondSheet = second.get();
    inside().showSheet (std::move (second));
    pumpMessageLoop (30);
    EXPECT_TRUE (answers.list.isEmpty());
    EXPECT_EQ (inside().sheet(), secondSheet);

    secondSheet->finish (true);         // posted
    auto third = makeSheet (Field::none);
    third->onDone = answers.handler ("third");
    auto* thirdSheet = third.get();
    inside().showSheet (std::move (third));

    ASSERT_TRUE (pumpUntil ([&] { return ! answers.list.isEmpty(); }));
    EXPECT_EQ (answers.list, juce::StringArray ("second ok Ana"));
    EXPECT_EQ (inside().sheet(), thirdSheet);
    EXPECT_TRUE (thirdSheet->isVisible());

    view.reset();                       // an answer after the view has gone is dropped
    pumpMessageLoop (30);
}
} // namespace qm::test
