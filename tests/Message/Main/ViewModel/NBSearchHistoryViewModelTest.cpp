// ctest-label: store
#include "Message/Main/ViewModel/NBSearchHistoryViewModel.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "ViewModelFixture.h"

using TestSupport::waitUntil;

namespace {

// The conversation that these tests store messages under and search in.
const QString kBob = QStringLiteral("bob@q");

class SearchHistoryTest : public ViewModelTest
{
protected:
    // Joins the slices of `text` covered by runs of exactly this colour, in run order. An empty
    // result means no run had the colour, which is how a case without a label passes the label
    // check.
    static QString colouredText(const AttributedString& text, quint32 colour)
    {
        QString out;
        for (const AttributedString::Run& run : text.runs) {
            if (run.rgba == colour)
                out += text.string.mid(run.location, run.length);
        }
        return out;
    }
};

// Runs markWithContentStr over a table and checks three things for each snippet: the whole text,
// what the match colour covers and what the label colour covers.
TEST_F(SearchHistoryTest, SnippetLeadsWithTheLabelAndColoursTheMatch)
{
    struct Case
    {
        const char* name;
        QString content;
        QString search;
        QString label;
        // Kept apart from an empty string, because "no hit" is a different answer from a snippet
        // without text.
        std::optional<QString> text; // none: no snippet
        QString match;
    };
    const QString file = QStringLiteral("[文件]");
    // The cut cases trace like this: with X at index 17, the ten characters from index 7 to 16
    // stay, giving "...789abcdefgXYZ". Behind the four-character label the same budget leaves six,
    // so a match at 16, kept whole without a label, is cut to "...abcdefXYZ".
    const QList<Case> cases = {
        {"blanks go before matching", QStringLiteral("annual report 2026.pdf"),
         QStringLiteral("report"), file, file + QStringLiteral("annualreport2026.pdf"),
         QStringLiteral("report")},
        {"case and diacritics are ignored", QStringLiteral("Crème Brûlée"), QStringLiteral("creme"),
         QString(), QStringLiteral("CrèmeBrûlée"), QStringLiteral("Crème")},
        {"a text only inside the label finds nothing",
         QStringLiteral("plain"),
         QStringLiteral("文件"),
         file,
         std::nullopt,
         {}},
        {"a search text with a blank never matches",
         QStringLiteral("a b"),
         QStringLiteral("a b"),
         QString(),
         std::nullopt,
         {}},
        {"match at 16 keeps the whole text", QStringLiteral("0123456789abcdefXYZ"),
         QStringLiteral("xyz"), QString(), QStringLiteral("0123456789abcdefXYZ"),
         QStringLiteral("XYZ")},
        {"match at 17 keeps ten characters before it", QStringLiteral("0123456789abcdefgXYZ"),
         QStringLiteral("xyz"), QString(), QStringLiteral("...789abcdefgXYZ"),
         QStringLiteral("XYZ")},
        {"after a label six stay", QStringLiteral("0123456789abcdefXYZ"), QStringLiteral("XYZ"),
         file, file + QStringLiteral("...abcdefXYZ"), QStringLiteral("XYZ")},
    };
    // Handed in by the caller, unlike the match colour, so colouredText can tell the two kinds of
    // run apart.
    const quint32 label = 0xff112233;
    for (const Case& c : cases) {
        const std::optional<AttributedString> snippet =
            NBSearchHistoryViewModel::markWithContentStr(c.content, c.search, c.label, label);
        // Has to stop the test on a mismatch: the lines below dereference both optionals and rely
        // on them being set together.
        ASSERT_EQ(snippet.has_value(), c.text.has_value()) << c.name;
        if (!snippet)
            continue;
        EXPECT_EQ(snippet->string, *c.text) << c.name;
        // The expected match is in the content's spelling, not the search's: searching "creme"
        // colours "Crème".
        EXPECT_EQ(colouredText(*snippet, NBSearchHistoryViewModel::matchColor()), c.match)
            << c.name;
        EXPECT_EQ(colouredText(*snippet, label), c.label) << c.name;
    }
}

// Four messages go in and two come out: the voice message is dropped for its kind, the last SMS
// because its text does not contain "map".
TEST_F(SearchHistoryTest, OnlyTheListedKindsGetASnippet)
{
    auto file =
        std::static_pointer_cast<NBChatFileMsg>(AppMessage::appMsgWithType(AppMessage::File));
    file->fileName = QStringLiteral("road map.txt");
    auto sms = std::static_pointer_cast<NBChatSmsMsg>(AppMessage::appMsgWithType(AppMessage::Sms));
    sms->contentStr = QStringLiteral("map please");
    auto voice = AppMessage::appMsgWithType(AppMessage::Voice);
    // Gives the voice message a matching search text, so its absence from the result can't be put
    // down to a missing match.
    voice->setSearchContent(QStringLiteral("map"));
    auto other =
        std::static_pointer_cast<NBChatSmsMsg>(AppMessage::appMsgWithType(AppMessage::Sms));
    other->contentStr = QStringLiteral("nothing here");
    const QList<AppMessagePtr> marked = NBSearchHistoryViewModel::markSearchResults(
        {file, voice, sms, other}, QStringLiteral("map"));
    ASSERT_EQ(marked.size(), 2);
    // Compares pointers: the result holds the same objects in input order, and the snippet is
    // written into their `atributeStr`.
    EXPECT_EQ(marked[0], file);
    EXPECT_EQ(file->atributeStr.string, QStringLiteral("[文件]roadmap.txt"));
    EXPECT_EQ(marked[1], sms);
    EXPECT_EQ(sms->atributeStr.string, QStringLiteral("[短信]mapplease"));
}

TEST_F(SearchHistoryTest, PagesOfATypeOldestFirstAndSearchesMatchLiterally)
{
    for (int i = 1; i <= 25; ++i) {
        // Ids and dates rise together, ten minutes apart, so the order by date is also the order
        // by id.
        AppMessagePtr m = received(kBob, i, i * 600, QStringLiteral("note %1").arg(i));
        ASSERT_TRUE(store().insertChatMsg(m));
    }
    ASSERT_TRUE(store().insertChatMsg(received(kBob, 30, 30 * 600, QStringLiteral("100% sure"))));
    // Mix is the kind of message that `received` builds, so the type filter lets all 26 stored
    // rows through.
    NBSearchHistoryViewModel model(nullptr, kBob, AppMessage::Mix);
    QList<AppMessagePtr> page;
    bool done = false;
    // Pages count from zero. With 26 rows, page 0 takes the twenty oldest and page 1 the remaining
    // six: ids 21 to 25 and 30.
    model.getContentArrayByPage(1, [&](const QList<AppMessagePtr>& r) {
        page = r;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(page.size(), 6);
    EXPECT_EQ(page.first()->msgId.load(), 21);
    // The first record of a page carries the mark for showing its date.
    EXPECT_EQ(page.first()->showMsgDate, 1);

    // Cleared before the second request; left true, the next wait would end at once with `hits`
    // still empty.
    done = false;
    QList<AppMessagePtr> hits;
    // As an SQL wildcard, the % would also let "note 10" and "note 20" through, since both contain
    // a 0. One hit shows it is taken literally. The stored row is a Mix message, though the search
    // asks for Sms.
    model.getSearchResultsAndContentType(QStringLiteral("0%"), AppMessage::Sms,
                                         [&](const QList<AppMessagePtr>& r) {
                                             hits = r;
                                             done = true;
                                         });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.first()->msgId.load(), 30);

    // A closed search never hears of its answer.
    auto gone = std::make_unique<NBSearchHistoryViewModel>(nullptr, kBob, AppMessage::Mix);
    bool called = false;
    gone->getSearchResults(QStringLiteral("note"),
                           [&](const QList<AppMessagePtr>&) { called = true; });
    // Destroys the model before the event loop runs again, so an answer could come only after it
    // is gone. The pumping below gives such an answer time to show up.
    gone.reset();
    TestSupport::pumpFor(50);
    EXPECT_FALSE(called);
}

} // namespace
