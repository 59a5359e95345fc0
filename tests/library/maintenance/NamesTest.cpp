// Meta references, replacement templates and the batch rename: tables of texts and what
// they become for a movie, the bounds of decoding, numbering, conflicts and the status.
#include "library/maintenance/FilesFixture.h"
#include "library/model/PMInfoPanelState.h"

#include "library/maintenance/PMExtendedRegularExpression.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "platform/Locale.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Array;
using platform::Value;

namespace {

// Exercises how names are made for movies: decoding meta references, expanding replacement
// templates, and computing and applying batch renames. Most batch tests follow one path: they
// change the batch rename fields in place, put movies into the info panel, have the names
// computed, and read the new names back in panel order. Computing renames nothing; only
// performBatchRename does, after its question is answered. Work done in the background or after a
// delay reports through the event loop, so those tests must pump events before they look at the
// result.
class NamesTest : public FilesTest {
protected:
    // Every test starts from empty caches, default rename fields and no panel tags, since the
    // tests change these in place and some leave them changed.
    void SetUp() override
    {
        FilesTest::SetUp();
        // The templates are cached behind a free function and not in the controller, so without
        // this a template built by an earlier test could be handed out here.
        PMERETemplateFlushCache();
        c().infoPanelState().clearInfoDecodedMetaReferenceCache();
        c().nameBatches().infoBatchRenameFields() = PMNameBatches::BatchRenameFields();
        c().nameBatches().setInfoBatchRenameHasUpdated(false);
        c().infoPanelState().setInfoTags(Array::make());
        // A static flag outlives the test that sets it. With it on, names come from a pattern and
        // not from the names the movies were given.
        PMCachedSettings::determineNamesAutomatically = false;
    }
    QString decode(const QString& text, const PMMovieRepresentationOriginalPtr& m, qsizetype index = 0)
    {
        // The index counts from zero while the index reference counts from one: passing 2 decodes
        // to 3.
        return c().decodeMetaReferencesInString(text, m.get(), QString(), false, false, index, nullptr);
    }
    // Panel movies named as given; answers the new names.
    QStringList renameNames(const QStringList& panelNames, QList<PMMovieRepresentationOriginalPtr>* getMovies = nullptr)
    {
        auto panel = Array::make();
        QList<PMMovieRepresentationOriginalPtr> made;
        for (const QString& name : panelNames) {
            made << movie(name);
            panel->append(Value(made.last()));
        }
        // The panel's order decides both the numbering and the order of the answer, so result i
        // belongs to panelNames[i].
        c().infoPanelState().setInfoMovieRepresentations(panel);
        c().updateBatchRenameNamesAndPerformRenaming(false, nullptr);
        // Hands out the records themselves, so that a caller can check their names again after a
        // real rename.
        if (getMovies)
            *getMovies = made;
        return c().nameBatches().infoBatchRenameNewNames();
    }
};

// The content goes in unescaped: a literal "+" or "|" must already be doubled by the caller.
QString meta(const QString& content)
{
    return QStringLiteral("<?meta:") + content + QStringLiteral("?>");
}

// "|" separates alternatives and the first that yields text wins: with no Year, Year|Artist gives
// Miles. "+" joins parts, and one empty tag empties the whole join, so the brackets around a
// missing Year vanish with it. With a leading "+" the separator appears only after earlier text:
// "So What" alone, but "A - So What" after "A". A leading "|" is the reverse and yields only when
// nothing stands before it.
TEST_F(NamesTest, MetaReferencesDecodeForAMovie)
{
    const auto m = movie(QStringLiteral("Kind of Blue"));
    // setValue takes the value first and the tag's name second.
    m->setValue(QStringLiteral("Miles"), QStringLiteral("Artist"));
    m->setValue(QStringLiteral("So What"), QStringLiteral("Title"));
    // A tag of the movie's own called "index" wins over its position: this one decodes to 7 where
    // the other movie gives 3.
    const auto indexed = movie(QStringLiteral("Other"));
    indexed->setValue(QStringLiteral("7"), QStringLiteral("index"));
    // The rows also fix the spacing: when a reference between two spaces yields nothing, one of
    // the spaces goes too, so "a ", an empty Year and " b" become "a b".
    struct Case {
        QString text;
        QString expected;
        PMMovieRepresentationOriginalPtr movie;
    } cases[] = {
        {meta(QStringLiteral("Year|Artist")), QStringLiteral("Miles"), m},
        {meta(QStringLiteral("Artist+\"(\"+Year+\")\"")), QString(), m},
        {meta(QStringLiteral("Artist")) + QStringLiteral(" ") + meta(QStringLiteral("artist")), QStringLiteral("Miles "), m},
        {meta(QStringLiteral("Artist")) + meta(QStringLiteral("artist|\"x\"")), QStringLiteral("Milesx"), m},
        {meta(QStringLiteral("+\" - \"+Title")), QStringLiteral("So What"), m},
        {QStringLiteral("A") + meta(QStringLiteral("+\" - \"+Title")), QStringLiteral("A - So What"), m},
        {meta(QStringLiteral("index")), QStringLiteral("3"), m},
        {meta(QStringLiteral("index")), QStringLiteral("7"), indexed},
        {QStringLiteral("a ") + meta(QStringLiteral("Year")) + QStringLiteral(" b"), QStringLiteral("a b"), m},
        {meta(QStringLiteral("name")), QStringLiteral("Kind of Blue"), m},
        // "+" joins parts: inside an expression it is written "++".
        {meta(QStringLiteral("name: (\\w++) of")), QStringLiteral("Kind"), m},
        {meta(QStringLiteral("\"a||b++c\"")), QStringLiteral("a|b+c"), m},
        {QStringLiteral("x") + meta(QStringLiteral("|Artist")), QStringLiteral("x"), m},
        {meta(QStringLiteral("|Artist")), QStringLiteral("Miles"), m},
        {meta(QStringLiteral("nothing")), QString(), m},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        EXPECT_EQ(decode(k.text, k.movie, 2), k.expected);
    }
}

TEST_F(NamesTest, PanelValuesBeingAppliedWinAndTagValueListsAreMerged)
{
    const auto m = movie(QStringLiteral("m"));
    m->setValue(QStringLiteral("Old"), QStringLiteral("Studio"));
    // An edit still pending in the panel: Studio is to become New, while the record itself keeps
    // Old.
    c().infoPanelState().setInfoTags(Array::make({Value(platform::Dictionary::make(
        {{QStringLiteral("Tag"), Value(QStringLiteral("Studio"))}, {QStringLiteral("Value"), Value(QStringLiteral("New"))}, {QStringLiteral("State"), Value(1)}}))}));
    c().infoPanelState().setInfoMovieRepresentations(items({v(m)}));
    // In mode 6 the new name is the decoded composeText, whatever the movie was called before.
    c().nameBatches().infoBatchRenameFields().mode = 6;
    c().nameBatches().infoBatchRenameFields().composeText = meta(QStringLiteral("Studio"));
    c().updateBatchRenameNamesAndPerformRenaming(false, nullptr);
    EXPECT_EQ(c().nameBatches().infoBatchRenameNewNames(), QStringList{QStringLiteral("New")});
    EXPECT_EQ(decode(meta(QStringLiteral("Studio")), m), QStringLiteral("Old")); // only while names are computed

    m->setValue(QStringLiteral("b, A"), QStringLiteral("Cast"));
    // The one Cast value "b, A" counts as two entries. Merged with a and c, the A and the a fall
    // together without regard to case, which leaves a, b, c.
    EXPECT_EQ(c().decodeMetaReferencesInStrings({meta(QStringLiteral("Cast")), QStringLiteral("a"), QStringLiteral("c")}, m.get(), QString(), 0),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(NamesTest, DecodingIsBoundedAndNeverRescansNamesOrFileText)
{
    // A file named after a reference to its own name, and tags that name each other.
    const auto self = movie(QStringLiteral("a<?meta:name?>"));
    // The name is inserted as plain text. Were it scanned again, it would ask for itself without
    // end.
    EXPECT_EQ(decode(meta(QStringLiteral("name")), self), QStringLiteral("a<?meta:name?>"));
    const auto loop = movie(QStringLiteral("loop"));
    // Tag A holds a reference to B and tag B one to A. Following them has to stop, and the circle
    // yields an empty text.
    loop->setValue(meta(QStringLiteral("B")), QStringLiteral("A"));
    loop->setValue(meta(QStringLiteral("A")), QStringLiteral("B"));
    EXPECT_EQ(decode(meta(QStringLiteral("A")), loop), QString());
    // A tag value that holds references is decoded in turn.
    loop->setValue(QStringLiteral("Kim"), QStringLiteral("C"));
    loop->setValue(QStringLiteral("by ") + meta(QStringLiteral("C")), QStringLiteral("D"));
    EXPECT_EQ(decode(meta(QStringLiteral("D")), loop), QStringLiteral("by Kim"));
    // With automatic names a name made from a pattern that asks for the name does not go
    // round: the name the reference reads is made with its name references yielding nothing.
    PMCachedSettings::determineNamesAutomatically = true;
    setDefault(QStringLiteral("Determine Names Automatically: Pattern"), Value(QStringLiteral("x ") + meta(QStringLiteral("name|Title"))));
    const auto named = movie(QStringLiteral("named"));
    named->setValue(QStringLiteral("T"), QStringLiteral("Title"));
    // The name is invalidated after Title is set, so that displayName is made with that value.
    named->invalidateDisplayNameRecursively();
    // The inner name is made first: its own name reference yields nothing, Title steps in, and it
    // becomes "x T". The outer pattern puts "x " before that, which gives "x x T".
    EXPECT_EQ(named->displayName(), QStringLiteral("x x T"));
    EXPECT_EQ(decode(meta(QStringLiteral("name")), named), QStringLiteral("x x T"));
    PMCachedSettings::determineNamesAutomatically = false;
    // Many references still end, and the text stays bounded.
    QString many;
    // Each reference is 14 characters long, so the input is 42000 characters.
    for (int i = 0; i < 3000; ++i)
        many += meta(QStringLiteral("index"));
    const QString decoded = decode(many, loop);
    EXPECT_LE(decoded.size(), 64 * 1024);
    // Wherever decoding stops, no raw reference may be left over in the text, since it would end
    // up in a movie's name.
    EXPECT_FALSE(decoded.contains(QStringLiteral("<?meta:")));
}

TEST_F(NamesTest, TextReferencesReadFilesInTheBackgroundOnlyWhenAllowed)
{
    const QString path = m_outside + QStringLiteral("/notes.txt");
    const auto m = fileMovie(path, "Episode 42: <?meta:name?>\n");
    // The doubled "+" reaches the expression as a single one, so the pattern is Episode (\d+) and
    // its group is the answer.
    const QString text = meta(QStringLiteral("text: Episode (\\d++)"));
    EXPECT_EQ(decode(text, m), QString()); // not allowed
    setDefault(QStringLiteral("Enable Meta Reference Text Access"), Value(true));
    int loads = 0;
    // The callback holds a reference to the local counter, so it has to be taken off again before
    // the test returns.
    c().nameBatches().setMetaReferenceTextDidLoad([&] { ++loads; });
    EXPECT_EQ(decode(text, m), QString()); // the read has only begun
    QElapsedTimer timer;
    timer.start();
    // The notice of the finished read arrives through the event loop, so waiting without
    // processing events would never see it. The time limit turns a lost notice into a failed check
    // instead of a hang.
    while (loads == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(decode(text, m), QStringLiteral("42"));
    // The file holds a reference itself, and it comes back as written: text read from a file is
    // never decoded.
    EXPECT_EQ(decode(meta(QStringLiteral("text:(<.*>)")), m), QStringLiteral("<?meta:name?>"));
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end.
    const auto binary = fileMovie(m_outside + QStringLiteral("/clip.mov"), QByteArray("\x00\x01\x02moov\x00", 8));
    loads = 0;
    // This call only starts the read; its answer is of no interest yet.
    decode(text, binary);
    timer.restart();
    while (loads == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The letters moov do stand in the file, but content with zero bytes does not count as text,
    // so nothing matches.
    EXPECT_EQ(decode(meta(QStringLiteral("text:(moov)")), binary), QString());

    // The panel's names follow once the text is there.
    const auto later = fileMovie(m_outside + QStringLiteral("/later.txt"), "Episode 7");
    c().infoPanelState().setInfoMovieRepresentations(items({v(later)}));
    c().nameBatches().infoBatchRenameFields().mode = 6;
    c().nameBatches().infoBatchRenameFields().composeText = text;
    c().updateBatchRenameStatus();
    EXPECT_EQ(c().nameBatches().infoBatchRenameNewNames(), QStringList{QString()});
    timer.restart();
    // Waits for the names themselves and not for the counter. The test asks for no second
    // computation: the finished read alone has to bring the panel from an empty name to 7.
    while ((c().nameBatches().infoBatchRenameNewNames() != QStringList{QStringLiteral("7")}) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(c().nameBatches().infoBatchRenameNewNames(), QStringList{QStringLiteral("7")});
    c().nameBatches().setMetaReferenceTextDidLoad(nullptr);
}

TEST_F(NamesTest, ATextReferenceToANamedPipeYieldsNothingAndBlocksNoThread)
{
    const QString pipe = m_outside + QStringLiteral("/episode.mov");
    // Opening a named pipe for reading normally blocks until someone opens it for writing, and
    // here nobody does.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const auto m = PMMovieRepresentationOriginal::movieRepresentationWithPath(pipe);
    setDefault(QStringLiteral("Enable Meta Reference Text Access"), Value(true));
    int loads = 0;
    c().nameBatches().setMetaReferenceTextDidLoad([&] { ++loads; });
    const QString text = meta(QStringLiteral("text:(.+)"));
    EXPECT_EQ(decode(text, m), QString());
    QElapsedTimer timer;
    timer.start();
    // The notice is expected even though there is no text to deliver, otherwise whoever waits for
    // the read would wait forever.
    while (loads == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Noted before the writer is opened below, so that a reader freed only by that writer does not
    // pass for one that answered by itself.
    const bool answered = loads > 0;
    // A reader stuck in open() waits for a writer: give it one, so a failing run can exit.
    const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    EXPECT_TRUE(answered) << "the read of the pipe never ended";
    EXPECT_EQ(decode(text, m), QString());
    c().nameBatches().setMetaReferenceTextDidLoad(nullptr);
}

TEST_F(NamesTest, ReplacementTemplates)
{
    // Month names such as January and Mar depend on the locale, so it is fixed for the table.
    platform::setUserLocale(QStringLiteral("en_US"));
    struct Case {
        QString pattern, templ, subject, expected;
    } cases[] = {
        {QStringLiteral("(\\w+) (\\w+)"), QStringLiteral("\\u$1 \\U$2\\E!"), QStringLiteral("john smith"), QStringLiteral("John SMITH!")},
        {QStringLiteral(".+"), QStringLiteral("\\L$0"), QStringLiteral("ABC def"), QStringLiteral("abc def")},
        {QStringLiteral("(\\d+)"), QStringLiteral("\\D(yyyyMMdd)>(d MMMM yyyy)$1\\E (x)"), QStringLiteral("20240131"),
         QStringLiteral("31 January 2024 (x)")},
        {QStringLiteral("(\\d+)"), QStringLiteral("\\D(yyyyMMdd)>(d MMMM yyyy)$1"), QStringLiteral("2024x"), QStringLiteral("2024x")},
        {QStringLiteral("(\\d+)-(\\d+)"), QStringLiteral("\\D(yyyy)>(yy)$1\\E \\D(M)>(MMM)$2"), QStringLiteral("2024-3"), QStringLiteral("24 Mar")},
        {QStringLiteral("(\\w+)"), QStringLiteral("\\\\u$1"), QStringLiteral("abc"), QStringLiteral("\\uabc")},
        {QStringLiteral("(\\w+)"), QStringLiteral("\\u\\L$1"), QStringLiteral("abc"), QStringLiteral("Labc")},
        {QStringLiteral("(\\w+)"), QStringLiteral("[$1]"), QStringLiteral("abc"), QStringLiteral("[abc]")},
        {QStringLiteral("b"), QStringLiteral("$9"), QStringLiteral("abc"), QStringLiteral("ac")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE((k.templ + QStringLiteral(" on ") + k.subject).toStdString());
        const auto expression = platform::RegularExpression::make(k.pattern);
        ASSERT_TRUE(expression);
        EXPECT_EQ(stringByReplacingMatchesInString(*expression, k.subject, k.templ), k.expected);
    }
    // Cached under itself, and built anew after a flush.
    const auto plain = PMERETemplate::templateWithString(QStringLiteral("[$1]"));
    EXPECT_EQ(plain->stringWithPlaceholders, QStringLiteral("[$1]"));
    EXPECT_EQ(PMERETemplate::templateWithString(QStringLiteral("[$1]")), plain);
    PMERETemplateFlushCache();
    // The old template is still held by plain, so the new one cannot get the same address by
    // chance and the comparison is reliable.
    EXPECT_NE(PMERETemplate::templateWithString(QStringLiteral("[$1]")), plain);
}

TEST_F(NamesTest, NumberingWidthGroupsAndSingleItemGroups)
{
    auto& f = c().nameBatches().infoBatchRenameFields();
    // Mode 7 makes each name from the prefix and a running number.
    f.mode = 7;
    f.numberingPrefix = QStringLiteral("Part ");
    f.groupIdentifierShowsPlaceholder = false;
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("m%1").arg(i);
    // The width follows the size of the group: twelve movies need two digits, so the first is 01,
    // while the three movies further down get one digit.
    const QStringList numbered = renameNames(twelve);
    EXPECT_EQ(numbered.first(), QStringLiteral("Part 01"));
    EXPECT_EQ(numbered.last(), QStringLiteral("Part 12"));
    EXPECT_EQ(renameNames({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
              (QStringList{QStringLiteral("Part 1"), QStringLiteral("Part 2"), QStringLiteral("Part 3")}));
    // Groups by the decoded prefix; a group of one without a number when asked.
    setDefault(QStringLiteral("Batch Rename: Suppress Single-Item Sequences"), Value(true));
    // The prefix ends in a space, yet a lone movie must come out as "Elm" without it once its
    // number is left out.
    f.numberingPrefix = meta(QStringLiteral("Show")) + QStringLiteral(" ");
    f.groupIdentifierShowsPlaceholder = true;
    auto panel = Array::make();
    const QStringList shows = {QStringLiteral("Ash"), QStringLiteral("Ash"), QStringLiteral("Elm")};
    // Built by hand and not with renameNames, because each movie needs its Show tag before the
    // names are computed.
    for (qsizetype i = 0; i < shows.size(); ++i) {
        auto m = movie(QStringLiteral("x%1").arg(i));
        m->setValue(shows[i], QStringLiteral("Show"));
        panel->append(Value(m));
    }
    c().infoPanelState().setInfoMovieRepresentations(panel);
    c().updateBatchRenameNamesAndPerformRenaming(false, nullptr);
    EXPECT_EQ(c().nameBatches().infoBatchRenameNewNames(), (QStringList{QStringLiteral("Ash 1"), QStringLiteral("Ash 2"), QStringLiteral("Elm")}));
}

TEST_F(NamesTest, SeriesAndLoneMoviesSharingAPrefixAreNumberedAsSequences)
{
    setDefault(QStringLiteral("Batch Rename: Sequences Prefer Series Prefix"), Value(true));
    auto& f = c().nameBatches().infoBatchRenameFields();
    f.mode = 7;
    f.numberingPrefix = meta(QStringLiteral("Show")) + QStringLiteral(" ");
    const auto a1 = movie(QStringLiteral("a1"));
    const auto a2 = movie(QStringLiteral("a2"));
    const auto lone = movie(QStringLiteral("lone"));
    const auto other = movie(QStringLiteral("other"));
    for (const auto& m : {a1, a2, lone})
        m->setValue(QStringLiteral("Ash"), QStringLiteral("Show"));
    other->setValue(QStringLiteral("Elm"), QStringLiteral("Show"));
    a1->setAdditionDate(platform::Date{100});
    a2->setAdditionDate(platform::Date{200});
    lone->setAdditionDate(platform::Date{300});
    library({v(a1), v(a2), v(lone), v(other)});
    a1->setSeriesID(QStringLiteral("S"), 1);
    a2->setSeriesID(QStringLiteral("S"), 2);
    c().libraryIndex().insertSeries(QStringLiteral("S:"),
                                                               platform::Dictionary::make({{QStringLiteral("Items"), Value(items({v(a1), v(a2)}))}}));
    // The panel order is mixed on purpose. The lone movie stands first but still gets sequence 2,
    // while inside the series the panel order counts: a2 stands before a1 and becomes 1.1,
    // although its place in the series is 2.
    c().infoPanelState().setInfoMovieRepresentations(items({v(lone), v(a2), v(a1), v(other)}));
    c().updateBatchRenameNamesAndPerformRenaming(false, nullptr);
    // The series came first, so it is sequence 1 of "Ash"; a prefix that only one record
    // has ("Elm") is used as it is.
    EXPECT_EQ(c().nameBatches().infoBatchRenameNewNames(),
              (QStringList{QStringLiteral("Ash 2.1"), QStringLiteral("Ash 1.1"), QStringLiteral("Ash 1.2"), QStringLiteral("Elm 1")}));
}

TEST_F(NamesTest, ResumeContinuesAfterTheHighestNumberOutsideThePanel)
{
    auto& f = c().nameBatches().infoBatchRenameFields();
    f.mode = 7;
    f.numberingPrefix = QStringLiteral("Trip ");
    // Makes the numbers two digits wide, like those of the names already there.
    f.digitsIndex = 2;
    setDefault(QStringLiteral("Batch Rename: Resume Prefix Group Sequences"), Value(true));
    // The highest number with the same prefix is 07, so the new movies get 08 and 09. The gaps
    // below it are not filled, and Walk 09 does not count because its prefix differs.
    const auto old1 = movie(QStringLiteral("Trip 03"));
    const auto old2 = movie(QStringLiteral("Trip 07"));
    const auto other = movie(QStringLiteral("Walk 09"));
    const auto n1 = movie(QStringLiteral("new a"));
    const auto n2 = movie(QStringLiteral("new b"));
    library({v(old1), v(old2), v(other), v(n1), v(n2)});
    c().updateLibrary();
    c().infoPanelState().setInfoMovieRepresentations(items({v(n1), v(n2)}));
    c().updateBatchRenameNamesAndPerformRenaming(false, nullptr);
    EXPECT_EQ(c().nameBatches().infoBatchRenameNewNames(), (QStringList{QStringLiteral("Trip 08"), QStringLiteral("Trip 09")}));
}

// The letter-case modes, and the panel's common prefix, which only the batch rename's own
// movies give (never a single movie's name).
TEST_F(NamesTest, LetterCaseModesAndThePanelsCommonPrefix)
{
    auto& f = c().nameBatches().infoBatchRenameFields();
    // Only the row with mode 6 uses this text; modes 3 and 4 work on the movie's own name. Alien 3
    // and Alien 5 share "Alien", and the index then counts 1 and 2.
    f.composeText = meta(QStringLiteral("name: common prefix")) + QStringLiteral(" ") + meta(QStringLiteral("index"));
    const struct {
        int mode;
        QStringList panel;
        QStringList expected;
    } cases[] = {
        {3, {QStringLiteral("the Dark knight")}, {QStringLiteral("THE DARK KNIGHT")}},
        {4, {QStringLiteral("the Dark knight")}, {QStringLiteral("the dark knight")}},
        {6, {QStringLiteral("Alien 3"), QStringLiteral("Alien 5")}, {QStringLiteral("Alien 1"), QStringLiteral("Alien 2")}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.mode);
        f.mode = k.mode;
        EXPECT_EQ(renameNames(k.panel), k.expected);
    }
}

TEST_F(NamesTest, ModesConflictsRenamingAndStatus)
{
    auto& f = c().nameBatches().infoBatchRenameFields();
    QList<PMMovieRepresentationOriginalPtr> movies;
    f.mode = 1;
    f.findText = QStringLiteral("(\\w+) (\\w+)");
    f.replacementText = QStringLiteral("\\u$2 $1");
    f.regularExpression = true;
    EXPECT_EQ(renameNames({QStringLiteral("smith john"), QStringLiteral("one")}), (QStringList{QStringLiteral("John smith"), QStringLiteral("one")}));
    EXPECT_EQ(c().nameBatches().infoBatchRenameFindFieldStatus(), 1);
    f.findText = QStringLiteral("(");
    renameNames({QStringLiteral("a")});
    // The status of the find field is 1 for a pattern that worked and -1 for one that cannot be
    // used, here because of the open bracket.
    EXPECT_EQ(c().nameBatches().infoBatchRenameFindFieldStatus(), -1);
    // A pattern that backtracks without end gives up and leaves the name, with a log line.
    {
        testsupport::LogCapture log;
        f.findText = QStringLiteral("(a+)+$");
        // The "!" keeps $ from matching after the letters, so the expression tries every way to
        // split the run of 40, and each further letter doubles their number.
        const QString stuck = QString(40, QLatin1Char('a')) + QStringLiteral("!");
        EXPECT_EQ(renameNames({stuck}), QStringList{stuck});
        EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("ignoring regular expression exception")));
    }
    // After one time-out the pattern has failed for the whole computation: the names after it
    // are not matched again (each would cost the whole time limit), even one it would change.
    {
        testsupport::LogCapture log;
        f.findText = QStringLiteral("(a+)+$");
        f.replacementText = QStringLiteral("Z");
        const QString stuck = QString(40, QLatin1Char('a')) + QStringLiteral("!");
        EXPECT_EQ(renameNames({stuck, stuck, QStringLiteral("xa")}), (QStringList{stuck, stuck, QStringLiteral("xa")}));
        EXPECT_EQ(log.lines().join(u'\n').count(QStringLiteral("ignoring regular expression exception")), 1);
        EXPECT_EQ(c().nameBatches().infoBatchRenameFindFieldStatus(), -1);
        // The failure is remembered for one computation only: asked again, the same pattern turns
        // xa into xZ.
        EXPECT_EQ(renameNames({QStringLiteral("xa")}), QStringList{QStringLiteral("xZ")});
        f.replacementText = QStringLiteral("\\u$2 $1");
    }
    f.mode = 5;
    // Mode 5 also lowers letters, so DARK becomes Dark.
    EXPECT_EQ(renameNames({QStringLiteral("the DARK knight")}), QStringList{QStringLiteral("The Dark Knight")});
    f.mode = 2;
    f.prefix = meta(QStringLiteral("index")) + QStringLiteral(". ");
    // The suffix is a single space and leaves no trace, as blanks at the end of a new name are
    // dropped.
    f.suffix = QStringLiteral(" ");
    EXPECT_EQ(renameNames({QStringLiteral("a"), QStringLiteral("b")}), (QStringList{QStringLiteral("1. a"), QStringLiteral("2. b")}));

    // A new name that is another panel movie's name in other letter case is a conflict; a
    // movie's own name is no change.
    f.mode = 6;
    f.composeText = QStringLiteral("alpha");
    renameNames({QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("alpha")}, &movies);
    auto conflicts = Array::make();
    // Two names change: Alpha, since a difference in case alone is a change too, and beta. The
    // third movie is already called alpha. Both changes collide with a name in the panel, so both
    // are listed as conflicts.
    EXPECT_EQ(c().updateBatchRenameNamesAndPerformRenaming(false, conflicts), 2);
    EXPECT_EQ(names(conflicts), (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta")}));
    // The queued answer is the button pressed in the question about the conflicts. 1 backs out:
    // the result is -1 and no record is touched. 0 goes ahead and returns the number of movies
    // renamed.
    m_answers = {1};
    EXPECT_EQ(c().nameBatches().performBatchRename(), -1);
    EXPECT_EQ(movies[1]->displayName(), QStringLiteral("beta"));
    m_answers = {0};
    EXPECT_EQ(c().nameBatches().performBatchRename(), 2);
    EXPECT_EQ(movies[1]->displayName(), QStringLiteral("alpha"));

    // All three movies are now called alpha, so the same text would change nothing.
    c().updateBatchRenameStatus();
    EXPECT_EQ(c().nameBatches().infoBatchRenameStatus(), QStringLiteral("No effect"));
    f.composeText = QStringLiteral("z");
    c().updateBatchRenameStatus();
    EXPECT_EQ(c().nameBatches().infoBatchRenameStatus(), QStringLiteral("3 of 3 names affected"));
    // Switched off, the status says so, although the text z would still change all three names.
    f.enabled = false;
    c().updateBatchRenameStatus();
    EXPECT_EQ(c().nameBatches().infoBatchRenameStatus(), QStringLiteral("Batch renaming not checked"));
}

TEST_F(NamesTest, StatusUpdatesAtMostTenTimesASecondWhileTyping)
{
    renameNames({QStringLiteral("a")});
    c().updateBatchRenameStatusAfterDelay(); // the first one at once
    EXPECT_FALSE(c().nameBatches().infoBatchRenameStatusIsScheduled());
    // Upper case would turn a into A, so an update that ran too early would show in the status.
    c().nameBatches().infoBatchRenameFields().mode = 3;
    c().updateBatchRenameStatusAfterDelay();
    // The second call joins the update already waiting, and until that runs the old status stays.
    c().updateBatchRenameStatusAfterDelay();
    EXPECT_TRUE(c().nameBatches().infoBatchRenameStatusIsScheduled());
    EXPECT_EQ(c().nameBatches().infoBatchRenameStatus(), QStringLiteral("No effect"));
    QElapsedTimer timer;
    timer.start();
    // The limit is far above the tenth of a second an update may wait, so a slow machine does not
    // fail the test.
    while (c().nameBatches().infoBatchRenameStatusIsScheduled() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(c().nameBatches().infoBatchRenameStatus(), QStringLiteral("1 of 1 names affected"));
}

} // namespace
