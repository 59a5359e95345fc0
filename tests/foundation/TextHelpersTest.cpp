/*
 * Tries text helpers on small inputs whose results can be worked out by hand: rewriting meta
 * references, shortening, cutting at markers, splitting, regular expressions, star strings and
 * percent escapes. Several helpers return an optional, where nullopt means that nothing was found
 * or the input was unusable. The last test is of another kind: the marks it attaches to texts are
 * state that outlives each call, so its steps build on one another and their order matters.
 */
#include "foundation/NSString+PMHelpManager.h"

#include <gtest/gtest.h>

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

TEST(MetaReferences, FindingSplittingAndReadableForm)
{
    PMRange range;
    // The range covers the whole reference, the returned name just its inside: "<?meta:" is 7
    // characters, "Genre" 5 and "?>" 2, so it starts at 1 with length 14. The tag is matched in
    // either case, and blanks around the name are kept.
    EXPECT_EQ(firstMetaReferenceWithRange(q("a<?meta:Genre?>b"), &range), q("Genre"));
    EXPECT_EQ(range, (PMRange{1, 14}));
    EXPECT_EQ(firstMetaReferenceWithRange(q("x <?META: Year ?>"), &range), q(" Year "));
    EXPECT_EQ(range, (PMRange{2, 15}));
    EXPECT_EQ(firstMetaReferenceWithRange(q("<?meta:open"), &range), std::nullopt);
    // The range still held {2, 15} from the call before, so this shows that a failed search resets
    // it.
    EXPECT_FALSE(range.found());

    struct Case { const char* text; QStringList pieces; };
    // Joined together, the pieces give the text back. Neighbouring references have no empty piece
    // between them, and an unclosed one counts as plain text.
    const Case cases[] = {
        {"<?meta:open", {q("<?meta:open")}},
        {"<?meta:Genre?>", {q("<?meta:Genre?>")}},
        {"a<?meta:x?><?meta:y?>b", {q("a"), q("<?meta:x?>"), q("<?meta:y?>"), q("b")}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(metaReferenceComponents(q(c.text)), c.pieces) << c.text;

    // The name is trimmed for display, and a dash stands in when nothing is left of it. The flag
    // puts an arrow in front.
    EXPECT_EQ(stringByMakingMetaReferencesReadableWithMetaPrefix(q("<?meta:   ?>"), false), q("-"));
    EXPECT_EQ(stringByMakingMetaReferencesReadableWithMetaPrefix(q("<?meta:   ?>"), true), q("→ -"));
    EXPECT_EQ(stringByMakingMetaReferencesReadableWithMetaPrefix(q("By <?meta: Director ?> (<?Meta:Year?>)"), true),
              q("By → Director (→ Year)"));
    // A replacement that forms a new reference is read again, and the rounds end.
    EXPECT_EQ(stringByMakingMetaReferencesReadableWithMetaPrefix(q("<?meta:<?meta:?>?>"), false), q("-"));
}

TEST(TextHelpers, ShorteningAndReversing)
{
    // The limit does not count the ellipsis. The first ten characters, "The Long G", are cut back
    // to the last blank; "Extraordin" has none and is cut inside the word.
    EXPECT_EQ(ellipsedStringWithMaximumLength(q("The Long Goodbye"), 10), q("The Long …"));
    EXPECT_EQ(ellipsedStringWithMaximumLength(q("Extraordinarily"), 10), q("Extraordin…"));
    EXPECT_EQ(ellipsedStringWithMaximumLength(q("Short"), 10), q("Short"));
    // The limit counts characters other than blanks: "Hello Wor" has 8 of them and is 9 long. With
    // the flag on, blanks are removed and letters become capitals.
    EXPECT_EQ(stringFromNonEmptyTrimmedStringWithMaximumLength(q("Hello World Foo"), 8, false), q("Hello Wor"));
    EXPECT_EQ(stringFromNonEmptyTrimmedStringWithMaximumLength(q("Hello World Foo"), 8, true), q("HELLOWOR"));
    EXPECT_EQ(stringFromNonEmptyTrimmedStringWithMaximumLength(q("hello"), 1, true), q("H"));
    EXPECT_EQ(stringFromNonEmptyTrimmedStringWithMaximumLength(q("ab cd"), 4, false), q("ab cd"));
    // The emoji is a surrogate pair in UTF-16 but counts as one character, so it is not cut in
    // half.
    EXPECT_EQ(stringFromNonEmptyTrimmedStringWithMaximumLength(q("😀 x"), 1, false), q("😀"));
    EXPECT_EQ(invertedString(q("abc")), q("cba"));
    EXPECT_EQ(invertedString(q("a😀e\xcc\x81")), q("e\xcc\x81😀a")); // pairs and accents stay whole
    EXPECT_EQ(invertedString(q("x")), q("x"));
    EXPECT_EQ(trimmedString(q(" \n a b \t")), q("a b"));
    EXPECT_EQ(stringByRemovingCharactersInSet(q("a-b_c"), q("-_")), q("abc"));
}

TEST(TextHelpers, PrefixesAndSuffixes)
{
    // The marker may stand anywhere in the text. These calls cut at its first occurrence, and
    // those with false as fourth argument at its last.
    EXPECT_EQ(substringBeforeSuffix(q("a.b.c"), q("."), false), q("a"));
    EXPECT_EQ(substringBeforeSuffix(q("a.b.c"), q("."), true, false), q("a.b"));
    EXPECT_EQ(substringAfterPrefix(q("a.b.c"), q("."), false), q("b.c"));
    EXPECT_EQ(substringAfterPrefix(q("a.b.c"), q("."), true, false), q("c"));
    // The third argument decides what a missing marker gives: the whole text, or nullopt.
    EXPECT_EQ(substringAfterPrefix(q("abc"), q("x"), true), q("abc"));
    EXPECT_EQ(substringAfterPrefix(q("abc"), q("x"), false), std::nullopt);
    EXPECT_EQ(substringBetweenPrefix(q("key=[value]"), q("["), q("]"), false), q("value"));
    EXPECT_EQ(substringBetweenPrefix(q("key=value]"), q("["), q("]"), false), std::nullopt);
    // Without the opening marker the text comes back whole, so the closing bracket stays although
    // it was found.
    EXPECT_EQ(substringBetweenPrefix(q("key=value]"), q("["), q("]"), true), q("key=value]"));
    EXPECT_EQ(substringBeforeSuffix(q(".mov"), q(".mov"), false), q(""));
}

TEST(TextHelpers, SplittingPatternsAndSymbols)
{
    // "\r\n" and the line separator U+2028 both end a line. Pieces are trimmed, and empty ones are
    // dropped.
    EXPECT_EQ(componentsSeparatedByNewlines(q(" a \r\n\n\tb\u2028 ")), (QStringList{q("a"), q("b")}));
    EXPECT_TRUE(componentsSeparatedByNewlines(q(" \n \n")).isEmpty());
    EXPECT_EQ(componentsSeparatedByWhitespaceAndNewlines(q(" a\tb\nc  ")), (QStringList{q("a"), q("b"), q("c")}));

    // Commas, blanks and bars all separate extensions, and leading dots are dropped. The pattern
    // is anchored at the end, so it matches a file name's extension and not its middle.
    EXPECT_EQ(extensionMatchingQuery(q(".mov, mp4|m4v")), q("\\.(mov|mp4|m4v)$"));
    // With no extension left the answer is nullopt, not a pattern with an empty group.
    EXPECT_EQ(extensionMatchingQuery(q(" , ,, ")), std::nullopt);
    EXPECT_EQ(extensionMatchingQuery(q(". mkv")), q("\\.(mkv)$"));

    // With groups in the pattern, the groups of each match are joined: 01, 02, 03, 04. Without
    // groups, as in the next check, whole matches are joined in the text's own case.
    EXPECT_EQ(stringByJoiningMatchRangesForCaseInsensitiveRegularExpressionPattern(q("S01E02 and s03e04"), q("s(\\d+)e(\\d+)"), QString()),
              q("01020304"));
    EXPECT_EQ(stringByJoiningMatchRangesForCaseInsensitiveRegularExpressionPattern(q("Abc abc"), q("ABC"), QString()), q("Abcabc"));
    // The third argument is a prefix that the pattern must carry and that is removed before
    // matching, leaving \d. A pattern without it, or with nothing after it, gives nullopt.
    EXPECT_EQ(stringByJoiningMatchRangesForCaseInsensitiveRegularExpressionPattern(q("x1y2"), q("match:\\d"), q("match:")), q("12"));
    EXPECT_EQ(stringByJoiningMatchRangesForCaseInsensitiveRegularExpressionPattern(q("x1"), q("match:"), q("match:")), std::nullopt);
    EXPECT_EQ(stringByJoiningMatchRangesForCaseInsensitiveRegularExpressionPattern(q("x1"), q("\\d"), q("nope")), std::nullopt);
    // A pattern that does not compile still gives a text, unlike the missing pattern below.
    EXPECT_EQ(stringByJoiningMatchRangesForCaseInsensitiveRegularExpressionPattern(q("x1"), q("(bad"), QString()), q(""));
    EXPECT_EQ(stringByJoiningMatchRangesForCaseInsensitiveRegularExpressionPattern(q("x1"), QString(), QString()), std::nullopt);
    EXPECT_TRUE(caseInsensitiveRegularExpression(q("a+")));
    EXPECT_FALSE(caseInsensitiveRegularExpression(q("a(")));

    // The number is held between 0 and 5, and hollow stars fill the rest unless the filler is a
    // null text.
    EXPECT_EQ(stringWithNumberOfStars(3), q("★★★☆☆"));
    EXPECT_EQ(stringWithNumberOfStars(7), q("★★★★★"));
    EXPECT_EQ(stringWithNumberOfStars(2, QString()), q("★★"));
    EXPECT_EQ(stringWithNumberOfStars(-1), q("☆☆☆☆☆"));
    EXPECT_EQ(stringWithNumber(2, q("x"), q("-"), 4), q("xx--"));
    EXPECT_EQ(spacedRightTriangleArrowString(), q(" ▸ "));
    EXPECT_EQ(spacedDashString(), q(" — "));
}

TEST(TextHelpers, PercentEscapes)
{
    // A plus becomes a blank when the text also has a valid escape, so "plain+text" stays as it
    // is. In "%E9t%E9" the byte E9 would need continuation bytes in UTF-8, but a "t" follows.
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"a%20b", "a b"},
        {"a+%41", "a A"},
        {"plain+text", "plain+text"},
        {"%C3%A9t%C3%A9", "été"},
        {"%E9t%E9", "été"},      // not UTF-8: read as ISO Latin 1
        {"100%", "100%"},        // malformed: unchanged
        {"%zz", "%zz"},
        {"+%20+", " "},          // trimmed before decoding
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByReplacingPercentEscapesIfNecessary(q(c.in)), q(c.out)) << c.in;
}

} // namespace

