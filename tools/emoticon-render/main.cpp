// Renders the emoticon pictures of the table from the colour emoji font and writes the resource
// file that carries them with the table. Run at build time.
#include "Message/Main/View/EmotionPlist.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTextStream>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <cstdio>

namespace {

// Edge of a finished picture in pixels; render() draws at twice this size.
constexpr int kSide = 64;

// Reads one hexadecimal code point: "1F600" becomes a single character held as two UTF-16 units.
// Text that is not one hex number, or is zero, gives an empty string, for which render() draws no
// glyph.
QString characterOf(const QString& code)
{
    bool ok = false;
    const char32_t point = char32_t(code.toUInt(&ok, 16));
    if (!ok || point == 0)
        return QString();
    return QString::fromUcs4(&point, 1);
}

// Drawn large and scaled down: the font's colour glyphs are bitmaps of one size.
QImage render(const QString& text, const QString& family)
{
    QImage large(kSide * 2, kSide * 2, QImage::Format_ARGB32_Premultiplied);
    large.fill(Qt::transparent);
    QPainter painter(&large);
    painter.setRenderHint(QPainter::Antialiasing);
    if (family.isEmpty()) {
        // Without the font: a plain face, so that the build goes on until the font is there.
        painter.setBrush(QColor(255, 204, 77));
        // The circle spans 8 to 120 of the 128 pixels and the pen adds 3 on each side, so the
        // outline stays inside the image.
        painter.setPen(QPen(QColor(220, 160, 40), 6));
        painter.drawEllipse(QRectF(8, 8, kSide * 2 - 16, kSide * 2 - 16));
    } else {
        QFont font(family);
        // 64 * 1.6 cuts to 102 pixels on the 128 pixel canvas, which leaves a margin around the
        // glyph.
        font.setPixelSize(int(kSide * 1.6));
        painter.setFont(font);
        painter.drawText(QRect(0, 0, kSide * 2, kSide * 2), Qt::AlignCenter, text);
    }
    painter.end();
    return large.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QString xmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QGuiApplication is constructed, which is when the platform plugin is
    // chosen. With it the tool needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: emoticon-render <image.plist> <font file> <output folder>\n");
        return 2;
    }
    // Made absolute because a resource file's relative paths are resolved from its own folder, not
    // from the working directory.
    const QString table = QFileInfo(args[1]).absoluteFilePath();
    const QString fontFile = args[2];
    const QDir out(args[3]);
    if (!QDir().mkpath(out.path()))
        return 1;

    QString family;
    // A missing or unreadable font is no error: the family stays empty and render() falls back to
    // the plain face.
    const int fontId = QFile::exists(fontFile) ? QFontDatabase::addApplicationFont(fontFile) : -1;
    if (fontId >= 0 && !QFontDatabase::applicationFontFamilies(fontId).isEmpty())
        family = QFontDatabase::applicationFontFamilies(fontId).first();
    else
        std::fprintf(stderr, "emoticon-render: no colour emoji font at %s, drawing plain faces\n",
                     qPrintable(fontFile));

    const QList<EmotionPlist::Entry> entries = EmotionPlist::readFile(table);
    if (entries.isEmpty()) {
        std::fprintf(stderr, "emoticon-render: no emoticons in %s\n", qPrintable(table));
        return 1;
    }

    // The resource text is collected in memory and written after the last picture, so a picture
    // that cannot be saved leaves an existing emoticons.qrc as it was.
    QString qrc;
    QTextStream rcc(&qrc);
    rcc << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    rcc << "    <file alias=\"emoticons/image.plist\">" << xmlEscaped(table) << "</file>\n";
    for (const EmotionPlist::Entry& entry : entries) {
        const QString png = entry.value(QStringLiteral("png"));
        const QString gif = entry.value(QStringLiteral("gif"));
        // Both names become parts of resource aliases, and png also a file name, so entries with a
        // slash are skipped, as are those without a png name.
        if (png.isEmpty() || png.contains(QLatin1Char('/')) || gif.contains(QLatin1Char('/')))
            continue;
        const QString file = out.filePath(png + QStringLiteral(".png"));
        const QImage picture = render(characterOf(entry.value(QStringLiteral("code"))), family);
        if (!picture.save(file, "PNG")) {
            std::fprintf(stderr, "emoticon-render: cannot write %s\n", qPrintable(file));
            return 1;
        }
        const QString path = xmlEscaped(file);
        rcc << "    <file alias=\"images/" << xmlEscaped(png) << ".png\">" << path << "</file>\n";
        // One picture serves both names: png "smile" with gif "smile.gif" gives images/smile.png
        // and emoticons/smile.gif, both holding the same PNG data.
        if (!gif.isEmpty())
            rcc << "    <file alias=\"emoticons/" << xmlEscaped(gif) << "\">" << path
                << "</file>\n";
    }
    rcc << "</qresource>\n</RCC>\n";
    rcc.flush();

    QSaveFile resource(out.filePath(QStringLiteral("emoticons.qrc")));
    if (!resource.open(QIODevice::WriteOnly))
        return 1;
    resource.write(qrc.toUtf8());
    // QSaveFile replaces the target only here. A failed write() makes commit() fail too, so this
    // one result covers both.
    return resource.commit() ? 0 : 1;
}
