// The colouring and structure pass on plain strings: what is coloured as what, which
// brackets and tags pair and fold, where an error is marked.
#include "platform/RegularExpression.h"
#include "ui/plist_editor/PMJSONSyntax.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Role = PMJSONColorRole;

// Runs the pass with the gutter and data auto-folding on. Tests that need other flags, such as
// markupMode or indentationPriority, fill in a PMJSONSyntaxInput themselves. An uncoloured call
// still gets its pairs, which the tests with malformed text rely on.
PMJSONSyntaxResult pass(const QString& text, PMJSONTextViewFormat format, bool colored = true, const QString& error = QString())
{
    PMJSONSyntaxInput input;
    input.text = text;
    input.format = format;
    input.colored = colored;
    input.showsGutter = true;
    input.autoFoldsData = true;
    input.errorDescription = error;
    return PMJSONComputeSyntax(input);
}

// The role the last span covering the location gives it (later spans win), else the base.
Role roleAt(const PMJSONSyntaxResult& result, qsizetype location)
{
    // Where no span covers the location the base role stands, as on plain punctuation or in a text
    // drawn wholly as invalid.
    Role role = result.baseRole;
    for (const PMJSONColorSpan& span : result.spans) {
        // The end is exclusive: a span at 3 of length 2 covers 3 and 4 but not 5, and an empty
        // span covers nothing.
        if (location >= span.start && location < span.start + span.length)
            role = span.role;
    }
    return role;
}

// Keeps the order of the given list, so comparing the result checks the order of the pairs as well
// as their ranges. For brackets and tags the wrapping range takes in the delimiters themselves.
QStringList pairTexts(const QString& text, const std::vector<PMWrappedSubstringPtr>& pairs)
{
    QStringList texts;
    for (const PMWrappedSubstringPtr& pair : pairs)
        texts << text.mid(pair->wrappingRange.location, pair->wrappingRange.length);
    return texts;
}

// The full list holds pairs in the order they close, so the inner array comes before the object
// around it. The foldable list used in later tests goes by where pairs open.
TEST(PMJSONSyntaxTest, JSONStringsHideTheirBracketsAndKeysGoByTheColon)
{
    const QString text = QStringLiteral("{\n\t\"a\\\"{b\" \t: \"x{y]\",\n\t\"n\" : [1, true, false],\n\t\"s\" : \"v\"\n}");
    const PMJSONSyntaxResult result = pass(text, PMJSONTextViewFormatJSON);

    // The brace and bracket inside strings neither pair nor fold.
    EXPECT_EQ(pairTexts(text, result.allWrappedSubstrings), QStringList({QStringLiteral("[1, true, false]"), text}));
    const qsizetype brace = text.indexOf(QStringLiteral("x{y"));
    // The index is that of the x, so one further is the brace. It keeps the colour of the string
    // around it.
    EXPECT_EQ(roleAt(result, brace + 1), Role::Value);

    // An escaped quote does not end the key; blanks may stand before the colon.
    ASSERT_EQ(result.quotedSubstrings.size(), 5u);
    // The five are the keys a\"{b, n and s and the values x{y] and v. The assertion before this
    // guards the indexing.
    EXPECT_EQ(result.quotedSubstrings[0].stringValue(), QStringLiteral("\"a\\\"{b\""));
    EXPECT_TRUE(result.quotedSubstrings[0].key);
    EXPECT_FALSE(result.quotedSubstrings[1].key);
    EXPECT_TRUE(result.quotedSubstrings[2].key);
    // Brace, newline and tab take 0 to 2, so 3 is the opening quote: the quotes are coloured along
    // with the key.
    EXPECT_EQ(roleAt(result, 3), Role::Key);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("\"v\"")) + 1), Role::Value);
    // Numbers share the role used for tag names in XML.
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1Char('1'))), Role::Tag);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("true"))), Role::True);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("false"))), Role::False);
    EXPECT_EQ(roleAt(result, 0), Role::OtherCode);
}

