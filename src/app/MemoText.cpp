#include "MemoText.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>

#include <cmath>

#include "DesignFonts.h"
#include "MemoFit.h"
#include "MemoLines.h"

QString memo1DesignText()
{
    QStringList lines;
    for (const char* line : MEMO1_LINES)
        lines << QString::fromUtf8(line);
    return lines.join(QLatin1Char('\n'));
}

void fitMemoToFallbackFace(QPlainTextEdit& memo)
{
    if (drawnInDesignedChineseFace(memo.font()))
        return;
    // The width a line is laid out in: the viewport (the box inside its frame, beside the
    // vertical bar that is always shown) less the document's margin on either side. The
    // window is not shown yet, so the viewport is not laid out: it is worked out here.
    memo.ensurePolished();
    const int margins = static_cast<int>(std::ceil(2 * memo.document()->documentMargin()));
    const int textWidth =
        memo.contentsRect().width() - memo.verticalScrollBar()->sizeHint().width() - margins;
    QFont font = memo.font();
    font.setPixelSize(fallbackMemoHeight([&](int height) {
        QFont candidate = font;
        candidate.setPixelSize(height);
        const QFontMetrics metrics(candidate);
        for (const char* line : MEMO1_LINES)
            if (metrics.horizontalAdvance(QString::fromUtf8(line)) > textWidth)
                return false;
        return true;
    }));
    memo.setFont(font);
}
