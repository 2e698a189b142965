#include "ui/LogPane.h"

#include "foundation/LogWindowLines.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QScrollBar>

#include <mutex>

namespace korvel::ui {

// Outlives the pane in the observer a logging thread may still hold: the pane leaves it on
// destruction, and a wake-up after that goes nowhere.
struct TLogPane::TRelay {
    std::mutex Mutex;
    TLogPane* Pane = nullptr;

    void Wake()
    {
        std::lock_guard lock(Mutex);
        if (Pane)
            QMetaObject::invokeMethod(Pane, &TLogPane::TakePendingLines, Qt::QueuedConnection);
    }
    void Leave()
    {
        std::lock_guard lock(Mutex);
        Pane = nullptr;
    }
};

TLogPane::TLogPane(std::shared_ptr<TLogWindowLines> ALines, QWidget* AParent)
    : QPlainTextEdit(AParent), FLines(std::move(ALines)), FRelay(std::make_shared<TRelay>())
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Long lines wrap: no sideways scroll bar to cover the newest line, and a message reads whole.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setUndoRedoEnabled(false);
    FRelay->Pane = this;
    if (FLines)
        FLines->SetObserver([relay = FRelay] { relay->Wake(); });
}

TLogPane::~TLogPane()
{
    FRelay->Leave();
    if (FLines)
        FLines->SetObserver({});
}

void TLogPane::TakePendingLines()
{
    if (!FLines)
        return;
    const std::vector<std::string> lines = FLines->TakePending();
    if (lines.empty())
        return;
    QString text;
    for (const std::string& line : lines) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QString::fromStdString(line);
    }
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    appendPlainText(text);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void TLogPane::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_A && AEvent->modifiers() == Qt::ControlModifier) {
        selectAll();
        AEvent->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(AEvent);
}

}  // namespace korvel::ui
