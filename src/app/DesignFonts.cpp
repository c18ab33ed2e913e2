#include "DesignFonts.h"

#include <QStringList>

const char* const DESIGN_FACE = "MS Sans Serif";
const char* const CHINESE_FACE = "新細明體";

QFont designFont(bool bold)
{
    QFont font(QString::fromUtf8(DESIGN_FACE));
    font.setPixelSize(DESIGN_PIXEL_SIZE);
    font.setBold(bold);
    return font;
}

QFont withFace(QFont font, const char* face)
{
    font.setFamily(QString::fromUtf8(face));
    return font;
}

void installFontSubstitutions()
{
    QFont::insertSubstitutions(QString::fromUtf8(CHINESE_FACE), {QStringLiteral("AR PL UMing TW"),
                                                                 QStringLiteral("AR PL UMing HK")});
    // Latin text in a compact sans face; Chinese glyphs still fall back to UMing.
    QFont::insertSubstitutions(QString::fromUtf8(DESIGN_FACE),
                               {QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("AR PL UMing TW")});
}
