#pragma once

// A read-only log pane. Fed from the log's thread-safe lines: any thread that logs only posts one
// wake-up to the GUI thread per batch, and the pane then appends every waiting line in one step,
// so a flood of lines from the channel never freezes the window. Ctrl+A selects the whole text.

#include <QPlainTextEdit>

#include <memory>

namespace korvel {
class TLogWindowLines;
}

namespace korvel::ui {

class TLogPane : public QPlainTextEdit {
    Q_OBJECT

public:
    // ALines: the lines to show as they come; null for a pane that is only written to directly.
    explicit TLogPane(std::shared_ptr<TLogWindowLines> ALines, QWidget* AParent = nullptr);
    ~TLogPane() override;

    // Appends the lines waiting now (the wake-up does the same a moment later).
    void TakePendingLines();

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    struct TRelay;

    std::shared_ptr<TLogWindowLines> FLines;
    std::shared_ptr<TRelay> FRelay;
};

}  // namespace korvel::ui