TEST(PMJSONSyntaxTest, SingleLinePairsFoldInJSONAndXML)
{
    const QString json = QStringLiteral("{\n\t\"e\" : {},\n\t\"a\" : [1, 2]\n}");
    // Outermost first here, since foldable pairs stand in text order; even an empty object on one
    // line counts.
    EXPECT_EQ(pairTexts(json, pass(json, PMJSONTextViewFormatJSON).foldableWrappedSubstrings),
              QStringList({json, QStringLiteral("{}"), QStringLiteral("[1, 2]")}));

    const QString xml = QStringLiteral("<key>d</key>\n<dict><key>a</key><string>b</string></dict>");
    const PMJSONSyntaxResult result = pass(xml, PMJSONTextViewFormatXMLShorthand);
    // Only the dict is foldable; the key and string elements inside it are not.
    EXPECT_EQ(pairTexts(xml, result.foldableWrappedSubstrings), QStringList({QStringLiteral("<dict><key>a</key><string>b</string></dict>")}));
}

TEST(PMJSONSyntaxTest, AStrayClosingEndsThePairing)
{
    // Before any opening: nothing after it pairs. Later on: the pairs closed before it stay.
    const QString first = QStringLiteral("}\n{\n\t\"a\" : [\n\t\t1\n\t]\n}");
    EXPECT_TRUE(pass(first, PMJSONTextViewFormatJSONShorthand, false).foldableWrappedSubstrings.empty());
    // The first ] closes the [ at 0. The second finds nothing open, so the braces after it give no
    // pair although they match each other.
    const QString later = QStringLiteral("[\n1\n]\n]\n{\n2\n}");
    EXPECT_EQ(pairTexts(later, pass(later, PMJSONTextViewFormatJSONShorthand, false).foldableWrappedSubstrings),
              QStringList({QStringLiteral("[\n1\n]")}));
}

TEST(PMJSONSyntaxTest, CrossingPairsNestOnlyInWhatHoldsThem)
{
    // A dict and an array that cross, then a data element inside the array only.
    const QString text = QStringLiteral("<dict>\n<array>\n</dict>\n<data>\nAA\n</data>\n</array>");
    // The dict covers 0 to 21, the array opens at 7 within it but closes at the end, and the data
    // element opens at 23, after the dict has closed.
    const PMJSONSyntaxResult result = pass(text, PMJSONTextViewFormatXML, false);
    ASSERT_EQ(result.foldableWrappedSubstrings.size(), 3u);
    // Both pointers are borrowed from the result, which must outlive them. Index 1, skipped here,
    // is the array.
    const PMWrappedSubstring* dict = result.foldableWrappedSubstrings[0].get();
    const PMWrappedSubstring* data = result.foldableWrappedSubstrings[2].get();
    EXPECT_EQ(data->numberOfEnclosingWrappedSubstrings, 1u);
    EXPECT_EQ(dict->containedWrappedSubstrings.size(), 1u); // the array starts inside it; the data does not
}

