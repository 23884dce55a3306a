#pragma once

#include <QProxyStyle>

// The application's style, whose menu bar and tool bar overflow arrows are read from their image files only
// when first drawn. Qt reads them as each bar is made, and to learn an image file's format it loads every image
// plugin there is: the menu bar alone made start-up a tenth slower, for a button that shows only when the bar
// does not fit.
class LazyStandardIconStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // Wraps the style the application would use; ownership of base passes to this style.
    explicit LazyStandardIconStyle(QStyle *base = nullptr);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const override;
};

// Makes the running application use LazyStandardIconStyle over the style it has. Needs a QApplication.
void useLazyStandardIcons();
