#include "ui/lazyStandardIcons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <QWidget>

namespace
{

// Asks the style for the icon the first time it is drawn or measured, then answers from it.
class DeferredIconEngine : public QIconEngine
{
public:
    DeferredIconEngine(QStyle *style, QStyle::StandardPixmap which, Qt::LayoutDirection direction)
        : m_style(style)
        , m_which(which)
        , m_direction(direction)
    {
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().actualSize(size, mode, state);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().pixmap(size, mode, state);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        resolved().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return resolved().availableSizes(mode, state);
    }

    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }
    QString key() const override { return QStringLiteral("QuendralDeferredStandardIcon"); }

    void virtual_hook(int id, void *data) override
    {
        // Whether a button has an icon at all is asked as it is laid out: the style always gives these two.
        if (id == QIconEngine::IsNullHook) {
            *static_cast<bool *>(data) = !m_style;
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

private:
    const QIcon &resolved() const
    {
        if (!m_resolved && m_style) {
            QStyleOption option;
            option.direction = m_direction;
            m_icon = m_style->standardIcon(m_which, &option);
            m_resolved = true;
        }
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    Qt::LayoutDirection m_direction;
    mutable QIcon m_icon;
    mutable bool m_resolved = false;
};

} // namespace

LazyStandardIconStyle::LazyStandardIconStyle(QStyle *base)
    : QProxyStyle(base)
{
}

QIcon LazyStandardIconStyle::standardIcon(
    StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    if (standardIcon != SP_ToolBarHorizontalExtensionButton && standardIcon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The arrow points the other way right to left: the direction is the one asked for now.
    Qt::LayoutDirection direction = QGuiApplication::layoutDirection();
    if (option)
        direction = option->direction;
    else if (widget)
        direction = widget->layoutDirection();
    return QIcon(new DeferredIconEngine(baseStyle(), standardIcon, direction));
}

void useLazyStandardIcons()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())
        || qobject_cast<LazyStandardIconStyle *>(QApplication::style()))
        return;
    // Over the style the application chose (a -style argument, the desktop's), which the new style then owns.
    QApplication::setStyle(new LazyStandardIconStyle(QApplication::style()));
}
