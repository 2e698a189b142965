#include "ui/LogPane.h"

#include "foundation/LogWindowLines.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QScrollBar>

#include <mutex>

namespace korvel::ui {
namespace {

// The stamp the log puts before a message: "dd.mm.yyyy hh:nn:ss.zzz: ".
constexpr std::size_t StampLength = 25;

bool StartsWithStamp(const std::string& AEntry)
{
    if (AEntry.size() < StampLength)
        return false;
    for (std::size_t at = 0; at < StampLength; ++at) {
        const char c = AEntry[at];
        const bool ok = at == 2 || at == 5                 ? c == '.'
                        : at == 10 || at == 24             ? c == ' '
                        : at == 13 || at == 16 || at == 23 ? c == ':'
                        : at == 19                         ? c == '.'
                                                           : c >= '0' && c <= '9';
        if (!ok)
            return false;
    }
    return true;
}

// A message of several lines (a reason or a received text on lines of their own) shows its stamp on
// each, so that no line of the pane stands without its time.
QString WithEveryLineStamped(const std::string& AEntry)
{
    QString text = QString::fromStdString(AEntry);
    if (!StartsWithStamp(AEntry) || (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))))
        return text;
    const QString stamp = text.left(StampLength);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.replace(QLatin1Char('\n'), QLatin1Char('\n') + stamp);
}

}  // namespace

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
        text += WithEveryLineStamped(line);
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
