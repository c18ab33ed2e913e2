#include "MemoText.h"

#include <QStringList>

#include "MemoLines.h"

QString memo1DesignText()
{
    QStringList lines;
    for (const char* line : MEMO1_LINES)
        lines << QString::fromUtf8(line);
    return lines.join(QLatin1Char('\n'));
}
