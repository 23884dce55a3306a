/*
 * Hands out an application icon whose sizes are decoded from the PNG resources only when first
 * asked for, then kept per instance. A requested size is clamped to a square no larger than the
 * biggest resource, the smallest resource that covers it is decoded and, when sizes differ, scaled
 * down smoothly. setApplicationIdentity installs this icon for the whole application along with
 * its desktop entry name.
 */
#include "ui/appIcon.h"
#include "ui/lazyStandardIcons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <iterator>

namespace
{

// Kept ascending: smallestSideCovering takes the first side that is large enough, and the last
// entry stands for the largest.
constexpr int kSides[] = { 16, 24, 32, 48, 64, 128, 256 };

// QIcon::addFile decodes every file at once, and to learn their format loads every image plugin
// there is. A window that is never decorated, or a desktop that asks for one size, needs none of it:
// each size is decoded when it is first asked for.
class LazyPngIconEngine : public QIconEngine
{
public:
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // For a 300×200 request the side is 200, so pixmap decodes the 256 file and scales it to
        // 200×200; for 20×20 the 24 file is scaled down.
        const int side = std::min({ size.width(), size.height(), kSides[std::size(kSides) - 1] });
        return QSize(side, side);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize actual = actualSize(size, mode, state);
        if (actual.isEmpty())
            return QPixmap();
        const QPixmap source = decoded(smallestSideCovering(actual.width()));
        if (source.isNull() || source.size() == actual)
            return source;
        return source.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The size is in device pixels, so a screen at ratio 2 gets a pixmap twice the rect's
        // size.
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatioF(), mode, state));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) const override
    {
        QList<QSize> sizes;
        for (const int side : kSides)
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine *clone() const override { return new LazyPngIconEngine(*this); }
    QString key() const override { return QStringLiteral("QuendralPng"); }

private:
    static int smallestSideCovering(int wanted)
    {
        for (const int side : kSides) {
            if (side >= wanted)
                return side;
        }
        return kSides[std::size(kSides) - 1];
    }

    QPixmap decoded(int side)
    {
        const auto cached = m_decoded.constFind(side);
        if (cached != m_decoded.constEnd())
            return *cached;
        QImageReader reader(QStringLiteral(":/icons/quendral-%1.png").arg(side), QByteArrayLiteral("png"));
        // The format is given, so the reader does not probe for it.
        reader.setAutoDetectImageFormat(false);
        const QPixmap pixmap = QPixmap::fromImage(reader.read());
        // A failed read is cached as a null pixmap too, so the file is not read again.
        m_decoded.insert(side, pixmap);
        return pixmap;
    }

    QMap<int, QPixmap> m_decoded;
};

} // namespace

QIcon applicationIcon()
{
    return QIcon(new LazyPngIconEngine);
}

void setApplicationIdentity()
{
    QGuiApplication::setWindowIcon(applicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quendral.Quendral"));
    useLazyStandardIcons();
}
