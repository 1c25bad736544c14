// Titles and station names in any script: the display lines lay their text
// out with the label's font and the system's fallback fonts, and every
// character must come out as a real glyph, not the empty box a font draws
// for a character it lacks (glyph 0). Fails where the CJK or emoji fonts the
// package lists name are missing.
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <string>

#include "uifixture.h"

namespace wavelark::test {
namespace {

// The characters of `text` that get no glyph when laid out alone with
// `font` and its fallbacks, each with the font that was left to draw it.
std::string missingGlyphs(const QString& text, const QFont& font)
{
    std::string missing;
    for (const char32_t ucs4 : text.toUcs4()) {
        const QString character = QString::fromUcs4(&ucs4, 1);
        QTextLayout layout(character, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 glyph : run.glyphIndexes()) {
                if (glyph == 0)
                    missing += "'" + character.toStdString() + "' (" + run.rawFont().familyName().toStdString() + ") ";
            }
        }
    }
    return missing;
}

TEST_F(WindowTest, TitlesInAnyScriptAreDrawnWithRealGlyphs)
{
    struct Case {
        const char* name;
        std::string text;
        bool station;
    };
    const Case cases[] = {
        {"Japanese title", "東京事変 - 群青日和", false},
        {"emoji title", "☂ Rain 🌧", false},
        {"Chinese station name", "中国之声", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLabel* line = c.station ? window->stationLabel() : window->titleLine();
        if (c.station)
            window->setStationText(c.text);
        else
            window->setTitleText(c.text);
        ASSERT_EQ(line->text().toStdString(), c.text);
        EXPECT_EQ(missingGlyphs(line->text(), line->font()), "");
    }
}

} // namespace
} // namespace wavelark::test