TEST(PMJSONSyntaxTest, InvalidJSONIsDrawnInvalidWithItsPairsAndTheErrorPlace)
{
    const QString text = QStringLiteral("{\n\t\"a\" : [1 2],\n\t\"b\" : 3\n}");
    const PMJSONSyntaxResult result = pass(text, PMJSONTextViewFormatJSON, false, QStringLiteral("JSON text, line 2, column 11: expected ','"));
    EXPECT_EQ(result.baseRole, Role::Invalid);
    EXPECT_TRUE(result.spans.empty());
    // The object and the array: a missing comma does not disturb the matching of brackets.
    EXPECT_EQ(result.foldableWrappedSubstrings.size(), 2u);
    ASSERT_TRUE(result.errorRange);
    // From the column to the end of line 2.
    EXPECT_EQ(text.mid(result.errorRange->location, result.errorRange->length), QStringLiteral("2],"));

    // A line past the end, or no line at all, marks nothing; a column past the end marks
    // the whole line.
    EXPECT_FALSE(PMJSONErrorRange(text, QStringLiteral("line 9, column 1: x")));
    EXPECT_FALSE(PMJSONErrorRange(text, QStringLiteral("unexpected end")));
    const std::optional<PMRange> wide = PMJSONErrorRange(text, QStringLiteral("Line 3, Column 99"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(text.mid(wide->location, wide->length), QStringLiteral("\t\"b\" : 3"));
}

TEST(PMJSONSyntaxTest, XMLColoursTagsKeysValuesAndBooleans)
{
    const QString text = QStringLiteral("<key>k</key>\n<string>say \"hi\"</string>\n<key>t</key>\n<true/>\n<key>f</key>\n<false />\n"
                                        "<key>d</key>\n<data>\n\tAAEC\n</data>");
    const PMJSONSyntaxResult result = pass(text, PMJSONTextViewFormatXMLShorthand);
    EXPECT_EQ(roleAt(result, 1), Role::Tag);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String(">k<")) + 1), Role::Key);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("say"))), Role::Value);
    // Quotes in element text are ordinary characters, not strings of their own, which is also why
    // no quoted substrings are reported below.
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("\"hi\""))), Role::Value);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("true"))), Role::True);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("false"))), Role::False);
    // This is the location of the angle bracket; only the name within a tag gets the tag role.
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("</string>"))), Role::OtherCode);
    EXPECT_FALSE(result.reportsQuotedSubstrings);
    // The data element folds by default.
    ASSERT_EQ(result.foldableWrappedSubstrings.size(), 1u);
    // Goes with autoFoldsData, which the helper turns on.
    EXPECT_TRUE(result.foldableWrappedSubstrings[0]->foldedByDefault);
    EXPECT_EQ(result.foldableWrappedSubstrings[0]->type, 2);
}

TEST(PMJSONSyntaxTest, PlainTextEmphasisesHeadingsWhenMostLinesAreIndented)
{
    // Four of the six lines are indented and the two headings are never adjacent, so both
    // conditions for emphasis hold.
    const QString text = QStringLiteral("First\n\tone\n\ttwo\nSecond\n\tthree\n\tfour");
    PMJSONSyntaxInput input;
    input.text = text;
    input.colored = true;
    input.showsGutter = true;
    input.indentationPriority = 3;
    const PMJSONSyntaxResult result = PMJSONComputeSyntax(input);
    EXPECT_TRUE(result.isPlainText);
    EXPECT_TRUE(result.emphasizeNonIndentedLines);
    EXPECT_EQ(roleAt(result, 0), Role::Value);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("Second"))), Role::Value);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("one"))), Role::Key);
    EXPECT_EQ(result.emphasizedLines.size(), 2u);
    // Each heading's body is an indentation region that folds.
    EXPECT_EQ(pairTexts(text, result.foldableWrappedSubstrings),
              QStringList({QStringLiteral("\tone\n\ttwo"), QStringLiteral("\tthree\n\tfour")}));

    // Two headings in a row, or a minority of indented lines: no emphasis.
    for (const QString& other : {QStringLiteral("Aa\nBb\n\tb\n\tc\n\td"), QStringLiteral("Aa\n\tb\nCc\nDd\nEe")}) {
        // Only the text changes between runs. The first has three of five lines indented, so the
        // adjacent headings alone rule it out.
        input.text = other;
        EXPECT_FALSE(PMJSONComputeSyntax(input).emphasizeNonIndentedLines) << other.toStdString();
    }
}

