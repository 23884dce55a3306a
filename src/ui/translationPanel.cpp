#include "ui/translationPanel.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

TranslationPanel::TranslationPanel(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("translationPanel"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_label->setObjectName(QStringLiteral("labelTranslationProgress"));
    // A long status must not widen the window.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_bar->setObjectName(QStringLiteral("progressBarTranslation"));
    m_bar->setMaximumWidth(160);
    m_cancel->setObjectName(QStringLiteral("pushButtonCancelTranslation"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    connect(m_cancel, &QPushButton::clicked, this, &TranslationPanel::cancelClicked);
    row->addWidget(m_label, 1);
    row->addWidget(m_bar);
    row->addWidget(m_cancel);
}

void TranslationPanel::setProgress(const QString &line, int done, int total)
{
    m_label->setText(line);
    // Cut short on a narrow window; the whole line on the pointer.
    m_label->setToolTip(line);
    m_bar->setRange(0, qMax(1, total));
    m_bar->setValue(qMin(done, total));
}

void TranslationPanel::setJobControls(const QList<QWidget *> &controls, QAbstractItemView *table)
{
    m_controls = controls;
    m_table = table;
    m_editTriggers = table->editTriggers();
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
}

void TranslationPanel::refuseWhileRunning(const QKeySequence &keys, const QString &message)
{
    // A shortcut of the panel acts only while the panel shows, which is while a job runs; the job's own shortcut
    // for the keys is off then, so the two never compete.
    auto *shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, message] { emit refused(message); });
}

bool TranslationPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_running || !m_table)
        return QWidget::eventFilter(watched, event);
    bool editing = false;
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        // Text typed, or the key that opens an editor; moving, selecting and copying stay the table's.
        editing = key->key() == Qt::Key_F2
            || (!(key->modifiers() & commands) && !key->text().isEmpty() && key->text().at(0).isPrint());
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == m_table->viewport()) {
        // The event's type first: a table being destroyed still sends its children's removal here, past the point
        // where it can be asked for its viewport.
        editing = m_table->indexAt(static_cast<QMouseEvent *>(event)->pos()).isValid();
    }
    if (!editing)
        return QWidget::eventFilter(watched, event);
    // Typing would search the rows instead: nothing happens but the word.
    emit refused(QStringLiteral("The table can be edited once the Translate ends; Esc or Cancel stops it, keeping "
                                "what came back."));
    return true;
}

void TranslationPanel::setRunning(bool running)
{
    m_running = running;
    QWidget *focused = QApplication::focusWidget();
    QWidget *window = this->window();
    if (running) {
        show();
        m_focusBefore = nullptr;
        if (focused && m_table && focused != m_table && !m_table->isAncestorOf(focused)
            && window->isAncestorOf(focused)) {
            m_focusBefore = focused;
            m_cancel->setFocus(Qt::OtherFocusReason);
        }
    }
    for (QWidget *control : qAsConst(m_controls))
        control->setEnabled(!running);
    for (QShortcut *shortcut : qAsConst(m_shortcuts))
        shortcut->setEnabled(!running);
    for (QAction *action : qAsConst(m_actions))
        action->setEnabled(!running);
    // The table stays to be read, scrolled, selected and copied; only editing waits.
    if (m_table)
        m_table->setEditTriggers(running ? QAbstractItemView::NoEditTriggers : m_editTriggers);
    if (!running) {
        if (m_focusBefore && (!focused || focused == m_cancel))
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        hide();
    }
}