#include "foundation/NSString+PMHelpManagerMarks.h"
#include "platform/Value.h"

namespace {

TEST(StringMarks, BelongToOneTextAndTravelWithItsCopies)
{
    // Joined at run time, so this text has its own data. Copies of a QString share that data until
    // one is changed, and the mark follows the sharing, not the characters.
    QString sortString = QStringLiteral("Saga") + QString::number(2);
    setAssociatedSortLastFlag(sortString, true);
    EXPECT_TRUE(associatedSortLastFlag(sortString));
    EXPECT_FALSE(associatedSeriesIDPrefixFlag(sortString));
    const QString copy = sortString;
    EXPECT_TRUE(associatedSortLastFlag(copy));
    const platform::Value stored(copy); // kept in a record
    EXPECT_TRUE(associatedSortLastFlag(stored.string()));
    EXPECT_FALSE(associatedSortLastFlag(QStringLiteral("Saga2"))); // equal, built elsewhere
    QString changed = sortString;
    // Appending gives this copy data of its own, which leaves the mark behind with sortString.
    changed.append(QLatin1Char('x'));
    EXPECT_FALSE(associatedSortLastFlag(changed));
    setAssociatedSortLastFlag(sortString, false);
    EXPECT_FALSE(associatedSortLastFlag(copy));

    // A null QString has no text of its own to mark. Were the mark kept, unrelated null texts
    // would all appear to have it.
    setAssociatedSeriesIDPrefixFlag(QString(), true);
    EXPECT_FALSE(associatedSeriesIDPrefixFlag(QString()));
    // Marks of texts nobody holds any more are swept away without harm to living ones.
    const QString kept = QStringLiteral("kept") + QString::number(1);
    setAssociatedSeriesIDPrefixFlag(kept, true);
    // No variable holds these texts beyond their statement, so their marks pile up as leftovers
    // while kept is still in use.
    for (int i = 0; i < 5000; ++i)
        setAssociatedSeriesIDPrefixFlag(QString::number(i) + QStringLiteral("-prefix"), true);
    EXPECT_TRUE(associatedSeriesIDPrefixFlag(kept));

    // One text with both marks, each set twice and taken back once: the other mark and the
    // marks of other texts stay, whatever was taken back or swept before.
    const QString both = QStringLiteral("both") + QString::number(1);
    const QString other = QStringLiteral("other") + QString::number(1);
    setAssociatedSortLastFlag(other, true);
    for (int round = 0; round < 2; ++round) {
        setAssociatedSortLastFlag(both, true);
        setAssociatedSeriesIDPrefixFlag(both, true);
    }
    // Marks are on or off, not counted: one removal undoes two settings.
    setAssociatedSortLastFlag(both, false);
    EXPECT_FALSE(associatedSortLastFlag(both));
    EXPECT_TRUE(associatedSeriesIDPrefixFlag(both));
    EXPECT_TRUE(associatedSortLastFlag(other));
    setAssociatedSortLastFlag(other, false);
    // Setting a mark again after another text's was removed must not bring that other one back.
    setAssociatedSortLastFlag(both, true);
    EXPECT_TRUE(associatedSortLastFlag(both));
    EXPECT_FALSE(associatedSortLastFlag(other));
}

} // namespace