TEST(PMJSONSyntaxTest, MarkupPairsTagsByNameAndFoldsStyleSheets)
{
    const QString text = QStringLiteral("<div class=\"x\">\n<p>one</p>\n<style>\na {\n\tcolor: red;\n}\n</style>\n</div>");
    PMJSONSyntaxInput input;
    input.text = text;
    input.colored = true;
    input.markupMode = true;
    input.showsGutter = true;
    const PMJSONSyntaxResult result = PMJSONComputeSyntax(input);
    // The one-line paragraph pairs but does not fold; the braces of the style sheet pair.
    EXPECT_EQ(pairTexts(text, result.foldableWrappedSubstrings),
              QStringList({text, QStringLiteral("<style>\na {\n\tcolor: red;\n}\n</style>")}));
    EXPECT_TRUE(pairTexts(text, result.allWrappedSubstrings).contains(QStringLiteral("<p>one</p>")));
    EXPECT_TRUE(pairTexts(text, result.allWrappedSubstrings).contains(QStringLiteral("{\n\tcolor: red;\n}")));
    // The bare name, without brackets or the class attribute.
    EXPECT_EQ(result.foldableWrappedSubstrings[0]->tagName, QStringLiteral("div"));
    EXPECT_EQ(roleAt(result, 1), Role::Tag);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("one"))), Role::Key);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("\"x\""))), Role::Value);
    EXPECT_EQ(roleAt(result, text.indexOf(QLatin1String("color"))), Role::OtherCode);
}

// The scanners find what the documented expressions find, on random texts made of the
// characters that matter to them.
TEST(PMJSONSyntaxTest, ScannersAgreeWithTheExpressions)
{
    // Group 1 is the string with its quotes, group 2 the blanks and colon that make it a key.
    // Backslashes are taken in pairs, so a quote after one backslash is escaped while a quote
    // after two is a real one.
    const auto quoted = platform::RegularExpression::make(QStringLiteral("(?<!\\\\)(?:\\\\\\\\)*(\".*?(?<!\\\\)(?:\\\\\\\\)*\")(\\s*:)?"),
                                                          platform::RegularExpression::CaseInsensitive);
    // Group 1 is the name after an optional slash, exclamation or question mark. It needs at least
    // one character, so in <>a> the name is >a.
    const auto tagName = platform::RegularExpression::make(QStringLiteral("<\\s*(?:/|!|\\?)?\\s*(.+?)(?:\\s|>|/)"),
                                                           platform::RegularExpression::CaseInsensitive);
    ASSERT_TRUE(quoted && tagName);
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(46);
    // The backslash stands twice, making it two of nine characters, so that runs of escapes come
    // up more often.
    const QString jsonAlphabet = QStringLiteral("\"\\\\a :\n{}");
    // With a and k as the only letters no name can be true or false, which are coloured with roles
    // of their own and would be missed by the filter on tag spans below.
    const QString xmlAlphabet = QStringLiteral("<>/!? a\nk");
    for (int round = 0; round < 400; ++round) {
        QString json, xml;
        // Lengths run from 0 to 39, so empty texts are tried too.
        const int length = int(random() % 40);
        for (int k = 0; k < length; ++k) {
            json += jsonAlphabet.at(qsizetype(random() % jsonAlphabet.size()));
            xml += xmlAlphabet.at(qsizetype(random() % xmlAlphabet.size()));
        }
        std::vector<std::pair<qsizetype, bool>> expected;
        for (const auto& match : quoted->matches(json))
            expected.emplace_back(match.range(1).start, match.range(2).found() && match.range(2).length > 0);
        std::vector<std::pair<qsizetype, bool>> found;
        // Most of these texts are not valid JSON and their brackets rarely balance, yet the
        // strings must still be found.
        for (const PMSubstring& s : pass(json, PMJSONTextViewFormatJSON).quotedSubstrings)
            found.emplace_back(s.range.location, s.key);
        EXPECT_EQ(found, expected) << json.toStdString();

        std::vector<qsizetype> expectedTags, foundTags;
        for (const auto& match : tagName->matches(xml))
            expectedTags.push_back(match.range(1).start);
        // Compares starts only, in order, so the spans must come in text order with one tag span
        // for each name.
        for (const PMJSONColorSpan& span : pass(xml, PMJSONTextViewFormatXML).spans) {
            if (span.role == Role::Tag)
                foundTags.push_back(span.start);
        }
        EXPECT_EQ(foundTags, expectedTags) << xml.toStdString();
    }
}

} // namespace
