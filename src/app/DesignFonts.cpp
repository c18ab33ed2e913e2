#include "DesignFonts.h"

#include <QFontInfo>
#include <QStringList>

#include "WindowDesign.h"

using windowDesign::CHINESE_FACE;
using windowDesign::FACE;

QFont designFont(bool bold)
{
    QFont font(QString::fromUtf8(FACE));
    // The height is in pixels rather than points, so the text height does not change with the
    // screen's DPI.
    font.setPixelSize(windowDesign::FONT_HEIGHT);
    font.setBold(bold);
    return font;
}

QFont withFace(QFont font, const char* face)
{
    font.setFamily(QString::fromUtf8(face));
    return font;
}

QStringList chineseFaceStandIns()
{
    return {QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL UMing HK")};
}

bool drawnInDesignedChineseFace(const QFont& font)
{
    // QFontInfo reports the family that was really matched, which differs from the requested one
    // when a fallback face is used.
    const QString drawn = QFontInfo(font).family();
    return drawn == QString::fromUtf8(CHINESE_FACE) || chineseFaceStandIns().contains(drawn);
}

void installFontSubstitutions()
{
    QFont::insertSubstitutions(QString::fromUtf8(CHINESE_FACE), chineseFaceStandIns());
    // Latin text in a compact sans face; Chinese glyphs still fall back to UMing.
    QFont::insertSubstitutions(QString::fromUtf8(FACE),
                               {QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("AR PL UMing TW")});
}
